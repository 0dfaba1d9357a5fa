// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cases.h"
#include "float_values.h"
#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"
#include "roundings.h"
#include "tables.h"

namespace {

using cases::expectFloatToHalfCasesAlone;
using cases::expectFloatToHalfNearestCasesAlone;
using cases::expectHalfToFloatCasesAlone;
using cases::floatToHalfNearestThrough;
using cases::floatToHalfThrough;
using cases::halfToFloatThrough;
using cases::kFloatToHalfCases;
using cases::kFloatToHalfNearestCases;
using cases::kHalfToFloatCases;
using half::detail::halfToFloatWith;

float floatFromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// By reference: see placement::hexBits.
std::uint32_t bitsOf(const float &value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class Conversion : public KernelTest {};

TEST_P(Conversion, FloatToHalfCases) { expectFloatToHalfCasesAlone(kernel(), floatToHalfThrough(kernel())); }

TEST_P(Conversion, FloatToHalfNearestCases) {
  expectFloatToHalfNearestCasesAlone(kernel(), floatToHalfNearestThrough(kernel()));
}

TEST_P(Conversion, HalfToFloatCases) { expectHalfToFloatCasesAlone(kernel(), halfToFloatThrough(kernel())); }

// Every half is a float value exactly, and comes back to the same pattern;
// then every half alone in a block of ordinary ones, both ways.
TEST_P(Conversion, EveryHalfExactAndRoundTrips) {
  std::vector<HalfBits> halves(65536);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    halves[h] = static_cast<HalfBits>(h);
  }
  std::vector<float> floats(65536);
  halfToFloatWith(kernel(), halves.data(), floats.data(), 65536);
  int failures = 0;
  std::vector<float> expectedFloats(65536);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const std::uint32_t expected = reference::halfToFloat(halves[h]);
    std::memcpy(&expectedFloats[h], &expected, sizeof expected);
    if (bitsOf(floats[h]) != expected && failures++ < 10) {
      ADD_FAILURE() << std::hex << "half 0x" << h << ": float 0x" << bitsOf(floats[h]) << ", expected 0x" << expected;
    }
  }
  // Each half's value is its own nearest half and drops no bits.
  for (const FloatToHalfRounding &rounding : kRoundings) {
    std::vector<HalfBits> back(65536);
    rounding.throughKernel(kernel(), floats.data(), back.data(), 65536);
    for (std::uint32_t h = 0; h < 65536; ++h) {
      if (back[h] != halves[h] && failures++ < 10) {
        ADD_FAILURE() << std::hex << "half 0x" << h << " came back " << rounding.name << " as 0x" << back[h];
      }
    }
  }

  const std::int32_t block = kernel().block;
  const std::vector<std::int32_t> positions = placement::onePerBlock(0, 65536, block);
  placement::LoneValues<HalfBits, float> halvesAlone(65536 * block, placement::kOrdinaryHalf,
                                                     placement::ordinaryFloat());
  placement::LoneValues<float, HalfBits> floatsAlone(65536 * block, placement::ordinaryFloat(),
                                                     placement::kOrdinaryHalf);
  for (const std::string &mismatch :
       halvesAlone.run(halfToFloatThrough(kernel()), halves.data(), expectedFloats.data(), positions.data(), 65536)) {
    ADD_FAILURE() << "half to float, one half per block: " << mismatch;
  }
  for (const std::string &mismatch :
       floatsAlone.run(floatToHalfThrough(kernel()), expectedFloats.data(), halves.data(), positions.data(), 65536)) {
    ADD_FAILURE() << "float to half, one half's float per block: " << mismatch;
  }
  placement::FreshChunks<HalfBits, float> halvesFresh(kernel(), placement::kOrdinaryHalf, placement::ordinaryFloat());
  placement::FreshChunks<float, HalfBits> floatsFresh(kernel(), placement::ordinaryFloat(), placement::kOrdinaryHalf);
  if (halvesFresh.applies()) {
    for (const std::string &mismatch :
         halvesFresh.run(halfToFloatThrough(kernel()), halves.data(), expectedFloats.data(), 65536)) {
      ADD_FAILURE() << "half to float, a chunk per call: " << mismatch;
    }
    for (const FloatToHalfRounding &rounding : kRoundings) {
      for (const std::string &mismatch :
           floatsFresh.run(convertThrough(rounding, kernel()), expectedFloats.data(), halves.data(), 65536)) {
        ADD_FAILURE() << "float to half " << rounding.name << ", a chunk per call: " << mismatch;
      }
    }
  }
}

