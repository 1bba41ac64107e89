#include "comms/internal/client.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "comms/internal/address_limit.hpp"
#include "comms/internal/errors.hpp"
#include "comms/internal/leases.hpp"
#include "comms/internal/tcp_transport.hpp"
#include "comms/internal/texts.hpp"
#include "locks/mutex.hpp"
#include "logging/fault.hpp"
#include "logging/log.hpp"
#include "metrics/server.hpp"
#include "metrics/tasks.hpp"
#include "net/asio.hpp"
#include "net/deadline.hpp"
#include "platform/wipe.hpp"
#include "telnet/fixdel.hpp"

namespace comms::internal {
namespace {

using Clock = Transport::Clock;

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

bool isAborted(std::error_code ec) { return ec == std::error_code(net::ErrorCode(asio::error::operation_aborted)); }

// The connections between creation and the end of their close sequence.
struct LiveSet {
  locks::Mutex mu;
  std::unordered_map<const Client*, std::weak_ptr<Client>> clients GUARDED_BY(mu);
  std::function<void()> whenEmpty GUARDED_BY(mu);  // runs once, as clients is next found empty
};
LiveSet& live() {
  static LiveSet s;
  return s;
}

// The connection whose own input, offloaded work or close this thread is handling,
// known by its transport: that exists before the connection, for the front end's
// link, and is the connection's for its whole life.
thread_local const Transport* answering = nullptr;

// Marks what this thread writes while it lives as the answer of that connection's
// own input. Scoped to one handler: never alive across a co_await, when another
// connection's handler may run on this thread.
class Answering {
 public:
  explicit Answering(const Transport* transport) : previous_(std::exchange(answering, transport)) {}
  ~Answering() { answering = previous_; }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;

