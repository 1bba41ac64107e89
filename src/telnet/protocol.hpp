#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telnet/codes.hpp"

// The telnet protocol of one connection, without the socket: it takes telnet
// commands out of the bytes a client sends, answers them, keeps the state of
// every option for both sides (the Q method of RFC 1143), and collects what the
// client says in subnegotiations. The connection feeds it each read before lines
// are split, since a command's bytes may be anything, line feeds included.
namespace telnet {

// Not thread-safe: its owner serialises every call.
class Protocol {
 public:
  // With negotiate false every option is refused and nothing is offered or
  // asked for: the only bytes it ever sends are refusals that the client asked
  // for. With true it agrees to EOR, GMCP, MSSP, CHARSET and SUPPRESS-GO-AHEAD
  // on our side (and to ECHO while input is hidden, and to MCCP2 with
  // compress), and to TTYPE, NAWS, SUPPRESS-GO-AHEAD and LINEMODE on the
  // client's.
  explicit Protocol(bool negotiate, bool compress = false);

  // What happened in the calls since the last TakeEvents, as bits.
  enum Event : std::uint32_t {
    kWidthChanged = 1u << 0,     // Width() has a new value
    kTerminalKnown = 1u << 1,    // the terminal-type cycle has ended
    kMSSPWanted = 1u << 2,       // the client agreed to MSSP: send the variables
    kCharsetAnswered = 1u << 3,  // CharsetAnswer() holds the client's answer
    kGMCPArrived = 1u << 4,      // TakeGMCP has messages
    kMarksChanged = 1u << 5,     // PromptMark() or Negotiated() may have changed
    // MCCP2 was agreed: the compressed stream starts after the answers so far.
    kCompressStart = 1u << 6,
    // The client no longer wants MCCP2: the stream ends before the answers so far.
    kCompressEnd = 1u << 7,
  };

  // Takes the telnet commands out of bytes, in place: the data bytes are moved
  // to the front and their number is returned; the bytes after them are zeroed.
  // IAC IAC becomes the data byte 255, CR NUL becomes CR LF, and the DEL of a
  // client in character mode a backspace. The state carries over from one call
  // to the next.
  std::size_t Feed(std::span<char> bytes);

  // The greeting-time offers: WILL EOR, GMCP, MSSP and CHARSET (and MCCP2 with
  // compress), DO TTYPE and NAWS. Queues nothing when negotiation is off or the offers were made.
  void Offer();
  // Asks the client to stop echoing what the player types (we claim to echo it
  // and do not) or to echo again.
  void HideInput(bool hidden);
  // Says the same without asking: WILL ECHO or WONT ECHO, taken as agreed, for a
  // client that reads the statement but never answers (the play page). Sent
  // whether or not negotiation is on.
  void StateEcho(bool hidden);

  // The bytes to send to the client, in order, queued since the last call.
  std::string TakeOutput();
  std::uint32_t TakeEvents();
  // The payloads of the GMCP subnegotiations that arrived, in order.
  std::vector<std::string> TakeGMCP();

  // The client has sent a negotiation (WILL, WONT, DO, DONT or SB).
  bool Negotiated() const { return negotiated_; }
  // The client has answered both questions of the offers: its window size
  // (told, or refused) and its terminal type (the cycle ended, or refused).
  bool Described() const;
  // What follows a prompt: IAC EOR once the client agreed to EOR, otherwise IAC
  // GA unless it asked us to suppress go-ahead; nothing while negotiation is off.
  std::string_view PromptMark() const;
  // The client's window width from NAWS, or nothing before it was told.
  std::optional<int> Width() const { return width_; }
  // The names the client gave for its terminal, in order, at most three.
  const std::vector<std::string>& TerminalNames() const { return terminalNames_; }
  // The MTTS bits from a name "MTTS n", when one came.
  std::optional<std::uint32_t> MTTS() const { return mtts_; }
  // The client's answer to our CHARSET request, as text for the log.
  const std::string& CharsetAnswer() const { return charsetAnswer_; }
  // The state of an option on our side and on the client's: whether it is on.
  bool Ours(unsigned char option) const { return side(Party::kUs, option).state == Q::kYes; }
  bool Theirs(unsigned char option) const { return side(Party::kHim, option).state == Q::kYes; }

