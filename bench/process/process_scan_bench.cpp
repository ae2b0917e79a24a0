// The IDE watcher counts bds.exe every 2 s while the program idles. This
// measures one count by name through the process table (ours: short name
// first, argv[0] only when needed, the whole entry only for a match) against
// the same count made from the full table (stat, cmdline and status of every
// process: how counting worked before), and, with --idle SECONDS, the CPU a
// loop that counts every 2 s takes per second of wall time for both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/process.h"

using namespace mirels::platform;

namespace {

const char* const kName = "bds.exe";

// Counting from the full table, as before.
int CountFromFullTable(ProcessTable& table) {
  int n = 0;
  for (const ProcessInfo& p : table.list())
    if (ProcessMatches(p, kName)) ++n;
  return n;
}

void CountOurs(benchmark::State& state) {
  auto table = CreateNativeProcessTable();
  int expected = CountFromFullTable(*table);
  int got = 0;
  for (auto _ : state) benchmark::DoNotOptimize(got = table->count(kName));
  // Both ways must find the same (nothing runs under that name here, as a rule).
  if (got != expected) state.SkipWithError("the two counts differ");
  state.counters["processes"] = static_cast<double>(table->list().size());
}

void CountFullTable(benchmark::State& state) {
  auto table = CreateNativeProcessTable();
  for (auto _ : state) benchmark::DoNotOptimize(CountFromFullTable(*table));
  state.counters["processes"] = static_cast<double>(table->list().size());
}

double ThreadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Counts every 2 s for `seconds`; CPU milliseconds per wall second.
template <class F>
double IdleCpuPerSecond(int seconds, F count) {
  auto start = std::chrono::steady_clock::now();
  double cpu0 = ThreadCpuMs();
  auto next = start;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    benchmark::DoNotOptimize(count());
    next += std::chrono::seconds(2);
    std::this_thread::sleep_until(next);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (ThreadCpuMs() - cpu0) / wall;
}

}  // namespace

BENCHMARK(CountOurs)->Name("ProcessCount/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(CountFullTable)->Name("ProcessCount/full_table")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--idle") == 0) {
    int seconds = std::atoi(argv[2]);
    auto table = CreateNativeProcessTable();
    std::printf("processes: %zu\n", table->list().size());
    double ours = IdleCpuPerSecond(seconds, [&] { return table->count(kName); });
    double full = IdleCpuPerSecond(seconds, [&] { return CountFromFullTable(*table); });
    std::printf("idle loop counting every 2 s: ours %.3f ms CPU per second, full table %.3f ms CPU per second\n", ours,
                full);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
