// SPDX-License-Identifier: MIT
// Doubles to half (to nearest, and toward zero) and half to double: this
// library, the two-step path through float with F16C (the fast answer that
// rounds twice; its count of wrong results on the data is the counter
// "wrong"), _Float16 from a double, Imath through a float, and the floor
// loops that move the bytes (8 read and 2 written per element, or 2 and 8).
// Names: doubleToHalf.<mode>/normal/<converter>/<size>, halfToDouble/...
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "converters.h"
#include "cpu_features.h"
#include "data.h"
#include "peers.h"

namespace {

using DoubleToHalf = std::function<void(const double *, HalfBits *, std::int32_t)>;
using HalfToDouble = std::function<void(const HalfBits *, double *, std::int32_t)>;

// At 10 bytes per element these come to 40 KiB, 320 KiB, 10 MiB and 160 MiB of traffic per pass.
constexpr std::int64_t kSizes[] = {std::int64_t{4} << 10, std::int64_t{32} << 10, std::int64_t{1} << 20,
                                   std::int64_t{16} << 20};

// The normal set's floats as doubles, with 29 random bits below each
// float's mantissa (the bits that decide double rounding).
const bench::Array<double> &doublesFor(std::int32_t count) {
  // One buffer is kept for the last count asked for, so a call with another count refills it and
  // changes what earlier references see. Each refill restarts from the same seed, so a given count
  // always gets the same bits.
  static bench::Array<double> doubles;
  if (doubles.size() != static_cast<std::size_t>(count)) {
    const bench::Inputs &inputs = bench::inputsFor(bench::DataSet::normal, count);
    doubles.resize(static_cast<std::size_t>(count));
    std::uint64_t state = 0x2545F4914F6CDD1DU;
    for (std::size_t i = 0; i < doubles.size(); ++i) {
      state = state * 6364136223846793005U + 1442695040888963407U;
      double value = static_cast<double>(inputs.floats[i]);
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      // A double has 52 mantissa bits and a float 23, so a widened float leaves the low 29 clear
      // and the OR only fills zeros. The shift by 35 takes the top 29 bits of the 64-bit state.
      bits |= (state >> 35) & ((std::uint64_t{1} << 29) - 1);
      std::memcpy(&doubles[i], &bits, sizeof bits);
    }
  }
  return doubles;
}

__attribute__((target("avx2,f16c"))) void twoStepF16c(const double *source, HalfBits *destination, std::int32_t count,
                                                      int immediate) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // _mm256_set_m128 takes the high half first, hence i + 4 before i.
    const __m256 floats =
        _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(source + i + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(source + i)));
    // The intrinsic needs a compile-time immediate, so the choice is between two calls: 0 rounds
    // to nearest even, 3 truncates.
    const __m128i halves = immediate == 0 ? _mm256_cvtps_ph(floats, 0) : _mm256_cvtps_ph(floats, 3);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), halves);
  }
  // The last 0 to 7 elements take the same two steps one by one, so their results match the vector
  // loop's.
  for (; i < count; ++i) {
    const __m128 one = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(source[i]));
    destination[i] =
        static_cast<HalfBits>(_mm_extract_epi16(immediate == 0 ? _mm_cvtps_ph(one, 0) : _mm_cvtps_ph(one, 3), 0));
  }
}

// Keeps the top 16 bits of each double, which is no half: 1.0 gives 0x3FF0, not 0x3C00. Its
// "wrong" count therefore says nothing about rounding.
__attribute__((target("avx2"))) void floorNarrow(const double *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &source[i], sizeof bits);
    destination[i] = static_cast<HalfBits>(bits >> 48);
  }
}
__attribute__((target("avx2"))) void floorWiden(const HalfBits *source, double *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t bits = std::uint64_t{source[i]} << 48;
    std::memcpy(&destination[i], &bits, sizeof bits);
  }
}

