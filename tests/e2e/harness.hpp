#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Running the real server binary against a temporary data directory and talking
// to it over real TCP connections.
namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a test waits for something that should happen promptly. Generous,
// because sanitizer builds are slow; it bounds a hang, it does not time anything.
inline constexpr auto kPatience = 20s;

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes a file below the directory, creating folders as needed.
  void Write(const std::filesystem::path& relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// A data directory with config.zam (listening on 127.0.0.1, port 0, plus the given
// extra settings lines), empty players/ and zones/ folders.
class DataDir : public TempDir {
 public:
  explicit DataDir(std::string_view extraSettings = "", std::string_view greeting = "");
  std::filesystem::path ConfigPath() const { return Path() / "config.zam"; }
};

// The server binary as a child process. Its standard error is collected line by
// line; the destructor kills it and fails the test if a sanitizer reported.
class Server {
 public:
  // Starts build/hearth with the given arguments in the given working directory;
  // with maxOpenFiles, under that limit on open descriptors, soft and hard, so
  // that the server cannot raise it.
  explicit Server(std::vector<std::string> args, std::filesystem::path cwd = {},
                  std::optional<unsigned> maxOpenFiles = std::nullopt);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Waits for a log line containing text; returns it, or nothing on time-out.
  std::optional<std::string> WaitForLine(std::string_view text, Clock::duration timeout = kPatience);
  // The port from "Accepting connections on: host:port"; fails the test if absent.
  std::uint16_t Port();
  // Every log line so far.
  std::vector<std::string> Lines();
  // Log lines so far with their prefix removed.
  std::vector<std::string> Messages();
  // Sends the process a signal.
  void Signal(int signal);
  pid_t Pid() const { return pid_; }
  // Waits for the process to end; its exit status, or nothing on time-out.
  std::optional<int> Wait(Clock::duration timeout = kPatience);

 private:
  void readLoop(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // guarded by mu_
  bool eof_ = false;                // guarded by mu_
  std::optional<std::uint16_t> port_;
};

// A port on 127.0.0.1 that another socket listens on while this lives, so that a
// server asked to listen there cannot.
class TakenPort {
 public:
  TakenPort();
  ~TakenPort();
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  std::string Port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Removes the log prefix (long or short) from a log line.
std::string StripPrefix(std::string_view line);

// One TCP connection to the server.
class Client {
 public:
  // Connects to 127.0.0.1; from a given local address of the loopback network
  // (127.0.0.2 and so on) the server sees another peer address. With
  // receiveBuffer, the socket's receive buffer is that small, so that a client
  // that does not read holds its output back in the server at once.
  explicit Client(std::uint16_t port, const char* from = nullptr, int receiveBuffer = 0);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // The server closed the connection (seen by a read so far).
  bool PeerClosed() const { return closed_; }
  // The local end as the server logs the peer: "127.0.0.1:54321".
  std::string Addr() const;
  void Send(std::string_view bytes);
  // Sends text followed by a line feed.
  void Line(std::string_view text) { Send(std::string(text) + "\n"); }
  // Reads until the received bytes (since the last read) contain needle; returns
  // everything up to and including it and keeps the rest. Fails the test and
  // returns what arrived on time-out or when the peer closes first.
  std::string ReadUntil(std::string_view needle, Clock::duration timeout = kPatience);
  // Like ReadUntil, but without failing: nothing when the peer closes or the time
  // runs out first (what arrived stays unread).
  std::optional<std::string> TryReadUntil(std::string_view needle, Clock::duration timeout = kPatience);
  // Reads until the peer closes; returns what arrived.
  std::string ReadToClose(Clock::duration timeout = kPatience);
  // Whatever arrives within the given time.
  std::string ReadFor(Clock::duration period);
  // What has arrived, or else the first bytes to arrive within timeout; empty
  // when nothing came or the peer has closed (PeerClosed).
  std::string ReadSome(Clock::duration timeout = kPatience);
  // Stops sending and receiving; the server sees end of stream.
  void Close();
  // Stops sending only: the server sees end of stream, and the client still
  // reads what comes.
  void ShutdownSend();
  // Whether the server reset the connection (rather than, or after, ending its
  // stream), as it does when it closes with input unread.
  bool WasReset() const;

 private:
  bool fill(Clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
  bool closed_ = false;
};

// The prompt that ends every delivery to a player.
inline constexpr std::string_view kPrompt = "\033[35m>";

// The processors this process may use. The server runs one context per
// processor, each with descriptors of its own, and inherits this affinity.
unsigned Processors();

}  // namespace e2e
