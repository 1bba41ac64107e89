#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/io_context.hpp>

#include "comms/options.hpp"
#include "net/asio.hpp"
#include "web/socket.hpp"

// The server's front doors: the listening sockets (telnet, and telnet over
// TLS), the player slots and one connection per peer, the web listener's
// WebSockets included.
namespace comms {

// Reads what the connections need of the configuration (comms::Options), with
// facts to tell clients about the game; sizes the player slots from
// Server.MaxPlayers, raises the open-file limit, and sizes the limit on
// connections that are not players yet (the web listener's and the TLS
// listener's) from Server.MaxPendingPerAddress and Server.MaxPending.
// Start-up, after the configuration, before Listen.
void Init(GameFacts facts);

// Opens the listening socket on host:port (an empty host: every local address) and
// starts accepting on the first context, until Shutdown. Each connection lives on
// one of the contexts, dealt in turn, and stays there. Logs and returns false when
// the address cannot be resolved or the socket cannot be opened; true once
// accepting has begun.
bool Listen(std::span<asio::io_context* const> contexts, const std::string& host, const std::string& port);

// The telnet-over-TLS listener from the configuration: TLS.Port on Server.Host,
// with TLS.Certificate and TLS.Key. Each connection does its TLS handshake and
// is then served exactly as one of Listen's. Nothing when TLS.Port is off; a log
// line, and no listener, when the files are not both set or cannot be used: the
// other listeners serve on. Logs and returns false when the port cannot be
// resolved or opened, which ends the start-up as for Listen. Start-up.
bool StartTLS(std::span<asio::io_context* const> contexts);

// Reads TLS.Certificate and TLS.Key again for the TLS listener: new handshakes
// use the new pair, the sessions under way go on; a pair that cannot be used
// keeps the old one (logged). A line for the operator, or nothing when the TLS
// listener is off. Safe from any thread.
std::optional<std::string> RenewTLS();

// Takes each WebSocket of the web listener as a player connection, served as a
// telnet one is: one message is one input line, one delivery one message.
web::SessionFactory WebSessions();

// Stops accepting and ends every connection through its close sequence, telling
// its player that the server is shutting down. Returns at once; whenClosed, when
// given, runs once every connection has finished its close sequence: at once, on
// this thread, when none is open, otherwise on the thread of the last one to
// finish. Safe from any thread; a later call does nothing.
void Shutdown(std::function<void()> whenClosed = {});

// Makes this thread, which runs context, send the output that its handlers write
// to connections once each handler returns: after the command that wrote it has
// let go of its locks, with all it wrote to one peer in one send. Once per thread
// that runs a context, before it runs it. Output written on other threads goes
// to the transport at once.
void BindThread(asio::io_context& context);

}  // namespace comms
