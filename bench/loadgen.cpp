// A load generator: N concurrent players log in (creating their accounts when
// needed), enter the world and cycle through commands, each sending its next
// command when the answer to the previous one has arrived. Prints commands per
// second and latency percentiles.
//
//   loadgen --port P [--host H] [--clients N] [--seconds S] [--prefix P]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>

#include "net/asio.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kPrompt = "\033[35m>";

struct Options {
  std::string host = "127.0.0.1";
  std::string port;
  int clients = 200;
  int seconds = 20;
  std::string prefix = "load";
};

struct Results {
  std::mutex mu;
  std::vector<double> latenciesMs;  // guarded by mu
  std::atomic<long> commands{0};
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
};

// One command and texts of which only its own answer contains one, so that
// output caused by the other players is not taken for the answer.
struct Step {
  std::string_view line;
  std::string_view answer;
  std::string_view otherAnswer;
};

// A look or a successful move shows the exits in cyan; a refused move is red.
constexpr std::string_view kExits = "\033[36m";
constexpr std::string_view kRefused = "\033[31m";  // any refusal: no exit, a closed door
const Step kCycle[] = {
    {"look", kExits, kExits},
    {"n", kExits, kRefused},
    {"look", kExits, kExits},
    {"s", kExits, kRefused},
    {"say hello there", "You say: ", "Talking to yourself"},
    {"e", kExits, kRefused},
    {"w", kExits, kRefused},
    {"who", "other player", "all alone"},
    {"look", kExits, kExits},
};

// A connection that reads whole deliveries: everything up to the next prompt.
class Player {
 public:
  Player(tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<bool> Send(std::string_view line) {
    std::string out(line);
    out += "\n";
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out), kTuple);
    co_return !ec;
  }

  // Reads deliveries until one contains text or other; false on a closed socket.
  asio::awaitable<bool> Expect(std::string_view text, std::string_view other = {}) {
    for (;;) {
      const auto at = pending_.find(kPrompt);
      if (at != std::string::npos) {
        const bool match = pending_.find(text) < at || (!other.empty() && pending_.find(other) < at);
        pending_.erase(0, at + kPrompt.size());
        if (match) co_return true;
        continue;
      }
      char buf[4096];
      auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buf), kTuple);
      if (ec) co_return false;
      pending_.append(buf, n);
    }
  }

  // The last delivery read contained text?
  bool Saw(std::string_view text) const { return last_.find(text) != std::string::npos; }

  // Reads one delivery and remembers it.
  asio::awaitable<bool> Next() {
    for (;;) {
      const auto at = pending_.find(kPrompt);
      if (at != std::string::npos) {
        last_ = pending_.substr(0, at);
        pending_.erase(0, at + kPrompt.size());
        co_return true;
      }
      char buf[4096];
      auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buf), kTuple);
      if (ec) co_return false;
      pending_.append(buf, n);
    }
  }

 private:
  tcp::socket socket_;
  std::string pending_;
  std::string last_;
};

std::string letters(int n) {
  std::string s = "Lg";
  for (int i = 0; i < 5; ++i) {
    s += static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return s;
}

asio::awaitable<bool> logIn(Player& p, const Options& o, int index) {
  const std::string account = o.prefix + "-account-" + std::to_string(index);
  const std::string password = "secret-password-" + std::to_string(index);
  if (!co_await p.Next()) co_return false;  // greeting and account prompt
  if (!co_await p.Send(account) || !co_await p.Next()) co_return false;
  if (!co_await p.Send(password) || !co_await p.Next()) co_return false;
  if (p.Saw("Welcome back")) co_return true;
  // No such account yet: create it.
  if (!co_await p.Send("") || !co_await p.Next()) co_return false;
  for (const std::string& answer : {account, password, password, letters(index), std::string("f")}) {
    if (!co_await p.Send(answer) || !co_await p.Next()) co_return false;
  }
  co_return p.Saw("Welcome ");
}

asio::awaitable<void> play(const Options& o, int index, Results& r, Clock::time_point& start, Clock::time_point& stop) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [rec, endpoints] = co_await resolver.async_resolve(o.host, o.port, kTuple);
  tcp::socket socket(executor);
  if (!rec) {
    auto [cec, ep] = co_await asio::async_connect(socket, endpoints, kTuple);
    rec = cec;
  }
  if (rec) {
    r.failed++;
    co_return;
  }
  Player p(std::move(socket));
  if (!co_await logIn(p, o, index) || !co_await p.Send("1") || !co_await p.Expect(kExits)) {
    r.failed++;
    co_return;
  }
  r.ready++;
  std::vector<double> mine;
  std::size_t step = static_cast<std::size_t>(index) % std::size(kCycle);
  while (Clock::now() < stop) {
    const Step& s = kCycle[step];
    step = (step + 1) % std::size(kCycle);
    const auto sent = Clock::now();
    if (!co_await p.Send(s.line) || !co_await p.Expect(s.answer, s.otherAnswer)) {
      r.failed++;
      break;
    }
    const auto now = Clock::now();
    if (now >= start) {
      mine.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
      r.commands++;
    }
  }
  co_await p.Send("quit");
  std::lock_guard lock(r.mu);
  r.latenciesMs.insert(r.latenciesMs.end(), mine.begin(), mine.end());
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--host")
      o.host = value;
    else if (flag == "--port")
      o.port = value;
    else if (flag == "--clients")
      o.clients = std::atoi(value);
    else if (flag == "--seconds")
      o.seconds = std::atoi(value);
    else if (flag == "--prefix")
      o.prefix = value;
    else {
      std::fprintf(stderr, "loadgen: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (o.port.empty()) {
    std::fprintf(stderr, "usage: loadgen --port P [--host H] [--clients N] [--seconds S]\n");
    return 2;
  }
  asio::io_context context;
  Results results;
  // Logging in is not measured: the clock starts once the logins have had time.
  const auto warmUp = std::chrono::seconds(std::max(2, o.clients / 50));
  Clock::time_point start = Clock::now() + warmUp;
  Clock::time_point stop = start + std::chrono::seconds(o.seconds);
  for (int i = 0; i < o.clients; ++i) {
    asio::co_spawn(context, play(o, i, results, start, stop), asio::detached);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) threads.emplace_back([&] { context.run(); });
  for (auto& t : threads) t.join();

  auto& v = results.latenciesMs;
  const double perSecond = static_cast<double>(results.commands.load()) / o.seconds;
  std::printf("clients %d (in the world %d, failed %d), %d s measured\n", o.clients, results.ready.load(),
              results.failed.load(), o.seconds);
  std::printf("commands %ld, %.0f commands/s\n", results.commands.load(), perSecond);
  const double p50 = percentile(v, 0.50), p90 = percentile(v, 0.90), p99 = percentile(v, 0.99);
  const double max = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", p50, p90, p99, max);
  return results.failed.load() == 0 ? 0 : 1;
}
