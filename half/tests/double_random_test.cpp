// SPDX-License-Identifier: MIT
// 2^32 random doubles of every exponent class (double_values::randomDouble,
// a fixed seed) against the reference, in slices of 65536 over every core:
// through every kernel that runs here with doubles of its own, in one call
// per slice and each alone in a block of ordinary doubles (every 31st of
// them), and through the single value on bits. Each slice goes by one
// mode, the next for each slice: every slice holds doubles of every
// exponent class, so each mode
// meets all of them in 2^29 doubles; with HALF_TEST_SWEEP_MODES=all every
// slice goes through the kernels by every mode too (alone and one at a
// time still by its own). Under an emulator, unless it is all, one slice
// in 16 (2^28 doubles). Natively the test also counts the doubles that the
// two-step path (double to float to nearest, then float to half to
// nearest) gets wrong, and prints the count; under an emulator that count
// would only measure the emulator's float conversion, at a sixth of the
// test's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "double_values.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"
#include "sweep.h"
#include "sweep_modes.h"

namespace {

#ifdef HALF_TEST_UNDER_EMULATOR
constexpr bool kCountsTheTwoStepPath = false;
#else
constexpr bool kCountsTheTwoStepPath = true;
#endif
// Prime to every block of a power of two, so that each lane meets every
// class of double.
constexpr std::uint32_t kLoneStride = 31;
constexpr std::uint32_t kLoneBatch = 512;

std::uint32_t sliceStride() { return doublesSubsampled() ? 16 : 1; }

bool sliceTaken(std::uint32_t firstIndex) { return (firstIndex / sweep::kSlice) % sliceStride() == 0; }

// The slice's own mode, the next for each slice taken: its doubles go by it
// alone in blocks and one at a time.
std::size_t modeOfSlice(std::uint32_t firstIndex) { return (firstIndex / sweep::kSlice / sliceStride()) % kModeCount; }

// The modes a slice goes through the kernels by: its own, or every mode.
std::vector<std::size_t> modesOfRandomSlice(std::uint32_t firstIndex) {
  static const bool everyMode = sweepCourse() == SweepCourse::all;
  if (everyMode) {
    return modesOfSlice(firstIndex);
  }
  return {modeOfSlice(firstIndex)};
}

struct RandomSlice {
  std::vector<std::uint64_t> bits = std::vector<std::uint64_t>(sweep::kSlice);
  std::vector<double> doubles = std::vector<double>(sweep::kSlice);
  std::array<std::vector<HalfBits>, kModeCount> expected;

  RandomSlice() {
    for (auto &halves : expected) {
      halves.resize(sweep::kSlice);
    }
  }

  // Each double placed once and rounded by each of the modes.
  void fill(std::uint32_t firstIndex, const std::vector<std::size_t> &modes) {
    for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
      bits[i] = double_values::randomDouble(std::uint64_t{firstIndex} + i);
      const reference::Placed placed = reference::placeDouble(bits[i]);
      for (const std::size_t m : modes) {
        expected[m][i] = reference::round(placed, kModes[m].bits);
      }
    }
    std::memcpy(doubles.data(), bits.data(), sweep::kSlice * sizeof(double));
  }
};

void compare(const RandomSlice &slice, std::size_t m, const std::vector<HalfBits> &halves, const std::string &context,
             sweep::Mismatches &mismatches) {
  const std::vector<HalfBits> &expected = slice.expected[m];
  if (halves == expected) {
    return;
  }
  for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
    if (halves[i] != expected[i]) {
      mismatches.add([&] {
        std::ostringstream text;
        text << context << std::hex << "the double 0x" << slice.bits[i] << " gave 0x" << halves[i] << ", expected 0x"
             << expected[i];
        return text.str();
      });
    }
  }
}

void expectNone(sweep::Mismatches &mismatches) {
  for (const auto &text : mismatches.texts()) {
    ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches.count(), 0U);
}

