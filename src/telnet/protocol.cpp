#include "telnet/protocol.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace telnet {

namespace {

constexpr std::string_view kGoAhead = "\xff\xf9";
constexpr std::string_view kEndOfRecordMark = "\xff\xef";
constexpr std::string_view kAreYouThere = "\r\n[Yes]\r\n";

// Subnegotiation verbs of TTYPE (RFC 1091) and CHARSET (RFC 2066).
constexpr char kIs = 0;
constexpr char kSend = 1;
constexpr char kRequest = 1;
constexpr char kAccepted = 2;
constexpr char kRejected = 3;
// LINEMODE (RFC 1184): the MODE subnegotiation and its EDIT and TRAPSIG bits.
constexpr char kLinemodeMode = 1;
constexpr char kEditAndTrapSignals = 1 | 2;

// A terminal name or charset from the client is kept for its log line and
// compared: printable ASCII only, upper case, and short.
constexpr std::size_t kMaxName = 64;
std::string cleanName(std::string_view raw) {
  std::string name;
  for (const char c : raw) {
    if (name.size() == kMaxName) break;
    if (c < 0x20 || c > 0x7E) continue;
    name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return name;
}

// The bits of an MTTS name ("MTTS 137"), or nothing for any other name.
std::optional<std::uint32_t> mttsBits(std::string_view name) {
  constexpr std::string_view kPrefix = "MTTS ";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return std::nullopt;
  std::uint64_t bits = 0;
  for (const char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + static_cast<std::uint64_t>(c - '0');
    if (bits > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(bits);
}

}  // namespace

Protocol::Protocol(bool negotiate, bool compress) : negotiate_(negotiate), compress_(negotiate && compress) {}

// The data bytes that need more than copying: IAC, the NUL of CR NUL, DEL.
bool Protocol::special(unsigned char b) { return b == kIAC || b == 0 || b == 0x7F; }

std::size_t Protocol::Feed(std::span<char> bytes) {
  answeredAYT_ = false;
  std::size_t out = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (state_ == Parse::kData) {
      // Most bytes are text: a run of them moves as one.
      const std::size_t start = i;
      while (i < bytes.size() && !special(static_cast<unsigned char>(bytes[i]))) ++i;
      if (i > start) {
        if (out != start) std::memmove(bytes.data() + out, bytes.data() + start, i - start);
        out += i - start;
        lastCR_ = bytes[out - 1] == '\r';
      }
      if (i == bytes.size()) break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case Parse::kData:
        if (b == kIAC) {
          state_ = Parse::kCommand;
        } else if (b == 0 && lastCR_) {
          bytes[out++] = '\n';
          lastCR_ = false;
        } else if (b == 0x7F && characterMode_) {
          // The erase key, which a telnet in character mode sends as it is
          // rather than editing the line itself.
          bytes[out++] = '\b';
          lastCR_ = false;
        } else {
          lastCR_ = b == '\r';
          bytes[out++] = static_cast<char>(b);
        }
        break;
      case Parse::kCommand:
        if (b == kIAC) {
          bytes[out++] = static_cast<char>(kIAC);
          lastCR_ = false;
          state_ = Parse::kData;
        } else {
          command(b);
        }
        break;
      case Parse::kOption:
        state_ = Parse::kData;
        negotiate(verb_, b);
        break;
      case Parse::kSubOption:
        negotiated_ = true;
        subOption_ = b;
        sub_.clear();
        state_ = Parse::kSub;
        break;
      case Parse::kSub:
        if (b == kIAC) {
          state_ = Parse::kSubCommand;
        } else if (!collect(b)) {
          // Past the cap this byte is data again.
          lastCR_ = b == '\r';
          bytes[out++] = static_cast<char>(b);
        }
        break;
      case Parse::kSubCommand:
        if (b == kSE) {
          state_ = Parse::kData;
          subnegotiation();
        } else if (b == kIAC) {
          state_ = Parse::kSub;
          if (!collect(b)) bytes[out++] = static_cast<char>(kIAC);
        } else {
          // Any other command ends a subnegotiation that never got its IAC SE:
          // what was collected is dropped and the command counts.
          clearSub();
          state_ = Parse::kData;
          command(b);
        }
        break;
    }
  }
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(out), bytes.end(), 0);
  return out;
}

void Protocol::command(unsigned char b) {
  state_ = Parse::kData;
  switch (b) {
    case kWILL:
    case kWONT:
    case kDO:
    case kDONT:
      verb_ = b;
      state_ = Parse::kOption;
      break;
    case kSB:
      state_ = Parse::kSubOption;
      break;
    case kAYT:
      if (negotiate_ && !answeredAYT_) {
        answeredAYT_ = true;
        out_.append(kAreYouThere);
      }
      break;
    default:
      // NOP, DM, BRK, IP, AO, EC, EL, GA, EOR, a stray SE or an unknown command:
      // nothing to do here, and nothing of it reaches a line.
      break;
  }
}

bool Protocol::collect(unsigned char b) {
  if (sub_.size() < kMaxSubnegotiation) {
    sub_.push_back(static_cast<char>(b));
    return true;
  }
  clearSub();
  state_ = Parse::kData;
  return false;
}

// A connection keeps no large buffer after one long subnegotiation.
void Protocol::clearSub() {
  if (sub_.capacity() > 256) {
    std::string().swap(sub_);
  } else {
    sub_.clear();
  }
}

void Protocol::negotiate(unsigned char verb, unsigned char opt) {
  if (!negotiated_) events_ |= kMarksChanged;
  negotiated_ = true;
  switch (verb) {
    case kWILL:
    case kWONT:
      received(Party::kHim, opt, verb == kWILL);
      break;
    case kDO:
    case kDONT:
      received(Party::kUs, opt, verb == kDO);
      break;
    default:
      break;
  }
}

const Protocol::Side& Protocol::side(Party party, unsigned char opt) const {
  static constexpr Side kOff{};
  const std::size_t slot = trackedSlot(opt);
  return slot == kUntracked ? kOff : tracked_[static_cast<std::size_t>(party)][slot];
}

bool Protocol::accepts(Party party, unsigned char opt) const {
  if (!negotiate_) return false;
  if (party == Party::kHim) {
    return opt == kTerminalType || opt == kWindowSize || opt == kSuppressGoAhead || opt == kLinemode;
  }
  switch (opt) {
    case kEndOfRecord:
    case kGMCP:
    case kMSSP:
    case kCharset:
    case kSuppressGoAhead:
      return true;
    case kEcho:
      // We never echo: claiming to is how a password is kept off the screen.
      return hideWanted_;
    case kMCCP2:
      return compress_;
    default:
      return false;
  }
}

// The tables of RFC 1143, section 7, the same for either side, with one
// addition: a request we refuse is refused once, and the same request again
// goes unanswered, so a client repeating itself gets no stream back.
void Protocol::received(Party party, unsigned char opt, bool on) {
  const std::size_t slot = trackedSlot(opt);
  if (slot == kUntracked) {
    // Never accepted, never asked for: off for good.
    auto& refused = refusedOthers_[static_cast<std::size_t>(party)];
    if (on && !refused.test(opt)) {
      refused.set(opt);
      send(party, opt, false);
    }
    return;
  }
  Side& s = tracked(party, slot);
  switch (s.state) {
    case Q::kNo:
      if (!on) break;
      if (accepts(party, opt)) {
        s.state = Q::kYes;
        send(party, opt, true);
        changed(party, opt, true);
      } else if (!s.refused) {
        s.refused = true;
        send(party, opt, false);
      }
      break;
    case Q::kYes:
      if (on) break;
      s.state = Q::kNo;
      send(party, opt, false);
      changed(party, opt, false);
      break;
    case Q::kWantNo:
      if (!s.opposite) {
        s.state = Q::kNo;
      } else if (on) {
        // Asked to go off, and wanted on again since: the client's yes leaves it on.
        s.state = Q::kYes;
        s.opposite = false;
        changed(party, opt, true);
      } else {
        // Off as asked: the request to turn it on again, held back till now, goes out.
        s.state = Q::kWantYes;
        s.opposite = false;
        send(party, opt, true);
      }
      break;
    case Q::kWantYes:
      if (!on) {
        s.state = Q::kNo;
        s.opposite = false;
        s.declined = true;
      } else if (s.opposite) {
        // On as asked, but wanted off since: that request goes out now.
        s.state = Q::kWantNo;
        s.opposite = false;
        send(party, opt, false);
      } else {
        s.state = Q::kYes;
        changed(party, opt, true);
      }
      break;
  }
}

void Protocol::enable(Party party, unsigned char opt) {
  const std::size_t slot = trackedSlot(opt);
  if (slot == kUntracked) return;  // nothing else is ever asked for
  Side& s = tracked(party, slot);
  switch (s.state) {
    case Q::kNo:
      if (s.declined) return;
      s.state = Q::kWantYes;
      send(party, opt, true);
      break;
    case Q::kWantNo:
      s.opposite = true;
      break;
    case Q::kWantYes:
      s.opposite = false;
      break;
    case Q::kYes:
      break;
  }
}

// Unlike enabling, disabling does not wait for the client's answer: a client
// may not refuse it, and TinTin++ never sends that acknowledgement, which
// would leave the option half off and the next request unsent. An answer that
// does come finds the option off and is ignored.
void Protocol::disable(Party party, unsigned char opt) {
  const std::size_t slot = trackedSlot(opt);
  if (slot == kUntracked) return;  // never on
  Side& s = tracked(party, slot);
  switch (s.state) {
    case Q::kYes:
      s.state = Q::kNo;
      send(party, opt, false);
      changed(party, opt, false);
      break;
    case Q::kWantNo:
      s.opposite = false;
      break;
    case Q::kWantYes:
      s.opposite = true;
      break;
    case Q::kNo:
      break;
  }
}

void Protocol::changed(Party party, unsigned char opt, bool on) {
  if (party == Party::kUs) {
    oursChanged(opt, on);
  } else {
    theirsChanged(opt, on);
  }
}

void Protocol::oursChanged(unsigned char opt, bool on) {
  switch (opt) {
    case kSuppressGoAhead:
      characterMode_ = on && !Theirs(kLinemode);
      events_ |= kMarksChanged;
      break;
    case kEndOfRecord:
      events_ |= kMarksChanged;
      break;
    case kMSSP:
      if (on) events_ |= kMSSPWanted;
      break;
    case kMCCP2:
      // Whichever came last counts: a stream asked for and refused within one
      // read never starts.
      events_ &= ~(kCompressStart | kCompressEnd);
      events_ |= on ? kCompressStart : kCompressEnd;
      break;
    case kCharset:
      if (on) sendSub(kCharset, std::string{kRequest} + ";UTF-8");
      break;
    default:
      break;
  }
}

void Protocol::theirsChanged(unsigned char opt, bool on) {
  switch (opt) {
    case kLinemode:
      // MODE EDIT|TRAPSIG: a stock telnet keeps editing the line itself and
      // sends it whole, and sends Ctrl-C as IP, even once we suppress go-ahead,
      // which would otherwise make it send each key as typed.
      if (on) sendSub(kLinemode, std::string{kLinemodeMode, kEditAndTrapSignals});
      characterMode_ = Ours(kSuppressGoAhead) && !on;
      break;
    case kTerminalType:
      if (on && !terminalDone_) sendSub(kTerminalType, std::string(1, kSend));
      break;
    case kWindowSize:
      if (!on && width_) {
        width_.reset();
        events_ |= kWidthChanged;
      }
      break;
    default:
      break;
  }
}

void Protocol::subnegotiation() {
  const std::string_view payload(sub_);
  switch (subOption_) {
    case kWindowSize:
      // Width and height, two bytes each, high byte first.
      if (Theirs(kWindowSize) && payload.size() == 4) {
        width_ = static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]);
        events_ |= kWidthChanged;
      }
      break;
    case kTerminalType:
      if (Theirs(kTerminalType)) terminalType(payload);
      break;
    case kCharset:
      if (Ours(kCharset)) charset(payload);
      break;
    case kGMCP:
      if (Ours(kGMCP)) {
        gmcp_.emplace_back(payload);
        events_ |= kGMCPArrived;
      }
      break;
    default:
      break;
  }
  clearSub();
}

