/*
 * Writes laid-out panels as SVG text, working only from grid cells and indices that the layout has
 * already fixed. Svg stacks the panels below the legend and wraps each in a PlacedPanel, whose
 * Centre turns a cell into absolute coordinates; the drawing functions start from those centres
 * and append lines to one shared Writer. SVG paints in document order, so the order of the calls
 * decides what covers what: exits, then stubs, rooms and lone doors. Text from the world passes
 * through xml on its way out, and room and stub indices are used without a range check.
 */
#include "tools/map/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "attr/attr.hpp"

namespace tools::map {

namespace {

// Cells must stay larger than the boxes, as lines run in the space between them. Two neighbouring
// rooms leave 200 - 156 = 44 pixels sideways and 110 - 56 = 54 downwards, enough for the 16-pixel
// leads from both boxes.
constexpr double kCellW = 200, kCellH = 110;  // one grid cell
constexpr double kBoxW = 156, kBoxH = 56;     // a room's box, centred in its cell
constexpr double kStubW = 140, kStubH = 40;
constexpr double kMargin = 20, kTitleH = 34, kGap = 24;
constexpr double kLead = 16;  // how far a bent line runs straight out of a box
// Room names are wrapped by an estimate of the font's width: about 6.4 pixels a
// character at 11 pixels, which holds for the wide letters of DejaVu Sans.
constexpr std::size_t kNameChars = 22;
constexpr std::size_t kSmallChars = 26;

struct Point {
  double x, y;
};

// One decimal at most, and none for whole numbers: 120.0 gives "120" and 63.5 gives "63.5". It
// relies on the C locale's decimal point, which SVG coordinates need.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// Text for an XML document: the five markup characters escaped, bytes that are
// not UTF-8 and control characters (which XML forbids) replaced.
std::string xml(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    // The sequence length follows from the lead byte's top bits, and 0 marks a byte that cannot
    // start a character. For C3 A9, C3 >> 5 is 6, so the length is 2, and A9 >> 6 is 2, a valid
    // continuation. A9 on its own matches no pattern and gets 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 2;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so that a good character right after a broken sequence survives:
      // C3 followed by "A" gives the replacement character and then "A".
      ++i;
      continue;
    }
    if (len == 1) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          // Tabs and line breaks become spaces too, which keeps every text and title on one line.
          out += c < 0x20 ? ' ' : static_cast<char>(c);
      }
    } else {
      out.append(in.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Counts the bytes that are not UTF-8 continuations (10xxxxxx), so a two-byte letter counts once.
// These are code points, not widths on the screen.
std::size_t chars(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first n characters of s (UTF-8 aware), with an ellipsis when cut.
std::string clip(std::string_view s, std::size_t n) {
  if (chars(s) <= n) return std::string(s);
  std::size_t at = 0, count = 0;
  // Stops at n - 1 characters, as the ellipsis takes the last place: with n = 22, a name of 30
  // characters keeps 21. n must be at least 1, because n - 1 is unsigned. The inner loop steps
  // over continuation bytes so that no character is cut in half.
  while (at < s.size() && count < n - 1) {
    ++at;
    while (at < s.size() && (s[at] & 0xC0) == 0x80) ++at;
    ++count;
  }
  return std::string(s.substr(0, at)) + "\xE2\x80\xA6";
}

// A name in at most two lines of width chars, broken at spaces.
std::vector<std::string> wrap(std::string_view name, std::size_t width) {
  // Starts with one empty line, so the result is never empty, even for an empty name; textLines
  // depends on that when it subtracts 1 from the count. With width 22, "The Crooked Lantern Tavern
  // Cellar" breaks after 19 characters, since "Tavern" would make 26, and gives "The Crooked
  // Lantern" and "Tavern Cellar".
  std::vector<std::string> lines{""};
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view word = name.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    std::string& line = lines.back();
    if (line.empty() || chars(line) + 1 + chars(word) <= width) {
      line += (line.empty() ? "" : " ") + std::string(word);
    } else if (lines.size() < 2) {
      lines.emplace_back(word);
    } else {
      // Once the second line is full, the remaining words are still added to it, so that it grows
      // past the width and the final clip marks the loss with an ellipsis.
      line += " " + std::string(word);
    }
  }
  for (auto& l : lines) l = clip(l, width);
  return lines;
}

// The step in columns and rows for a direction, looked up by its numeric value, so both tables
// must follow the order of the enum: the eight compass points clockwise from north, then up and
// down. Up steps like north and down like south. Diagonals are (1, -1) and the like, not vectors
// of length one.
Point unit(has::Direction d) {
  static constexpr double kCol[10] = {0, 1, 1, 1, 0, -1, -1, -1, 0, 0};
  static constexpr double kRow[10] = {-1, -1, 0, 1, 1, 1, 0, -1, -1, 1};
  return {kCol[static_cast<int>(d)], kRow[static_cast<int>(d)]};
}

// Where a line in direction d leaves a box centred at c: the middle of a side or a
// corner for the compass points; up and down leave by the top edge near the right
// and by the bottom edge near the left, beside their arrows.
Point port(Point c, double w, double h, has::Direction d) {
  if (d == has::Direction::kUp) return {c.x + w / 2 - 14, c.y - h / 2};
  if (d == has::Direction::kDown) return {c.x - w / 2 + 14, c.y + h / 2};
  // Scaling the step by half the box gives a side's middle or a corner. For a room box centred at
  // (120, 235), east gives (198, 235) and northeast (198, 207).
  const Point u = unit(d);
  return {c.x + u.x * w / 2, c.y + u.y * h / 2};
}

// Collects the document line by line. Nothing is escaped here, so callers must pass names through
// xml first. Take moves the text out and is meant for the end, after the last Line.
class Writer {
 public:
  void Line(const std::string& s) {
    out_ += s;
    out_ += '\n';
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

struct PlacedPanel {
  const Panel* panel;
  double x, y, w, h;
  // The middle of a cell in the coordinates of the whole document. In a panel at (0, 146), cell
  // (0, 0) has its centre at x = 0 + 20 + 100 = 120 and y = 146 + 34 + 55 = 235.
  Point Centre(Cell c) const {
    return {x + kMargin + c.col * kCellW + kCellW / 2, y + kTitleH + c.row * kCellH + kCellH / 2};
  }
};

// A panel without cells still gets the room of one, so that its title has a frame. The sums must
// match the offsets in Centre, or boxes would leave their panel.
double panelWidth(const Panel& p) { return 2 * kMargin + std::max(1, p.cols) * kCellW; }
double panelHeight(const Panel& p) { return kTitleH + std::max(1, p.rows) * kCellH + kMargin; }

// Draws one exit from the port on the source's side to the port on the target's facing side.
// Between neighbours at x = 120 and x = 320, a straight exit east runs from 198 to 242. The target
// index means a stub or a room depending on toStub, and the size of the box at that end follows
// the same choice.
void exitLine(Writer& out, const PlacedPanel& pp, const Exit& e) {
  const Panel& p = *pp.panel;
  const Point a = pp.Centre(p.rooms[e.from].cell);
  const Point b = pp.Centre(e.toStub ? p.stubs[e.to].cell : p.rooms[e.to].cell);
  const double bw = e.toStub ? kStubW : kBoxW, bh = e.toStub ? kStubH : kBoxH;
  const has::Direction back = attr::Opposite(e.direction);
  const Point p0 = port(a, kBoxW, kBoxH, e.direction);
  const Point p3 = port(b, bw, bh, back);
  std::vector<Point> pts{p0};
  if (!e.straight) {
    // A bent line first leaves each box outwards by kLead and only then crosses over, so the
    // direction of the exit can still be read at both ends when the target is not where it points.
    const Point u = unit(e.direction), v = unit(back);
    pts.push_back({p0.x + u.x * kLead, p0.y + u.y * kLead});
    pts.push_back({p3.x + v.x * kLead, p3.y + v.y * kLead});
  }
  pts.push_back(p3);
  std::string d;
  for (std::size_t i = 0; i < pts.size(); ++i) d += (i == 0 ? "M" : " L") + num(pts[i].x) + " " + num(pts[i].y);
  std::string cls = "exit";
  if (e.broken) cls += " broken";
  if (!e.twoWay) cls += " oneway";
  if (!e.straight) cls += " bent";
  // Relies on up and down being the last values of the enum.
  if (e.direction >= has::Direction::kUp) cls += " updown";
  // The classes add up, so a one-way exit up that was moved aside is "exit oneway bent updown".
  // The arrowhead is put only on one-way lines and sits at the target's port.
  out.Line("<path class=\"" + cls + "\" d=\"" + d + "\"" + (e.twoWay ? "" : " marker-end=\"url(#arrow)\"") + "/>");
  if (e.door) {
    // Across the middle of the line. A door on a passage one way only stands
    // on the far side with no exit to block.
    const std::size_t k = pts.size() / 2 - (pts.size() == 2 ? 1 : 0);
    const Point s = pts[k], t = pts[k + 1];
    const Point m{(s.x + t.x) / 2, (s.y + t.y) / 2};
    const double len = std::hypot(t.x - s.x, t.y - s.y);
    // The unit normal, that is the line's direction turned by a quarter: a line running east, (1,
    // 0), gives (0, 1), so the door's stroke stands upright, 8 pixels to either side. Two points
    // that coincide have no direction, and the fallback avoids a division by zero.
    const Point n = len > 0 ? Point{-(t.y - s.y) / len, (t.x - s.x) / len} : Point{1, 0};
    out.Line("<path class=\"door" + std::string(e.twoWay ? "" : " onesided") + "\" d=\"M" + num(m.x - n.x * 8) + " " +
             num(m.y - n.y * 8) + " L" + num(m.x + n.x * 8) + " " + num(m.y + n.y * 8) + "\"/>");
  }
}

void textLines(Writer& out, double x, double y, const std::vector<std::string>& lines, const std::string& cls,
               double lineH) {
  double top = y - (lines.size() - 1) * lineH / 2;
  for (const auto& l : lines) {
    out.Line("<text class=\"" + cls + "\" x=\"" + num(x) + "\" y=\"" + num(top) + "\">" + xml(l) + "</text>");
    top += lineH;
  }
}

// Draws a room's box with its texts inside one group, whose id is built from zone and reference.
// The flags up and down come from Svg, which gathers them from the exits, because an arrow can
// also be due to an exit that starts in another room.
void room(Writer& out, const PlacedPanel& pp, const Room& r, bool up, bool down) {
  const auto& l = *r.location;
  const Point c = pp.Centre(r.cell);
  // The empty preset lets a missing name be noticed below, where the reference is shown in its
  // place.
  const std::string name = world::NameOf(l.thing, "");
  out.Line("<g class=\"room" + std::string(r.start ? " start" : "") + "\" id=\"" + xml("room-" + l.zone + "-" + l.ref) +
           "\">");
  std::string where = l.source.file.empty() ? "" : " " + l.source.file + ":" + std::to_string(l.source.line);
  out.Line("<title>" + xml(name + " (" + l.zone + "/" + l.ref + ")" + where) + "</title>");
  out.Line("<rect class=\"box\" x=\"" + num(c.x - kBoxW / 2) + "\" y=\"" + num(c.y - kBoxH / 2) + "\" width=\"" +
           num(kBoxW) + "\" height=\"" + num(kBoxH) + "\" rx=\"6\"/>");
  textLines(out, c.x, c.y - 5, wrap(name.empty() ? l.ref : name, kNameChars), "name", 13);
  out.Line("<text class=\"ref\" x=\"" + num(c.x) + "\" y=\"" + num(c.y + kBoxH / 2 - 6) + "\">" +
           xml(clip(l.ref, kSmallChars)) + "</text>");
  if (up) {
    // The same 14 pixels from the corner as in port, so that the arrow stands right beside the
    // line it belongs to; change both together. The tip lies 5 pixels inside the top edge and the
    // base 8 further down.
    const double x = c.x + kBoxW / 2 - 14, y = c.y - kBoxH / 2 + 5;
    out.Line("<path class=\"arrow\" d=\"M" + num(x) + " " + num(y) + " L" + num(x + 5) + " " + num(y + 8) + " L" +
             num(x - 5) + " " + num(y + 8) + " Z\"/>");
  }
  if (down) {
    const double x = c.x - kBoxW / 2 + 14, y = c.y + kBoxH / 2 - 5;
    out.Line("<path class=\"arrow\" d=\"M" + num(x) + " " + num(y) + " L" + num(x + 5) + " " + num(y - 8) + " L" +
             num(x - 5) + " " + num(y - 8) + " Z\"/>");
  }
  out.Line("</g>");
}

// A door across the side of a room's box where the room has no exit.
void loneDoor(Writer& out, const PlacedPanel& pp, const LoneDoor& d) {
  const Point c = pp.Centre(pp.panel->rooms[d.room].cell);
  const Point at = port(c, kBoxW, kBoxH, d.direction);
  const Point u = unit(d.direction);
  const double len = std::hypot(u.x, u.y);
  // A diagonal step is longer than 1, so it is divided by its length to keep the stroke at 16
  // pixels. Northeast, (1, -1), has length 1.41 and gives (0.71, 0.71), a stroke across the
  // corner.
  const Point n = len > 0 ? Point{-u.y / len, u.x / len} : Point{1, 0};
  out.Line("<path class=\"door onesided\" d=\"M" + num(at.x - n.x * 8) + " " + num(at.y - n.y * 8) + " L" +
           num(at.x + n.x * 8) + " " + num(at.y + n.y * 8) + "\"/>");
}

void stub(Writer& out, const PlacedPanel& pp, const Stub& s) {
  const Point c = pp.Centre(s.cell);
  // Has to come first and return, because a broken stub has no target to read a name from.
  if (s.broken) {
    out.Line("<g class=\"stub broken\">");
    out.Line("<title>" + xml("leads nowhere: " + s.missing + " does not exist") + "</title>");
    out.Line("<rect class=\"stubbox\" x=\"" + num(c.x - kStubW / 2) + "\" y=\"" + num(c.y - kStubH / 2) +
             "\" width=\"" + num(kStubW) + "\" height=\"" + num(kStubH) + "\" rx=\"12\"/>");
    textLines(out, c.x, c.y - 1, {"missing"}, "stubname", 11);
    textLines(out, c.x, c.y + 12, {clip(s.missing, kSmallChars)}, "ref", 10);
    out.Line("</g>");
    return;
  }
  const auto& t = *s.target;
  out.Line("<g class=\"stub\">");
  out.Line("<title>" + xml("to " + world::NameOf(t.thing, t.ref) + " (" + t.zone + "/" + t.ref + ")") + "</title>");
  out.Line("<rect class=\"stubbox\" x=\"" + num(c.x - kStubW / 2) + "\" y=\"" + num(c.y - kStubH / 2) + "\" width=\"" +
           num(kStubW) + "\" height=\"" + num(kStubH) + "\" rx=\"12\"/>");
  textLines(out, c.x, c.y - 1, {clip("to " + world::NameOf(t.thing, t.ref), kSmallChars)}, "stubname", 11);
  textLines(out, c.x, c.y + 12, {clip(t.zoneName.empty() ? t.zone : t.zoneName, kSmallChars)}, "ref", 10);
  out.Line("</g>");
}

// The symbols of the map, each with a word.
double legend(Writer& out, double width) {
  // The room for two rows of symbols, at y = 54 and y = 86, and the note at 114. Svg places the
  // first panel by the same 122 written out there, so the two must change together.
  const double h = 122;
  out.Line("<g class=\"legend\">");
  out.Line("<rect class=\"panel\" x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" + num(h) + "\"/>");
  out.Line("<text class=\"title\" x=\"" + num(kMargin) + "\" y=\"24\">Legend</text>");
  double x = kMargin;
  const double y = 54;
  out.Line("<rect class=\"box\" x=\"" + num(x) + "\" y=\"" + num(y - 14) + "\" width=\"60\" height=\"28\" rx=\"6\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 70) + "\" y=\"" + num(y + 4) + "\">room</text>");
  // Each step covers the symbol just drawn and its label, so a longer label needs a larger step,
  // which moves the entries after it. The steps of the first row add up to 1100, where the last
  // entry begins.
  x += 120;
  out.Line("<g class=\"start\"><rect class=\"box\" x=\"" + num(x) + "\" y=\"" + num(y - 14) +
           "\" width=\"60\" height=\"28\" rx=\"6\"/></g>");
  out.Line("<text class=\"key\" x=\"" + num(x + 70) + "\" y=\"" + num(y + 4) + "\">start</text>");
  x += 120;
  out.Line("<rect class=\"stubbox\" x=\"" + num(x) + "\" y=\"" + num(y - 12) +
           "\" width=\"60\" height=\"24\" rx=\"12\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 70) + "\" y=\"" + num(y + 4) + "\">exit into another zone</text>");
  x += 230;
  out.Line("<path class=\"exit\" d=\"M" + num(x) + " " + num(y) + " L" + num(x + 50) + " " + num(y) + "\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 60) + "\" y=\"" + num(y + 4) + "\">both ways</text>");
  x += 150;
  out.Line("<path class=\"exit oneway\" d=\"M" + num(x) + " " + num(y) + " L" + num(x + 50) + " " + num(y) +
           "\" marker-end=\"url(#arrow)\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 60) + "\" y=\"" + num(y + 4) + "\">one way</text>");
  x += 140;
  out.Line("<path class=\"exit bent\" d=\"M" + num(x) + " " + num(y - 10) + " L" + num(x + 16) + " " + num(y - 10) +
           " L" + num(x + 34) + " " + num(y + 10) + " L" + num(x + 50) + " " + num(y + 10) + "\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 60) + "\" y=\"" + num(y + 4) + "\">room moved aside</text>");
  x += 200;
  out.Line("<path class=\"exit\" d=\"M" + num(x) + " " + num(y) + " L" + num(x + 50) + " " + num(y) + "\"/>");
  out.Line("<path class=\"door\" d=\"M" + num(x + 25) + " " + num(y - 8) + " L" + num(x + 25) + " " + num(y + 8) +
           "\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 60) + "\" y=\"" + num(y + 4) + "\">door</text>");
  x += 120;
  out.Line("<path class=\"arrow\" d=\"M" + num(x + 6) + " " + num(y - 10) + " L" + num(x + 11) + " " + num(y - 2) +
           " L" + num(x + 1) + " " + num(y - 2) + " Z\"/>");
  out.Line("<path class=\"arrow\" d=\"M" + num(x + 6) + " " + num(y + 10) + " L" + num(x + 11) + " " + num(y + 2) +
           " L" + num(x + 1) + " " + num(y + 2) + " Z\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 20) + "\" y=\"" + num(y + 4) + "\">up, down</text>");
  // Mistakes, in red.
  x = kMargin;
  const double y2 = y + 32;
  out.Line("<path class=\"exit broken oneway\" d=\"M" + num(x) + " " + num(y2) + " L" + num(x + 50) + " " + num(y2) +
           "\" marker-end=\"url(#arrow)\"/>");
  out.Line("<g class=\"broken\"><rect class=\"stubbox\" x=\"" + num(x + 54) + "\" y=\"" + num(y2 - 10) +
           "\" width=\"40\" height=\"20\" rx=\"10\"/></g>");
  out.Line("<text class=\"key\" x=\"" + num(x + 104) + "\" y=\"" + num(y2 + 4) +
           "\">exit to a place that does not exist</text>");
  x += 350;
  out.Line("<path class=\"exit oneway\" d=\"M" + num(x) + " " + num(y2) + " L" + num(x + 50) + " " + num(y2) +
           "\" marker-end=\"url(#arrow)\"/>");
  out.Line("<path class=\"door onesided\" d=\"M" + num(x + 25) + " " + num(y2 - 8) + " L" + num(x + 25) + " " +
           num(y2 + 8) + "\"/>");
  out.Line("<text class=\"key\" x=\"" + num(x + 60) + "\" y=\"" + num(y2 + 4) +
           "\">door with a side that has no exit to block</text>");
  out.Line("<text class=\"note\" x=\"" + num(kMargin) + "\" y=\"" + num(h - 8) +
           "\">North is up and east is right. Rooms up or down a stair sit beside the arrow, joined by a dashed "
           "line.</text>");
  out.Line("</g>");
  return h;
}

// The least width of the document. It must hold the first row of the legend, whose last symbol
// begins at x = 1100.
constexpr double kLegendW = 1200;

}  // namespace

std::string Svg(const std::vector<Panel>& panels) {
  double width = kLegendW;
  // The widest panel sets the width for the legend and all panels. Five columns need 1040 and stay
  // within the legend's 1200, while six need 1240 and widen everything.
  for (const auto& p : panels) width = std::max(width, panelWidth(p));
  std::vector<PlacedPanel> placed;
  // Panels are stacked from below the legend: the first at 122 + 24 = 146, and if it has one row,
  // and so a height of 164, the next at 334.
  double y = 122 + kGap;
  for (const auto& p : panels) {
    // Keeps a pointer into panels, which stays valid as the caller's vector is not changed here.
    placed.push_back({&p, 0, y, width, panelHeight(p)});
    y += panelHeight(p) + kGap;
  }
  // Takes off the gap added after the last panel. Without panels this leaves 122, the legend
  // alone.
  const double height = y - kGap;

  Writer out;
  out.Line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.Line("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\">");
  // The order and weight of the rules matter. A one-way line is also an exit, and .oneway wins
  // over .exit by standing later; .exit.broken and .door.onesided win by naming two classes,
  // wherever they stand.
  out.Line(
      "<style>"
      "text{font-family:'DejaVu Sans',Verdana,sans-serif;text-anchor:middle}"
      ".panel{fill:#f6f3ea;stroke:#b9b09a}"
      ".title{font-size:16px;font-weight:bold;text-anchor:start;fill:#3b3322}"
      ".key,.note{font-size:12px;text-anchor:start;fill:#3b3322}"
      ".box{fill:#fff;stroke:#5a4e36;stroke-width:1.5}"
      ".start .box{fill:#fff4d6;stroke:#b5651d;stroke-width:3}"
      ".name{font-size:11px;fill:#222}"
      ".ref{font-size:8px;fill:#8a8170}"
      ".stubbox{fill:#eef3f8;stroke:#4a6f94;stroke-dasharray:5 3}"
      ".stubname{font-size:10px;fill:#24496e}"
      ".exit{fill:none;stroke:#5a4e36;stroke-width:2}"
      ".oneway{stroke:#a33}"
      ".updown{stroke-dasharray:6 3}"
      ".door{stroke:#8b4513;stroke-width:6}"
      ".exit.broken{stroke:#d00;stroke-dasharray:3 3}"
      ".broken .stubbox{fill:#fde8e8;stroke:#d00}"
      ".broken .stubname,.broken .ref{fill:#a00}"
      ".door.onesided{stroke:#d00}"
      ".arrow{fill:#5a4e36}"
      "</style>");
  out.Line(
      "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" "
      "orient=\"auto-start-reverse\"><path d=\"M0 0 L10 5 L0 10 Z\" fill=\"#a33\"/></marker></defs>");
  legend(out, width);
  for (const auto& pp : placed) {
    const Panel& p = *pp.panel;
    out.Line("<g class=\"zone\" id=\"" + xml("zone-" + p.zone) + "\">");
    out.Line("<rect class=\"panel\" x=\"" + num(pp.x) + "\" y=\"" + num(pp.y) + "\" width=\"" + num(pp.w) +
             "\" height=\"" + num(pp.h) + "\"/>");
    std::string title = p.zoneName + " (" + p.zone + ")";
    if (!p.file.empty()) title += ", " + p.file;
    title += ", " + std::to_string(p.rooms.size()) + (p.rooms.size() == 1 ? " room" : " rooms");
    out.Line("<text class=\"title\" x=\"" + num(pp.x + kMargin) + "\" y=\"" + num(pp.y + 23) + "\">" + xml(title) +
             "</text>");
    // Lines first, so that the boxes cover where bent lines pass behind them.
    std::vector<bool> up(p.rooms.size()), down(p.rooms.size());
    for (const auto& e : p.exits) {
      exitLine(out, pp, e);
      if (e.direction == has::Direction::kUp) up[e.from] = true;
      if (e.direction == has::Direction::kDown) down[e.from] = true;
      // A passage both ways is a single Exit, listed from one room only, so the other room gets
      // its arrow here: an exit up marks its target with down. A stub has no arrows, and its index
      // must not be used on the rooms.
      if (!e.toStub && e.twoWay && e.direction >= has::Direction::kUp)
        (e.direction == has::Direction::kUp ? down : up)[e.to] = true;
    }
    for (const auto& s : p.stubs) stub(out, pp, s);
    for (std::size_t i = 0; i < p.rooms.size(); ++i) room(out, pp, p.rooms[i], up[i], down[i]);
    // Over the boxes, whose edge they stand on.
    for (const auto& d : p.loneDoors) loneDoor(out, pp, d);
    out.Line("</g>");
  }
  out.Line("</svg>");
  return out.Take();
}

}  // namespace tools::map