 private:
  // The two sides of an option, negotiated by the same rules: ours (we say
  // WILL or WONT, the client answers DO or DONT) and the client's (it says
  // WILL or WONT, we answer DO or DONT).
  enum class Party : std::uint8_t { kUs, kHim };
  // The states of the Q method.
  enum class Q : std::uint8_t { kNo, kYes, kWantNo, kWantYes };
  // One side of one option: its state, its queue bit (a request to change
  // back, to send once the pending answer arrives), and what it remembers so
  // that nothing is refused or asked for twice.
  struct Side {
    Q state = Q::kNo;
    bool opposite = false;
    bool refused = false;   // we refused the client's request once: later ones go unanswered
    bool declined = false;  // the client declined our request: we do not ask again
  };
  enum class Parse : std::uint8_t { kData, kCommand, kOption, kSubOption, kSub, kSubCommand };

  static bool special(unsigned char b);
  // The byte after an IAC in data, other than a second IAC.
  void command(unsigned char b);
  void negotiate(unsigned char verb, unsigned char opt);
  // Adds a byte to the subnegotiation; false when that would pass the cap,
  // which throws the subnegotiation away.
  bool collect(unsigned char b);
  void clearSub();
  // The client asked for a side of opt to be on or off (DO or DONT for ours,
  // WILL or WONT for its own).
  void received(Party party, unsigned char opt, bool on);
  void subnegotiation();
  void terminalType(std::string_view payload);
  void charset(std::string_view payload);

  // Whether we agree to a side of opt being on when the client asks.
  bool accepts(Party party, unsigned char opt) const;
  // We ask for a side of opt to be on, or turn it off.
  void enable(Party party, unsigned char opt);
  void disable(Party party, unsigned char opt);
  // A side of opt has gone on or off: what follows from it.
  void changed(Party party, unsigned char opt, bool on);
  void oursChanged(unsigned char opt, bool on);
  void theirsChanged(unsigned char opt, bool on);
  // The options that can ever be on, on either side (what accepts may take,
  // what enable asks for). Every other option stays off for good, and of those
  // only the one refusal is remembered, so that a connection keeps a few bytes
  // of option state rather than a table of all 256.
  static constexpr std::array<unsigned char, 10> kTracked = {
      kEcho, kSuppressGoAhead, kTerminalType, kEndOfRecord, kWindowSize, kLinemode, kCharset, kMSSP, kMCCP2, kGMCP};
  static constexpr std::size_t kUntracked = kTracked.size();
  static constexpr std::size_t trackedSlot(unsigned char opt) {
    for (std::size_t i = 0; i < kTracked.size(); ++i) {
      if (kTracked[i] == opt) return i;
    }
    return kUntracked;
  }
  // The side in a slot of kTracked, to change.
  Side& tracked(Party party, std::size_t slot) { return tracked_[static_cast<std::size_t>(party)][slot]; }
  // A tracked option's side; for any other, a side that is off.
  const Side& side(Party party, unsigned char opt) const;
  // Says that a side of opt is on or off: WILL or WONT for ours, DO or DONT
  // for the client's.
  void send(Party party, unsigned char opt, bool on);
  void send(unsigned char verb, unsigned char opt);
  void sendSub(unsigned char opt, std::string_view payload);

  const bool negotiate_;
  const bool compress_;
  Parse state_ = Parse::kData;
  unsigned char verb_ = 0;
  unsigned char subOption_ = 0;
  bool lastCR_ = false;  // the last data byte was CR: a NUL after it ends the line
  // We suppress go-ahead and the client edits no lines: a stock telnet then
  // sends each key as it is typed.
  bool characterMode_ = false;
  bool answeredAYT_ = false;  // one answer per read, however many the read holds
  bool offered_ = false;
  bool negotiated_ = false;
  bool hideWanted_ = false;  // we want ECHO on our side (input hidden)
  std::string sub_;          // the subnegotiation being collected; at most kMaxSubnegotiation
  std::string out_;
  std::uint32_t events_ = 0;
  std::vector<std::string> gmcp_;

  std::optional<int> width_;
  std::vector<std::string> terminalNames_;
  std::optional<std::uint32_t> mtts_;
  bool terminalDone_ = false;
  std::string charsetAnswer_;
  // After the parse state that every byte touches: by Party, then slot of kTracked.
  std::array<std::array<Side, kTracked.size()>, 2> tracked_{};
  // By Party, then option: the untracked options refused once already.
  std::array<std::bitset<256>, 2> refusedOthers_{};
};

}  // namespace telnet
