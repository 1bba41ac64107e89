#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Connections that are not players yet: a web connection until its WebSocket
// upgrade (page and file requests included), a TLS connection until its
// handshake is done. Each holds a descriptor from the accept, and until it is a
// player no slot or address count stands in its way; without a limit of their
// own, one address could take every descriptor the server has.
namespace net {

// Unfinished connections per peer address and in all, each up to a fixed most.
// Thread-safe.
class PendingLimit {
 public:
  // perAddress, total: 0 or less for no limit of that kind.
  PendingLimit(std::int64_t perAddress, std::int64_t total);
  ~PendingLimit();
  PendingLimit(const PendingLimit&) = delete;
  PendingLimit& operator=(const PendingLimit&) = delete;

  // One admitted connection; gives its place back when dropped. Outlives the
  // limit safely.
  class Ticket {
   public:
    Ticket() = default;  // holds no place
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();
    // Gives the place back now.
    void Release();

   private:
    friend class PendingLimit;
    struct Counts;
    Ticket(std::shared_ptr<Counts> counts, std::string address, bool perAddress);
    std::shared_ptr<Counts> counts_;  // null when holding no place
    std::string address_;
    bool perAddress_ = false;  // counted for address_
  };

  struct Admission {
    std::optional<Ticket> ticket;  // none: refused
    bool addressFull = false;      // refused for the address's share rather than the total
  };
  // Admits one more connection from address (its IP address as text), or
  // refuses it when the address or the total holds the most already. An
  // exempt address (a trusted proxy, everyone's address) counts only toward
  // the total; an empty one is not counted per address either.
  Admission TryAdmit(std::string_view address, bool exempt = false);

  std::int64_t Count(std::string_view address) const;
  std::int64_t Total() const;
  std::int64_t PerAddressLimit() const { return perAddress_; }
  std::int64_t TotalLimit() const { return total_; }

 private:
  const std::int64_t perAddress_;
  const std::int64_t total_;
  std::shared_ptr<Ticket::Counts> counts_;
};

// The total that leaves the rest of the descriptor limit to players: a quarter
// of it. 0 (no limit) when the limit is unknown.
std::int64_t PendingShareOf(std::optional<std::uint64_t> descriptorLimit);

// The process's limit, set once by the start-up before any connection (none before).
PendingLimit& ProcessPendingLimit();
void InitPendingLimit(std::int64_t perAddress, std::int64_t total);

}  // namespace net