// MTTS (the MUD terminal type standard) asks up to three times: the client's
// name, its terminal, then "MTTS" and its capability bits. A client that has
// no more to say repeats its last answer, which ends the cycle early.
void Protocol::terminalType(std::string_view payload) {
  if (terminalDone_ || payload.empty() || payload[0] != kIs) return;
  std::string name = cleanName(payload.substr(1));
  const bool repeated = !terminalNames_.empty() && terminalNames_.back() == name;
  if (!repeated) {
    if (const auto bits = mttsBits(name)) mtts_ = bits;
    terminalNames_.push_back(std::move(name));
  }
  if (repeated || terminalNames_.size() == 3) {
    terminalDone_ = true;
    events_ |= kTerminalKnown;
    return;
  }
  sendSub(kTerminalType, std::string(1, kSend));
}

void Protocol::charset(std::string_view payload) {
  if (payload.empty()) return;
  switch (payload[0]) {
    case kAccepted:
      charsetAnswer_ = "accepted " + cleanName(payload.substr(1));
      break;
    case kRejected:
      charsetAnswer_ = "rejected";
      break;
    case kRequest: {
      // The client asks us to choose from its list: UTF-8 if it is there.
      std::string_view list = payload.substr(1);
      bool utf8 = false;
      if (!list.empty()) {
        const char sep = list[0];
        list.remove_prefix(1);
        while (!utf8) {
          const auto at = list.find(sep);
          utf8 = cleanName(list.substr(0, at)) == "UTF-8";
          if (at == std::string_view::npos) break;
          list.remove_prefix(at + 1);
        }
      }
      sendSub(kCharset, utf8 ? std::string{kAccepted} + "UTF-8" : std::string(1, kRejected));
      charsetAnswer_ = utf8 ? "requested, UTF-8 chosen" : "requested, none chosen";
      break;
    }
    default:
      return;
  }
  events_ |= kCharsetAnswered;
}