// Every kernel that runs here with doubles of its own gets the same slices,
// so that the reference rounds each double once.
TEST(RandomDoubles, MatchTheReferenceThroughEveryKernelAndTheSingleValue) {
  std::vector<const half::detail::Kernel *> kernels;
  for (const half::detail::Kernel *kernel : kernelsWithBlocksOfTheirOwn(doubleBlocksOf)) {
    if (half::detail::runsHere(*kernel)) {
      kernels.push_back(kernel);
    }
  }
  std::atomic<std::uint64_t> twoStepWrong{0};
  std::atomic<std::uint64_t> counted{0};
  const auto makeChecker = [&] {
    return [&, slice = RandomSlice(), halves = std::vector<HalfBits>(sweep::kSlice),
            loneDoubles = std::vector<double>(),
            loneExpected = std::vector<HalfBits>()](std::uint32_t firstIndex, sweep::Mismatches &mismatches) mutable {
      if (!sliceTaken(firstIndex)) {
        return;
      }
      const std::vector<std::size_t> modes = modesOfRandomSlice(firstIndex);
      slice.fill(firstIndex, modes);
      for (const std::size_t m : modes) {
        const FloatToHalfMode &mode = kModes[m];
        const bool ownMode = m == modeOfSlice(firstIndex);
        loneDoubles.clear();
        loneExpected.clear();
        for (std::uint32_t i = 0; ownMode && i < sweep::kSlice; i += kLoneStride) {
          loneDoubles.push_back(slice.doubles[i]);
          loneExpected.push_back(slice.expected[m][i]);
        }
        for (const half::detail::Kernel *kernel : kernels) {
          const std::string context = std::string(kernel->name) + ", " + mode.name() + ": ";
          const auto convert = [&](const double *source, HalfBits *destination, std::size_t count) {
            half::detail::doubleToHalfWith(*kernel, mode.bits, source, destination, count);
          };
          convert(slice.doubles.data(), halves.data(), sweep::kSlice);
          compare(slice, m, halves, context, mismatches);
          if (kernel->block == 1 || !ownMode) {
            continue;
          }
          placement::LoneValues<double, HalfBits> lone(kLoneBatch * kernel->block, 1.0, placement::kOrdinaryHalf);
          for (std::uint32_t first = 0; first < loneDoubles.size(); first += kLoneBatch) {
            const auto batch = static_cast<std::int32_t>(std::min<std::size_t>(kLoneBatch, loneDoubles.size() - first));
            const std::vector<std::int32_t> positions =
                placement::onePerBlock(firstIndex + first * kLoneStride, batch, kernel->block, kLoneStride);
            for (const std::string &mismatch : lone.run(convert, &loneDoubles[first], &loneExpected[first],
                                                        positions.data(), static_cast<std::size_t>(batch))) {
              mismatches.add([&] { return context + "one per block: " + mismatch; });
            }
          }
        }
        if (!ownMode) {
          continue;
        }
        for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
          halves[i] = static_cast<HalfBits>(doubleBitsToHalfRounded(slice.bits[i], mode.bits));
        }
        compare(slice, m, halves, mode.name() + ", one at a time on bits: ", mismatches);
      }
      // The two-step path against the single value to nearest, which the
      // slices by that mode check against the reference.
      if (!kCountsTheTwoStepPath) {
        return;
      }
      std::uint64_t wrong = 0;
      for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
        const auto narrowed = static_cast<float>(slice.doubles[i]);
        wrong += floatToHalfNearest(narrowed) != doubleBitsToHalfRounded(slice.bits[i], HALF_NEAREST_EVEN) ? 1U : 0U;
      }
      twoStepWrong += wrong;
      counted += sweep::kSlice;
    };
  };
  sweep::Mismatches mismatches;
  sweep::everyFloat(makeChecker, mismatches);
  expectNone(mismatches);
  if (!kCountsTheTwoStepPath) {
    return;
  }
  std::cout << "double -> float -> half to nearest: " << twoStepWrong.load() << " of " << counted.load()
            << " random doubles wrong\n";
  RecordProperty("two_step_wrong", std::to_string(twoStepWrong.load()));
}

}  // namespace
