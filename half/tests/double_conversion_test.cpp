// SPDX-License-Identifier: MIT
// Double to half and half to double through every kernel, the public
// functions and the single values, against the reference, which rounds
// the double's exact value: at every boundary of the half grid (each half,
// each midpoint, each threshold, with near neighbours on both sides), the
// hand-picked doubles alone at every lane of a block and at chunk and tail
// edges, every half back to a double, and all of it under every setting of
// the caller's floating-point environment. The random doubles and every
// float as a double are in the sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "double_values.h"
#include "fp_environments.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"

namespace {

constexpr HalfBits kOrdinaryHalf = placement::kOrdinaryHalf;
const double kOrdinaryDouble = 1.0;

std::vector<double> asDoubles(const std::vector<std::uint64_t> &patterns) {
  std::vector<double> doubles(patterns.size());
  std::memcpy(doubles.data(), patterns.data(), patterns.size() * sizeof(double));
  return doubles;
}

// Inputs and the reference's halves for them by every mode.
struct DoubleCases {
  std::vector<std::uint64_t> patterns;
  std::vector<double> doubles;
  std::array<std::vector<HalfBits>, kModeCount> expected;

  explicit DoubleCases(std::vector<std::uint64_t> from) : patterns(std::move(from)), doubles(asDoubles(patterns)) {
    for (std::size_t m = 0; m < kModeCount; ++m) {
      for (const std::uint64_t bits : patterns) {
        expected[m].push_back(reference::doubleToHalf(bits, kModes[m].bits));
      }
    }
  }
};

const DoubleCases &boundaryCases() {
  static const DoubleCases cases(double_values::boundaries());
  return cases;
}

const DoubleCases &handPickedCases() {
  static const DoubleCases cases = [] {
    std::vector<std::uint64_t> patterns = double_values::handPicked();
    const std::size_t positive = patterns.size();
    for (std::size_t i = 0; i < positive; ++i) {
      patterns.push_back(patterns[i] | double_values::kSignBit);
    }
    return DoubleCases(patterns);
  }();
  return cases;
}

// Every 16th boundary and every hand-picked double, for the slower passes.
const DoubleCases &sampledCases() {
  static const DoubleCases cases = [] {
    std::vector<std::uint64_t> patterns = handPickedCases().patterns;
    const std::vector<std::uint64_t> &all = boundaryCases().patterns;
    for (std::size_t i = 0; i < all.size(); i += 16) {
      patterns.push_back(all[i]);
    }
    return DoubleCases(patterns);
  }();
  return cases;
}

std::vector<std::uint64_t> everyHalfAsDouble() {
  std::vector<std::uint64_t> doubles(65536);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    doubles[h] = reference::halfToDouble(static_cast<HalfBits>(h));
  }
  return doubles;
}

auto doublesThrough(const half::detail::Kernel &kernel, unsigned mode) {
  return [&kernel, mode](const double *source, HalfBits *destination, std::size_t count) {
    half::detail::doubleToHalfWith(kernel, mode, source, destination, count);
  };
}

auto halvesToDoublesThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const HalfBits *source, double *destination, std::size_t count) {
    half::detail::halfToDoubleWith(kernel, source, destination, count);
  };
}

// The whole array at once, then (with `lonePass`) each input alone in a
// block of ordinary ones, a batch at a time.
template <typename Input, typename Output, typename Convert>
void expectConverted(const half::detail::Kernel &kernel, const Convert &convert, const std::vector<Input> &inputs,
                     const std::vector<Output> &expected, Input ordinaryInput, Output ordinaryOutput, bool lonePass) {
  std::vector<Output> got(inputs.size());
  convert(inputs.data(), got.data(), inputs.size());
  int reported = 0;
  for (std::size_t i = 0; i < inputs.size() && reported < 8; ++i) {
    if (!placement::sameBits(got[i], expected[i])) {
      ++reported;
      ADD_FAILURE() << "element " << i << ": " << placement::hexBits(inputs[i]) << " gave "
                    << placement::hexBits(got[i]) << ", expected " << placement::hexBits(expected[i]);
    }
  }
  if (!lonePass || kernel.block == 1) {
    return;
  }
  constexpr std::uint32_t kBatch = 1024;
  placement::LoneValues<Input, Output> lone(kBatch * kernel.block, ordinaryInput, ordinaryOutput);
  for (std::uint32_t first = 0; first < inputs.size(); first += kBatch) {
    const auto batch = static_cast<std::int32_t>(std::min<std::size_t>(kBatch, inputs.size() - first));
    const std::vector<std::int32_t> positions = placement::onePerBlock(first, batch, kernel.block);
    for (const std::string &mismatch :
         lone.run(convert, &inputs[first], &expected[first], positions.data(), static_cast<std::size_t>(batch))) {
      ADD_FAILURE() << "one per block from element " << first << ", " << mismatch;
    }
  }
}

