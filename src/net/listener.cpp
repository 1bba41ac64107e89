/*
 * Resolves a host and port, opens a socket of the first family the system has, and binds and
 * listens on it. One error code runs through the steps: once a socket is open, a failure skips the
 * rest and ends as the result's error text.
 */
#include "net/listener.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/ip/v6_only.hpp>

#include "net/address.hpp"

namespace net {
namespace {

using asio::ip::tcp;

// The endpoints to try, in order: for every local address, IPv6 first.
std::vector<tcp::endpoint> candidates(const tcp::resolver::results_type& results, bool anyHost) {
  std::vector<tcp::endpoint> out;
  for (const auto& r : results) out.push_back(r.endpoint());
  if (anyHost) {
    // Only the first endpoint that opens is used, so the IPv6 wildcard must come before the IPv4
    // one.
    std::stable_partition(out.begin(), out.end(), [](const tcp::endpoint& e) { return e.address().is_v6(); });
  }
  return out;
}

}  // namespace

BoundListener BindListener(asio::io_context& context, const std::string& host, const std::string& port) {
  const std::string address = JoinHostPort(host, port);
  BoundListener out;
  ErrorCode ec;
  tcp::resolver resolver(context);
  const auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  // Without this an empty result would skip the loop below and be reported as a bind failure.
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (ec) {
    out.resolveFailed = true;
    out.error = address + ": " + ec.message();
    return out;
  }

  tcp::acceptor acceptor(context);
  for (const auto& endpoint : candidates(results, host.empty())) {
    acceptor.open(endpoint.protocol(), ec);
    // If no family opens, the last error stays in ec and is reported after the loop.
    if (ec) continue;  // a family the system lacks
    if (endpoint.address().is_v6() && host.empty()) {
      ErrorCode ignored;
      acceptor.set_option(asio::ip::v6_only(false), ignored);
    }
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    break;
  }
  if (!ec) out.bound = acceptor.local_endpoint(ec);
  if (ec) {
    out.error = address + ": " + ec.message();
    return out;
  }
  out.acceptor.emplace(std::move(acceptor));
  return out;
}

}  // namespace net
