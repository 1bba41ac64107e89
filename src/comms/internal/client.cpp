#include "comms/internal/client.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "comms/internal/address.hpp"
#include "comms/internal/errors.hpp"
#include "comms/internal/fixdel.hpp"
#include "comms/internal/leases.hpp"
#include "config/config.hpp"
#include "log/log.hpp"
#include "log/stacktrace.hpp"
#include "net/asio.hpp"
#include "stats/collector.hpp"

namespace comms::internal {
namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kTooMuch = "\033[31m\nYou type too much.\n";  // and the prompt
constexpr std::string_view kIdleText = "\033[31m\nIdle connection terminated by server.\n";
constexpr std::string_view kBusyText = "\033[31m\nServer too busy. Please come back in a short while.\n";
constexpr std::string_view kByeText = "\033[33m\nBye bye...\n\n";
constexpr std::string_view kResetText = "\033[0m";

// A write buffer that grew past this for a burst is given back afterwards.
constexpr std::size_t kKeptChunkCapacity = 16 * 1024;

// now + d, saturating: a huge time-out must not wrap round into the past.
Clock::time_point deadlineAfter(std::chrono::nanoseconds d) {
  const Clock::time_point now = Clock::now();
  const auto wait = std::chrono::duration_cast<Clock::duration>(d);
  if (wait > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + wait;
}

// Logs the failure being handled: called from inside a catch block.
void logFailure(const std::string& remoteAddr) {
  std::string what = "unknown failure";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  logging::Printf("CLIENT PANICKED: %s", remoteAddr);
  logging::Printf("%s: %s", what, logging::StackTrace());
}

// Whether the peer still owes the acknowledgement of our output and our FIN.
bool deliveryPending(tcp::socket& socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
  return info.tcpi_state == TCP_FIN_WAIT1 || info.tcpi_state == TCP_CLOSING || info.tcpi_state == TCP_LAST_ACK;
}

}  // namespace

Client::Client(tcp::socket socket, privateTag)
    : strand_(socket.get_executor()),
      socket_(std::move(socket)),
      readTimer_(strand_),
      writeTimer_(strand_),
      writerWake_(strand_, Clock::time_point::max()),
      writerDone_(strand_, Clock::time_point::max()),
      closeTimer_(strand_),
      telnet_(config::Telnet.Negotiate) {
  net::ErrorCode ignored;
  socket_.set_option(tcp::socket::keep_alive(true), ignored);
  socket_.set_option(tcp::socket::linger(true, static_cast<int>(kLingerTime.count())), ignored);
  socket_.set_option(tcp::no_delay(false), ignored);
  socket_.set_option(tcp::socket::send_buffer_size(1920), ignored);
  socket_.set_option(tcp::socket::receive_buffer_size(512), ignored);
  net::ErrorCode ec;
  const tcp::endpoint peer = socket_.remote_endpoint(ec);
  if (!ec) remoteAddr_ = addressText(peer);
  const tcp::endpoint local = socket_.local_endpoint(ec);
  telnet_.SetPeer(remoteAddr_, ec ? 0 : local.port());
}

Client::~Client() { frontend::Zero(in_); }

std::shared_ptr<Client> newClient(tcp::socket socket) {
  return newClient(std::move(socket),
                   [](std::weak_ptr<has::Writer> output) { return frontend::New(std::move(output)); });
}

std::shared_ptr<Client> newClient(tcp::socket socket, const Client::FrontendFactory& makeFrontend) {
  auto c = std::make_shared<Client>(std::move(socket), Client::privateTag{});
  c->leaseAcquire();
  if (c->hasError()) return c;
  c->frontend_ = makeFrontend(c->weak_from_this());
  c->telnet_.Offer();
  (void)c->frontend_->Parse({});
  return c;
}

void Client::Start() {
  // With Debug.Panic a failure comes out of process after the close sequence and
  // is thrown on, out of the worker thread, which ends the process.
  asio::co_spawn(
      strand_, [self = shared_from_this()] { return self->process(); },
      [](std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
      });
}

void Client::leaseAcquire() {
  if (leases().TryAcquire()) {
    hasLease_ = true;
  } else {
    recordError(noLeaseError());
  }
}

void Client::leaseRelease() {
  if (!hasLease_) return;
  hasLease_ = false;
  leases().Release();
}

std::error_code Client::Error() const {
  std::lock_guard lock(errMu_);
  return err_;
}

bool Client::recordError(std::error_code ec) {
  {
    std::lock_guard lock(errMu_);
    if (err_) return false;
    err_ = ec;
  }
  // The reader may be waiting for input; cancelling its deadline wakes it, and it
  // sees the error before reading again.
  asio::post(strand_, [self = shared_from_this()] { self->readTimer_.cancel(); });
  return true;
}

has::WriteResult Client::Write(std::string_view data) {
  if (const auto err = Error(); err && !isTemporary(err)) return {};
  if (data.empty()) return {};
  return enqueue(telnet_.Shape(data, false));
}

has::WriteResult Client::WritePrompted(std::string_view data) {
  if (const auto err = Error(); err && !isTemporary(err)) return {};
  return enqueue(telnet_.Shape(data, true));
}

void Client::HideInput(bool hidden) {
  if (const auto err = Error(); err && !isTemporary(err)) return;
  if (std::string bytes = telnet_.HideInput(hidden); !bytes.empty()) enqueue(std::move(bytes));
}

bool Client::Supports(std::string_view package) { return telnet_.Supports(package); }

void Client::SendData(std::string_view message, std::string_view json) {
  if (const auto err = Error(); err && !isTemporary(err)) return;
  if (std::string bytes = telnet_.Data(message, json); !bytes.empty()) enqueue(std::move(bytes));
}

void Client::Located(const std::shared_ptr<has::Thing>& location) {
  if (const auto err = Error(); err && !isTemporary(err)) return;
  if (std::string bytes = telnet_.Located(location); !bytes.empty()) enqueue(std::move(bytes));
}

std::size_t Client::filterInput(std::size_t n) {
  std::string reply;
  const std::size_t data = telnet_.Feed(std::span<char>(in_.data() + end_, n), reply);
  if (!reply.empty()) enqueue(std::move(reply));
  return data;
}

has::WriteResult Client::enqueue(std::string bytes) {
  bool overflow = false;
  bool wake = false;
  {
    std::lock_guard lock(outMu_);
    if (closing_ || abandon_) return {};
    // A backlog that would pass the cap means the peer is not reading. A single
    // large delivery into an empty backlog still goes out.
    if (unsent_ > 0 && unsent_ + bytes.size() > kMaxQueuedOutput) {
      overflow = true;
      abandon_ = true;
      std::string().swap(queue_);
    } else {
      queue_ += bytes;
      unsent_ += bytes.size();
      wake = std::exchange(writerIdle_, false);
    }
  }
  if (overflow) {
    const std::error_code ec = net::ErrorCode(asio::error::no_buffer_space);
    recordError(ec);
    // Cancelling the socket's operations stops the stalled write and the read.
    asio::post(strand_, [self = shared_from_this()] {
      net::ErrorCode ignored;
      self->socket_.cancel(ignored);
      self->writerWake_.cancel();
    });
    return {0, ec};
  }
  if (wake) asio::post(strand_, [self = shared_from_this()] { self->writerWake_.cancel(); });
  return {bytes.size(), {}};
}

asio::awaitable<void> Client::process() {
  stats::TaskCount task;
  auto self = shared_from_this();
  asio::co_spawn(
      strand_, [self] { return self->writeLoop(); }, asio::detached);
  std::exception_ptr failure;
  try {
    co_await readLines();
  } catch (...) {
    if (config::Debug.Panic) {
      failure = std::current_exception();
    } else {
      logFailure(remoteAddr_);
    }
  }
  const std::exception_ptr closeFailure = co_await close();
  if (failure) std::rethrow_exception(failure);
  if (closeFailure) std::rethrow_exception(closeFailure);
}

asio::awaitable<void> Client::readLines() {
  while (!hasError()) {
    readTimer_.expires_at(deadlineAfter(config::Server.IdleTimeout));
    slice s = co_await readSlice();
    if (s.status == readStatus::full) {
      // The rest of an over-long line is thrown away up to its line feed. Whatever
      // ends the discarding is not recorded: the next pass reads again.
      frontend::Zero(s.bytes);
      do {
        s = co_await readSlice();
        frontend::Zero(s.bytes);
      } while (s.status == readStatus::full);
      WritePrompted(kTooMuch);
      continue;
    }
    if (s.status == readStatus::failed) {
      frontend::Zero(s.bytes);
      recordError(s.error);
      continue;
    }
    const std::span<char> line = s.bytes.first(fixDEL(s.bytes));
    if (frontend_) {
      if (const std::error_code err = frontend_->Parse(line)) recordError(err);
    }
    frontend::Zero(line);
  }
}

// The next line, up to and including its line feed, as a view into in_ that stays
// valid until the next call. A line feed must come within the buffer's 512 bytes:
// otherwise the full buffer comes back as status full. Reads are bounded by the
// deadline in readTimer_.
asio::awaitable<Client::slice> Client::readSlice() {
  std::size_t scanned = 0;  // bytes after start_ known to hold no line feed
  for (;;) {
    char* const begin = in_.data() + start_;
    const std::size_t buffered = end_ - start_;
    if (void* lf = std::memchr(begin + scanned, '\n', buffered - scanned)) {
      const std::size_t size = static_cast<std::size_t>(static_cast<char*>(lf) - begin) + 1;
      start_ += size;
      co_return slice{{begin, size}, readStatus::line, {}};
    }
    if (buffered == in_.size()) {
      start_ = end_;
      co_return slice{{begin, buffered}, readStatus::full, {}};
    }
    if (start_ > 0) {
      // Move the unread bytes to the front and wipe the places they left.
      std::memmove(in_.data(), begin, buffered);
      std::fill(in_.data() + buffered, in_.data() + end_, 0);
      start_ = 0;
      end_ = buffered;
    }
    scanned = buffered;

    std::error_code ec = Error();
    if (!ec) {
      auto result =
          co_await (socket_.async_read_some(asio::buffer(in_.data() + end_, in_.size() - end_), kAwaitTuple) ||
                    readTimer_.async_wait(kAwaitTuple));
      if (result.index() == 0) {
        const auto [readError, n] = std::get<0>(result);
        end_ += filterInput(n);
        ec = readError;
        if (!ec) continue;
      } else if (std::get<0>(std::get<1>(result)) == asio::error::operation_aborted) {
        // Woken because an error was recorded elsewhere.
        ec = Error();
        if (!ec) ec = net::ErrorCode(asio::error::operation_aborted);
      } else {
        ec = readTimeoutError();
      }
    }
    std::span<char> rest{in_.data() + start_, end_ - start_};
    start_ = end_;
    co_return slice{rest, readStatus::failed, ec};
  }
}

asio::awaitable<void> Client::writeLoop() {
  std::string chunk;
  for (;;) {
    bool idle = false;
    {
      std::lock_guard lock(outMu_);
      if (abandon_ || (closing_ && queue_.empty())) break;
      if (queue_.empty()) {
        writerIdle_ = true;
        idle = true;
      } else {
        chunk.swap(queue_);
      }
    }
    if (idle) {
      co_await writerWake_.async_wait(kAwaitTuple);
      continue;
    }
    writeTimer_.expires_at(deadlineAfter(config::Server.IdleTimeout));
    auto result =
        co_await (asio::async_write(socket_, asio::buffer(chunk), kAwaitTuple) || writeTimer_.async_wait(kAwaitTuple));
    const std::error_code ec =
        result.index() == 0 ? std::error_code(std::get<0>(std::get<0>(result))) : writeTimeoutError();
    if (ec) recordError(ec);
    {
      std::lock_guard lock(outMu_);
      unsent_ -= chunk.size();
    }
    chunk.clear();
    if (chunk.capacity() > kKeptChunkCapacity) std::string().swap(chunk);
  }
  writerEnded_ = true;
  writerDone_.cancel();
}

asio::awaitable<std::exception_ptr> Client::close() {
  const std::error_code err = Error();
  const bool idle = isTimeout(err);
  std::exception_ptr failure;
  if (frontend_) {
    if (idle) Write("\n");
    // Leaving the world runs a command; a fault there is the front end's like any
    // other and must neither skip the rest of the close nor take the server down.
    try {
      frontend_->Close();
    } catch (...) {
      if (config::Debug.Panic) {
        failure = std::current_exception();
      } else {
        logFailure(remoteAddr_);
      }
    }
    frontend_.reset();
  }
  if (idle) Write(kIdleText);
  if (err == noLeaseError()) Write(kBusyText);
  Write(kByeText);
  Write(kResetText);

  if (err == std::error_code(net::ErrorCode(asio::error::eof))) {
    logging::Printf("Connection dropped by remote client: %s", remoteAddr_);
  } else {
    logging::Printf("Connection error: %s, %s", err ? err.message() : std::string("no error"), remoteAddr_);
  }
  frontend::Zero(in_);

  if (co_await drainOutput()) {
    co_await awaitDelivery();
  } else {
    // The peer stopped reading: nothing more will reach it, so reset the
    // connection rather than keep its unsent bytes in the kernel.
    net::ErrorCode ignored;
    socket_.set_option(tcp::socket::linger(true, 0), ignored);
  }
  net::ErrorCode ec;
  socket_.close(ec);
  if (ec) {
    logging::Printf("Error closing connection: %s", ec.message());
  } else {
    logging::Printf("Connection closed: %s", remoteAddr_);
  }
  leaseRelease();
  co_return failure;
}

// Lets the writer send everything queued, for at most one write deadline, then
// stops it. Nothing is queued after this begins. False when output was given up.
asio::awaitable<bool> Client::drainOutput() {
  {
    std::lock_guard lock(outMu_);
    closing_ = true;
    if (std::exchange(writerIdle_, false)) writerWake_.cancel();
  }
  if (!writerEnded_) {
    closeTimer_.expires_at(deadlineAfter(config::Server.IdleTimeout));
    co_await (writerDone_.async_wait(kAwaitTuple) || closeTimer_.async_wait(kAwaitTuple));
  }
  if (!writerEnded_) {
    {
      std::lock_guard lock(outMu_);
      abandon_ = true;
      if (std::exchange(writerIdle_, false)) writerWake_.cancel();
    }
    net::ErrorCode ignored;
    socket_.cancel(ignored);
    while (!writerEnded_) co_await writerDone_.async_wait(kAwaitTuple);
  }
  bool abandoned = false;
  {
    std::lock_guard lock(outMu_);
    abandoned = abandon_;
  }
  co_return !abandoned;
}

// The linger time of the socket, spent here rather than in close: the kernel would
// block the worker thread in close until the peer acknowledges, which a dead peer
// never does. Input that still arrives is read and wiped, since closing a socket
// with unread input resets the connection and can lose the goodbye.
asio::awaitable<void> Client::awaitDelivery() {
  net::ErrorCode ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    const Clock::time_point deadline = Clock::now() + kLingerTime;
    auto interval = std::chrono::milliseconds(1);
    bool reading = true;
    while (deliveryPending(socket_) && Clock::now() < deadline) {
      closeTimer_.expires_at(std::min(Clock::now() + interval, deadline));
      interval = std::min(interval * 2, std::chrono::milliseconds(100));
      if (!reading) {
        co_await closeTimer_.async_wait(kAwaitTuple);
        continue;
      }
      auto result =
          co_await (socket_.async_read_some(asio::buffer(in_), kAwaitTuple) || closeTimer_.async_wait(kAwaitTuple));
      if (result.index() == 0) {
        const auto [readError, n] = std::get<0>(result);
        frontend::Zero(std::span<char>(in_.data(), n));
        if (readError) reading = false;
      }
    }
  }
  // The waiting is done: close must return at once, whatever is still unsent.
  net::ErrorCode ignored;
  socket_.set_option(tcp::socket::linger(false, 0), ignored);
}

}  // namespace comms::internal
