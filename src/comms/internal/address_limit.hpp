#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "locks/mutex.hpp"

// How many connections one peer address may hold at once.
namespace comms::internal {

// Open connections per peer address, up to a fixed most. The address is the
// peer's IP address without its port: a peer's every connection comes from a
// port of its own. Only addresses with connections are remembered. Thread-safe.
class AddressLimit {
 public:
  // most of 0 or less: no limit, and nothing is counted.
  explicit AddressLimit(std::int64_t most);
  AddressLimit(const AddressLimit&) = delete;
  AddressLimit& operator=(const AddressLimit&) = delete;

  // The address part of a peer text: "192.0.2.7:4321" and "[2001:db8::7]:4321"
  // count as "192.0.2.7" and "2001:db8::7"; a client that a trusted proxy named,
  // "203.0.113.5 via 127.0.0.1:4321", as "203.0.113.5".
  static std::string_view AddressOf(std::string_view peer);

  // Counts one more connection from peer's address: false, and nothing counted,
  // when the address holds the most already. An unknown peer (empty) is not counted.
  bool TryAcquire(std::string_view peer);
  // Gives back a connection that TryAcquire counted.
  void Release(std::string_view peer);
  // The connections counted for peer's address.
  std::int64_t Count(std::string_view peer) const;
  // The addresses with connections.
  std::size_t Addresses() const;

 private:
  bool counts(std::string_view address) const { return most_ > 0 && !address.empty(); }

  const std::int64_t most_;
  mutable locks::Mutex mu_;
  std::unordered_map<std::string, std::int64_t> open_ GUARDED_BY(mu_);  // every count above 0
};

// The process's limit, set by comms::Init from Server.MaxPerAddress (none before it).
AddressLimit& ProcessAddressLimit();
void InitAddressLimit(std::int64_t most);

}  // namespace comms::internal
