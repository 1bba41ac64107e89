/*
 * Takes the process from its command line to filled settings records. Init drives the steps in
 * order: ParseCommandLine decides whether to run or to print and exit, OpenConfig turns the
 * argument into a path and the file's bytes, Apply writes the records, and FilesystemCheck probes
 * the data directory. The steps hand failures back as text in their results, and Init decides
 * whether to exit, log or carry on with defaults. The path and bytes stay available through
 * StartupFile, which holds empty strings when no file was read.
 */
#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

#include "config/internal/startup.hpp"
#include "config/random.hpp"
#include "files/files.hpp"
#include "logging/log.hpp"
#include "text/unicode.hpp"

namespace config {

namespace internal {

namespace {

namespace fs = std::filesystem;

std::string usage(std::string_view program) {
  return logging::Sprintf("Usage: %s [configuration file ending in .zam | data directory | NONE]\n", program);
}

std::string help(std::string_view program) {
  return usage(program) +
         "\n"
         "Runs the game server. Without an argument it reads data/config.zam below the\n"
         "current directory; a directory stands for the config.zam inside it; NONE runs\n"
         "on the built-in settings. The directory of the configuration file is the data\n"
         "directory: zones/, players/ and, if present, www/.\n"
         "\n"
         "Options:\n"
         "  -h, --help   print this text and exit\n"
         "  --version    print the version, the build and its libraries, and exit\n"
         "\n"
         "Signals: SIGTERM and SIGINT stop the server cleanly. SIGHUP reloads the\n"
         "world while it runs: the zone files are read and checked, and the zones\n"
         "whose files changed are swapped in with every player staying connected (a\n"
         "world with errors is refused and the log lists them); the TLS certificate\n"
         "and key are read again. Settings are read at start-up only. SIGUSR1 and\n"
         "SIGUSR2 are logged and otherwise ignored.\n";
}

}  // namespace

// The first option other than -- settles the result at once, so nothing after it is looked at:
// --version with two paths behind it still asks for the version.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  const std::string program = argc > 0 ? fs::path(argv[0]).filename().string() : "hearth";
  CommandLine result;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A lone - is too short to be an option and counts as the positional argument.
    if (a.size() < 2 || a[0] != '-') break;  // the first non-option ends the scan
    if (a == "--") {
      ++i;
      break;
    }
    // Strips one dash or two, so -help and --help mean the same.
    const std::string_view name = a.substr(a[1] == '-' ? 2 : 1);
    if (name == "h" || name == "help") {
      result.action = CommandLine::Action::kHelp;
      result.message = help(program);
    } else if (name == "version") {
      result.action = CommandLine::Action::kVersion;
    } else {
      result.action = CommandLine::Action::kMisuse;
      result.message = logging::Sprintf("option provided but not defined: %s\n", a) + usage(program);
    }
    return result;
  }
  // A second path is a mistake to say, not to ignore: the server would run on a
  // configuration its operator did not mean.
  if (argc - i > 1) {
    result.action = CommandLine::Action::kMisuse;
    result.message = logging::Sprintf("too many arguments: %s\n", argv[i + 1]) + usage(program);
    return result;
  }
  // After a trailing --, or with argc 0, nothing is left to take; the argument stays empty and
  // OpenConfig falls back to data/config.zam.
  if (i < argc) result.argument = argv[i];
  return result;
}

// Splits the argument at its last slash, then decides whether the last part is a file or a
// directory. For example, games/my.zam is used as it stands, games becomes games/config.zam, and
// my.zam alone becomes data/my.zam below the current directory.
OpenedConfig OpenConfig(std::string_view argument) {
  OpenedConfig result;
  const auto slash = argument.find_last_of('/');
  std::string dir(slash == std::string_view::npos ? std::string_view() : argument.substr(0, slash + 1));
  std::string last(slash == std::string_view::npos ? argument : argument.substr(slash + 1));

  // Matches in any case but only without a slash, so ./NONE still names a directory.
  if (dir.empty() && text::Upper(last) == "NONE") {
    result.none = true;
    return result;
  }
  if (!last.empty()) {
    const auto dot = last.find_last_of('.');
    const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(last).substr(dot);
    // Compared with case, from the last dot: for games/v1.2 the extension is .2, so the whole
    // argument is a directory and config.zam is looked for inside it.
    if (ext != ".zam") {
      dir = fs::path(argument).lexically_normal().string();
      last.clear();
    }
  }
  std::error_code ec;
  if (dir.empty()) {
    const fs::path cwd = fs::current_path(ec);
    if (ec) {
      result.error = "getwd: " + ec.message();
      return result;
    }
    dir = (cwd / "data").string();
  }
  const fs::path path = fs::path(dir) / (last.empty() ? std::string("config.zam") : last);
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) {
    result.error = "abs " + path.string() + ": " + ec.message();
    return result;
  }
  result.path = absolute.string();
  struct stat st {};
  if (::stat(result.path.c_str(), &st) != 0) {
    result.error = files::ErrorText("open", result.path, errno);
    return result;
  }
  // A directory may itself be called something.zam, and opening one for reading can succeed, so it
  // is refused here with a clear error.
  if (S_ISDIR(st.st_mode)) {
    result.error = files::ErrorText("read", result.path, EISDIR);
    return result;
  }
  // Only the bytes matter: a close that fails after a whole read loses nothing.
  files::Contents contents = files::ReadFile(result.path);
  if (contents.openError != 0) {
    result.error = files::ErrorText("open", result.path, contents.openError);
    return result;
  }
  result.data = std::move(contents.data);
  logging::Printf("Found configuration file: %s", result.path);
  return result;
}

