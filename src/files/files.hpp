#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// Whole-file reading and writing for the data files: a file is read at once into
// memory, and a file that must never be seen half written is written beside its
// place and renamed into it. Keeps no state; safe on any thread.
namespace files {

// The platform's text for an errno value, as the log shows it.
std::string ErrorText(int error);
// "op path: text", the form of an operation on a named file that failed.
std::string ErrorText(std::string_view op, std::string_view path, int error);

// A whole file, or the errno of the open or the close that failed (0: none). A
// read error ends the data where it happened, as the end of the file would.
struct Contents {
  std::string data;
  int openError = 0;
  int closeError = 0;
};

// Reads the file at path. The buffer is sized from the file's status first and
// the read chunk is wiped, so a file holding secrets leaves no stray copies; the
// caller wipes data itself when it holds any. At most limit bytes are read: a
// caller that passes one more than it accepts can tell a file that is too long.
Contents ReadFile(const std::string& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

// What WriteFileReplacing did: the step that failed with its errno, or done. A
// failure of the folder's sync comes after the rename, so the file is in place
// and only its survival of a power cut is in doubt.
struct Replaced {
  enum class Step { kDone, kCreate, kPermissions, kWrite, kRename };
  Step failed = Step::kDone;
  int error = 0;
  int syncFolderError = 0;  // set only when failed is done
};

// Writes data to a new file tmp (mode 0600, or 0660 when groupWritable; a file
// already there is removed first), makes it durable, renames it over path and syncs the
// folder, so that path holds either its old contents or all of data. On every
// failure tmp is removed: nothing is left behind but what was there before.
Replaced WriteFileReplacing(const std::string& tmp, const std::string& path, std::string_view data, bool groupWritable);

}  // namespace files
