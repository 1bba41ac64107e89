#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/internal/startup.hpp"
#include "config/random.hpp"
#include "files/files.hpp"
#include "log/log.hpp"
#include "recordjar/decode/decode.hpp"
#include "text/colorize.hpp"
#include "text/unicode.hpp"

namespace config {

namespace internal {

namespace {

namespace fs = std::filesystem;
namespace decode = recordjar::decode;

std::string usage(std::string_view program) {
  return logging::Sprintf("Usage: %s [configuration file ending in .zam | data directory | NONE]\n", program);
}

// An unknown kind keeps today's hashes: a typo must not stop anyone logging in,
// and every stored kind is read whatever this says.
PasswordHash passwordHash(std::string_view v) {
  const std::string kind = decode::Keyword(v);
  if (kind == "ARGON2ID") return PasswordHash::argon2id;
  if (kind != "SHA512") logging::Printf("Invalid setting LOGIN.HASH: %q is not sha512 or argon2id, using sha512", v);
  return PasswordHash::sha512;
}

using Setter = std::function<void(std::string_view)>;

// Lists of addresses and origins are separated by white space: the colons of
// URLs and IPv6 addresses rule out the colon-separated list of the data files.
std::vector<std::string> words(std::string_view v) {
  std::vector<std::string> out;
  for (const std::string_view w : text::Fields(v)) out.emplace_back(w);
  return out;
}

const std::unordered_map<std::string_view, Setter>& settingsTable() {
  static const std::unordered_map<std::string_view, Setter> table = {
      {"SERVER.NAME", [](std::string_view v) { Server.Name = v; }},
      {"SERVER.HOST", [](std::string_view v) { Server.Host = v; }},
      {"SERVER.PORT", [](std::string_view v) { Server.Port = v; }},
      {"SERVER.GREETING", [](std::string_view v) { Server.Greeting = text::Colorize(v); }},
      {"SERVER.IDLETIMEOUT", [](std::string_view v) { Server.IdleTimeout = decode::Duration(v); }},
      {"SERVER.MAXPLAYERS", [](std::string_view v) { Server.MaxPlayers = decode::Integer(v); }},
      {"SERVER.MAXPERADDRESS", [](std::string_view v) { Server.MaxPerAddress = decode::Integer(v); }},
      {"SERVER.MAXPENDINGPERADDRESS", [](std::string_view v) { Server.MaxPendingPerAddress = decode::Integer(v); }},
      {"SERVER.MAXPENDING", [](std::string_view v) { Server.MaxPending = decode::Integer(v); }},
      {"STATS.RATE", [](std::string_view v) { Stats.Rate = decode::Duration(v); }},
      {"STATS.GC", [](std::string_view v) { Stats.GC = decode::Boolean(v); }},
      {"INVENTORY.COMPACT", [](std::string_view v) { Inventory.Compact = decode::Integer(v); }},
      {"INVENTORY.CROWDSIZE", [](std::string_view v) { Inventory.CrowdSize = decode::Integer(v); }},
      {"LOGIN.ACCOUNTLENGTH", [](std::string_view v) { Login.AccountLength = decode::Integer(v); }},
      {"LOGIN.PASSWORDLENGTH", [](std::string_view v) { Login.PasswordLength = decode::Integer(v); }},
      {"LOGIN.SALTLENGTH", [](std::string_view v) { Login.SaltLength = decode::Integer(v); }},
      {"LOGIN.THROTTLE", [](std::string_view v) { Login.Throttle = decode::Boolean(v); }},
      {"LOGIN.HASH", [](std::string_view v) { Login.Hash = passwordHash(v); }},
      {"TELNET.NEGOTIATE", [](std::string_view v) { Telnet.Negotiate = decode::Boolean(v); }},
      {"LOGIN.TIMEOUT", [](std::string_view v) { Login.Timeout = decode::Duration(v); }},
      {"DEBUG.LONGLOG", [](std::string_view v) { Debug.LongLog = decode::Boolean(v); }},
      {"DEBUG.PANIC", [](std::string_view v) { Debug.Panic = decode::Boolean(v); }},
      {"DEBUG.ALLOWDUMP", [](std::string_view v) { Debug.AllowDump = decode::Boolean(v); }},
      {"DEBUG.ALLOWDEBUG", [](std::string_view v) { Debug.AllowDebug = decode::Boolean(v); }},
      {"DEBUG.EVENTS", [](std::string_view v) { Debug.Events = decode::Boolean(v); }},
      {"DEBUG.THINGS", [](std::string_view v) { Debug.Things = decode::Boolean(v); }},
      {"WEB.HOST", [](std::string_view v) { Web.Host = v; }},
      {"WEB.PORT", [](std::string_view v) { Web.Port = v; }},
      {"WEB.ORIGINS", [](std::string_view v) { Web.Origins = words(v); }},
      {"WEB.METRICSFROM", [](std::string_view v) { Web.MetricsFrom = words(v); }},
      {"WEB.PROXIES", [](std::string_view v) { Web.Proxies = words(v); }},
      {"TLS.CERTIFICATE", [](std::string_view v) { TLS.Certificate = text::TrimSpace(v); }},
      {"TLS.KEY", [](std::string_view v) { TLS.Key = text::TrimSpace(v); }},
      {"TLS.PORT", [](std::string_view v) { TLS.Port = v; }},
  };
  return table;
}

// A negative count cannot size the slot pool or make a salt: keep the default.
void rejectNegative(std::int64_t& value, std::int64_t fallback, std::string_view key) {
  if (value >= 0) return;
  logging::Printf("Invalid setting %s: %d cannot be negative, using default: %d", key, value, fallback);
  value = fallback;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  const std::string program = argc > 0 ? fs::path(argv[0]).filename().string() : "hearth";
  CommandLine result;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.size() < 2 || a[0] != '-') break;  // the first non-option ends the scan
    if (a == "--") {
      ++i;
      break;
    }
    const std::string_view name = a.substr(a[1] == '-' ? 2 : 1);
    result.exitStatus = 2;
    if (name == "h" || name == "help") {
      result.message = usage(program);
    } else {
      result.message = logging::Sprintf("option provided but not defined: %s\n", a) + usage(program);
    }
    return result;
  }
  if (i < argc) result.argument = argv[i];
  return result;
}

OpenedConfig OpenConfig(std::string_view argument) {
  OpenedConfig result;
  const auto slash = argument.find_last_of('/');
  std::string dir(slash == std::string_view::npos ? std::string_view() : argument.substr(0, slash + 1));
  std::string last(slash == std::string_view::npos ? argument : argument.substr(slash + 1));

  if (dir.empty() && text::Upper(last) == "NONE") {
    result.none = true;
    return result;
  }
  if (!last.empty()) {
    const auto dot = last.find_last_of('.');
    const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(last).substr(dot);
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

void Apply(const recordjar::Record& record) {
  const auto& table = settingsTable();
  for (const auto& [key, value] : record) {
    const auto it = table.find(key);
    if (it == table.end()) {
      logging::Printf("Unknown setting %s: %s", key, value);
      continue;
    }
    it->second(value);
  }
  const ServerSettings serverDefaults;
  const LoginSettings loginDefaults;
  rejectNegative(Server.MaxPlayers, serverDefaults.MaxPlayers, "SERVER.MAXPLAYERS");
  rejectNegative(Login.SaltLength, loginDefaults.SaltLength, "LOGIN.SALTLENGTH");
  rejectNegative(Server.MaxPerAddress, serverDefaults.MaxPerAddress, "SERVER.MAXPERADDRESS");
  rejectNegative(Server.MaxPendingPerAddress, serverDefaults.MaxPendingPerAddress, "SERVER.MAXPENDINGPERADDRESS");
  rejectNegative(Server.MaxPending, serverDefaults.MaxPending, "SERVER.MAXPENDING");
  if (Login.Timeout < logging::Duration::zero()) {
    logging::Printf("Invalid setting LOGIN.TIMEOUT: %s cannot be negative, using default: %s", Login.Timeout,
                    loginDefaults.Timeout);
    Login.Timeout = loginDefaults.Timeout;
  }
}

PermissionCheck FilesystemCheck(const std::string& dir) {
  const std::string probe = (fs::path(dir) / "check.tmp").string();
  struct RemoveProbe {
    const std::string& path;
    ~RemoveProbe() { ::unlink(path.c_str()); }  // on every way out; errors do not matter
  };
  if (::unlink(probe.c_str()) != 0 && errno != ENOENT) {
    return {false, files::ErrorText("remove", probe, errno)};
  }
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
  if (::fchmod(fd, 0660) != 0) return {false, files::ErrorText("chmod", probe, errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {false, files::ErrorText("stat", probe, errno)};
  file.closed = true;
  if (::close(fd) != 0) return {false, files::ErrorText("close", probe, errno)};
  const unsigned mode = st.st_mode & 0777;
  if (mode != 0660) return {false, logging::Sprintf("Cannot set permissions to 0660: 0%o", mode)};
  return {true, ""};
}

}  // namespace internal

void Init(int argc, char** argv) {
  const internal::CommandLine line = internal::ParseCommandLine(argc, argv);
  if (line.exitStatus >= 0) {
    std::fputs(line.message.c_str(), stderr);
    std::exit(line.exitStatus);
  }

  logging::SetPrefix(logging::Prefix::kLong);
  SeedRandom(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count()));

  internal::OpenedConfig opened = internal::OpenConfig(line.argument);
  if (!opened.error.empty()) {
    logging::Printf("Configuration file error: %s", opened.error);
    return;
  }
  if (opened.none) {
    logging::Printf("No configuration file used. Using defaults.");
    return;
  }

  Server.DataDir = std::filesystem::path(opened.path).parent_path().string();
  logging::Printf("Loading: %s", opened.path);
  const recordjar::Jar jar = recordjar::Read(opened.data, "server.greeting");
  // A file without any record is a file without settings.
  internal::Apply(jar.empty() ? recordjar::Record{} : jar.front());

  logging::Printf("Data Path: %s", Server.DataDir);
  const internal::PermissionCheck check = internal::FilesystemCheck(Server.DataDir);
  Server.SetPermissions = check.ok;
  logging::Printf("Set permissions on player account files: %t", check.ok);
  if (!check.error.empty()) logging::Printf("Error checking permissions, %s", check.error);

  if (!Debug.LongLog) {
    logging::SetPrefix(logging::Prefix::kShort);
    logging::Printf("Switching to short log format.");
  }
}

}  // namespace config
