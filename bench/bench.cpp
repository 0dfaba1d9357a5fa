// SPDX-License-Identifier: MIT
// Both conversions for every converter, data set and size, plus the first
// call of a process (the table build). Run through bench/compare for medians
// and ratios.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bfloat16.h"
#include "converters.h"
#include "data.h"
#include "in_turn.h"
#include "streaming.h"

extern char **environ;

namespace {

using bench::DataSet;

// 4 bytes of float and 2 of half cross the memory bus per element.
constexpr std::int64_t kBytesPerElement = 6;

// Where the 6 bytes per element of each size fit on a core with a 32 KiB
// L1, a 512 KiB L2 and a 32 MiB L3, as here: 24 KiB, 192 KiB, 6 and 24 MiB,
// and 96 and 384 MiB in no cache. The library streams past the last-level
// cache: here from about 5.6 Mi elements, between 4 Mi and 16 Mi.
struct Size {
  std::int64_t elements;
  const char *fits;
  // Past the L2, only the converters that tell where memory bounds the
  // loops (see measuresMemory), on normal data: the rest would multiply the
  // run time by the modes for little news.
  bool pastL2;
};
constexpr const char *kMainMemory = "main memory";
constexpr Size kSizes[] = {{std::int64_t{4} << 10, "L1", false},        {std::int64_t{32} << 10, "L2", false},
                           {std::int64_t{1} << 20, "L3", true},         {std::int64_t{4} << 20, "L3", true},
                           {std::int64_t{16} << 20, kMainMemory, true}, {std::int64_t{64} << 20, kMainMemory, true}};

// This library through its public functions, the F16C loops, and the three
// ways to move the bytes (the floor loops and memcpy).
bool measuresMemory(const bench::Converter &converter) {
  return converter.name == "half" || converter.role == bench::Role::hardware ||
         converter.role == bench::Role::memoryFloor;
}

void setCounters(benchmark::State &state, std::int64_t count) {
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * count * kBytesPerElement);
}

void benchFloatToHalf(benchmark::State &state, bench::FloatToHalf convert, DataSet set) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const bench::Inputs &inputs = bench::inputsFor(set, count);
  bench::Array<HalfBits> destination(bench::halvesWithMemcpyRoom(count));
  convert(inputs.floats.data(), destination.data(), count);  // fault the pages in
  for (auto _ : state) {
    convert(inputs.floats.data(), destination.data(), count);
    benchmark::ClobberMemory();
  }
  setCounters(state, count);
}

void benchHalfToFloat(benchmark::State &state, bench::HalfToFloat convert, DataSet set) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const bench::Inputs &inputs = bench::inputsFor(set, count);
  bench::Array<float> destination(static_cast<std::size_t>(count));
  convert(inputs.halves.data(), destination.data(), count);
  for (auto _ : state) {
    convert(inputs.halves.data(), destination.data(), count);
    benchmark::ClobberMemory();
  }
  setCounters(state, count);
}

constexpr const char *kFirstCallChild = "--first-call-child";

// In a fresh process, the first conversion builds the tables and picks the
// kernel; prints its time in nanoseconds.
int timeFirstCall() {
  const float value = 1.0F;
  HalfBits half = 0;
  const auto start = std::chrono::steady_clock::now();
  floatToHalfArray(&value, &half, 1);
  const auto stop = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds elapsed = stop - start;
  std::printf("%lld\n", static_cast<long long>(elapsed.count()));
  return half == 0x3C00 ? 0 : 1;
}

