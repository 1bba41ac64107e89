#include "comms/internal/session.hpp"

#include <algorithm>
#include <utility>

#include "cmd/cmd.hpp"
#include "comms/internal/mssp.hpp"
#include "comms/internal/room_info.hpp"
#include "config/server.hpp"
#include "has/descriptive.hpp"
#include "log/log.hpp"
#include "players/players.hpp"

namespace comms::internal {

namespace {

// How much of a malformed message its log line shows.
constexpr std::size_t kLoggedMessage = 120;

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

}  // namespace

std::time_t ServerStarted() {
  static const std::time_t started = std::time(nullptr);
  return started;
}

int FoldWidth(std::optional<int> window) {
  if (!window || *window == 0) return 80;
  return std::clamp(*window, 20, 250);
}

TelnetSession::TelnetSession(bool negotiate, Channel channel, bool compress)
    : negotiate_(negotiate), channel_(channel), telnet_(negotiate, compress && channel == Channel::kStream) {
  updateOptions();
}

void TelnetSession::SetPeer(std::string remoteAddr, std::uint16_t port) {
  std::lock_guard lock(mu_);
  remoteAddr_ = std::move(remoteAddr);
  port_ = port;
}

std::size_t TelnetSession::Feed(std::span<char> bytes, std::string& reply) {
  std::lock_guard lock(mu_);
  const std::size_t data = telnet_.Feed(bytes);
  reply += telnet_.TakeOutput();
  if (const std::uint32_t events = telnet_.TakeEvents()) react(events, reply);
  return data;
}

TelnetSession::Compression TelnetSession::TakeCompression() {
  std::lock_guard lock(mu_);
  return std::exchange(compression_, Compression::kUnchanged);
}

void TelnetSession::Offer() {
  if (channel_ == Channel::kWebSocket) return;
  std::lock_guard lock(mu_);
  telnet_.Offer();
  offers_ += telnet_.TakeOutput();
}

std::string TelnetSession::TakeOffers() {
  std::lock_guard lock(mu_);
  return std::exchange(offers_, {});
}

bool TelnetSession::Described() const {
  std::lock_guard lock(mu_);
  if (channel_ == Channel::kWebSocket) return telnet_.Width().has_value();
  return telnet_.Described();
}

std::string TelnetSession::Shape(std::string_view data, bool prompted) {
  // Without negotiation nothing a telnet client says changes its output.
  if (!negotiate_ && channel_ == Channel::kStream) return internal::Shape(data, prompted, OutputOptions{});
  OutputOptions options;
  std::string offers;
  {
    std::lock_guard lock(mu_);
    options = options_;
    offers.swap(offers_);
  }
  std::string shaped = internal::Shape(data, prompted, options);
  if (offers.empty()) return shaped;
  return offers + shaped;
}

std::string TelnetSession::HideInput(bool hidden) {
  std::lock_guard lock(mu_);
  if (channel_ == Channel::kWebSocket) {
    // The page shows no line of its own for a hidden line: the answer's own line
    // feed ends the prompt's line, so no line end is added.
    if (hidden == hidden_) return {};
    hidden_ = hidden;
    telnet_.StateEcho(hidden);
    return telnet_.TakeOutput();
  }
  // A client that agreed to stop echoing showed nothing of the hidden line just
  // read, its line end included: the answer must start on a line of its own.
  const bool lineEnd = hidden_ && telnet_.Ours(telnet::kEcho);
  if (hidden != hidden_) telnet_.HideInput(hidden);
  hidden_ = hidden;
  std::string out = telnet_.TakeOutput();
  if (lineEnd) out += "\r\n";
  return out;
}

bool TelnetSession::Supports(std::string_view package) const {
  if (!negotiate_) return false;
  std::lock_guard lock(mu_);
  return supports(package);
}

bool TelnetSession::supports(std::string_view package) const {
  return telnet_.Ours(telnet::kGMCP) && gmcp_.Supports(package);
}

std::string TelnetSession::Data(std::string_view message, std::string_view json) const {
  {
    std::lock_guard lock(mu_);
    if (!supports(message.substr(0, message.find('.')))) return {};
  }
  return telnet::Subnegotiation(telnet::kGMCP, GMCPPayload(message, json));
}

std::string TelnetSession::Located(const std::shared_ptr<has::Thing>& location) const {
  if (!Supports(has::kRoomPackage)) return {};
  const auto info = RoomInfo(location);
  return info ? Data("Room.Info", *info) : std::string();
}

OutputOptions TelnetSession::Options() const {
  std::lock_guard lock(mu_);
  return options_;
}

void TelnetSession::react(std::uint32_t events, std::string& reply) {
  updateOptions();
  if (events & Telnet::kTerminalKnown) {
    logging::Printf("Terminal of %s: %s", remoteAddr_, joined(telnet_.TerminalNames()));
  }
  // Once per connection, as the terminal is: a client may send the same
  // subnegotiation as fast as it can type, and each would be a line.
  if ((events & Telnet::kCharsetAnswered) && !std::exchange(loggedCharset_, true)) {
    logging::Printf("Charset of %s: %s", remoteAddr_, telnet_.CharsetAnswer());
  }
  if (events & Telnet::kCompressStart) compression_ = Compression::kStart;
  if (events & Telnet::kCompressEnd) compression_ = Compression::kEnd;
  if (events & Telnet::kMSSPWanted) reply += telnet::Subnegotiation(telnet::kMSSP, msspVariables());
  if (events & Telnet::kGMCPArrived) {
    for (const auto& message : telnet_.TakeGMCP()) handleGMCP(message, reply);
  }
}

void TelnetSession::handleGMCP(std::string_view message, std::string& reply) {
  const GMCPAnswer answer = gmcp_.Handle(message);
  if (answer.malformed && !std::exchange(loggedMalformed_, true)) {
    logging::Printf("Ignoring malformed GMCP from %s: %q", remoteAddr_, message.substr(0, kLoggedMessage));
  }
  if (answer.hello && !std::exchange(loggedHello_, true)) {
    logging::Printf("GMCP client of %s: %s", remoteAddr_, gmcp_.Client());
  }
  if (!answer.reply.empty()) reply += telnet::Subnegotiation(telnet::kGMCP, answer.reply);
}

std::string TelnetSession::msspVariables() const {
  return MSSPVariables({static_cast<std::int64_t>(players::Len()), ServerStarted(), port_, ListeningTLSPort()});
}

void TelnetSession::updateOptions() {
  const auto& names = telnet_.TerminalNames();
  const auto mtts = telnet_.MTTS();
  // MTTS bit 1: ANSI colours; bit 64: a screen reader, which wants neither
  // colour codes nor lines broken for a screen it does not have.
  const bool screenReader = mtts && (*mtts & 64u) != 0;
  const bool noColour = (mtts && (*mtts & 1u) == 0) || std::find(names.begin(), names.end(), "DUMB") != names.end();
  options_.width = screenReader ? 0 : FoldWidth(telnet_.Width());
  options_.stripColour = screenReader || noColour;
  const bool webSocket = channel_ == Channel::kWebSocket;
  options_.escapeIAC = webSocket || (negotiate_ && telnet_.Negotiated());
  options_.promptMark = webSocket && !telnet_.Ours(telnet::kEndOfRecord) ? std::string_view() : telnet_.PromptMark();
}

}  // namespace comms::internal