 private:
  const Transport* const previous_;
};

}  // namespace

Client::Client(std::unique_ptr<Transport> transport, std::shared_ptr<const Options> options, PrivateTag)
    : transport_(std::move(transport)),
      options_(std::move(options)),
      // The one transport of messages is a WebSocket.
      telnet_(options_, transport_->MessageInput() ? Channel::kWebSocket : Channel::kStream, transport_->Encrypted()),
      watchdog_(transport_->Executor()) {
  telnet_.SetPeer(transport_->RemoteAddr(), transport_->LocalPort());
}

Client::~Client() {
  if (in_) platform::Wipe(std::span(*in_));
}

thread_local std::unique_ptr<PendingFlush> threadFlush;

void PendingFlush::Add(std::shared_ptr<Client> client) {
  if (clients_.empty()) asio::post(context_, [this] { run(); });
  clients_.push_back(std::move(client));
}

void PendingFlush::run() {
  running_.swap(clients_);
  for (const auto& c : running_) c->flush();
  running_.clear();
}

PendingFlush* ThisThreadFlush() { return threadFlush.get(); }

void BindThread(asio::io_context& context) { threadFlush = std::make_unique<PendingFlush>(context); }

std::shared_ptr<Client> NewClient(std::unique_ptr<Transport> transport, std::shared_ptr<const Options> options) {
  // The front end hands slow work (password hashes) to other threads; what comes
  // back runs on the connection's own executor, one at a time with its input.
  // What comes back answers the connection's own input, like the step that sent it.
  frontend::Link link{
      transport->RemoteAddr(),
      [executor = transport->Executor(), own = transport.get()](std::function<void()> f) {
        asio::post(executor, [own, f = std::move(f)] {
          const Answering answer(own);
          f();
        });
      },
      // The end of a throttle wait: the lines typed during it are answered then.
      [executor = transport->Executor(), own = transport.get()](Clock::duration after, std::function<void()> f) {
        auto timer = std::make_shared<asio::steady_timer>(executor, after);
        timer->async_wait([timer, own, f = std::move(f)](net::ErrorCode ec) {
          if (ec) return;
          const Answering answer(own);
          f();
        });
      }};
  return NewClient(std::move(transport), std::move(options),
                   [link](std::weak_ptr<has::Writer> output) { return frontend::New(std::move(output), link); });
}

std::shared_ptr<Client> NewClient(std::unique_ptr<Transport> transport, std::shared_ptr<const Options> options,
                                  const Client::FrontendFactory& makeFrontend) {
  auto c = std::make_shared<Client>(std::move(transport), std::move(options), Client::PrivateTag{});
  {
    auto& s = live();
    locks::MutexLock lock(s.mu);
    s.clients.emplace(c.get(), c);
  }
  metrics::connectionsOpen.Add(1);
  c->leaseAcquire();
  if (c->Error()) return c;
  c->frontend_ = makeFrontend(c->weak_from_this());
  c->telnet_.Offer();
  // The greeting comes from the connection's own task (process), where a fault
  // in it ends this connection alone: the offers go now, the greeting once the
  // answers are in, or at once without negotiation.
  c->greeted_ = false;
  if (c->telnet_.AwaitsDescription()) {
    const Answering answer(c->transport_.get());
    c->enqueue(c->telnet_.TakeOffers());
  }
  return c;
}

std::vector<std::shared_ptr<Client>> LiveClients() {
  std::vector<std::shared_ptr<Client>> out;
  auto& s = live();
  locks::MutexLock lock(s.mu);
  for (const auto& [key, weak] : s.clients) {
    if (auto c = weak.lock()) out.push_back(std::move(c));
  }
  return out;
}

void WhenNoneLive(std::function<void()> then) {
  {
    auto& s = live();
    locks::MutexLock lock(s.mu);
    if (!s.clients.empty()) {
      s.whenEmpty = std::move(then);
      return;
    }
  }
  then();
}

void Client::Start() {
  task_.emplace();
  spawnProcess();
}

void Client::spawnProcess() {
  // With Debug.Panic a failure comes out of process after the close sequence and
  // is thrown on, out of the worker thread, which ends the process.
  asio::co_spawn(
      transport_->Executor(), [self = shared_from_this()] { return self->process(); }, logging::EndProcessOnFault);
}

// The wait's end never runs before AwaitReadable has returned, so the buffer
// goes only once the wait is there: a transport that cannot wait so keeps it.
bool Client::park() {
  if (!transport_->AwaitReadable([self = shared_from_this()](std::error_code ec) { self->resume(ec); })) return false;
  reading_ = true;
  releaseInputBuffer();
  return true;
}

void Client::resume(std::error_code ec) {
  reading_ = false;
  woken_ = ec;
  spawnProcess();
}

char* Client::inputBuffer() {
  if (!in_) in_ = std::make_unique_for_overwrite<std::array<char, kLineBufferSize>>();
  return in_->data();
}

// It may have held a password.
void Client::releaseInputBuffer() {
  if (in_) platform::Wipe(std::span(*in_));
  in_.reset();
  start_ = 0;
  end_ = 0;
}

void Client::Shutdown() { recordError(ShutdownError()); }

void Client::greet() {
  if (greeted_ || closing_ || !frontend_) return;
  greeted_ = true;
  greetingDeadline_ = Clock::time_point::max();
  const Answering answer(transport_.get());
  if (const std::error_code err = frontend_->Parse({})) recordError(err);
}

void Client::greetOnTime() {
  try {
    greet();
  } catch (...) {
    // Not the reader's: the fault ends the connection through its close
    // sequence, and with Debug.Panic is thrown on from process after it.
    greetingFault_ = caughtFault();
    recordError(FaultError());
  }
}

// A connection that is turned away holds neither a slot nor its address's count
// while it says goodbye.
void Client::leaseAcquire() {
  if (!ProcessAddressLimit().TryAcquire(RemoteAddr())) {
    recordError(AddressLimitError());
    return;
  }
  if (ProcessLeases().TryAcquire()) {
    hasLease_ = true;
  } else {
    ProcessAddressLimit().Release(RemoteAddr());
    recordError(NoLeaseError());
    metrics::connectionsRefusedBusy.Add();
  }
}

void Client::leaseRelease() {
  if (!hasLease_) return;
  hasLease_ = false;
  ProcessLeases().Release();
  ProcessAddressLimit().Release(RemoteAddr());
}

std::error_code Client::Error() const {
  locks::MutexLock lock(mu_);
  return err_;
}

bool Client::recordErrorLocked(std::error_code ec) {
  if (err_) return false;
  err_ = ec;
  return true;
}

bool Client::recordError(std::error_code ec) {
  {
    locks::MutexLock lock(mu_);
    if (!recordErrorLocked(ec)) return false;
  }
  // The reader may be waiting for input or for output room; either way it must
  // see the error before it reads again.
  asio::post(transport_->Executor(), [self = shared_from_this()] {
    self->transport_->CancelRead();
    self->wakeReader();
  });
  return true;
}

void Client::dropOutputLocked() {
  output_ = OutputState::kDropped;
  std::vector<std::string>().swap(queue_);
  unsent_ = 0;
}

void Client::wakeAll() {
  asio::post(transport_->Executor(), [self = shared_from_this()] {
    self->transport_->CancelWrite();
    self->transport_->CancelRead();
    self->wakeReader();
  });
}

has::WriteResult Client::Write(std::string_view data) {
  if (data.empty()) return {};
  return enqueue(telnet_.Shape(data, false));
}

has::WriteResult Client::WritePrompted(std::string_view data) { return enqueue(telnet_.Shape(data, true)); }

void Client::HideInput(bool hidden) {
  if (std::string bytes = telnet_.HideInput(hidden); !bytes.empty()) enqueue(std::move(bytes));
}

bool Client::Supports(std::string_view package) { return telnet_.Supports(package); }

void Client::SendData(std::string_view message, std::string_view json) {
  if (std::string bytes = telnet_.Data(message, json); !bytes.empty()) enqueue(std::move(bytes));
}

void Client::Located(const std::shared_ptr<has::Thing>& location) {
  if (std::string bytes = telnet_.Located(location); !bytes.empty()) enqueue(std::move(bytes));
}

// The end of a byte stream is not final: a peer that sent its last commands and
// shut down its sending side still reads their answers. A message transport's
// end is its peer's close, after which nothing more is taken.
bool Client::isFinal(std::error_code ec) const {
  if (!ec || IsTemporary(ec)) return false;
  return ec != std::error_code(net::ErrorCode(asio::error::eof)) || transport_->MessageInput();
}

bool Client::answeringOwnInput() const { return answering == transport_.get(); }

std::size_t Client::filterInput(std::size_t n) {
  const Answering answer(transport_.get());
  std::string reply;
  const std::size_t data = telnet_.Feed(std::span<char>(in_->data() + end_, n), reply);
  enqueue(std::move(reply), false, telnet_.TakeCompression());
  if (!greeted_ && telnet_.Described()) greet();
  return data;
}

bool Client::toWireLocked(std::string& bytes, TelnetSession::Compression change,
                          std::unique_ptr<telnet::Compressor>& next) {
  using Compression = TelnetSession::Compression;
  std::optional<std::string> wire;
  if (change == Compression::kUnchanged) {
    if (!compressor_) return true;
    wire = compressor_->Compress(bytes);
  } else {
    wire.emplace();
    if (compressor_) {
      wire = compressor_->Finish();
      compressor_.reset();
    }
    if (wire) {
      wire->append(bytes);
      if (next) {
        wire->append(telnet::CompressionStart());
        compressor_ = std::move(next);
      }
    }
  }
  if (!wire) {
    // zlib fails only when something is badly wrong; the stream the peer has is
    // broken, so nothing more can reach it.
    compressor_.reset();
    recordErrorLocked(std::make_error_code(std::errc::io_error));
    dropOutputLocked();
    return false;
  }
  bytes = std::move(*wire);
  return true;
}

has::WriteResult Client::enqueue(std::string folded, bool pastCap, TelnetSession::Compression change) {
  using Compression = TelnetSession::Compression;
  if (folded.empty() && change == Compression::kUnchanged) return {};
  const std::size_t size = folded.size();
  // Made before the lock: zlib's allocations need no lock held.
  std::unique_ptr<telnet::Compressor> next;
  if (change == Compression::kStart) {
    next = telnet::Compressor::New();
    if (!next) logging::Printf("Compression could not start for: %s", RemoteAddr());
  }
  locks::MutexLock lock(mu_);
  if (output_ != OutputState::kOpen || isFinal(err_)) return {};
  if (sender_ == Sender::kNone) {
    if (!toWireLocked(folded, change, next)) {
      lock.Unlock();
      return compressionFailed();
    }
    if (folded.empty()) return {};
    // Nothing is queued or in flight. On a thread that runs handlers the bytes go
    // out when the running handler returns, from this same thread: after the
    // command has let go of its locks, with all that it delivered to this peer in
    // one send. A send from here would do the peer's side of the loopback and its
    // wake-up with the command's locks held, and the other threads would queue on
    // them; handing the bytes to the connection's own thread would cost a
    // wake-up of its own.
    if (auto* pending = ThisThreadFlush(); pending != nullptr) {
      sender_ = Sender::kFlush;
      unsent_ = folded.size();
      queue_.push_back(std::move(folded));
      lock.Unlock();
      pending->Add(shared_from_this());
      return {size, {}};
    }
    // Elsewhere (a thread of no context) the bytes go straight to the transport,
    // under mu_ so that no other Write comes between them.
    if (const auto sent = transport_->TrySendNow({asio::buffer(folded)})) {
      metrics::bytesSent.Add(sent->bytes);
      if (sent->error) {
        recordErrorLocked(sent->error);
        dropOutputLocked();
        lock.Unlock();
        wakeAll();
        return {0, sent->error};
      }
      if (sent->bytes == folded.size()) return {size, {}};
      folded.erase(0, sent->bytes);
    }
    sender_ = Sender::kWriter;
    unsent_ = folded.size();
    queue_.push_back(std::move(folded));
    lock.Unlock();
    asio::post(transport_->Executor(), [self = shared_from_this()] { self->startWriter(); });
    return {size, {}};
  }
  // A backlog that would pass the cap: the peer is far behind, or not reading.
  // Others' output is dropped, not the peer: a player who reads, only slower
  // than a crowd's commands come, stays in the world. Once begun, the dropping
  // goes on until the peer has caught up to the pause level, so the player
  // misses one stretch rather than every other line. Its own answers always go,
  // bounded by the input pause. A single large delivery into an empty backlog
  // still goes out.
  if (!pastCap && unsent_ > 0 && (othersDropped_ || unsent_ + size > kMaxQueuedOutput) && !answeringOwnInput()) {
    const bool tell = !std::exchange(othersDropped_, true);
    const bool log = tell && !std::exchange(droppedLogged_, true);
    lock.Unlock();
    if (log) logging::Printf("Output dropped for a client that is behind: %s", RemoteAddr());
    if (tell) enqueue(telnet_.Shape(kOutputLostText, false), true);
    return {0, net::ErrorCode(asio::error::no_buffer_space)};
  }
  if (!toWireLocked(folded, change, next)) {
    lock.Unlock();
    return compressionFailed();
  }
  if (folded.empty()) return {};
  unsent_ += folded.size();
  queue_.push_back(std::move(folded));
  return {size, {}};
}

has::WriteResult Client::compressionFailed() {
  logging::Printf("Compression failed, output dropped: %s", RemoteAddr());
  wakeAll();
  return {0, std::make_error_code(std::errc::io_error)};
}

void Client::flush() {
  locks::MutexLock lock(mu_);
  // The writer took over (the close drains through it), or the output is gone.
  if (sender_ != Sender::kFlush) return;
  if (output_ != OutputState::kOpen) {
    sender_ = Sender::kWriter;
    lock.Unlock();
    asio::post(transport_->Executor(), [self = shared_from_this()] { self->startWriter(); });
    return;
  }
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(queue_.size());
  for (const auto& bytes : queue_) buffers.push_back(asio::buffer(bytes));
  const auto sent = transport_->TrySendNow(buffers);
  if (sent) metrics::bytesSent.Add(sent->bytes);
  if (sent && sent->error) {
    recordErrorLocked(sent->error);
    dropOutputLocked();
    lock.Unlock();
    wakeAll();
    return;
  }
  const std::size_t before = unsent_;
  std::size_t taken = sent ? sent->bytes : 0;
  unsent_ -= taken;
  if (unsent_ <= kInputPauseAbove) othersDropped_ = false;
  std::size_t done = 0;
  while (done < queue_.size() && taken >= queue_[done].size()) taken -= queue_[done++].size();
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(done));
  if (taken > 0) queue_.front().erase(0, taken);
  const bool resume = before > kInputPauseAbove && unsent_ <= kInputPauseAbove;
  if (queue_.empty()) {
    sender_ = Sender::kNone;
    lock.Unlock();
    if (resume) asio::post(transport_->Executor(), [self = shared_from_this()] { self->wakeReader(); });
    return;
  }
  // The peer's window is full, or the transport sends only by Write: the writer
  // waits for room and sends the rest.
  sender_ = Sender::kWriter;
  lock.Unlock();
  asio::post(transport_->Executor(), [self = shared_from_this()] {
    self->startWriter();
    self->wakeReader();
  });
}

