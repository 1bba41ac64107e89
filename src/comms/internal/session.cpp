#include "comms/internal/session.hpp"

#include <algorithm>
#include <utility>

#include "comms/internal/mssp.hpp"
#include "has/descriptive.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"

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

TelnetSession::TelnetSession(std::shared_ptr<const Options> options, Channel channel, bool encrypted)
    : options_(std::move(options)),
      channel_(channel),
      telnet_(options_->telnet.Negotiate, options_->telnet.Compress && channel == Channel::kStream && !encrypted) {
  locks::MutexLock lock(mu_);
  updateOptions();
}

void TelnetSession::SetPeer(std::string remoteAddr, std::uint16_t port) {
  locks::MutexLock lock(mu_);
  remoteAddr_ = std::move(remoteAddr);
  port_ = port;
}

std::size_t TelnetSession::Feed(std::span<char> bytes, std::string& reply) {
  locks::MutexLock lock(mu_);
  const std::size_t data = telnet_.Feed(bytes);
  reply += telnet_.TakeOutput();
  if (const std::uint32_t events = telnet_.TakeEvents()) react(events, reply);
  return data;
}

TelnetSession::Compression TelnetSession::TakeCompression() {
  locks::MutexLock lock(mu_);
  return std::exchange(compression_, Compression::kUnchanged);
}

void TelnetSession::Offer() {
  if (channel_ == Channel::kWebSocket) return;
  locks::MutexLock lock(mu_);
  telnet_.Offer();
  offers_ += telnet_.TakeOutput();
}

std::string TelnetSession::TakeOffers() {
  locks::MutexLock lock(mu_);
  return std::exchange(offers_, {});
}

bool TelnetSession::Described() const {
  locks::MutexLock lock(mu_);
  if (channel_ == Channel::kWebSocket) return telnet_.Width().has_value();
  return telnet_.Described();
}

std::string TelnetSession::Shape(std::string_view data, bool prompted) {
  // Without negotiation nothing a telnet client says changes its output.
  if (!options_->telnet.Negotiate && channel_ == Channel::kStream)
    return telnet::Shape(data, prompted, telnet::OutputOptions{});
  telnet::OutputOptions options;
  std::string offers;
  {
    locks::MutexLock lock(mu_);
    options = output_;
    offers.swap(offers_);
  }
  std::string shaped = telnet::Shape(data, prompted, options);
  if (offers.empty()) return shaped;
  return offers + shaped;
}

std::string TelnetSession::HideInput(bool hidden) {
  locks::MutexLock lock(mu_);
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
  if (!options_->telnet.Negotiate) return false;
  locks::MutexLock lock(mu_);
  return supports(package);
}

bool TelnetSession::supports(std::string_view package) const {
  return telnet_.Ours(telnet::kGMCP) && gmcp_.Supports(package);
}

std::string TelnetSession::Data(std::string_view message, std::string_view json) const {
  {
    locks::MutexLock lock(mu_);
    if (!supports(message.substr(0, message.find('.')))) return {};
  }
  return telnet::Subnegotiation(telnet::kGMCP, telnet::GMCPPayload(message, json));
}

std::string TelnetSession::Located(const std::shared_ptr<has::Thing>& location) const {
  if (!options_->facts.roomInfo || !Supports(has::kRoomPackage)) return {};
  const auto info = options_->facts.roomInfo(location);
  return info ? Data("Room.Info", *info) : std::string();
}

telnet::OutputOptions TelnetSession::Shaping() const {
  locks::MutexLock lock(mu_);
  return output_;
}

void TelnetSession::react(std::uint32_t events, std::string& reply) {
  updateOptions();
  if (events & telnet::Protocol::kTerminalKnown) {
    logging::Printf("Terminal of %s: %s", remoteAddr_, joined(telnet_.TerminalNames()));
  }
  // Once per connection, as the terminal is: a client may send the same
  // subnegotiation as fast as it can type, and each would be a line.
  if ((events & telnet::Protocol::kCharsetAnswered) && !std::exchange(loggedCharset_, true)) {
    logging::Printf("Charset of %s: %s", remoteAddr_, telnet_.CharsetAnswer());
  }
  if (events & telnet::Protocol::kCompressStart) compression_ = Compression::kStart;
  if (events & telnet::Protocol::kCompressEnd) compression_ = Compression::kEnd;
  if (events & telnet::Protocol::kMSSPWanted) reply += telnet::Subnegotiation(telnet::kMSSP, msspVariables());
  if (events & telnet::Protocol::kGMCPArrived) {
    for (const auto& message : telnet_.TakeGMCP()) handleGMCP(message, reply);
  }
}

void TelnetSession::handleGMCP(std::string_view message, std::string& reply) {
  const telnet::GMCPAnswer answer = gmcp_.Handle(message);
  if (answer.malformed && !std::exchange(loggedMalformed_, true)) {
    logging::Printf("Ignoring malformed GMCP from %s: %q", remoteAddr_, message.substr(0, kLoggedMessage));
  }
  if (answer.hello && !std::exchange(loggedHello_, true)) {
    logging::Printf("GMCP client of %s: %s", remoteAddr_, gmcp_.Client());
  }
  if (!answer.reply.empty()) reply += telnet::Subnegotiation(telnet::kGMCP, answer.reply);
}

std::string TelnetSession::msspVariables() const {
  const std::int64_t players = options_->facts.players ? options_->facts.players() : 0;
  return MSSPVariables(*options_, {players, ServerStarted(), port_, ListeningTLSPort()});
}

void TelnetSession::updateOptions() {
  const auto& names = telnet_.TerminalNames();
  const auto mtts = telnet_.MTTS();
  // MTTS bit 1: ANSI colours; bit 64: a screen reader, which wants neither
  // colour codes nor lines broken for a screen it does not have.
  const bool screenReader = mtts && (*mtts & 64u) != 0;
  const bool noColour = (mtts && (*mtts & 1u) == 0) || std::find(names.begin(), names.end(), "DUMB") != names.end();
  output_.width = screenReader ? 0 : FoldWidth(telnet_.Width());
  output_.stripColour = screenReader || noColour;
  const bool webSocket = channel_ == Channel::kWebSocket;
  output_.escapeIAC = webSocket || (options_->telnet.Negotiate && telnet_.Negotiated());
  output_.promptMark = webSocket && !telnet_.Ours(telnet::kEndOfRecord) ? std::string_view() : telnet_.PromptMark();
}

}  // namespace comms::internal
