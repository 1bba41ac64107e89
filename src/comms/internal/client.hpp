#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "comms/internal/session.hpp"
#include "comms/internal/transport.hpp"
#include "comms/options.hpp"
#include "frontend/frontend.hpp"
#include "has/descriptive.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "metrics/tasks.hpp"
#include "net/asio.hpp"
#include "telnet/mccp.hpp"

namespace comms::internal {

class Client;

// The connections whose output waits for the end of the handler running on this
// thread; one per thread that runs a context's handlers (BindThread). The first
// connection added posts the flush, which runs once the running handler has
// returned. Used by its own thread only.
class PendingFlush {
 public:
  explicit PendingFlush(asio::io_context& context) : context_(context) {}
  PendingFlush(const PendingFlush&) = delete;
  PendingFlush& operator=(const PendingFlush&) = delete;

  void Add(std::shared_ptr<Client> client);

 private:
  void run();

  asio::io_context& context_;
  std::vector<std::shared_ptr<Client>> clients_;  // each with its sender set to flush
  std::vector<std::shared_ptr<Client>> running_;  // the batch being flushed
};

// This thread's list, or null on a thread that runs no context.
PendingFlush* ThisThreadFlush();
// Makes this thread, which runs context, send the output its handlers write once
// each handler returns. Once per thread, before it runs the context.
void BindThread(asio::io_context& context);

// Unsent output that others may pile up for a connection: what other players and
// events write to a peer whose backlog would pass this is dropped, so that a peer
// that falls behind (or stops reading) cannot grow memory without bound. Its own
// answers still go: the input pause below bounds them. Being behind never ends
// the connection; a peer that takes none of a write meets the write deadline.
inline constexpr std::size_t kMaxQueuedOutput = 256 * 1024;

// How long the greeting waits at most for a negotiating client to tell its
// window and terminal, so that the first screen is folded and coloured for it.
// A client that answers nothing waits this long once.
inline constexpr auto kDescriptionWait = std::chrono::milliseconds(250);

// Above this much unsent output the connection stops reading its own input until
// the peer has taken the output: a peer that sends many commands at once is
// slowed to the pace at which it reads the answers, not cut off.
inline constexpr std::size_t kInputPauseAbove = 64 * 1024;

// One connection: reads its lines, feeds them to its front end, and is the writer
// through which everything the player is shown reaches the peer.
//
// Owned by its own coroutines (the reader, which also runs the close sequence,
// and the writer) and by the timer handlers it has pending; the front end and
// the player's thing hold it only weakly.
//
// Threads. Everything but Write, Error and Shutdown runs on the transport's
// executor, whose handlers run one at a time (in the server one single-threaded
// io_context per processor; the connection never moves between them). Write,
// Error and Shutdown are safe from any thread: other players' commands and
// timed events write to this connection from theirs.
//
// Locks. One mutex, mu_, guards the recorded error and the output side: the
// queue, the unsent count, whether the writer coroutine owns the sending, and
// whether output is still taken. It is never held across a co_await, never
// while taking another lock, and held over the one non-blocking send of a direct
// write, which is how concurrent writers keep their bytes apart and how a close
// can never meet a send (the close stops the output under mu_ before it touches
// the transport). Members marked "executor only" are touched on the executor
// alone and need no lock.
//
// Own output. What a connection writes while it handles its own input, its
// front end's offloaded work or its close answers its own commands; everything
// else (other players' commands, timed events) is others' output, which alone
// the cap drops. The handling is marked on its thread (see client.cpp) for the
// length of one handler, never across a co_await.
//
// Output. Write shapes the data, then under mu_: when nothing is queued or in
// flight, a caller on a thread that runs a context (BindThread) queues it for
// that thread's PendingFlush, which sends it (TrySendNow) once the caller's
// handler has returned, outside the command's locks; a caller on any other
// thread sends at once. What the transport does not take, and everything while
// the writer coroutine owns the sending, is queued, and the writer sends all of
// the queue in one gather write. Bytes go out in the order of the Write calls,
// and one call's bytes are never split by another's.
//
// The transport seam (transport.hpp) holds whatever depends on what carries the
// bytes: socket options, the non-blocking direct send, the graceful shutdown
// with its bounded wait for delivery, abort, the peer address, and whether input
// comes as messages. Lines, slots, deadlines, the output cap, the close texts
// and log lines stay here, the same for every transport.
class Client final : public has::Writer, public std::enable_shared_from_this<Client> {
  struct PrivateTag {};