// Each hand-picked double alone in an array of ordinary ones, at every
// lane of the first block and at block, chunk and tail edges.
template <typename Convert>
void expectHandPickedAlone(const half::detail::Kernel &kernel, const Convert &convert, std::size_t mode) {
  const DoubleCases &cases = handPickedCases();
  placement::LoneValues<double, HalfBits> lone(placement::loneLength(kernel), kOrdinaryDouble, kOrdinaryHalf);
  for (const std::int32_t position : placement::lonePositions(kernel)) {
    for (std::size_t i = 0; i < cases.doubles.size(); ++i) {
      for (const std::string &mismatch : lone.run(convert, &cases.doubles[i], &cases.expected[mode][i], &position, 1)) {
        ADD_FAILURE() << kModes[mode].name() << ", alone: " << mismatch;
      }
    }
  }
}

class DoubleToHalf : public KernelTest {};

TEST_P(DoubleToHalf, BoundariesMatchTheReference) {
  const DoubleCases &cases = boundaryCases();
  for (std::size_t m = 0; m < kModeCount; ++m) {
    SCOPED_TRACE(kModes[m].name());
    expectConverted(kernel(), doublesThrough(kernel(), kModes[m].bits), cases.doubles, cases.expected[m],
                    kOrdinaryDouble, kOrdinaryHalf, true);
  }
}

TEST_P(DoubleToHalf, HandPickedAloneAtEveryPosition) {
  for (std::size_t m = 0; m < kModeCount; ++m) {
    expectHandPickedAlone(kernel(), doublesThrough(kernel(), kModes[m].bits), m);
  }
}

// Over its own source from the start, as floatToHalfArray may.
TEST_P(DoubleToHalf, InPlace) {
  const DoubleCases &cases = sampledCases();
  for (std::size_t m = 0; m < kModeCount; ++m) {
    std::vector<double> buffer = cases.doubles;
    auto *halves = reinterpret_cast<HalfBits *>(buffer.data());
    half::detail::doubleToHalfWith(kernel(), kModes[m].bits, buffer.data(), halves, buffer.size());
    EXPECT_EQ(std::memcmp(halves, cases.expected[m].data(), buffer.size() * sizeof(HalfBits)), 0) << kModes[m].name();
  }
}

// Every count up to three blocks and a tail, at every destination offset
// of a vector: the halves asked for and nothing past them.
TEST_P(DoubleToHalf, EveryCountLeavesTheGuardUntouched) {
  const DoubleCases &cases = handPickedCases();
  const std::size_t longest = 3 * kernel().block + kernel().block - 1;
  constexpr HalfBits kGuard = 0xA5A5;
  for (std::size_t count = 0; count <= longest; ++count) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      std::vector<HalfBits> destination(offset + longest + 8, kGuard);
      std::vector<double> source(count);
      std::vector<HalfBits> expected(count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t pick = (i * 7 + count) % cases.doubles.size();
        source[i] = cases.doubles[pick];
        expected[i] = cases.expected[half::detail::modeIndex(HALF_NEAREST_EVEN)][pick];
      }
      half::detail::doubleToHalfWith(kernel(), HALF_NEAREST_EVEN, source.data(), destination.data() + offset, count);
      ASSERT_TRUE(
          std::equal(expected.begin(), expected.end(), destination.begin() + static_cast<std::ptrdiff_t>(offset)))
          << count << " at offset " << offset;
      for (std::size_t i = 0; i < destination.size(); ++i) {
        if (i < offset || i >= offset + count) {
          ASSERT_EQ(destination[i], kGuard) << "written past " << count << " at offset " << offset;
        }
      }
    }
  }
}

