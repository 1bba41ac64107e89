#include "comms/internal/telnet.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace comms::internal {

namespace telnet {

std::string Subnegotiation(unsigned char option, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 6);
  out.push_back(static_cast<char>(kIAC));
  out.push_back(static_cast<char>(kSB));
  out.push_back(static_cast<char>(option));
  AppendEscaped(out, payload);
  out.push_back(static_cast<char>(kIAC));
  out.push_back(static_cast<char>(kSE));
  return out;
}

void AppendEscaped(std::string& out, std::string_view data) {
  for (std::size_t from = 0;;) {
    const std::size_t at = data.find(static_cast<char>(kIAC), from);
    if (at == std::string_view::npos) {
      out.append(data.substr(from));
      return;
    }
    out.append(data.substr(from, at + 1 - from));
    out.push_back(static_cast<char>(kIAC));
    from = at + 1;
  }
}

}  // namespace telnet

namespace {

using namespace telnet;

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

Telnet::Telnet(bool negotiate, bool compress) : negotiate_(negotiate), compress_(negotiate && compress) {}

// The data bytes that need more than copying: IAC, the NUL of CR NUL, DEL.
bool Telnet::special(unsigned char b) { return b == kIAC || b == 0 || b == 0x7F; }

std::size_t Telnet::Feed(std::span<char> bytes) {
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

void Telnet::command(unsigned char b) {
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

bool Telnet::collect(unsigned char b) {
  if (sub_.size() < kMaxSubnegotiation) {
    sub_.push_back(static_cast<char>(b));
    return true;
  }
  clearSub();
  state_ = Parse::kData;
  return false;
}

// A connection keeps no large buffer after one long subnegotiation.
void Telnet::clearSub() {
  if (sub_.capacity() > 256) {
    std::string().swap(sub_);
  } else {
    sub_.clear();
  }
}

void Telnet::negotiate(unsigned char verb, unsigned char opt) {
  if (!negotiated_) events_ |= kMarksChanged;
  negotiated_ = true;
  switch (verb) {
    case kWILL:
      receivedWill(opt);
      break;
    case kWONT:
      receivedWont(opt);
      break;
    case kDO:
      receivedDo(opt);
      break;
    case kDONT:
      receivedDont(opt);
      break;
    default:
      break;
  }
}

bool Telnet::acceptOurs(unsigned char opt) const {
  if (!negotiate_) return false;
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

bool Telnet::acceptTheirs(unsigned char opt) const {
  if (!negotiate_) return false;
  switch (opt) {
    case kTerminalType:
    case kWindowSize:
    case kSuppressGoAhead:
    case kLinemode:
      return true;
    default:
      return false;
  }
}

// The four receiving cases below are the tables of RFC 1143, section 7, with
// one addition: a request we refuse is refused once, and the same request
// again goes unanswered, so a client repeating itself gets no stream back.
void Telnet::receivedDo(unsigned char opt) {
  Option& o = options_[opt];
  switch (o.us) {
    case Side::kNo:
      if (acceptOurs(opt)) {
        o.us = Side::kYes;
        send(kWILL, opt);
        oursChanged(opt, true);
      } else if (!o.usRefused) {
        o.usRefused = true;
        send(kWONT, opt);
      }
      break;
    case Side::kYes:
      break;
    case Side::kWantNo:
      if (o.usOpposite) {
        o.us = Side::kYes;
        o.usOpposite = false;
        oursChanged(opt, true);
      } else {
        o.us = Side::kNo;
      }
      break;
    case Side::kWantYes:
      if (o.usOpposite) {
        o.us = Side::kWantNo;
        o.usOpposite = false;
        send(kWONT, opt);
      } else {
        o.us = Side::kYes;
        oursChanged(opt, true);
      }
      break;
  }
}

void Telnet::receivedDont(unsigned char opt) {
  Option& o = options_[opt];
  switch (o.us) {
    case Side::kNo:
      break;
    case Side::kYes:
      o.us = Side::kNo;
      send(kWONT, opt);
      oursChanged(opt, false);
      break;
    case Side::kWantNo:
      if (o.usOpposite) {
        o.us = Side::kWantYes;
        o.usOpposite = false;
        send(kWILL, opt);
      } else {
        o.us = Side::kNo;
      }
      break;
    case Side::kWantYes:
      o.us = Side::kNo;
      o.usOpposite = false;
      o.usDeclined = true;
      break;
  }
}

void Telnet::receivedWill(unsigned char opt) {
  Option& o = options_[opt];
  switch (o.him) {
    case Side::kNo:
      if (acceptTheirs(opt)) {
        o.him = Side::kYes;
        send(kDO, opt);
        theirsChanged(opt, true);
      } else if (!o.himRefused) {
        o.himRefused = true;
        send(kDONT, opt);
      }
      break;
    case Side::kYes:
      break;
    case Side::kWantNo:
      if (o.himOpposite) {
        o.him = Side::kYes;
        o.himOpposite = false;
        theirsChanged(opt, true);
      } else {
        o.him = Side::kNo;
      }
      break;
    case Side::kWantYes:
      if (o.himOpposite) {
        o.him = Side::kWantNo;
        o.himOpposite = false;
        send(kDONT, opt);
      } else {
        o.him = Side::kYes;
        theirsChanged(opt, true);
      }
      break;
  }
}

void Telnet::receivedWont(unsigned char opt) {
  Option& o = options_[opt];
  switch (o.him) {
    case Side::kNo:
      break;
    case Side::kYes:
      o.him = Side::kNo;
      send(kDONT, opt);
      theirsChanged(opt, false);
      break;
    case Side::kWantNo:
      if (o.himOpposite) {
        o.him = Side::kWantYes;
        o.himOpposite = false;
        send(kDO, opt);
      } else {
        o.him = Side::kNo;
      }
      break;
    case Side::kWantYes:
      o.him = Side::kNo;
      o.himOpposite = false;
      break;
  }
}

void Telnet::enableOurs(unsigned char opt) {
  Option& o = options_[opt];
  switch (o.us) {
    case Side::kNo:
      if (o.usDeclined) return;
      o.us = Side::kWantYes;
      send(kWILL, opt);
      break;
    case Side::kWantNo:
      o.usOpposite = true;
      break;
    case Side::kWantYes:
      o.usOpposite = false;
      break;
    case Side::kYes:
      break;
  }
}

// Unlike enabling, disabling does not wait for the client's DONT: a client
// may not refuse it, and TinTin++ never sends that acknowledgement, which
// would leave the option half off and the next request unsent. A DONT that
// does come finds the option off and is ignored.
void Telnet::disableOurs(unsigned char opt) {
  Option& o = options_[opt];
  switch (o.us) {
    case Side::kYes:
      o.us = Side::kNo;
      send(kWONT, opt);
      oursChanged(opt, false);
      break;
    case Side::kWantNo:
      o.usOpposite = false;
      break;
    case Side::kWantYes:
      o.usOpposite = true;
      break;
    case Side::kNo:
      break;
  }
}

void Telnet::enableTheirs(unsigned char opt) {
  Option& o = options_[opt];
  switch (o.him) {
    case Side::kNo:
      o.him = Side::kWantYes;
      send(kDO, opt);
      break;
    case Side::kWantNo:
      o.himOpposite = true;
      break;
    case Side::kWantYes:
      o.himOpposite = false;
      break;
    case Side::kYes:
      break;
  }
}

void Telnet::oursChanged(unsigned char opt, bool on) {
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

void Telnet::theirsChanged(unsigned char opt, bool on) {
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

void Telnet::subnegotiation() {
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
void Telnet::terminalType(std::string_view payload) {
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

void Telnet::charset(std::string_view payload) {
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

void Telnet::Offer() {
  if (!negotiate_ || offered_) return;
  offered_ = true;
  enableOurs(kEndOfRecord);
  enableOurs(kGMCP);
  enableOurs(kMSSP);
  enableOurs(kCharset);
  if (compress_) enableOurs(kMCCP2);
  enableTheirs(kTerminalType);
  enableTheirs(kWindowSize);
}

void Telnet::HideInput(bool hidden) {
  if (!negotiate_) return;
  hideWanted_ = hidden;
  if (hidden) {
    enableOurs(kEcho);
  } else {
    disableOurs(kEcho);
  }
}

void Telnet::StateEcho(bool hidden) {
  Option& o = options_[kEcho];
  hideWanted_ = hidden;
  o.us = hidden ? Side::kYes : Side::kNo;
  o.usOpposite = false;
  send(hidden ? kWILL : kWONT, kEcho);
}

bool Telnet::Described() const {
  // Still kWantYes: the question is unanswered. No: refused, or never asked.
  const Side naws = options_[kWindowSize].him;
  const Side ttype = options_[kTerminalType].him;
  const bool size = naws == Side::kNo || (naws == Side::kYes && width_.has_value());
  const bool terminal = ttype == Side::kNo || (ttype == Side::kYes && terminalDone_);
  return size && terminal;
}

std::string_view Telnet::PromptMark() const {
  if (!negotiate_) return {};
  if (Ours(kEndOfRecord)) return kEndOfRecordMark;
  if (Ours(kSuppressGoAhead)) return {};
  return kGoAhead;
}

std::string Telnet::TakeOutput() { return std::exchange(out_, {}); }

std::uint32_t Telnet::TakeEvents() { return std::exchange(events_, 0); }

std::vector<std::string> Telnet::TakeGMCP() { return std::exchange(gmcp_, {}); }

void Telnet::send(unsigned char verb, unsigned char opt) {
  out_.push_back(static_cast<char>(kIAC));
  out_.push_back(static_cast<char>(verb));
  out_.push_back(static_cast<char>(opt));
}

void Telnet::sendSub(unsigned char opt, std::string_view payload) { out_ += Subnegotiation(opt, payload); }

}  // namespace comms::internal