 public:
  Client(std::unique_ptr<Transport> transport, std::shared_ptr<const Options> options, PrivateTag);
  ~Client() override;

  // Makes the front end of a connection that got a slot, writing to the connection.
  using FrontendFactory = std::function<std::unique_ptr<frontend::Frontend>(std::weak_ptr<has::Writer>)>;

  // Takes a slot and, with one, greets the peer through a front end from
  // makeFrontend. Runs on the accepting task, before Start.
  friend std::shared_ptr<Client> NewClient(std::unique_ptr<Transport> transport, std::shared_ptr<const Options> options,
                                           const FrontendFactory& makeFrontend);
  friend class PendingFlush;

  // Starts the connection's task (process) on the transport's executor.
  void Start();

  // Shapes data for the peer (folded, at 80 columns unless its window says
  // otherwise) and sends or queues it; never blocks. Dropped without an error
  // once a final error is recorded or the close has begun.
  has::WriteResult Write(std::string_view data) override EXCLUDES(mu_);

  // What a MUD client is told besides the text; see TelnetSession.
  has::WriteResult WritePrompted(std::string_view data) override EXCLUDES(mu_);
  void HideInput(bool hidden) override EXCLUDES(mu_);
  bool Supports(std::string_view package) override;
  void SendData(std::string_view message, std::string_view json) override EXCLUDES(mu_);
  void Located(const std::shared_ptr<has::Thing>& location) override EXCLUDES(mu_);

  // The recorded error, or none.
  std::error_code Error() const EXCLUDES(mu_);

  // Ends the connection because the server stops: the player is told, then the
  // close sequence runs as for any other ending. Nothing if it is ending already.
  void Shutdown() EXCLUDES(mu_);

  const std::string& RemoteAddr() const { return transport_->RemoteAddr(); }

 private:
  // kParked: nothing is held and the reader waits for readiness without a task
  // (AwaitReadable); it resumes in a new one.
  enum class ReadStatus { kLine, kFull, kFailed, kParked };
  struct Slice {
    std::span<char> bytes;
    ReadStatus status = ReadStatus::kLine;
    std::error_code error;
  };
  // Whether output is taken. kClosing: the close has sent its last text, and the
  // writer ends once the queue is empty. kDropped: nothing more goes out.
  enum class OutputState { kOpen, kClosing, kDropped };
  // Who sends what is queued. kNone: nothing is queued or in flight. kFlush: a
  // flush is due on the thread that wrote first. kWriter: the writer coroutine.
  enum class Sender { kNone, kFlush, kWriter };

