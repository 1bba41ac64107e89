// A trivial server for the load generator's --raw mode: every line it receives
// is answered at once with one fixed delivery the size of a short room
// description, ending in the prompt. It does no work, so what the load generator
// measures against it is the floor of the clients and the loopback, shown beside
// the real server's figures.
//
// One thread per processor the process may use, each with its own listening
// socket on the shared port (SO_REUSEPORT) and its own epoll.
//
//   echo [--port P]     logs "Accepting connections on: 127.0.0.1:PORT"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// What a look answer looks like, give or take: a title, a description, exits.
const std::string kAnswer =
    "\033[0m\r\n\033[36mThe Village Green\r\n\033[0mA wide green opens out between the cottages, its grass "
    "worn\r\nbare along the paths. A well stands in the middle. You say: \033[33m1 other player.\r\n\033[36m"
    "You see exits: north east south west\r\n\033[35m>";

int listenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4096) != 0) {
    std::fprintf(stderr, "echo: cannot listen on port %d: %s\n", port, std::strerror(errno));
    std::exit(1);
  }
  return fd;
}

struct Peer {
  std::string out;
};

void serve(int listener) {
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  std::unordered_map<int, Peer> peers;
  const auto drop = [&](int fd) {
    ::close(fd);
    peers.erase(fd);
  };
  const auto flush = [&](int fd, Peer& p) {
    while (!p.out.empty()) {
      const ssize_t n = ::send(fd, p.out.data(), p.out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return false;
      p.out.erase(0, static_cast<std::size_t>(n));
    }
    epoll_event mod{};
    mod.events = EPOLLIN | (p.out.empty() ? 0u : EPOLLOUT);
    mod.data.fd = fd;
    ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &mod);
    return true;
  };
  epoll_event events[256];
  char buf[65536];
  for (;;) {
    const int n = ::epoll_wait(ep, events, 256, -1);
    for (int k = 0; k < n; ++k) {
      const int fd = events[k].data.fd;
      if (fd == listener) {
        for (;;) {
          const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          const int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          peers[c];
          epoll_event add{};
          add.events = EPOLLIN;
          add.data.fd = c;
          ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &add);
        }
        continue;
      }
      auto it = peers.find(fd);
      if (it == peers.end()) continue;
      Peer& p = it->second;
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        drop(fd);
        continue;
      }
      for (ssize_t i = 0; i < got; ++i) {
        if (buf[i] == '\n') p.out += kAnswer;
      }
      if (!flush(fd, p)) drop(fd);
    }
  }
}

int processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  if (argc == 3 && std::string_view(argv[1]) == "--port") {
    port = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: echo [--port P]\n");
    return 2;
  }
  std::vector<int> listeners{listenOn(port)};
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listeners[0], reinterpret_cast<sockaddr*>(&bound), &size);
  port = ntohs(bound.sin_port);
  for (int i = 1; i < processors(); ++i) listeners.push_back(listenOn(port));
  std::fprintf(stderr, "Accepting connections on: 127.0.0.1:%d\n", port);
  std::vector<std::thread> threads;
  for (int fd : listeners) threads.emplace_back([fd] { serve(fd); });
  for (auto& t : threads) t.join();
}
