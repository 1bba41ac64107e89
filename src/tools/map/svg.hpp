#pragma once

#include <string>
#include <vector>

#include "tools/map/layout.hpp"

namespace tools::map {

// The map of the laid-out world as one SVG document: a legend, then one panel per
// zone with every room as a group of class "room" holding its box, every exit as
// a line, doors across their exits and the exits into other zones as labelled
// stubs. All coordinates are absolute, so that a reader can compare boxes.
std::string Svg(const std::vector<Panel>& panels);

}  // namespace tools::map
