#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "net/asio.hpp"
#include "web/internal/stream.hpp"

namespace web::internal {

// A TLS connection whose handshake is done, either side's, as a Stream.
Stream TlsStream(boost::beast::ssl_stream<boost::beast::tcp_stream> tls);

// What the server's side of a TLS handshake came to: the stream, or why there
// is none.
struct TlsHandshake {
  std::optional<Stream> stream;
  net::ErrorCode error;
};

// The server's side of a TLS handshake over tcp with context, within tcp's time
// limit. received is what was read from tcp already (the start of the
// ClientHello, or nothing).
asio::awaitable<TlsHandshake> AcceptTls(boost::beast::tcp_stream tcp, asio::ssl::context& context,
                                        asio::const_buffer received);

}  // namespace web::internal
