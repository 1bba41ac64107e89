#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The record-jar format of every data file: records separated by "%%" lines, each
// a set of "Name: value" header lines and an optional free-text section after the
// first blank line. Read and Write keep no shared state and are safe on any thread.
namespace recordjar {

// Field name (upper case) to raw value bytes. Present-but-empty differs from absent.
using Record = std::unordered_map<std::string, std::string>;
// The records in file order.
using Jar = std::vector<Record>;

// Reads records to the end of in (or its first read error, which is not
// reported). freetext names the field that receives each record's free text; it
// is upper-cased before use. Never fails: every line of any length is accepted.
Jar Read(std::istream& in, std::string_view freetext);
Jar Read(std::string_view data, std::string_view freetext);

// Writes every record in jar order, each in one write: right-aligned, title-cased
// field names sorted by name, then the free-text field (if present) after a blank
// line, then "%%". Write errors are ignored.
void Write(const Jar& jar, std::ostream& out, std::string_view freetext);
std::string WriteString(const Jar& jar, std::string_view freetext);

}  // namespace recordjar
