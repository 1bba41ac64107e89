/*
 * Matches addresses against configured ranges and works out which address a request came from.
 * Both sides of a comparison pass through Unmapped first, so an IPv4 peer looks the same whether
 * it arrived on an IPv4 or a dual-stack socket. Settings become ranges through ParseRanges, and
 * IdentifyRequester uses those ranges to decide how far back along the forwarding chain it may
 * read.
 */
#include "web/internal/address.hpp"

#include <algorithm>
#include <charconv>

#include "logging/log.hpp"
#include "net/address.hpp"
#include "text/unicode.hpp"

namespace web::internal {

asio::ip::address Unmapped(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

std::optional<AddressRange> AddressRange::Parse(std::string_view text) {
  const auto slash = text.find('/');
  net::ErrorCode ec;
  const asio::ip::address a = asio::ip::make_address(std::string(text.substr(0, slash)), ec);
  if (ec) return std::nullopt;
  AddressRange r;
  const asio::ip::address plain = Unmapped(a);
  r.v4_ = plain.is_v4();
  const unsigned width = r.v4_ ? 32 : 128;
  const unsigned written = a.is_v6() ? 128 : 32;
  if (r.v4_) {
    const auto b = plain.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), r.bytes_.begin());
  } else {
    r.bytes_ = plain.to_v6().to_bytes();
  }
  r.prefix_ = width;
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    unsigned n = 0;
    const auto [end, err] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
    if (bits.empty() || err != std::errc() || end != bits.data() + bits.size() || n > written) return std::nullopt;
    // A mapped address written with a prefix counts its bits in the IPv6 form.
    if (r.v4_ && a.is_v6()) {
      if (n < 96) return std::nullopt;
      // The mapped form has 96 fixed bits in front, so /104 becomes /8.
      n -= 96;
    }
    r.prefix_ = n;
  }
  return r;
}

bool AddressRange::Contains(const asio::ip::address& a) const {
  const asio::ip::address plain = Unmapped(a);
  if (plain.is_v4() != v4_) return false;
  std::array<unsigned char, 16> b{};
  if (v4_) {
    const auto v4 = plain.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), b.begin());
  } else {
    b = plain.to_v6().to_bytes();
  }
  const unsigned whole = prefix_ / 8;
  if (!std::equal(b.begin(), b.begin() + whole, bytes_.begin())) return false;
  const unsigned rest = prefix_ % 8;
  // Leaving here also keeps a full /128 from indexing b[16], past the end of the array.
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (b[whole] & mask) == (bytes_[whole] & mask);
}

std::vector<AddressRange> ParseRanges(const std::vector<std::string>& entries, std::string_view setting) {
  std::vector<AddressRange> out;
  for (const std::string& e : entries) {
    if (auto r = AddressRange::Parse(e)) {
      out.push_back(*r);
    } else {
      logging::Printf("Invalid address in %s: %q", setting, e);
    }
  }
  return out;
}

bool AnyContains(const std::vector<AddressRange>& ranges, const asio::ip::address& a) {
  return std::any_of(ranges.begin(), ranges.end(), [&a](const AddressRange& r) { return r.Contains(a); });
}

bool IsLoopback(const asio::ip::address& a) { return Unmapped(a).is_loopback(); }

Requester IdentifyRequester(const asio::ip::tcp::endpoint& peer, const std::vector<std::string_view>& forwardedFor,
                            const std::vector<AddressRange>& proxies) {
  Requester c{Unmapped(peer.address()), net::AddressText(peer)};
  if (forwardedFor.empty()) return c;
  if (!AnyContains(proxies, c.address)) {
    c.untrustedForward = true;
    return c;
  }
  std::vector<std::string_view> hops;
  for (const std::string_view header : forwardedFor) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = header.find(',', start);
      // An empty header or a doubled comma gives an empty hop, which fails to parse below if the
      // walk reaches it.
      hops.push_back(text::TrimSpace(header.substr(start, comma == std::string_view::npos ? comma : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  asio::ip::address client = c.address;
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    net::ErrorCode ec;
    const asio::ip::address hop = asio::ip::make_address(std::string(*it), ec);
    // Garbage cannot be believed, and neither can anything to its left: the
    // client is then unknown.
    if (ec) {
      // c.address still holds the TCP peer here, because client is copied into it only after the
      // walk succeeds.
      c.untrustedForward = true;
      return c;
    }
    client = Unmapped(hop);
    if (!AnyContains(proxies, client)) break;
  }
  if (client != c.address) {
    c.text = (client.is_v6() ? "[" + client.to_string() + "]" : client.to_string()) + " via " + c.text;
    c.address = client;
  }
  return c;
}

}  // namespace web::internal
