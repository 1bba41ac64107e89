// A web listener that serves the play page and, on /ws, plays a scripted
// session, for testing the page in a real browser. Prints "PORT n" once it
// listens, "GOT line" for each line the page sends and "NAWS cols rows" for
// each window size it tells; runs until killed.
//
//   script_server WWW_DIR
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "web/web.hpp"

namespace {

std::mutex outMu;

void say(const std::string& line) {
  std::lock_guard lock(outMu);
  std::cout << line << std::endl;
}

constexpr std::string_view kPrompt = "\r\n\033[35m>";
constexpr std::string_view kHideEcho = "\xff\xfb\x01";
constexpr std::string_view kShowEcho = "\xff\xfc\x01";

asio::awaitable<void> play(std::shared_ptr<web::Socket> s) {
  co_await s->Write(std::string("\033[36mWelcome to the \033[1;32mTest\033[0;36m server.\033[0m\r\n") +
                    "Enter your account ID:" + std::string(kPrompt));
  enum { kAccount, kPassword, kGame } state = kAccount;
  for (;;) {
    const web::Socket::Message m = co_await s->Read();
    if (m.error) co_return;
    const std::string line(m.bytes.begin(), m.bytes.end());
    if (line.starts_with('\xff')) {
      // Telnet commands, no line: the page tells its window size (NAWS).
      if (const auto at = line.find("\xff\xfa\x1f"); at != std::string::npos) {
        std::string size;
        for (std::size_t i = at + 3; i < line.size() && size.size() < 4; ++i) {
          size.push_back(line[i]);
          if (line[i] == '\xff') ++i;  // a doubled IAC
        }
        const auto byte = [&size](std::size_t i) { return static_cast<unsigned char>(size[i]); };
        if (size.size() == 4)
          say("NAWS " + std::to_string(byte(0) << 8 | byte(1)) + " " + std::to_string(byte(2) << 8 | byte(3)));
      }
      continue;
    }
    say("GOT " + line);
    switch (state) {
      case kAccount:
        state = kPassword;
        co_await s->Write(std::string(kHideEcho) + "\033[0m\r\nEnter the password:" + std::string(kPrompt));
        break;
      case kPassword:
        state = kGame;
        co_await s->Write(std::string(kShowEcho) + "\033[32m\r\nWelcome back!" + std::string(kPrompt));
        break;
      case kGame:
        if (line == "look") {
          co_await s->Write(
              "\033[0m\r\n\033[36mThe Square\033[0m\r\nA \033[1mbold\033[0m fountain and a \033[31mred\033[0m door." +
              std::string(kPrompt));
        } else if (line == "drop") {
          s->Abort();  // the network fails: no close frame
          co_return;
        } else if (line == "quit") {
          co_await s->Write("\033[33m\r\nBye bye...\r\n\r\n\033[0m");
          co_await s->Close(web::CloseCode::kNormal);
          co_return;
        } else {
          co_await s->Write("\033[0m\r\nYou said: " + line + std::string(kPrompt));
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: script_server WWW_DIR\n";
    return 2;
  }
  asio::io_context io;
  web::Options o;
  o.host = "127.0.0.1";
  o.port = "0";
  o.www = argv[1];
  // The page opened as a file has the origin "null".
  o.origins = {"null"};
  o.sessions = [](std::shared_ptr<web::Socket> s) {
    const auto executor = s->Executor();
    asio::co_spawn(executor, play(std::move(s)), asio::detached);
  };
  const auto bound = web::Listen(io, o);
  if (!bound) return 1;
  say("PORT " + std::to_string(bound->port()));
  io.run();
  return 0;
}
