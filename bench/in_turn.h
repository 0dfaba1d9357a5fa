// SPDX-License-Identifier: MIT
// Main memory, in turn: this library's array function and each way to move
// its bytes (the floor loops and memcpy), all in each iteration, each call
// timed alone. On a shared host the memory's speed moves from one minute
// to the next: in one run the same streaming floor loop over the same 16 Mi
// elements took 2.43 ms in one benchmark and 3.20 ms in another,
// and the ratio of two medians measured apart carries that whole. Taken in
// turn, the calls of a repetition meet the same memory. Checked with the
// streaming floor loop in the library's place: it came out at 1.00 times
// itself in the median at 16 and 64 Mi elements, float to half, and 1.06
// and 1.02 half to float; the ratios of single repetitions still spread by
// 7% to 20%, hence the median of several.
// Benchmarks inTurn.<direction>/normal/half/<size>; bench/compare reads
// their counters.
#ifndef HALF_BENCH_IN_TURN_H
#define HALF_BENCH_IN_TURN_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "converters.h"
#include "data.h"

namespace bench {

template <typename Source, typename Destination>
struct InTurnLoop {
  std::string name;
  void (*convert)(const Source *source, Destination *destination, std::int32_t count);
};

// Counters: each loop's ns per element, under its name, and "ratio", the
// first loop's time over the fastest other's in this repetition. Each
// iteration takes the loops in a new order, so that none always follows
// the same other, and runs each twice in a row, timing the second call: it
// meets the caches as its own last call left them (the dirty lines that
// loops with ordinary stores leave behind are written back during the next
// call, whichever loop makes it), as in a benchmark of that loop alone.
template <typename Source, typename Destination>
void benchInTurn(benchmark::State &state, const std::vector<InTurnLoop<Source, Destination>> &loops,
                 const Source *source) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  // Room for memcpy's bytes too.
  constexpr std::size_t kBytes = std::max(sizeof(Destination), std::size_t{kMemcpyBytesPerElement});
  Array<Destination> destination((static_cast<std::size_t>(count) * kBytes + sizeof(Destination) - 1) /
                                 sizeof(Destination));
  std::vector<double> seconds(loops.size());
  std::vector<std::size_t> order(loops.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937 shuffler(2026);
  for (auto _ : state) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (const std::size_t i : order) {
      loops[i].convert(source, destination.data(), count);
      benchmark::ClobberMemory();
      const auto start = std::chrono::steady_clock::now();
      loops[i].convert(source, destination.data(), count);
      benchmark::ClobberMemory();
      seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const double nsPerElement = 1e9 / (static_cast<double>(state.iterations()) * count);
  for (std::size_t i = 0; i < loops.size(); ++i) {
    state.counters[loops[i].name] = seconds[i] * nsPerElement;
  }
  state.counters["ratio"] = seconds[0] / *std::min_element(seconds.begin() + 1, seconds.end());
}

// Registers inTurn.<direction>/normal/half at `sizes`: `ours`, then every
// converter with the role memoryFloor by `pick` (its floatToHalf[mode] or
// its halfToFloat), over the source that sourceOf(count) gives.
template <typename Source, typename Destination, typename Pick, typename SourceOf>
void registerInTurn(const std::string &direction, void (*ours)(const Source *, Destination *, std::int32_t), Pick pick,
                    SourceOf sourceOf, const std::vector<std::int64_t> &sizes) {
  std::vector<InTurnLoop<Source, Destination>> loops{{"half", ours}};
  for (const Converter &converter : availableConverters()) {
    if (converter.role == Role::memoryFloor) {
      loops.push_back({converter.name, pick(converter)});
    }
  }
  benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(
      ("inTurn." + direction + "/normal/half").c_str(), [loops, sourceOf](benchmark::State &state) {
        benchInTurn(state, loops, sourceOf(static_cast<std::int32_t>(state.range(0))));
      });
  for (const std::int64_t size : sizes) {
    b->Arg(size);
  }
}

}  // namespace bench

#endif  // HALF_BENCH_IN_TURN_H