asio::awaitable<void> Client::process() {
  auto self = shared_from_this();
  const bool first = !std::exchange(started_, true);
  if (first) {
    readDeadline_ = net::DeadlineAfter(options_->idleTimeout);
    if (frontend_ && options_->loginTimeout > logging::Duration::zero()) {
      loginDeadline_ = net::DeadlineAfter(options_->loginTimeout);
    }
    if (!greeted_ && telnet_.AwaitsDescription()) greetingDeadline_ = Clock::now() + kDescriptionWait;
    armWatchdog(std::min({readDeadline_, loginDeadline_, greetingDeadline_}));
  }
  std::exception_ptr failure;
  try {
    // Negotiating, the greeting waits for the watchdog (greetingDeadline_) or
    // the client's description.
    if (first && !greeted_ && !telnet_.AwaitsDescription()) greet();
    // Parked: the wait for readiness holds the connection, and its end starts
    // this task again.
    if (co_await readLines()) co_return;
  } catch (...) {
    failure = caughtFault();
  }
  const std::exception_ptr closeFailure = co_await close();
  if (!failure) failure = std::exchange(greetingFault_, nullptr);
  if (failure) std::rethrow_exception(failure);
  if (closeFailure) std::rethrow_exception(closeFailure);
}

asio::awaitable<bool> Client::readLines() {
  // A reader that resumes from its park goes on reading the line it waited for,
  // under that line's deadline.
  bool resumed = woken_.has_value();
  while (!Error()) {
    if (!std::exchange(resumed, false)) readDeadline_ = net::DeadlineAfter(options_->idleTimeout);
    Slice s = co_await readSlice(true);
    if (s.status == ReadStatus::kParked) co_return true;
    if (s.status == ReadStatus::kFull) {
      // The rest of an over-long line is thrown away up to its line feed. Whatever
      // ends the discarding is not recorded: the next pass reads again.
      platform::Wipe(s.bytes);
      // A stream carries the rest of the line on; a message ends where it ends.
      if (!transport_->MessageInput()) {
        do {
          s = co_await readSlice(false);
          platform::Wipe(s.bytes);
        } while (s.status == ReadStatus::kFull);
      }
      const Answering answer(transport_.get());
      WritePrompted(kTooMuchText);
      continue;
    }
    if (s.status == ReadStatus::kFailed) {
      platform::Wipe(s.bytes);
      recordError(s.error);
      continue;
    }
    // One read holds many lines, and each may answer at length: the pause for
    // the peer to take this connection's answers comes before every line.
    co_await awaitOutputRoom();
    if (Error()) {
      platform::Wipe(s.bytes);
      continue;
    }
    const std::span<char> line = s.bytes.first(telnet::FixDEL(s.bytes));
    // A line typed before the greeting came is answered after it.
    greet();
    if (frontend_) {
      const Answering answer(transport_.get());
      if (const std::error_code err = frontend_->Parse(line)) recordError(err);
    }
    platform::Wipe(line);
  }
  co_return false;
}

