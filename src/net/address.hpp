#pragma once

#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "net/asio.hpp"

// Addresses as the log and the peers' names show them.
namespace net {

// host and port the way TCP addresses are written: "host:port", "[::1]:port" for
// a host that contains a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

// An endpoint as IP address, colon and port, an IPv6 address in brackets and an
// IPv4-mapped one as the IPv4 address it stands for.
std::string AddressText(const asio::ip::tcp::endpoint& endpoint);
// The IP address alone, as AddressText writes it: what counts per peer, whose
// every connection has a port of its own.
std::string HostText(const asio::ip::address& address);

}  // namespace net
