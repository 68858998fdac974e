// The whole program as a user would see it, timed from the spawn to the exit:
// `torveld --headless` on the bench world with no keys (start-up, the one
// frame and the end step), and with a walk of 5,000 keys given by --keys
// (start-up and 5,001 frames, none written anywhere).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_world.h"

extern char** environ;

namespace {

using namespace torveld;

void RunHeadless(benchmark::State& state, const std::string& keys) {
  char pattern[] = "/tmp/torveld-startup-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("cannot make a temporary directory");
    return;
  }
  const std::string directory = pattern;
  bench::WriteWorld(directory);
  std::vector<std::string> arguments = {TORVELD_BINARY, "--headless", "-C",
                                        directory,      "--keys",     keys};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Standard input and output from /dev/null: no terminal to set up.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start torveld");
      break;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("torveld did not end normally");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(directory);
  state.SetLabel(bench::WorldName());
}
void BM_StartUpToFirstFrame(benchmark::State& state) {
  RunHeadless(state, "");
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Mostly steps forward, now and then a turn or a step back, from a fixed
// sequence.
void BM_HeadlessWalk5000Keys(benchmark::State& state) {
  std::string keys;
  uint32_t seed = 5000;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    keys += "8888864622"[(seed >> 16) % 10];
  }
  RunHeadless(state, keys);
}
BENCHMARK(BM_HeadlessWalk5000Keys)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