// The next line, up to and including its line feed, as a view into in_ that stays
// valid until the next call. A line feed must come within the buffer's 512 bytes:
// otherwise the full buffer comes back as status full. Input passes from the
// transport straight into in_, and the scan for the line feed is the only thing
// between the bytes that arrive and the line handed on.
asio::awaitable<Client::Slice> Client::readSlice(bool mayPark) {
  std::size_t scanned = 0;  // bytes after start_ known to hold no line feed
  for (;;) {
    const std::size_t buffered = end_ - start_;
    if (in_) {
      char* const begin = in_->data() + start_;
      if (void* lf = std::memchr(begin + scanned, '\n', buffered - scanned)) {
        const std::size_t size = static_cast<std::size_t>(static_cast<char*>(lf) - begin) + 1;
        start_ += size;
        co_return Slice{{begin, size}, ReadStatus::kLine, {}};
      }
      if (buffered == kLineBufferSize) {
        start_ = end_;
        co_return Slice{{begin, buffered}, ReadStatus::kFull, {}};
      }
      if (start_ > 0) {
        // Move the unread bytes to the front and wipe the places they left.
        std::memmove(in_->data(), begin, buffered);
        std::fill(in_->data() + buffered, in_->data() + end_, 0);
        start_ = 0;
        end_ = buffered;
      }
    }
    scanned = buffered;

    co_await awaitOutputRoom();
    std::error_code ec = Error();
    // What ended a parked reader's wait, once: a wait that ended well is
    // followed by the read, which finds the bytes at once.
    const std::optional<std::error_code> woken = std::exchange(woken_, std::nullopt);
    if (!ec) {
      IoResult r;
      if (woken && *woken) {
        r.error = *woken;
      } else {
        // Idle with nothing held: no buffer, no read and no task until bytes come.
        if (!woken && mayPark && buffered == 0 && park()) co_return Slice{{}, ReadStatus::kParked, {}};
        const std::span<char> free(inputBuffer() + end_, kLineBufferSize - end_);
        // After the wait the bytes are there: read without a task for the read.
        std::optional<IoResult> now;
        if (woken) now = transport_->TryReadNow(free);
        if (now) {
          r = *now;
        } else {
          reading_ = true;
          r = co_await transport_->ReadSome(free);
          reading_ = false;
        }
        metrics::bytesReceived.Add(r.bytes);
        end_ += filterInput(r.bytes);
      }
      const bool timedOut = std::exchange(readTimedOut_, false);
      if (!r.error) {
        // A message is a line: its end is the line's end. An empty one is an
        // empty line; one that held telnet commands only is none.
        const bool commandsOnly = r.bytes > 0 && end_ == start_ + buffered;
        if (transport_->MessageInput() && !commandsOnly && (end_ == buffered || (*in_)[end_ - 1] != '\n')) {
          if (end_ == kLineBufferSize) continue;  // too long: the scan reports a full buffer
          (*in_)[end_++] = '\n';
        }
        continue;
      }
      ec = r.error;
      if (isAborted(ec)) {
        ec = timedOut ? ReadTimeoutError() : Error();
        if (!ec) ec = r.error;
      }
    }
    if (!in_) co_return Slice{{}, ReadStatus::kFailed, ec};
    std::span<char> rest{in_->data() + start_, end_ - start_};
    start_ = end_;
    co_return Slice{rest, ReadStatus::kFailed, ec};
  }
}