// Patterns of every class, so that each position of a block meets a
// different kind of value.
std::vector<std::uint32_t> mixedFloatPatterns(std::size_t count) {
  std::vector<std::uint32_t> patterns;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525U + 1013904223U;
    patterns.push_back(i % 7 == 3 ? kFloatToHalfCases[i % std::size(kFloatToHalfCases)].input : state);
  }
  return patterns;
}

// Counts across several blocks, every start offset from alignment, and a
// guard past the end of the destination that must stay untouched.
TEST_P(Conversion, EveryCountAndOffsetLeavesGuardUntouched) {
  constexpr int kMaxCount = 200;
  constexpr int kMaxOffset = 16;
  constexpr HalfBits kHalfGuard = 0xA5A5;
  constexpr std::uint32_t kFloatGuard = 0xA5A5A5A5;
  const std::vector<std::uint32_t> patterns = mixedFloatPatterns(kMaxCount + kMaxOffset);
  std::vector<float> floatSource(patterns.size());
  std::vector<HalfBits> halfSource(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::memcpy(&floatSource[i], &patterns[i], sizeof(float));
    halfSource[i] = static_cast<HalfBits>(patterns[i] >> 7);
  }

  for (const FloatToHalfRounding &rounding : kRoundings) {
    for (int offset = 0; offset < kMaxOffset; ++offset) {
      for (int count = 0; count <= kMaxCount; ++count) {
        std::vector<HalfBits> halves(kMaxOffset + kMaxCount + 1, kHalfGuard);
        std::vector<float> floats(kMaxOffset + kMaxCount + 1, floatFromBits(kFloatGuard));
        rounding.throughKernel(kernel(), floatSource.data() + offset, halves.data() + offset, count);
        halfToFloatWith(kernel(), halfSource.data() + offset, floats.data() + offset, count);
        for (int i = 0; i < static_cast<int>(halves.size()); ++i) {
          const bool inside = i >= offset && i < offset + count;
          const auto at = static_cast<std::size_t>(i);
          const HalfBits expectedHalf = inside ? rounding.reference(patterns[at]) : kHalfGuard;
          const std::uint32_t expectedFloat = inside ? reference::halfToFloat(halfSource[at]) : kFloatGuard;
          ASSERT_EQ(halves[at], expectedHalf)
              << rounding.name << ", offset " << offset << ", count " << count << ", element " << i;
          ASSERT_EQ(bitsOf(floats[at]), expectedFloat)
              << "offset " << offset << ", count " << count << ", element " << i;
        }
      }
    }
  }
}

