// What the telnet layer costs a connection: every read passes through Feed
// before lines are split, and every delivery through the session's Shape. The
// plain fold is measured beside them as the cost the connection had before.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "comms/internal/session.hpp"
#include "comms/options.hpp"
#include "telnet/protocol.hpp"
#include "text/ansi.hpp"
#include "text/fold.hpp"

namespace {

using comms::internal::TelnetSession;

// A connection with negotiation on.
std::shared_ptr<const comms::Options> negotiating() {
  auto options = std::make_shared<comms::Options>();
  options->telnet.Negotiate = true;
  return options;
}

// A read of typed commands, as a busy player's client sends them.
std::string typedLines() {
  std::string s;
  while (s.size() < 480) s += "say hello there, how are you today?\r\n";
  return s;
}

// A read of the same size that is mostly negotiation: window resizes.
std::string negotiation() {
  std::string s;
  while (s.size() < 480)
    s += "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
         "look\r\n";
  return s;
}

void feed(benchmark::State& state, const std::string& in, bool negotiate) {
  telnet::Protocol t(negotiate);
  t.Offer();
  std::string answers = "\xff\xfb\x1f";  // WILL NAWS, so that resizes count
  t.Feed(answers);
  std::string read;
  for (auto _ : state) {
    read = in;
    benchmark::DoNotOptimize(t.Feed(read));
    benchmark::DoNotOptimize(t.TakeOutput());
    t.TakeEvents();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_FeedTypedLines(benchmark::State& state) { feed(state, typedLines(), false); }
void BM_FeedTypedLinesNegotiated(benchmark::State& state) { feed(state, typedLines(), true); }
void BM_FeedNegotiation(benchmark::State& state) { feed(state, negotiation(), true); }
BENCHMARK(BM_FeedTypedLines);
BENCHMARK(BM_FeedTypedLinesNegotiated);
BENCHMARK(BM_FeedNegotiation);

// The read path of the connection: the session's lock and the telnet layer.
void BM_SessionFeedTypedLines(benchmark::State& state) {
  TelnetSession s(negotiating());
  s.Offer();
  const std::string in = typedLines();
  std::string read, reply;
  for (auto _ : state) {
    read = in;
    benchmark::DoNotOptimize(s.Feed(read, reply));
    reply.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_SessionFeedTypedLines);

// One delivery with its prompt: a location as LOOK shows it.
std::string location() {
  return "\033[36mThe Village Green\033[0m\nA wide green of close-cropped grass lies at the heart of Kindlewick, "
         "crossed by paths that many feet have worn down to bare earth. In the middle stands an old well with a "
         "mossy stone rim, and beside it a weathered signpost leans a little, as if tired of pointing.\n\n"
         "\033[32mYou see Ann here.\n\n\033[36mYou can see exits north, northeast, east, south and west.\n";
}

void BM_PromptPlainFold(benchmark::State& state) {
  const std::string in = location();
  for (auto _ : state) {
    std::string whole = in;
    whole.append(text::ansi::kPrompt);
    benchmark::DoNotOptimize(text::Fold(whole, 80));
  }
}
BENCHMARK(BM_PromptPlainFold);

void prompt(benchmark::State& state, std::string_view answers) {
  TelnetSession s(negotiating());
  s.Offer();
  (void)s.Shape("", false);  // the offers, sent with the greeting
  std::string read(answers), reply;
  s.Feed(read, reply);
  const std::string in = location();
  for (auto _ : state) benchmark::DoNotOptimize(s.Shape(in, true));
}
void BM_PromptSilentClient(benchmark::State& state) { prompt(state, ""); }
void BM_PromptEndOfRecord(benchmark::State& state) { prompt(state, "\xff\xfd\x19"); }
void BM_PromptWindow60(benchmark::State& state) {
  prompt(state, "\xff\xfd\x19\xff\xfb\x1f\xff\xfa\x1f\x00\x3c\x00\x18\xff\xf0");
}
void BM_PromptNoColours(benchmark::State& state) {
  prompt(state,
         "\xff\xfb\x18\xff\xfa\x18\x00"
         "DUMB\xff\xf0\xff\xfa\x18\x00"
         "DUMB\xff\xf0");
}
BENCHMARK(BM_PromptSilentClient);
BENCHMARK(BM_PromptEndOfRecord);
BENCHMARK(BM_PromptWindow60);
BENCHMARK(BM_PromptNoColours);

}  // namespace
