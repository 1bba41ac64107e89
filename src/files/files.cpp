#include "files/files.hpp"
#include "platform/wipe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace files {

namespace {

// Closes a descriptor on every way out unless it was closed on purpose.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int Fd() const { return fd_; }
  // The errno of the close, or 0.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// All of data into fd, then to stable storage. The errno of the first failure, or 0.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// A rename is durable only once the folder that holds the new name is.
int syncFolder(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  OpenFile dir(fd);
  if (::fsync(fd) != 0) return errno;
  return dir.Close();
}

}  // namespace

std::string ErrorText(int error) { return std::strerror(error); }

std::string ErrorText(std::string_view op, std::string_view path, int error) {
  return std::string(op) + " " + std::string(path) + ": " + ErrorText(error);
}

Contents ReadFile(const std::string& path, std::size_t limit) {
  Contents out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.openError = errno;
    return out;
  }
  OpenFile file(fd);
  // Sized up front so that growing the text leaves no stray copies of it.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    out.data.reserve(std::min(static_cast<std::size_t>(st.st_size), limit - 1) + 1);
  }
  std::array<char, 64 * 1024> chunk;
  while (out.data.size() < limit) {
    const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), limit - out.data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.data.append(chunk.data(), static_cast<std::size_t>(n));
  }
  platform::Wipe(std::span(chunk));
  out.closeError = file.Close();
  return out;
}

Replaced WriteFileReplacing(const std::string& tmp, const std::string& path, std::string_view data,
                            bool groupWritable) {
  using Step = Replaced::Step;
  // A file left at tmp is removed rather than reused: it keeps its own mode, and
  // a link there would send the data somewhere else.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return {Step::kCreate, errno};
  const int fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return {Step::kCreate, errno};
  OpenFile file(fd);
  auto failed = [&tmp, &file](Step step, int error) {
    if (file.Fd() >= 0) file.Close();
    ::unlink(tmp.c_str());
    return Replaced{step, error};
  };
  if (groupWritable && ::fchmod(fd, 0660) != 0) return failed(Step::kPermissions, errno);
  // A short write or a failed flush must not be renamed into place: the truncated
  // file would stand for the whole one.
  if (const int e = writeAll(fd, data); e != 0) return failed(Step::kWrite, e);
  if (const int e = file.Close(); e != 0) return failed(Step::kWrite, e);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return failed(Step::kRename, errno);
  Replaced done;
  done.syncFolderError = syncFolder(path);
  return done;
}

}  // namespace files