TEST_P(Conversion, NonPositiveCountWritesNothing) {
  const float floats[1] = {1.0F};
  const HalfBits halves[1] = {0x3C00};
  for (const std::int32_t count : {0, -1, -8, INT32_MIN}) {
    for (const FloatToHalfRounding &rounding : kRoundings) {
      HalfBits halfOut = 0xA5A5;
      rounding.throughKernel(kernel(), floats, &halfOut, count);
      EXPECT_EQ(halfOut, 0xA5A5) << rounding.name << ", count " << count;
    }
    float floatOut = -2.0F;
    halfToFloatWith(kernel(), halves, &floatOut, count);
    EXPECT_EQ(floatOut, -2.0F) << "count " << count;
  }
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(Conversion);

// The public entry points reach the same results as the kernel they chose,
// with each case alone in an array of that kernel's size.
TEST(PublicFunctions, ConvertLikeTheReference) {
  expectFloatToHalfCasesAlone(half::detail::selectedKernel(), floatToHalfArray);
  expectFloatToHalfNearestCasesAlone(half::detail::selectedKernel(), floatToHalfArrayNearest);
  expectHalfToFloatCasesAlone(half::detail::selectedKernel(), halfToFloatArray);
}

// The single-value functions give the case tables' results, the ones on
// bit patterns exactly everywhere, the ones on floats as float_values.h
// says (on 32-bit x86 signalling NaNs may come out quieted); the sweep over
// every float is with the other exhaustive tests.
TEST(SingleValues, ConvertTheCases) {
  using float_values::floatValueAsDocumented;
  using float_values::halfFromFloatValueAsDocumented;
  for (const auto &c : kFloatToHalfCases) {
    EXPECT_EQ(floatBitsToHalf(c.input), c.expected) << c.why;
    const HalfBits got = floatToHalf(floatFromBits(c.input));
    EXPECT_TRUE(halfFromFloatValueAsDocumented(c.input, got, c.expected, reference::floatToHalf))
        << c.why << std::hex << ": floatToHalf gave 0x" << got;
  }
  for (const auto &c : kFloatToHalfNearestCases) {
    EXPECT_EQ(floatBitsToHalfNearest(c.input), c.expected) << c.why;
    const HalfBits got = floatToHalfNearest(floatFromBits(c.input));
    EXPECT_TRUE(halfFromFloatValueAsDocumented(c.input, got, c.expected, reference::floatToHalfNearest))
        << c.why << std::hex << ": floatToHalfNearest gave 0x" << got;
  }
  for (const auto &c : kHalfToFloatCases) {
    EXPECT_EQ(halfToFloatBits(c.input), c.expected) << c.why;
    const std::uint32_t got = bitsOf(halfToFloat(c.input));
    EXPECT_TRUE(floatValueAsDocumented(got, c.expected)) << c.why << std::hex << ": halfToFloat gave 0x" << got;
  }
}

// Every half, exactly and with its NaN payload, and back by both roundings:
// on bit patterns exactly everywhere, on floats as float_values.h says.
TEST(SingleValues, EveryHalfExactAndRoundTrips) {
  using float_values::floatValueAsDocumented;
  using float_values::halfFromFloatValueAsDocumented;
  int failures = 0;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const auto half = static_cast<HalfBits>(h);
    const std::uint32_t expected = reference::halfToFloat(half);
    const std::uint32_t bits = halfToFloatBits(half);
    if ((bits != expected || floatBitsToHalf(bits) != half || floatBitsToHalfNearest(bits) != half) &&
        failures++ < 10) {
      ADD_FAILURE() << std::hex << "half 0x" << h << " gave float bits 0x" << bits << ", expected 0x" << expected
                    << ", and back 0x" << floatBitsToHalf(bits) << " and 0x" << floatBitsToHalfNearest(bits);
    }
    const float value = halfToFloat(half);
    if ((!floatValueAsDocumented(bitsOf(value), expected) ||
         !halfFromFloatValueAsDocumented(expected, floatToHalf(value), half, reference::floatToHalf) ||
         !halfFromFloatValueAsDocumented(expected, floatToHalfNearest(value), half, reference::floatToHalfNearest)) &&
        failures++ < 10) {
      ADD_FAILURE() << std::hex << "half 0x" << h << " gave float 0x" << bitsOf(value) << ", expected 0x" << expected;
    }
  }
}

// Every NaN pattern of both signs, signalling ones included, keeps its sign,
// top 10 payload bits and quiet bit through the bit-pattern functions, on
// every target.
TEST(SingleValues, EveryFloatNanThroughTheBitFunctions) {
  int failures = 0;
  for (const std::uint32_t sign : {0x00000000U, 0x80000000U}) {
    for (std::uint32_t mantissa = 1; mantissa < 0x00800000; ++mantissa) {
      const std::uint32_t bits = sign | 0x7F800000 | mantissa;
      const HalfBits towardZero = floatBitsToHalf(bits);
      const HalfBits nearest = floatBitsToHalfNearest(bits);
      if ((towardZero != reference::floatToHalf(bits) || nearest != reference::floatToHalfNearest(bits)) &&
          failures++ < 10) {
        ADD_FAILURE() << std::hex << "float 0x" << bits << " gave 0x" << towardZero << " and 0x" << nearest
                      << ", expected 0x" << reference::floatToHalf(bits);
      }
    }
  }
}

// Later calls return at once: an entry changed by hand stays changed.
TEST(Tables, BuiltOnlyOnce) {
  using half::detail::floatToHalfBase;
  half::detail::buildHalfTables();
  ASSERT_TRUE(half::detail::halfTablesBuilt.load());
  const std::uint16_t saved = floatToHalfBase[0x1FF];
  floatToHalfBase[0x1FF] = 0x1234;
  half::detail::buildHalfTables();
  const std::uint16_t afterSecondBuild = floatToHalfBase[0x1FF];
  floatToHalfBase[0x1FF] = saved;
  EXPECT_EQ(afterSecondBuild, 0x1234) << "the second call built the tables again";
}

}  // namespace