// Each iteration starts a new process of this program and takes the time it
// reports, so that every sample sees unbuilt tables.
void benchFirstCall(benchmark::State &state) {
  for (auto _ : state) {
    int output[2];
    if (pipe(output) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string self = "/proc/self/exe";
    std::string flag = kFirstCallChild;
    char *argv[] = {self.data(), flag.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    char text[64] = {};
    const ssize_t length = spawned == 0 ? read(output[0], text, sizeof text - 1) : -1;
    close(output[0]);
    int status = 0;
    if (spawned == 0) {
      waitpid(pid, &status, 0);
    }
    if (length <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the first-call child failed");
      return;
    }
    state.SetIterationTime(std::strtod(text, nullptr) * 1e-9);
  }
}

void registerBenchmarks() {
  std::string order;
  for (const bench::Converter &converter : bench::availableConverters()) {
    order += (order.empty() ? "" : ",") + converter.name;
  }
  benchmark::AddCustomContext("converters", order);  // the table order for bench/compare
  benchmark::AddCustomContext("half_kernel", halfKernelName());
  std::string sizes;
  for (const Size &size : kSizes) {
    sizes += (sizes.empty() ? "" : ",") + std::to_string(size.elements) + ":" + size.fits;
  }
  benchmark::AddCustomContext("sizes", sizes);  // the column labels for bench/compare
  for (const DataSet set : {DataSet::normal, DataSet::mixed, DataSet::sparse}) {
    for (const bench::Converter &converter : bench::availableConverters()) {
      // The sparse set is about this library's kernels: the others only as
      // the yardsticks.
      if (set == DataSet::sparse && (converter.role == bench::Role::peer || converter.role == bench::Role::single)) {
        continue;
      }
      const std::string suffix = std::string(bench::dataSetName(set)) + "/" + converter.name;
      std::vector<benchmark::internal::Benchmark *> registered;
      // floatToHalf.<mode>/<data set>/<converter>/<size>, every mode of the
      // registry of roundings; bench/compare takes the modes from the names.
      for (std::size_t m = 0; m < bench::kModeCount; ++m) {
        if (converter.floatToHalf[m] != nullptr) {
          registered.push_back(benchmark::RegisterBenchmark(("floatToHalf." + bench::modeKey(m) + "/" + suffix).c_str(),
                                                            benchFloatToHalf, converter.floatToHalf[m], set));
        }
      }
      if (converter.halfToFloat != nullptr) {
        registered.push_back(benchmark::RegisterBenchmark(("halfToFloat/" + suffix).c_str(), benchHalfToFloat,
                                                          converter.halfToFloat, set));
      }
      for (benchmark::internal::Benchmark *b : registered) {
        for (const Size &size : kSizes) {
          if (!size.pastL2 || (set == DataSet::normal && measuresMemory(converter))) {
            b->Arg(size.elements);
          }
        }
      }
    }
  }
  std::vector<bench::BenchSize> bfloat16Sizes;
  std::vector<std::int64_t> memorySizes;
  for (const Size &size : kSizes) {
    bfloat16Sizes.push_back({size.elements, size.pastL2});
    if (std::strcmp(size.fits, kMainMemory) == 0) {
      memorySizes.push_back(size.elements);
    }
  }
  // Main memory, in turn (in_turn.h): the public functions against the
  // memory's limit, each repetition's calls side by side.
  const bench::Converter library = bench::availableConverters().front();
  const auto floats = [](std::int32_t count) { return bench::inputsFor(DataSet::normal, count).floats.data(); };
  const auto halves = [](std::int32_t count) { return bench::inputsFor(DataSet::normal, count).halves.data(); };
  for (std::size_t m = 0; m < bench::kModeCount; ++m) {
    bench::registerInTurn(
        "floatToHalf." + bench::modeKey(m), library.floatToHalf[m],
        [m](const bench::Converter &floor) { return floor.floatToHalf[m]; }, floats, memorySizes);
  }
  bench::registerInTurn(
      "halfToFloat", library.halfToFloat, [](const bench::Converter &floor) { return floor.halfToFloat; }, halves,
      memorySizes);
  bench::registerBfloat16Benchmarks(bfloat16Sizes, memorySizes);
  benchmark::RegisterBenchmark("firstCall/floatToHalfArray", benchFirstCall)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

// HALF_BENCH_STREAMING_THRESHOLD=<bytes> sets the library's streaming
// threshold for this run (0: the one from the cache size), so that the
// same sizes can be measured with and without streaming stores. The
// library itself reads no environment.
void setStreamingThresholdFromEnvironment() {
  const char *bytes = std::getenv("HALF_BENCH_STREAMING_THRESHOLD");
  if (bytes != nullptr) {
    half::detail::setStreamingThreshold(std::strtoull(bytes, nullptr, 10));
    benchmark::AddCustomContext("streaming_threshold", bytes);
  }
}

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], kFirstCallChild) == 0) {
    return timeFirstCall();
  }
  setStreamingThresholdFromEnvironment();
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
