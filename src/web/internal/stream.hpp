#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "net/asio.hpp"

namespace web::internal {

// At most kMax non-empty buffers of a sequence, held by value: what one read or
// write hands to the stream below. A longer sequence is cut short, which a
// read_some or a write_some may always do.
template <class Buffer>
class Buffers {
 public:
  static constexpr std::size_t kMax = 16;

  template <class Sequence>
  explicit Buffers(const Sequence& sequence) {
    const auto end = asio::buffer_sequence_end(sequence);
    for (auto it = asio::buffer_sequence_begin(sequence); it != end && count_ < kMax; ++it) {
      const Buffer b(*it);
      // An empty buffer would end a read or write at once, having moved nothing.
      if (b.size() > 0) items_[count_++] = b;
    }
  }
  // NOLINTBEGIN(readability-identifier-naming): what a buffer sequence has
  const Buffer* begin() const { return items_.data(); }
  const Buffer* end() const { return items_.data() + count_; }
  // NOLINTEND(readability-identifier-naming)

 private:
  std::array<Buffer, kMax> items_{};
  std::size_t count_ = 0;
};

// A completion handler behind one type, run on the connection's strand (where
// every handler of a connection runs anyway). Not Asio's own
// any_completion_handler: the executor that one carries (Boost 1.81) cannot be
// asked to post, which the streams below do. It carries no cancellation slot:
// a web connection's operations end by the stream's time limit or by closing
// its socket, never by a slot.
template <class... Args>
class Completion {
 public:
  using executor_type = asio::any_io_executor;  // NOLINT(readability-identifier-naming): Asio's name

  template <class Handler>
  Completion(Handler handler, executor_type executor)
      : call_(std::make_unique<Holder<Handler>>(std::move(handler))), executor_(std::move(executor)) {}

  executor_type get_executor() const noexcept { return executor_; }  // NOLINT(readability-identifier-naming)

  void operator()(Args... args) {
    // Held here while it runs: the handler may start the next operation.
    const std::unique_ptr<Base> call = std::move(call_);
    call->Call(std::move(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Call(Args... args) = 0;
  };
  template <class Handler>
  struct Holder final : Base {
    explicit Holder(Handler h) : handler(std::move(h)) {}
    void Call(Args... args) override { std::move(handler)(std::move(args)...); }
    Handler handler;
  };

  std::unique_ptr<Base> call_;  // owned; null once called
  executor_type executor_;
};

// One web connection's bytes, plain TCP or TLS over TCP, behind one type: the
// HTTP and WebSocket code above it is compiled once instead of once for each
// kind of stream, and only the thin layer below (plain_stream.cpp,
// tls_stream.cpp) knows which it is. An Asio AsyncStream, so Beast runs on it,
// plus what a connection needs of the TCP connection under it.
//
// Not thread-safe: used on its connection's strand. At most one read and one
// write at a time, as for any Asio stream.
class Stream {
 public:
  using executor_type = asio::any_io_executor;  // NOLINT(readability-identifier-naming): Asio's name
  using IoHandler = Completion<net::ErrorCode, std::size_t>;
  using DoneHandler = Completion<net::ErrorCode>;

  // What each kind of stream does.
  class Layer {
   public:
    virtual ~Layer() = default;
    virtual void ReadSome(Buffers<asio::mutable_buffer> buffers, IoHandler handler) = 0;
    virtual void WriteSome(Buffers<asio::const_buffer> buffers, IoHandler handler) = 0;
    // The end of the stream from our side once everything is sent: TLS's close
    // alert, or the TCP half-close.
    virtual void Shutdown(DoneHandler handler) = 0;
    // What a WebSocket's closing handshake ends with on this stream.
    virtual void Teardown(boost::beast::role_type role, DoneHandler handler) = 0;
    virtual boost::beast::tcp_stream& Tcp() = 0;
  };

  explicit Stream(std::unique_ptr<Layer> layer) : layer_(std::move(layer)) {}

  // NOLINTBEGIN(readability-identifier-naming): the names Asio and Beast call
  executor_type get_executor() { return layer_->Tcp().get_executor(); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(net::ErrorCode, std::size_t)>(
        [this](auto handler, Buffers<asio::mutable_buffer> b) {
          layer_->ReadSome(b, IoHandler(std::move(handler), get_executor()));
        },
        token, Buffers<asio::mutable_buffer>(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(net::ErrorCode, std::size_t)>(
        [this](auto handler, Buffers<asio::const_buffer> b) {
          layer_->WriteSome(b, IoHandler(std::move(handler), get_executor()));
        },
        token, Buffers<asio::const_buffer>(buffers));
  }

  template <class Token>
  auto async_shutdown(Token&& token) {
    return asio::async_initiate<Token, void(net::ErrorCode)>(
        [this](auto handler) { layer_->Shutdown(DoneHandler(std::move(handler), get_executor())); }, token);
  }

  // Beast's hooks, found by argument-dependent lookup: the WebSocket's end of
  // the stream below, and closing it at once when the WebSocket times out.
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, Stream& stream, Handler&& handler) {
    stream.layer_->Teardown(role, DoneHandler(std::forward<Handler>(handler), stream.get_executor()));
  }
  friend void beast_close_socket(Stream& stream) { stream.Close(); }
  // NOLINTEND(readability-identifier-naming)

  // The TCP connection underneath: its time limit for what is in progress
  // (Beast's expires_after), its socket.
  boost::beast::tcp_stream& Tcp() { return layer_->Tcp(); }

  // Closes the TCP connection at once; what is in progress ends with
  // operation_aborted.
  void Close() {
    net::ErrorCode ignored;
    Tcp().socket().close(ignored);
  }

 private:
  std::unique_ptr<Layer> layer_;  // owned; null only once moved from
};

// A TCP connection as a Stream (tls_stream.hpp has TLS).
Stream PlainStream(boost::beast::tcp_stream tcp);

}  // namespace web::internal