  // The connection's task: its start, its reader and its close. An idle reader
  // parks (ReadStatus::kParked) and ends the task, and resume starts it again.
  asio::awaitable<void> process();
  void spawnProcess();
  // The end of a parked reader's wait for readiness, with the wait's error.
  void resume(std::error_code ec);
  // True when the reader has parked: the close is still to come.
  asio::awaitable<bool> readLines();
  // mayPark: whether the reader may park when it holds nothing. Not while the
  // rest of an over-long line is discarded, which a new task would not know.
  asio::awaitable<Slice> readSlice(bool mayPark);
  // Parks the reader if the transport can wait for readiness. Executor only.
  bool park();
  // The line buffer, taken when bytes come and given back, wiped, once
  // nothing is held.
  char* inputBuffer();
  void releaseInputBuffer();
  asio::awaitable<void> awaitOutputRoom();
  // The writer: sends the queue with the transport's Write while the peer is
  // behind, and ends once it has caught up, so that an idle connection keeps no
  // task for its output. Started on the executor, when a send leaves a backlog
  // or the close has output to drain.
  void startWriter();
  asio::awaitable<void> writeLoop();
  // The close sequence. With Debug.Panic, a failure of the front end's Close is
  // kept and returned, to be thrown on once the sequence is done.
  asio::awaitable<std::exception_ptr> close();
  // For a catch block around the front end: marks the connection as ended by a
  // fault and, with Debug.Panic, returns the fault to be thrown on once the close
  // is done; otherwise logs it, as from where (the catch), and returns null.
  std::exception_ptr caughtFault(logging::SourceLocation where = logging::SourceLocation::current());
  // What the transport tells the peer of why the connection ends.
  Ending ending(std::error_code err) const;

  // Records ec unless an error is recorded already (the first one wins), and
  // wakes the reader so that the connection ends. True if ec was recorded.
  bool recordError(std::error_code ec) EXCLUDES(mu_);
  bool recordErrorLocked(std::error_code ec) REQUIRES(mu_);
  // Drops all output after a failure or overflow.
  void dropOutputLocked() REQUIRES(mu_);
  // Wakes the reader and the writer wherever they wait (posted to the executor).
  void wakeAll();
  // Sends or queues bytes that are ready for the transport, compressed while
  // the compressed stream runs. Others' output that would take the backlog past
  // the cap is dropped instead, and the first drop of a spell tells the peer
  // (its notice passes the cap: pastCap). A change of the compression ends the
  // running stream before the bytes, which go plain, and with kStart begins a
  // new one after them.
  has::WriteResult enqueue(std::string bytes, bool pastCap = false,
                           TelnetSession::Compression change = TelnetSession::Compression::kUnchanged) EXCLUDES(mu_);
  // bytes as they go on the wire, in the order of the calls; false after a
  // failure of the compression, which ends the output.
  bool toWireLocked(std::string& bytes, TelnetSession::Compression change, std::unique_ptr<telnet::Compressor>& next)
      REQUIRES(mu_);
  // After a failure of the compression: logs it, wakes the tasks, which end,
  // and returns what the write that met it returns.
  has::WriteResult compressionFailed() EXCLUDES(mu_);
  // Whether ec leaves nothing that could still reach the peer.
  bool isFinal(std::error_code ec) const;
  // Whether what this thread writes now answers this connection's own input.
  bool answeringOwnInput() const;
  // Sends what a Write left for the end of the handler, from the thread that ran
  // it; hands what does not go at once to the writer.
  void flush() EXCLUDES(mu_);
  // Runs the n bytes just read into in_ at end_ through the telnet layer and
  // queues its answers; the number of data bytes left there. Executor only.
  std::size_t filterInput(std::size_t n);

  // The reader's and the close's wake-up (readerWake_), and waking them.
  asio::steady_timer& readerWake();
  void wakeReader();

  // The deadlines: one timer per connection for the read deadline of the line
  // being read, the write deadline of the write in flight, the login deadline
  // and the greeting's wait, and in the close for the bound on its waits.
  void armWatchdog(Transport::Clock::time_point at);
  void stopWatchdog();
  void onWatchdog();

  void leaseAcquire();
  void leaseRelease();
  // Shows the greeting (the front end's first step), once: when the client has
  // described itself, when the wait for that is over, or at the start of the
  // connection's task without negotiation. Executor only.
  void greet();
  // Greets for the watchdog once the wait is over: its handler must let no
  // fault out into the context.
  void greetOnTime();