// Stops reading while the peer has not taken enough of this connection's own
// output: its input is its own commands' answers waiting to happen.
asio::awaitable<void> Client::awaitOutputRoom() {
  for (;;) {
    {
      locks::MutexLock lock(mu_);
      if (unsent_ <= kInputPauseAbove || output_ != OutputState::kOpen || err_) co_return;
    }
    co_await readerWake().async_wait(kAwaitTuple);
    // The pause was this side's, not the peer's: the line's deadline starts again.
    readDeadline_ = net::DeadlineAfter(options_->idleTimeout);
  }
}

void Client::startWriter() {
  if (writerRunning_) return;
  writerRunning_ = true;
  asio::co_spawn(
      transport_->Executor(), [self = shared_from_this()] { return self->writeLoop(); }, asio::detached);
}

asio::awaitable<void> Client::writeLoop() {
  std::vector<std::string> chunk;
  std::vector<asio::const_buffer> buffers;
  for (;;) {
    {
      locks::MutexLock lock(mu_);
      if (output_ == OutputState::kDropped) break;
      // A flush to come sends what is queued, unless the close wants it now.
      if (sender_ == Sender::kFlush && output_ == OutputState::kClosing) sender_ = Sender::kWriter;
      // Nothing left that is the writer's to send: the next backlog starts
      // another, and a flush still to come sends what it queued itself.
      if (sender_ != Sender::kWriter || queue_.empty()) {
        if (sender_ == Sender::kWriter) sender_ = Sender::kNone;
        break;
      }
      chunk.swap(queue_);
    }
    std::size_t total = 0;
    buffers.clear();
    for (const auto& s : chunk) {
      buffers.push_back(asio::buffer(s));
      total += s.size();
    }
    writeDeadline_ = net::DeadlineAfter(options_->idleTimeout);
    writeInFlight_ = true;
    const IoResult r = co_await transport_->Write(buffers);
    writeInFlight_ = false;
    metrics::bytesSent.Add(r.bytes);
    chunk.clear();
    if (r.error) {
      // The first failure ends the output: nothing later can reach the peer, and
      // a write that waited for a readiness that never comes would hold the close.
      if (!isAborted(r.error)) recordError(r.error);
      locks::MutexLock lock(mu_);
      dropOutputLocked();
      break;
    }
    bool resume = false;
    {
      locks::MutexLock lock(mu_);
      if (output_ == OutputState::kDropped) break;  // unsent_ was cleared with the queue
      resume = unsent_ > kInputPauseAbove && unsent_ - total <= kInputPauseAbove;
      unsent_ -= total;
      if (unsent_ <= kInputPauseAbove) othersDropped_ = false;
    }
    if (resume) wakeReader();
  }
  writerRunning_ = false;
  wakeReader();
}