void benchDoubleToHalf(benchmark::State &state, const DoubleToHalf &convert, unsigned mode) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const bench::Array<double> &source = doublesFor(count);
  bench::Array<HalfBits> destination(static_cast<std::size_t>(count));
  // The reference is this library's own result for the mode, so "wrong" counts bit differences
  // from it, and the "half" row compares the library with itself.
  bench::Array<HalfBits> right(static_cast<std::size_t>(count));
  doubleToHalfArrayRounded(source.data(), right.data(), right.size(), mode);
  // This untimed run supplies the results to compare and also touches the destination pages before
  // timing starts.
  convert(source.data(), destination.data(), count);
  std::int64_t wrong = 0;
  for (std::size_t i = 0; i < right.size(); ++i) {
    wrong += destination[i] != right[i] ? 1 : 0;
  }
  for (auto _ : state) {
    convert(source.data(), destination.data(), count);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * count * 10);
  state.counters["wrong"] = static_cast<double>(wrong);
}

void benchHalfToDouble(benchmark::State &state, const HalfToDouble &convert) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const bench::Inputs &inputs = bench::inputsFor(bench::DataSet::normal, count);
  bench::Array<double> destination(static_cast<std::size_t>(count));
  convert(inputs.halves.data(), destination.data(), count);
  for (auto _ : state) {
    convert(inputs.halves.data(), destination.data(), count);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * count * 10);
}

void registerAll() {
  // twoStepF16c is compiled for both features and would hit an illegal instruction on a CPU
  // lacking either.
  const bool f16c = half::detail::detectCpuFeatures().f16c && half::detail::detectCpuFeatures().avx2;
  for (const unsigned mode : {static_cast<unsigned>(HALF_NEAREST_EVEN), static_cast<unsigned>(HALF_TOWARD_ZERO)}) {
    const std::string prefix =
        std::string("doubleToHalf.") + bench::modeKey(half::detail::modeIndex(mode)) + "/normal/";
    // The lambdas capture mode by value because they run long after this loop has ended.
    std::vector<std::pair<std::string, DoubleToHalf>> converters = {
        {"half", [mode](const double *s, HalfBits *d, std::int32_t n) {
           doubleToHalfArrayRounded(s, d, static_cast<std::size_t>(n), mode);
         }}};
    if (f16c) {
      converters.emplace_back("f16c-two-step", [mode](const double *s, HalfBits *d, std::int32_t n) {
        twoStepF16c(s, d, n, mode == HALF_NEAREST_EVEN ? 0 : 3);
      });
    }
    // These peers take no mode and round to nearest, so they would not be comparable toward zero.
    if (mode == HALF_NEAREST_EVEN) {
#ifdef HALF_BENCH_HAVE_FLOAT16
      converters.emplace_back("_Float16", peers::float16DoubleToHalf);
#endif
#ifdef HALF_BENCH_HAVE_IMATH
      converters.emplace_back("imath", peers::imathDoubleToHalf);
#endif
    }
    // The floor ignores the mode; it is registered under both so that each group of names has its
    // own yardstick.
    converters.emplace_back("floor", floorNarrow);
    for (const auto &[name, convert] : converters) {
      benchmark::internal::Benchmark *b =
          benchmark::RegisterBenchmark((prefix + name).c_str(), benchDoubleToHalf, convert, mode);
      for (const std::int64_t size : kSizes) {
        b->Arg(size);
      }
    }
  }
  // Every half is exactly representable as a double, so this direction has no modes and no "wrong"
  // counter.
  const std::vector<std::pair<std::string, HalfToDouble>> back = {
      {"half",
       [](const HalfBits *s, double *d, std::int32_t n) { halfToDoubleArrayExact(s, d, static_cast<std::size_t>(n)); }},
      {"floor", floorWiden}};
  for (const auto &[name, convert] : back) {
    benchmark::internal::Benchmark *b =
        benchmark::RegisterBenchmark(("halfToDouble/normal/" + name).c_str(), benchHalfToDouble, convert);
    for (const std::int64_t size : kSizes) {
      b->Arg(size);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Benchmarks must be registered before the run call, which picks from those known by then.
  // Initialize removes the flags it recognizes from argv, so whatever remains is reported and ends
  // the program with 1.
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
