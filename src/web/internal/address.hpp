#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/asio.hpp"

namespace web::internal {

// One address or a CIDR range of them ("127.0.0.1", "10.0.0.0/8", "::1",
// "fd00::/8"). IPv4 peers of a dual-stack socket (::ffff:a.b.c.d) match the
// IPv4 ranges.
class AddressRange {
 public:
  // Nothing for text that is neither an address nor a range.
  static std::optional<AddressRange> Parse(std::string_view text);
  bool Contains(const asio::ip::address& a) const;

 private:
  bool v4_ = false;
  std::array<unsigned char, 16> bytes_{};
  unsigned prefix_ = 0;  // leading bits that must match
};

// Parses each entry of a setting; logs "Invalid address in <setting>: <entry>"
// for the ones that are not addresses and leaves them out.
std::vector<AddressRange> ParseRanges(const std::vector<std::string>& entries, std::string_view setting);

bool AnyContains(const std::vector<AddressRange>& ranges, const asio::ip::address& a);
bool IsLoopback(const asio::ip::address& a);

// An IPv4-mapped IPv6 address as the IPv4 address it stands for.
asio::ip::address Unmapped(const asio::ip::address& a);

// Who is on the other end of a request. Behind a trusted proxy that is the
// client the proxy names; otherwise the TCP peer.
struct Requester {
  asio::ip::address address;
  // "a.b.c.d:port", or "client via a.b.c.d:port" when a proxy forwarded it.
  std::string text;
  // The request names a client, but from a peer that is not a trusted proxy or
  // in a form that cannot be read: who sent it is unknown, so nothing that
  // depends on the address is granted.
  bool untrustedForward = false;
};

// forwardedFor: the values of every X-Forwarded-For header of the request, in
// order. The list is read from its end, as each proxy appends the peer it saw:
// entries are believed only as long as the hop that added them is a trusted
// proxy, and the first untrusted one is the client.
Requester IdentifyRequester(const asio::ip::tcp::endpoint& peer, const std::vector<std::string_view>& forwardedFor,
                            const std::vector<AddressRange>& proxies);

}  // namespace web::internal