void Protocol::Offer() {
  if (!negotiate_ || offered_) return;
  offered_ = true;
  enable(Party::kUs, kEndOfRecord);
  enable(Party::kUs, kGMCP);
  enable(Party::kUs, kMSSP);
  enable(Party::kUs, kCharset);
  if (compress_) enable(Party::kUs, kMCCP2);
  enable(Party::kHim, kTerminalType);
  enable(Party::kHim, kWindowSize);
}

void Protocol::HideInput(bool hidden) {
  if (!negotiate_) return;
  hideWanted_ = hidden;
  if (hidden) {
    enable(Party::kUs, kEcho);
  } else {
    disable(Party::kUs, kEcho);
  }
}

void Protocol::StateEcho(bool hidden) {
  static_assert(trackedSlot(kEcho) != kUntracked);
  Side& echo = tracked(Party::kUs, trackedSlot(kEcho));
  hideWanted_ = hidden;
  echo.state = hidden ? Q::kYes : Q::kNo;
  echo.opposite = false;
  send(Party::kUs, kEcho, hidden);
}

bool Protocol::Described() const {
  // Still kWantYes: the question is unanswered. No: refused, or never asked.
  const Q naws = side(Party::kHim, kWindowSize).state;
  const Q ttype = side(Party::kHim, kTerminalType).state;
  const bool size = naws == Q::kNo || (naws == Q::kYes && width_.has_value());
  const bool terminal = ttype == Q::kNo || (ttype == Q::kYes && terminalDone_);
  return size && terminal;
}

std::string_view Protocol::PromptMark() const {
  if (!negotiate_) return {};
  if (Ours(kEndOfRecord)) return kEndOfRecordMark;
  if (Ours(kSuppressGoAhead)) return {};
  return kGoAhead;
}

std::string Protocol::TakeOutput() { return std::exchange(out_, {}); }

std::uint32_t Protocol::TakeEvents() { return std::exchange(events_, 0); }

std::vector<std::string> Protocol::TakeGMCP() { return std::exchange(gmcp_, {}); }

void Protocol::send(Party party, unsigned char opt, bool on) {
  if (party == Party::kUs) {
    send(on ? kWILL : kWONT, opt);
  } else {
    send(on ? kDO : kDONT, opt);
  }
}

void Protocol::send(unsigned char verb, unsigned char opt) {
  out_.push_back(static_cast<char>(kIAC));
  out_.push_back(static_cast<char>(verb));
  out_.push_back(static_cast<char>(opt));
}

void Protocol::sendSub(unsigned char opt, std::string_view payload) { out_ += Subnegotiation(opt, payload); }

}  // namespace telnet
