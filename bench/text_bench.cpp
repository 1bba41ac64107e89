// Fold runs on every write to every player, so its cost per delivery is what
// matters; Colorize runs once at start-up and is measured for completeness.
#include <benchmark/benchmark.h>

#include <string>

#include "text/colorize.hpp"
#include "text/fold.hpp"

namespace {

// A location as LOOK shows it: title, description, what is here, exits, prompt.
std::string location() {
  return "\033[0m\033[36mThe Village Square\033[0m\n"
         "\033[33mYou are standing in the middle of a small village square. Narrow "
         "cobbled streets lead off in every direction between crooked timber houses, "
         "and an old stone fountain plays quietly in the centre, its basin green with "
         "moss. To the north the square opens onto the market, to the east a lane "
         "runs down to the river, and to the south the church tower rises above the "
         "roofs. A faded sign reads \"Welcome\u2420to\u2420the\u2420Village\".\n"
         "\033[0mYou see a wooden bench here.\nYou see a small red ball here.\n"
         "An old man is here, feeding the pigeons.\n"
         "\033[36mYou can see exits: north, east, south and west.\n\033[35m>";
}

std::string fourKiB() {
  const std::string paragraph =
      "The road winds on through the forest, past ancient oaks and over mossy "
      "stones, until at last it reaches a clearing where a small cottage stands, "
      "smoke curling from its chimney into the still evening air.\n";
  std::string s;
  while (s.size() < 4096) s += paragraph;
  // The loop stops past the target: a paragraph is 204 bytes, so 20 copies give 4080 and a 21st
  // makes 4284. Cutting to 4096 keeps 16 bytes of the last copy and no final newline. The text is
  // ASCII, so the cut cannot split a character.
  s.resize(4096);
  return s;
}

// The caller builds the input once, before the loop, so only Fold and the release of its result
// are timed. DoNotOptimize keeps the compiler from dropping a result nobody reads.
void run(benchmark::State& state, const std::string& in, int width) {
  for (auto _ : state) benchmark::DoNotOptimize(text::Fold(in, width));
  // Throughput counts input bytes, not the folded output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_FoldLocation(benchmark::State& state) { run(state, location(), 80); }
// The visible text is 27 characters, well inside 80 columns, so this shows the cost when no line
// is too long.
void BM_FoldShortMessage(benchmark::State& state) { run(state, "\033[32mYou get the small red ball.\n", 80); }
void BM_Fold4KiB(benchmark::State& state) { run(state, fourKiB(), 80); }

void BM_ColorizeGreeting(benchmark::State& state) {
  const std::string greeting =
      "\n[BOLD][CYAN]Welcome to Hearth![RESET]\n\n"
      "[YELLOW]A small world of villages, forests and rivers.[RESET]\n"
      "[GREEN]Please enter your account ID or press enter to create one.[RESET]\n";
  for (auto _ : state) benchmark::DoNotOptimize(text::Colorize(greeting));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(greeting.size()));
}

}  // namespace

BENCHMARK(BM_FoldLocation);
BENCHMARK(BM_FoldShortMessage);
BENCHMARK(BM_Fold4KiB);
BENCHMARK(BM_ColorizeGreeting);
