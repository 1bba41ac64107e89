/*
 * Builds the MSSP table as one byte string, appending each variable in turn from the options and
 * from the facts the caller passes in. Settings left empty and ports of 0 are left out, while the
 * flags always appear. The TLS listener's port is held apart in a process-wide atomic, which
 * callers read and pass in through the facts.
 */
#include "comms/internal/mssp.hpp"

#include <atomic>
#include <string_view>

#include "telnet/codes.hpp"

namespace comms::internal {

namespace {

// MSSP frames each variable with these bytes, so a value must hold none of them.
constexpr char kMSSPVar = 1;
constexpr char kMSSPVal = 2;

void appendVariable(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(kMSSPVar);
  out.append(name);
  out.push_back(kMSSPVal);
  for (const char c : value) {
    // Offending bytes are dropped and the rest kept, so "a", 1, "b" becomes "ab". The cast matters
    // where char is signed: byte 255 is then -1 and would never equal a plain 255. Names are not
    // filtered, so they must be clean literals.
    if (c != 0 && c != kMSSPVar && c != kMSSPVal && c != static_cast<char>(telnet::kIAC)) out.push_back(c);
  }
}

// A text setting is listed only when the operator filled it in.
void appendSet(std::string& out, std::string_view name, const std::string& value) {
  if (!value.empty()) appendVariable(out, name, value);
}

void appendFlag(std::string& out, std::string_view name, bool on) { appendVariable(out, name, on ? "1" : "0"); }

std::atomic<std::uint16_t> listeningTLSPort{0};

}  // namespace

// Relaxed order is enough, as the port is a lone number that publishes no other data.
void SetListeningTLSPort(std::uint16_t port) { listeningTLSPort.store(port, std::memory_order_relaxed); }

std::uint16_t ListeningTLSPort() { return listeningTLSPort.load(std::memory_order_relaxed); }

std::string MSSPVariables(const Options& options, const MSSPFacts& facts) {
  const config::MSSPSettings& mssp = options.mssp;
  std::string out;
  appendVariable(out, "NAME", options.name);
  appendVariable(out, "PLAYERS", std::to_string(facts.players));
  // Sends the start as Unix time, not the seconds elapsed.
  appendVariable(out, "UPTIME", std::to_string(facts.started));
  appendVariable(out, "CODEBASE", "Hearth " + options.facts.version);
  // Any negative setting is sent as -1, so -5 becomes -1; 0 and above go out unchanged.
  appendVariable(out, "CRAWL DELAY", std::to_string(mssp.CrawlDelay < 0 ? -1 : mssp.CrawlDelay));
  appendSet(out, "HOSTNAME", mssp.Hostname);
  if (facts.port != 0) appendVariable(out, "PORT", std::to_string(facts.port));
  // Clients read one or the other; both name the port of telnet over TLS.
  if (facts.tlsPort != 0) {
    appendVariable(out, "SSL", std::to_string(facts.tlsPort));
    appendVariable(out, "TLS", std::to_string(facts.tlsPort));
  }
  appendSet(out, "CONTACT", mssp.Contact);
  appendSet(out, "WEBSITE", mssp.Website);
  appendSet(out, "LANGUAGE", mssp.Language);
  appendSet(out, "LOCATION", mssp.Location);
  appendSet(out, "GENRE", mssp.Genre);
  appendSet(out, "GAMEPLAY", mssp.Gameplay);
  appendSet(out, "STATUS", mssp.Status);
  if (mssp.Created > 0) appendVariable(out, "CREATED", std::to_string(mssp.Created));
  appendFlag(out, "ANSI", true);
  appendFlag(out, "GMCP", true);
  appendFlag(out, "MSSP", true);
  // Tells what the settings allow, not whether this connection is compressed.
  appendFlag(out, "MCCP", options.telnet.Negotiate && options.telnet.Compress);
  appendFlag(out, "UTF-8", true);
  return out;
}

}  // namespace comms::internal