  const std::unique_ptr<Transport> transport_;  // see Locks: TrySendNow under mu_, the rest executor only
  const std::shared_ptr<const Options> options_;
  TelnetSession telnet_;         // thread-safe; owns the fold width and the other output options
  asio::steady_timer watchdog_;  // executor only
  // Never expires: cancelled to wake a waiting reader or close. Made for the
  // first wait, as most connections never wait so. Executor only.
  std::unique_ptr<asio::steady_timer> readerWake_;
  bool greeted_ = true;                     // false while the greeting waits; executor only
  std::optional<metrics::TaskCount> task_;  // from Start to the end of the close, parked or not
  std::exception_ptr greetingFault_;        // a fault of the greeting's timer, for Debug.Panic; executor only
  bool hasLease_ = false;                   // and the address's count; set at creation, read by the close
  // Set at creation (before the task starts), then used by the task only.
  std::unique_ptr<frontend::Frontend> frontend_;

  // The input buffer: unread bytes are [start_, end_). Lines are handed on as
  // views into it and wiped after use. Null while nothing is held and no read
  // is outstanding, so that an idle connection keeps none. Executor only.
  static constexpr std::size_t kLineBufferSize = 512;
  std::unique_ptr<std::array<char, kLineBufferSize>> in_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;

  // Executor only.
  Transport::Clock::time_point readDeadline_;   // for the line being read
  Transport::Clock::time_point writeDeadline_;  // for the write in flight
  bool reading_ = false;                        // the reader waits in ReadSome or parked
  bool started_ = false;                        // process has begun the connection
  std::optional<std::error_code> woken_;        // a parked reader's wait has ended, with this
  bool writeInFlight_ = false;                  // the writer waits in Write
  bool readTimedOut_ = false;                   // the watchdog ended the read at its deadline
  bool closing_ = false;                        // the close sequence has begun
  bool writerRunning_ = false;                  // writeLoop runs (startWriter): only while there is a backlog
  bool panicked_ = false;                       // a fault was caught in the front end or the command layer

  // The end of the greeting's wait for the client's description; max once
  // greeted, or without the wait. Executor only.
  Transport::Clock::time_point greetingDeadline_ = Transport::Clock::time_point::max();
  // For logging in, with the login time-out; max once the player has, or without one.
  // Executor only.
  Transport::Clock::time_point loginDeadline_ = Transport::Clock::time_point::max();

  mutable locks::Mutex mu_;
  std::error_code err_ GUARDED_BY(mu_);
  std::vector<std::string> queue_ GUARDED_BY(mu_);  // one entry per delivery, not yet sent
  std::size_t unsent_ GUARDED_BY(mu_) = 0;          // bytes queued plus in flight
  Sender sender_ GUARDED_BY(mu_) = Sender::kNone;   // queue_ is empty when kNone
  OutputState output_ GUARDED_BY(mu_) = OutputState::kOpen;
  // Others' output has been dropped since the backlog was last down to the pause
  // level; the peer was told.
  bool othersDropped_ GUARDED_BY(mu_) = false;
  bool droppedLogged_ GUARDED_BY(mu_) = false;  // one log line per connection
  // The MCCP2 stream, while it runs. Everything queued while it is set has
  // passed through it, in the order of the queue.
  std::unique_ptr<telnet::Compressor> compressor_ GUARDED_BY(mu_);
};

// A connection with the real front end (frontend::New), behaving as options say.
std::shared_ptr<Client> NewClient(std::unique_ptr<Transport> transport, std::shared_ptr<const Options> options);
std::shared_ptr<Client> NewClient(std::unique_ptr<Transport> transport, std::shared_ptr<const Options> options,
                                  const Client::FrontendFactory& makeFrontend);

// The connections that have not finished their close sequence, for the server's
// shutdown. Safe from any thread.
std::vector<std::shared_ptr<Client>> LiveClients();
// Runs then once no connection is left: at once, on this thread, when none is;
// otherwise on the thread of the connection whose close sequence ends last.
// Only the last one given runs. Safe from any thread.
void WhenNoneLive(std::function<void()> then);

}  // namespace comms::internal