// Finds out by trying: creates check.tmp in dir, sets its mode to 0660 and reads the mode back.
// The file is removed again whatever the outcome.
PermissionCheck FilesystemCheck(const std::string& dir) {
  const std::string probe = (fs::path(dir) / "check.tmp").string();
  struct RemoveProbe {
    const std::string& path;
    ~RemoveProbe() { ::unlink(path.c_str()); }  // on every way out; errors do not matter
  };
  // A probe left by an earlier run would be reused along with its owner, so it goes first; that
  // there is none is the normal case.
  if (::unlink(probe.c_str()) != 0 && errno != ENOENT) {
    return {false, files::ErrorText("remove", probe, errno)};
  }
  // Declared before file, so it is destroyed after it: the descriptor is closed before the name is
  // removed.
  const RemoveProbe cleanup{probe};
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {false, files::ErrorText("open", probe, errno)};
  struct CloseFile {
    int fd;
    bool closed = false;
    ~CloseFile() {
      if (!closed) ::close(fd);
    }
  } file{fd};
  // The mode given to open is cut by the umask (0666 under 022 gives 0644), while fchmod sets
  // exactly what it is told.
  if (::fchmod(fd, 0660) != 0) return {false, files::ErrorText("chmod", probe, errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {false, files::ErrorText("stat", probe, errno)};
  // Set before the call, so that the destructor does not close the descriptor a second time even
  // when close reports an error.
  file.closed = true;
  if (::close(fd) != 0) return {false, files::ErrorText("close", probe, errno)};
  // Drops the file type bits, so a regular file's 0100660 compares as 0660. A file system can
  // accept the change without keeping it, which only this comparison shows.
  const unsigned mode = st.st_mode & 0777;
  if (mode != 0660) return {false, logging::Sprintf("Cannot set permissions to 0660: 0%o", mode)};
  return {true, ""};
}

namespace {

// The writable access, for Init; other modules get the const view from StartupFile.
FileRead& startupFile() {
  static FileRead file;
  return file;
}

}  // namespace

}  // namespace internal

const FileRead& StartupFile() { return internal::startupFile(); }

void Init(int argc, char** argv, const Identity& identity) {
  using Action = internal::CommandLine::Action;
  const internal::CommandLine line = internal::ParseCommandLine(argc, argv);
  switch (line.action) {
    case Action::kRun:
      break;
    case Action::kHelp:
    case Action::kVersion: {
      const std::string& out = line.action == Action::kHelp ? line.message : identity.version;
      // Asked for output that does not arrive (a closed pipe, a full disk) is a failure.
      const bool written = std::fputs(out.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
      std::exit(written ? 0 : 1);
    }
    case Action::kMisuse:
      std::fputs(line.message.c_str(), stderr);
      std::exit(2);
  }

  // Comes before the first log line, so everything up to the switch at the end carries the long
  // prefix.
  logging::SetPrefix(logging::Prefix::kLong);
  logging::Printf("%s", identity.startLine);
  SeedRandom(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count()));

  internal::OpenedConfig opened = internal::OpenConfig(line.argument);
  if (!opened.error.empty()) {
    logging::Printf("Configuration file error: %s", opened.error);
    // Stored set-ups start this way on purpose, so it goes on; but accounts then
    // land below wherever the server was started, which nobody should miss.
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) here = Server.DataDir;
    logging::Printf(
        "Warning: the configuration file asked for (%s) cannot be used; running on the built-in defaults with "
        "the current directory %s as the data directory (zones from %s, accounts in %s)",
        line.argument.empty() ? std::string("the default, data/config.zam") : line.argument, here.string(),
        (here / "zones").string(), (here / "players").string());
    // Leaves before any record is written: DataDir stays \".\", SetPermissions stays false and the
    // long prefix stays on.
    return;
  }
  if (opened.none) {
    logging::Printf("No configuration file used. Using defaults.");
    return;
  }

  Server.DataDir = std::filesystem::path(opened.path).parent_path().string();
  // Copies the bytes instead of moving them, because the parser still reads opened.data below.
  internal::startupFile() = FileRead{opened.path, opened.data};
  logging::Printf("Loading: %s", opened.path);
  // Only the first record of the jar is applied; later ones have no effect on the settings.
  const recordjar::Jar jar = recordjar::Read(opened.data, "server.greeting");
  // A file without any record is a file without settings.
  internal::Apply(jar.empty() ? recordjar::Record{} : jar.front());

  logging::Printf("Data Path: %s", Server.DataDir);
  const internal::PermissionCheck check = internal::FilesystemCheck(Server.DataDir);
  // A failed probe does not stop the start-up; it is logged and remembered here.
  Server.SetPermissions = check.ok;
  logging::Printf("Set permissions on player account files: %t", check.ok);
  if (!check.error.empty()) logging::Printf("Error checking permissions, %s", check.error);

  // Can be decided only now, since Apply may have changed LongLog.
  if (!Debug.LongLog) {
    logging::SetPrefix(logging::Prefix::kShort);
    logging::Printf("Switching to short log format.");
  }
}

}  // namespace config