HALF_INSTANTIATE_FOR_KERNELS_WITH_THEIR_OWN(DoubleToHalf, doubleBlocksOf);

class HalfToDouble : public KernelTest {};

TEST_P(HalfToDouble, EveryHalfExactAloneAndInRuns) {
  std::vector<HalfBits> halves(65536);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    halves[h] = static_cast<HalfBits>(h);
  }
  expectConverted(kernel(), halvesToDoublesThrough(kernel()), halves, asDoubles(everyHalfAsDouble()), kOrdinaryHalf,
                  kOrdinaryDouble, true);
}

HALF_INSTANTIATE_FOR_KERNELS_WITH_THEIR_OWN(HalfToDouble, doubleBlocksOf);

TEST(DoublePublicFunctions, ConvertLikeTheReference) {
  const DoubleCases &cases = boundaryCases();
  std::vector<HalfBits> got(cases.doubles.size());
  for (std::size_t m = 0; m < kModeCount; ++m) {
    ASSERT_EQ(doubleToHalfArrayRounded(cases.doubles.data(), got.data(), got.size(), kModes[m].bits), 0);
    EXPECT_EQ(got, cases.expected[m]) << kModes[m].name();
  }
  std::vector<HalfBits> halves(65536);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    halves[h] = static_cast<HalfBits>(h);
  }
  std::vector<double> doubles(65536);
  halfToDoubleArrayExact(halves.data(), doubles.data(), doubles.size());
  EXPECT_EQ(std::memcmp(doubles.data(), everyHalfAsDouble().data(), doubles.size() * sizeof(double)), 0);
}

TEST(DoublePublicFunctions, InvalidModesConvertNothing) {
  const std::vector<double> source(100, 1.0);
  for (const unsigned mode : {4U, 0xFFU, HALF_SATURATE | 4U, 0x200U, HALF_NEAREST_EVEN | 0x10000U, ~0U}) {
    std::vector<HalfBits> destination(source.size(), 0xA5A5);
    EXPECT_EQ(doubleToHalfArrayRounded(source.data(), destination.data(), source.size(), mode), HALF_ERROR_INVALID_MODE)
        << mode;
    EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](HalfBits h) { return h == 0xA5A5; })) << mode;
    EXPECT_EQ(doubleBitsToHalfRounded(0x3FF0000000000000U, mode), HALF_ERROR_INVALID_MODE) << mode;
    EXPECT_EQ(doubleToHalfRounded(1.0, mode), HALF_ERROR_INVALID_MODE) << mode;
  }
}

TEST(DoublePublicFunctions, ZeroCountWritesNothing) {
  HalfBits half = 0xA5A5;
  double value = -3.0;
  const double one = 1.0;
  EXPECT_EQ(doubleToHalfArrayRounded(&one, &half, 0, HALF_NEAREST_EVEN), 0);
  halfToDoubleArrayExact(&half, &value, 0);
  EXPECT_EQ(half, 0xA5A5);
  EXPECT_EQ(value, -3.0);
}