asio::steady_timer& Client::readerWake() {
  if (!readerWake_)
    readerWake_ = std::make_unique<asio::steady_timer>(transport_->Executor(), Clock::time_point::max());
  return *readerWake_;
}

void Client::wakeReader() {
  if (readerWake_) readerWake_->cancel();
}

void Client::armWatchdog(Clock::time_point at) {
  watchdog_.expires_at(at);
  watchdog_.async_wait([self = shared_from_this()](net::ErrorCode ec) {
    if (!ec) self->onWatchdog();
  });
}

// Not cancel: a wait that has already ended but whose handler has not yet run
// would act on the old expiry. Against the new one it sees it is stale.
void Client::stopWatchdog() { watchdog_.expires_at(Clock::time_point::max()); }

void Client::onWatchdog() {
  const Clock::time_point now = Clock::now();
  // A wait that ended just as the timer was set again: the new wait stands.
  if (now < watchdog_.expiry()) return;
  if (closing_) {
    // The close has waited for the writer as long as it may.
    {
      locks::MutexLock lock(mu_);
      dropOutputLocked();
    }
    transport_->CancelWrite();
    return;
  }
  Clock::time_point next = net::DeadlineAfter(options_->idleTimeout);
  if (greetingDeadline_ != Clock::time_point::max()) {
    if (now >= greetingDeadline_) {
      greetOnTime();
    } else {
      next = std::min(next, greetingDeadline_);
    }
  }
  if (loginDeadline_ != Clock::time_point::max()) {
    // Whether the player has logged in is asked only here, when the deadline
    // comes or the watchdog fires anyway: logging in sets off nothing.
    if (frontend_ && frontend_->LoggedIn()) {
      loginDeadline_ = Clock::time_point::max();
    } else if (now >= loginDeadline_) {
      loginDeadline_ = Clock::time_point::max();
      recordError(LoginTimeoutError());
    } else {
      next = std::min(next, loginDeadline_);
    }
  }
  if (reading_ && !readTimedOut_) {
    if (now >= readDeadline_) {
      readTimedOut_ = true;
      transport_->CancelRead();
    } else {
      next = std::min(next, readDeadline_);
    }
  }
  if (writeInFlight_) {
    if (now >= writeDeadline_) {
      // The peer has stopped reading: nothing more will reach it.
      recordError(WriteTimeoutError());
      {
        locks::MutexLock lock(mu_);
        dropOutputLocked();
      }
      transport_->CancelWrite();
      writeDeadline_ = Clock::time_point::max();
    } else {
      next = std::min(next, writeDeadline_);
    }
  }
  armWatchdog(next);
}

