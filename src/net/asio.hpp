#pragma once

#include <boost/system/error_code.hpp>

// The one place that names the networking library. Code says asio:: and includes
// the library's own headers for what it uses; Boost's Asio is the one that Beast
// (HTTP and WebSocket) runs on, on the same io_context.
namespace boost::asio {}
namespace asio = boost::asio;

namespace net {
// What Asio's operations report. It converts to std::error_code, which is what
// modules hand each other.
using ErrorCode = boost::system::error_code;
}  // namespace net
