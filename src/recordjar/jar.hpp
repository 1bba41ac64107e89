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

// Where a record stands in its input, for messages that point at a line. Lines
// count from 1, as editors count them.
struct RecordLines {
  // The record's first line: its first header line, or the line its free text
  // (or the blank line that starts it) is on. Comments and separators belong to
  // no record.
  int first = 0;
  struct Field {
    int line = 0;      // the first line that names the field; for the free text, its first line of text
    std::string name;  // the name as written there; empty for free text after a blank line
  };
  std::unordered_map<std::string, Field> fields;  // by the record's field names
};
// The records as Read gives them, and where each one stands: lines[i] belongs
// to jar[i]. Slower than Read, which the server uses; for programs that tell
// builders where their mistakes are.
struct LinedJar {
  Jar jar;
  std::vector<RecordLines> lines;
};
LinedJar ReadLines(std::string_view data, std::string_view freetext);

// Writes every record in jar order, each in one write: right-aligned, title-cased
// field names sorted by name, then the free-text field (if present) after a blank
// line, then "%%". Write errors are ignored.
void Write(const Jar& jar, std::ostream& out, std::string_view freetext);
std::string WriteString(const Jar& jar, std::string_view freetext);

}  // namespace recordjar