std::exception_ptr Client::caughtFault(logging::SourceLocation where) {
  panicked_ = true;
  return logging::CaughtFault(logging::Format("CLIENT PANICKED: %s", where), RemoteAddr());
}

Ending Client::ending(std::error_code err) const {
  if (panicked_) return Ending::kFault;
  if (IsTurnedAway(err)) return Ending::kTurnedAway;
  if (err == ShutdownError()) return Ending::kStopping;
  return Ending::kDone;
}

asio::awaitable<std::exception_ptr> Client::close() {
  closing_ = true;
  greetingDeadline_ = Clock::time_point::max();
  stopWatchdog();
  const std::error_code err = Error();
  const bool idle = IsTimeout(err);
  std::exception_ptr failure;
  {
    // The last answers and the goodbye are this connection's own.
    const Answering answer(transport_.get());
    if (frontend_) {
      if (idle) Write("\n");
      if (err == ShutdownError()) Write(kShutdownText);
      // Leaving the world runs a command; a fault there is the front end's like
      // any other and must neither skip the rest of the close nor take the server
      // down.
      try {
        frontend_->Close();
      } catch (...) {
        failure = caughtFault();
      }
      frontend_.reset();
    }
    if (idle) Write(kIdleText);
    if (IsTurnedAway(err)) Write(kBusyText);
    Write(kByeText);
    Write(kResetText);
    // The compressed stream ends with the goodbye, so that the client sees a
    // whole stream rather than one cut off.
    enqueue({}, true, TelnetSession::Compression::kEnd);
  }

  if (err == std::error_code(net::ErrorCode(asio::error::eof))) {
    logging::Printf("Connection dropped by remote client: %s", RemoteAddr());
  } else if (err == frontend::ClosedError()) {
    // A player who chose to leave is the most common end of all, not an error:
    // logged as one, it buried the real ones.
    logging::Printf("Connection ended by the player: %s", RemoteAddr());
  } else {
    logging::Printf("Connection error: %s, %s", err ? err.message() : std::string("no error"), RemoteAddr());
  }
  if (in_) platform::Wipe(std::span(*in_));

  // One bound for all the waiting of the close: the writer's drain and the
  // peer's acknowledgement share the linger time.
  const Clock::time_point deadline = net::DeadlineAfter(kLingerTime);
  // After a final error nothing can reach the peer: there is nothing to wait for.
  const bool final = isFinal(err);
  bool abort = false;
  {
    locks::MutexLock lock(mu_);
    abort = output_ == OutputState::kDropped;
    if (final) {
      dropOutputLocked();
    } else if (output_ == OutputState::kOpen) {
      output_ = OutputState::kClosing;
    }
  }
  if (final) transport_->CancelWrite();
  // What is queued (a flush still to come on another thread included) goes
  // out through the writer before the goodbye's shutdown.
  bool queued = false;
  {
    locks::MutexLock lock(mu_);
    queued = !queue_.empty();
  }
  if (queued) startWriter();
  if (writerRunning_) {
    armWatchdog(deadline);
    while (writerRunning_) co_await readerWake().async_wait(kAwaitTuple);
    stopWatchdog();
  }
  if (!final) {
    locks::MutexLock lock(mu_);
    abort = abort || output_ == OutputState::kDropped;
  }
  if (abort) {
    // The peer stopped reading or the output failed: reset the connection rather
    // than keep its unsent bytes in the kernel.
    transport_->Abort();
  } else if (!final) {
    co_await transport_->Shutdown(deadline, ending(err));
  }
  if (const std::error_code ec = transport_->Close()) {
    logging::Printf("Error closing connection: %s", ec.message());
  } else {
    logging::Printf("Connection closed: %s", RemoteAddr());
  }
  leaseRelease();
  std::function<void()> lastOut;
  {
    auto& s = live();
    locks::MutexLock lock(s.mu);
    s.clients.erase(this);
    if (s.clients.empty()) lastOut = std::exchange(s.whenEmpty, nullptr);
  }
  metrics::connectionsOpen.Add(-1);
  task_.reset();
  if (lastOut) lastOut();
  co_return failure;
}

}  // namespace comms::internal
