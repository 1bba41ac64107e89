#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "comms/internal/session.hpp"
#include "frontend/frontend.hpp"
#include "has/descriptive.hpp"
#include "net/asio.hpp"

namespace comms::internal {

// Unsent output a connection may hold. A peer that stops reading is cut off once
// its backlog would pass this, so it can neither stall the tasks that write to it
// nor grow memory without bound.
inline constexpr std::size_t kMaxQueuedOutput = 256 * 1024;

// How long the close waits for the peer to acknowledge the last output.
inline constexpr auto kLingerTime = std::chrono::seconds(10);

// One accepted connection: reads its lines, feeds them to its front end, and is
// the writer through which everything the player is shown reaches the socket.
//
// Owned by its own coroutines (the reader, which also runs the close sequence,
// and the writer); the front end and the player's thing hold it only weakly.
// Everything that touches the socket or the timers runs on the connection's
// strand. Write and Error are safe from any thread: Write only appends to the
// output queue under its mutex and wakes the writer through the strand.
class Client final : public has::Writer, public std::enable_shared_from_this<Client> {
  struct privateTag {};

 public:
  Client(asio::ip::tcp::socket socket, privateTag);
  ~Client() override;

  // Makes the front end of a connection that got a slot, writing to the connection.
  using FrontendFactory = std::function<std::unique_ptr<frontend::Frontend>(std::weak_ptr<has::Writer>)>;

  // Sets up an accepted socket, takes a slot and, with one, greets the peer through
  // a front end from makeFrontend. Runs on the accepting task; the socket's
  // executor must be a strand of its own.
  friend std::shared_ptr<Client> newClient(asio::ip::tcp::socket socket, const FrontendFactory& makeFrontend);

  // Starts the connection's task (process) on its strand.
  void Start();

  // Shapes data for the peer (folded, at 80 columns unless its window says
  // otherwise) and queues it; never blocks. Dropped without an error once a final
  // error is recorded or the close has begun.
  has::WriteResult Write(std::string_view data) override;

  // What a MUD client is told besides the text; see TelnetSession.
  has::WriteResult WritePrompted(std::string_view data) override;
  void HideInput(bool hidden) override;
  bool Supports(std::string_view package) override;
  void SendData(std::string_view message, std::string_view json) override;
  void Located(const std::shared_ptr<has::Thing>& location) override;

  // The recorded error, or none.
  std::error_code Error() const;

  const std::string& RemoteAddr() const { return remoteAddr_; }

 private:
  enum class readStatus { line, full, failed };
  struct slice {
    std::span<char> bytes;
    readStatus status = readStatus::line;
    std::error_code error;
  };

  asio::awaitable<void> process();
  asio::awaitable<void> readLines();
  asio::awaitable<slice> readSlice();
  asio::awaitable<void> writeLoop();
  // The close sequence. With Debug.Panic, a failure of the front end's Close is
  // kept and returned, to be thrown on once the sequence is done.
  asio::awaitable<std::exception_ptr> close();
  asio::awaitable<bool> drainOutput();
  asio::awaitable<void> awaitDelivery();

  // Records ec unless an error is recorded already (the first one wins), and
  // wakes the reader so that the connection ends. True if ec was recorded.
  bool recordError(std::error_code ec);
  // Queues bytes that are ready for the socket as they are.
  has::WriteResult enqueue(std::string bytes);
  // Runs the n bytes just read into in_ at end_ through the telnet layer and
  // queues its answers; the number of data bytes left there.
  std::size_t filterInput(std::size_t n);
  bool hasError() const { return static_cast<bool>(Error()); }
  void leaseAcquire();
  void leaseRelease();

  const asio::any_io_executor strand_;
  asio::ip::tcp::socket socket_;   // strand only
  asio::steady_timer readTimer_;   // the read deadline of one pass; strand only
  asio::steady_timer writeTimer_;  // the write deadline; strand only
  asio::steady_timer writerWake_;  // never expires: cancelled to wake an idle writer
  asio::steady_timer writerDone_;  // never expires: cancelled when the writer ends
  asio::steady_timer closeTimer_;  // bounds the waits of the close sequence
  std::string remoteAddr_;         // set at creation, then read-only
  TelnetSession telnet_;           // thread-safe
  bool hasLease_ = false;          // set at creation, read by the close sequence
  // Set at creation (before the task starts), then used by the task only.
  std::unique_ptr<frontend::Frontend> frontend_;

  // The input buffer: unread bytes are [start_, end_). Lines are handed on as
  // views into it and wiped after use.
  std::array<char, 512> in_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;

  mutable std::mutex errMu_;
  std::error_code err_;  // guarded by errMu_

  std::mutex outMu_;          // never held while taking errMu_
  std::string queue_;         // output not yet handed to the socket; guarded by outMu_
  std::size_t unsent_ = 0;    // queued plus in flight; guarded by outMu_
  bool writerIdle_ = false;   // the writer waits on writerWake_; guarded by outMu_
  bool closing_ = false;      // the close sequence has sent its last text; guarded by outMu_
  bool abandon_ = false;      // drop the output, stop the writer; guarded by outMu_
  bool writerEnded_ = false;  // strand only
};

// A connection with the real front end (frontend::New).
std::shared_ptr<Client> newClient(asio::ip::tcp::socket socket);
std::shared_ptr<Client> newClient(asio::ip::tcp::socket socket, const Client::FrontendFactory& makeFrontend);

}  // namespace comms::internal