// The single values on bit patterns for every boundary and every half; on
// doubles passed by value for all but the NaNs, which 32-bit x86 may quiet
// on the way.
TEST(DoubleSingleValues, BoundariesAndEveryHalf) {
  const DoubleCases &cases = boundaryCases();
  for (std::size_t m = 0; m < kModeCount; ++m) {
    int reported = 0;
    for (std::size_t i = 0; i < cases.patterns.size() && reported < 8; ++i) {
      const std::int32_t onBits = doubleBitsToHalfRounded(cases.patterns[i], kModes[m].bits);
      const bool isNan = (cases.patterns[i] & 0x7FFFFFFFFFFFFFFFU) > 0x7FF0000000000000U;
      const std::int32_t byValue = isNan ? onBits : doubleToHalfRounded(cases.doubles[i], kModes[m].bits);
      if (onBits != cases.expected[m][i] || byValue != cases.expected[m][i]) {
        ++reported;
        ADD_FAILURE() << kModes[m].name() << ": " << placement::hexBits(cases.patterns[i]) << " gave "
                      << placement::hexBits(onBits) << " on bits and " << placement::hexBits(byValue)
                      << " by value, expected " << placement::hexBits(cases.expected[m][i]);
      }
    }
  }
  const std::vector<std::uint64_t> expected = everyHalfAsDouble();
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const auto half = static_cast<HalfBits>(h);
    ASSERT_EQ(halfToDoubleBits(half), expected[h]) << std::hex << h;
    if ((h & 0x7FFF) <= 0x7C00) {
      const double value = halfToDouble(half);
      ASSERT_EQ(std::memcmp(&value, &expected[h], sizeof value), 0) << std::hex << h;
    }
  }
}

#ifdef HALF_TEST_HAS_FP_ENVIRONMENT

using namespace fp_environment;

// Under every environment of the table, set before each call: the same
// results through every kernel and the single values, and the caller's
// state exactly as it was after each call.
class DoubleEnvironment : public KernelTest {};

TEST_P(DoubleEnvironment, ChangesNoResultAndIsLeftAsFound) {
  const half::detail::Kernel &kernel = this->kernel();
  const DoubleCases &cases = sampledCases();
  std::vector<HalfBits> halves(65536);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    halves[h] = static_cast<HalfBits>(h);
  }
  const std::vector<double> expectedDoubles = asDoubles(everyHalfAsDouble());
  const FpState original = readFpState();
  for (const Environment &environment : kEnvironments) {
    SCOPED_TRACE(environment.name);
    writeFpState(environment.state);
    const FpState asSet = readFpState();
    writeFpState(kDefaultFpState);
    int changed = 0;
    // Runs the conversion in the environment, checks the state after it.
    const auto inEnvironment = [&](const auto &convert) {
      return [&, convert](const auto *source, auto *destination, std::size_t count) {
        writeFpState(asSet);
        convert(source, destination, count);
        const FpState after = readFpState();
        writeFpState(kDefaultFpState);
        changed += after == asSet ? 0 : 1;
      };
    };
    for (std::size_t m = 0; m < kModeCount; ++m) {
      SCOPED_TRACE(kModes[m].name());
      const auto convert = inEnvironment(doublesThrough(kernel, kModes[m].bits));
      expectConverted(kernel, convert, cases.doubles, cases.expected[m], kOrdinaryDouble, kOrdinaryHalf, true);
      expectHandPickedAlone(kernel, convert, m);
      const auto single = inEnvironment([&](const double *source, HalfBits *destination, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
          std::uint64_t bits;
          std::memcpy(&bits, &source[i], sizeof bits);
          destination[i] = static_cast<HalfBits>(doubleBitsToHalfRounded(bits, kModes[m].bits));
        }
      });
      expectConverted(kernel, single, cases.doubles, cases.expected[m], kOrdinaryDouble, kOrdinaryHalf, false);
    }
    expectConverted(kernel, inEnvironment(halvesToDoublesThrough(kernel)), halves, expectedDoubles, kOrdinaryHalf,
                    kOrdinaryDouble, true);
    const auto single = inEnvironment([](const HalfBits *source, double *destination, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t bits = halfToDoubleBits(source[i]);
        std::memcpy(&destination[i], &bits, sizeof bits);
      }
    });
    expectConverted(kernel, single, halves, expectedDoubles, kOrdinaryHalf, kOrdinaryDouble, false);
    EXPECT_EQ(changed, 0) << "conversions that left the state other than " << asSet;
  }
  writeFpState(original);
}

HALF_INSTANTIATE_FOR_KERNELS_WITH_THEIR_OWN(DoubleEnvironment, doubleBlocksOf);

#endif

}  // namespace
