// SPDX-License-Identifier: MIT
// bfloat16 beside its yardsticks: this library's array functions by every
// mode, each kernel with bfloat16 of its own forced (in the caches), and
// its single values in a loop; the floor loops, which move the
// same bytes (4 read and 2 written per element, and back) and are the
// plain truncating-shift and widening loops a user would write, with
// streaming stores too, and memcpy; and Eigen's Eigen::bfloat16 through its
// public conversions, to nearest. On normal data: floats of every exponent
// a bfloat16 keeps finite.
#include "bfloat16.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "converters.h"
#include "data.h"
#include "in_turn.h"
#include "peers.h"

namespace bench {
namespace {

template <typename Mode>
struct PublicFloatToBfloat16 {
  static void convert(const float *source, Bfloat16Bits *destination, std::int32_t count) {
    floatToBfloat16ArrayRounded(source, destination, static_cast<std::size_t>(count), Mode::kBits);
  }
  static constexpr FloatToHalf value = convert;
};
void publicBfloat16ToFloat(const Bfloat16Bits *source, float *destination, std::int32_t count) {
  bfloat16ToFloatArrayExact(source, destination, static_cast<std::size_t>(count));
}

template <typename Mode>
struct SingleFloatToBfloat16 {
  static void convert(const float *source, Bfloat16Bits *destination, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      destination[i] = static_cast<Bfloat16Bits>(floatToBfloat16Rounded(source[i], Mode::kBits));
    }
  }
  static constexpr FloatToHalf value = convert;
};
void singleBfloat16ToFloat(const Bfloat16Bits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = bfloat16ToFloat(source[i]);
  }
}

struct Bfloat16Converter {
  std::string name;
  std::array<FloatToHalf, kModeCount> fromFloat;  // null: no such mode
  HalfToFloat toFloat;
  bool pastL2;  // measured past the L2 too (toward zero and nearest only)
};

std::vector<Bfloat16Converter> bfloat16Converters() {
  std::vector<Bfloat16Converter> converters;
  converters.push_back({"half", half::detail::everyMode<PublicFloatToBfloat16>(), publicBfloat16ToFloat, true});
  for (const Converter &kernel : bfloat16KernelConverters()) {
    converters.push_back({kernel.name, kernel.floatToHalf, kernel.halfToFloat, false});
  }
  converters.push_back({"half-single", half::detail::everyMode<SingleFloatToBfloat16>(), singleBfloat16ToFloat, false});
#ifdef HALF_BENCH_HAVE_EIGEN
  std::array<FloatToHalf, kModeCount> nearestOnly{};
  nearestOnly[half::detail::modeIndex(HALF_NEAREST_EVEN)] = peers::eigenFloatToBfloat16;
  converters.push_back({"eigen", nearestOnly, peers::eigenBfloat16ToFloat, false});
#endif
  // floor, floor-streaming and memcpy: the same traffic as for halves.
  for (const Converter &converter : availableConverters()) {
    if (converter.role == Role::memoryFloor) {
      converters.push_back({converter.name, converter.floatToHalf, converter.halfToFloat, true});
    }
  }
  return converters;
}

// The normal data set's floats, and their bfloat16s toward zero.
struct Bfloat16Inputs {
  const Array<float> *floats;
  Array<Bfloat16Bits> bfloat16s;
};
const Bfloat16Inputs &bfloat16InputsFor(std::int32_t count) {
  static std::map<std::int32_t, Bfloat16Inputs> made;
  auto found = made.find(count);
  if (found == made.end()) {
    const Inputs &inputs = inputsFor(DataSet::normal, count);
    Bfloat16Inputs entry{&inputs.floats, Array<Bfloat16Bits>(halvesWithMemcpyRoom(count))};
    for (std::int32_t i = 0; i < count; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &inputs.floats[static_cast<std::size_t>(i)], sizeof bits);
      entry.bfloat16s[static_cast<std::size_t>(i)] = static_cast<Bfloat16Bits>(bits >> 16);
    }
    found = made.emplace(count, std::move(entry)).first;
  }
  return found->second;
}

void setCounters(benchmark::State &state, std::int64_t count) {
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * count * 6);
}

void benchFromFloat(benchmark::State &state, FloatToHalf convert) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const Bfloat16Inputs &inputs = bfloat16InputsFor(count);
  Array<Bfloat16Bits> destination(halvesWithMemcpyRoom(count));
  convert(inputs.floats->data(), destination.data(), count);  // fault the pages in
  for (auto _ : state) {
    convert(inputs.floats->data(), destination.data(), count);
    benchmark::ClobberMemory();
  }
  setCounters(state, count);
}

void benchToFloat(benchmark::State &state, HalfToFloat convert) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const Bfloat16Inputs &inputs = bfloat16InputsFor(count);
  Array<float> destination(static_cast<std::size_t>(count));
  convert(inputs.bfloat16s.data(), destination.data(), count);
  for (auto _ : state) {
    convert(inputs.bfloat16s.data(), destination.data(), count);
    benchmark::ClobberMemory();
  }
  setCounters(state, count);
}

bool measuredPastL2(std::size_t modeIndex) {
  return modeIndex == half::detail::modeIndex(HALF_TOWARD_ZERO) ||
         modeIndex == half::detail::modeIndex(HALF_NEAREST_EVEN);
}

}  // namespace

void registerBfloat16Benchmarks(const std::vector<BenchSize> &sizes, const std::vector<std::int64_t> &memorySizes) {
  std::string order;
  for (const Bfloat16Converter &converter : bfloat16Converters()) {
    order += (order.empty() ? "" : ",") + converter.name;
  }
  benchmark::AddCustomContext("bfloat16_converters", order);
  const auto addSizes = [&](benchmark::internal::Benchmark *b, bool pastL2) {
    for (const BenchSize &size : sizes) {
      if (!size.pastL2 || pastL2) {
        b->Arg(size.elements);
      }
    }
  };
  for (const Bfloat16Converter &converter : bfloat16Converters()) {
    for (std::size_t m = 0; m < kModeCount; ++m) {
      if (converter.fromFloat[m] != nullptr) {
        addSizes(benchmark::RegisterBenchmark(("floatToBfloat16." + modeKey(m) + "/normal/" + converter.name).c_str(),
                                              benchFromFloat, converter.fromFloat[m]),
                 converter.pastL2 && measuredPastL2(m));
      }
    }
    if (converter.toFloat != nullptr) {
      addSizes(benchmark::RegisterBenchmark(("bfloat16ToFloat/normal/" + converter.name).c_str(), benchToFloat,
                                            converter.toFloat),
               converter.pastL2);
    }
  }
  const Bfloat16Converter library = bfloat16Converters().front();
  for (std::size_t m = 0; m < kModeCount; ++m) {
    if (measuredPastL2(m)) {
      // The floors truncate whatever the mode: the same bytes moved.
      registerInTurn(
          "floatToBfloat16." + modeKey(m), library.fromFloat[m],
          [m](const Converter &floor) { return floor.floatToHalf[m]; },
          [](std::int32_t count) { return bfloat16InputsFor(count).floats->data(); }, memorySizes);
    }
  }
  registerInTurn(
      "bfloat16ToFloat", library.toFloat, [](const Converter &floor) { return floor.halfToFloat; },
      [](std::int32_t count) { return bfloat16InputsFor(count).bfloat16s.data(); }, memorySizes);
}

}  // namespace bench
