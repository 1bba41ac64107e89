/*
 * Puts a plain TCP connection behind Stream's Layer interface. Reads and writes go straight to the
 * tcp_stream, whose time limit, set through Tcp(), covers them.
 */
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "net/asio.hpp"
#include "web/internal/stream.hpp"

namespace web::internal {
namespace {

namespace beast = boost::beast;

class PlainLayer final : public Stream::Layer {
 public:
  explicit PlainLayer(beast::tcp_stream tcp) : tcp_(std::move(tcp)) {}

  void ReadSome(Buffers<asio::mutable_buffer> buffers, Stream::IoHandler handler) override {
    tcp_.async_read_some(buffers, std::move(handler));
  }
  void WriteSome(Buffers<asio::const_buffer> buffers, Stream::IoHandler handler) override {
    tcp_.async_write_some(buffers, std::move(handler));
  }
  // The half-close is done at once; the peer reads to its end and closes.
  void Shutdown(Stream::DoneHandler handler) override {
    net::ErrorCode ec;
    tcp_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    // Posted, not called here: an Asio handler must not run inside the call that starts its
    // operation, or the caller would be re-entered before that call returns. The lambda is mutable
    // because calling a Completion empties it.
    asio::post(tcp_.get_executor(), [handler = std::move(handler), ec]() mutable { handler(ec); });
  }
  void Teardown(beast::role_type role, Stream::DoneHandler handler) override {
    beast::async_teardown(role, tcp_, std::move(handler));
  }
  beast::tcp_stream& Tcp() override { return tcp_; }

 private:
  beast::tcp_stream tcp_;
};

}  // namespace

// The Stream owns the layer, and the layer the socket, so destroying the Stream closes the
// connection.
Stream PlainStream(beast::tcp_stream tcp) { return Stream(std::make_unique<PlainLayer>(std::move(tcp))); }

}  // namespace web::internal
