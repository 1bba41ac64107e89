/*
 * Puts TLS over TCP behind Stream's Layer interface and runs the server's handshake that comes
 * before it. AcceptTls wraps the tcp_stream, and only a finished handshake becomes a Stream
 * through TlsStream.
 */
#include "web/internal/tls_stream.hpp"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/asio.hpp"

namespace web::internal {
namespace {

namespace beast = boost::beast;
using TlsOverTcp = beast::ssl_stream<beast::tcp_stream>;

class TlsLayer final : public Stream::Layer {
 public:
  explicit TlsLayer(TlsOverTcp tls) : tls_(std::move(tls)) {}

  void ReadSome(Buffers<asio::mutable_buffer> buffers, Stream::IoHandler handler) override {
    tls_.async_read_some(buffers, std::move(handler));
  }
  void WriteSome(Buffers<asio::const_buffer> buffers, Stream::IoHandler handler) override {
    tls_.async_write_some(buffers, std::move(handler));
  }
  void Shutdown(Stream::DoneHandler handler) override { tls_.async_shutdown(std::move(handler)); }
  void Teardown(beast::role_type role, Stream::DoneHandler handler) override {
    async_teardown(role, tls_, std::move(handler));  // the TLS stream's own, by argument-dependent lookup
  }
  // The tcp_stream below TLS: a time limit set on it also bounds the TLS operations, which do
  // their reads and writes through it.
  beast::tcp_stream& Tcp() override { return beast::get_lowest_layer(tls_); }

 private:
  TlsOverTcp tls_;
};

}  // namespace

Stream TlsStream(TlsOverTcp tls) { return Stream(std::make_unique<TlsLayer>(std::move(tls))); }

// context and the bytes behind received are only referred to, so the caller must keep both alive
// until this coroutine is done.
asio::awaitable<TlsHandshake> AcceptTls(beast::tcp_stream tcp, asio::ssl::context& context,
                                        asio::const_buffer received) {
  TlsOverTcp tls(std::move(tcp), context);
  // The handshake consumes received before it reads from tcp; without those bytes the client's
  // first record would lack its start.
  auto [ec, used] =
      co_await tls.async_handshake(asio::ssl::stream_base::server, received, asio::as_tuple(asio::use_awaitable));
  // On failure tls is destroyed with the coroutine's frame, which closes the TCP connection.
  if (ec) co_return TlsHandshake{std::nullopt, ec};
  co_return TlsHandshake{TlsStream(std::move(tls)), {}};
}

}  // namespace web::internal
