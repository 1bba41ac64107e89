/*
 * Joins an address and a port into one text that AddressLimit::AddressOf can split again.
 */
#include "comms/internal/address.hpp"

namespace comms::internal {

std::string joinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  // A colon means IPv6: "::1" and "4000" give "[::1]:4000"; pass host without brackets, or they
  // double.
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  out.append(":").append(port);
  return out;
}

std::string addressText(const asio::ip::tcp::endpoint& endpoint) {
  return joinHostPort(endpoint.address().to_string(), std::to_string(endpoint.port()));
}

}  // namespace comms::internal
