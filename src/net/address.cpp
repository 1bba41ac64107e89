#include "net/address.hpp"

namespace net {

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  out.append(":").append(port);
  return out;
}

std::string HostText(const asio::ip::address& address) {
  // An IPv4 peer of a socket that listens on both families arrives as ::ffff:a.b.c.d;
  // it is still an IPv4 peer and is shown as one.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

std::string AddressText(const asio::ip::tcp::endpoint& endpoint) {
  return JoinHostPort(HostText(endpoint.address()), std::to_string(endpoint.port()));
}

}  // namespace net
