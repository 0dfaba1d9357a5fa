// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cases.h"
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

std::uint32_t bitsOf(float value) {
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
    expectedFloats[h] = floatFromBits(expected);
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

  const std::size_t block = kernel().block;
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
    floatSource[i] = floatFromBits(patterns[i]);
    halfSource[i] = static_cast<HalfBits>(patterns[i] >> 7);
  }

  for (const FloatToHalfRounding &rounding : kRoundings) {
    for (int offset = 0; offset < kMaxOffset; ++offset) {
      for (int count = 0; count <= kMaxCount; ++count) {
        std::vector<HalfBits> halves(kMaxOffset + kMaxCount + 1, kHalfGuard);
        std::vector<float> floats(kMaxOffset + kMaxCount + 1, floatFromBits(kFloatGuard));
        const auto elements = static_cast<std::size_t>(count);
        rounding.throughKernel(kernel(), floatSource.data() + offset, halves.data() + offset, elements);
        halfToFloatWith(kernel(), halfSource.data() + offset, floats.data() + offset, elements);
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

// Narrowing over its own source (destination == source, as users do to
// save memory): each case alone at every lone position, by every rounding.
TEST_P(Conversion, FloatToHalfInPlace) {
  const std::size_t length = placement::loneLength(kernel());
  std::vector<std::uint32_t> inputs;
  for (const auto &c : kFloatToHalfCases) {
    inputs.push_back(c.input);
  }
  for (const auto &c : kFloatToHalfNearestCases) {
    inputs.push_back(c.input);
  }
  std::vector<float> buffer(length);
  std::vector<HalfBits> halves(length);
  for (const FloatToHalfRounding &rounding : kRoundings) {
    for (const std::uint32_t input : inputs) {
      for (const std::int32_t position : placement::lonePositions(kernel())) {
        const auto at = static_cast<std::size_t>(position);
        std::fill(buffer.begin(), buffer.end(), placement::ordinaryFloat());
        buffer[at] = floatFromBits(input);
        rounding.throughKernel(kernel(), buffer.data(), reinterpret_cast<HalfBits *>(buffer.data()), length);
        std::memcpy(halves.data(), buffer.data(), length * sizeof(HalfBits));
        for (std::size_t i = 0; i < length; ++i) {
          const HalfBits expected = i == at ? rounding.reference(input) : placement::kOrdinaryHalf;
          ASSERT_EQ(halves[i], expected) << std::hex << rounding.name << ": float 0x" << input << " at " << std::dec
                                         << position << ", element " << i;
        }
      }
    }
  }
}

TEST_P(Conversion, NoElementsWritesNothing) {
  const float floats[1] = {1.0F};
  const HalfBits halves[1] = {0x3C00};
  for (const FloatToHalfRounding &rounding : kRoundings) {
    HalfBits halfOut = 0xA5A5;
    rounding.throughKernel(kernel(), floats, &halfOut, 0);
    EXPECT_EQ(halfOut, 0xA5A5) << rounding.name;
  }
  float floatOut = -2.0F;
  halfToFloatWith(kernel(), halves, &floatOut, 0);
  EXPECT_EQ(floatOut, -2.0F);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(Conversion);

// The public functions take a signed count: zero or less converts nothing.
TEST(PublicFunctions, NonPositiveCountWritesNothing) {
  const float floats[1] = {1.0F};
  const HalfBits halves[1] = {0x3C00};
  for (const std::int32_t count : {0, -1, -8, INT32_MIN}) {
    for (const FloatToHalfRounding &rounding : kRoundings) {
      HalfBits halfOut = 0xA5A5;
      rounding.array(floats, &halfOut, count);
      EXPECT_EQ(halfOut, 0xA5A5) << rounding.name << ", count " << count;
    }
    float floatOut = -2.0F;
    halfToFloatArray(halves, &floatOut, count);
    EXPECT_EQ(floatOut, -2.0F) << "count " << count;
  }
}

// The public entry points reach the same results as the kernel they chose,
// with each case alone in an array of that kernel's size.
TEST(PublicFunctions, ConvertLikeTheReference) {
  const half::detail::Kernel &chosen = half::detail::selectedKernel();
  // In the shape (source, destination, count) of the case checks.
  const auto signedCount = [](auto function) {
    return [function](const auto *source, auto *destination, std::size_t count) {
      function(source, destination, static_cast<std::int32_t>(count));
    };
  };
  expectFloatToHalfCasesAlone(chosen, signedCount(floatToHalfArray));
  expectFloatToHalfNearestCasesAlone(chosen, signedCount(floatToHalfArrayNearest));
  expectHalfToFloatCasesAlone(chosen, signedCount(halfToFloatArray));
}

// The single-value functions give the case tables' results; the sweep over
// every float is with the other exhaustive tests.
TEST(SingleValues, ConvertTheCases) {
  for (const auto &c : kFloatToHalfCases) {
    EXPECT_EQ(floatToHalf(floatFromBits(c.input)), c.expected) << c.why;
  }
  for (const auto &c : kFloatToHalfNearestCases) {
    EXPECT_EQ(floatToHalfNearest(floatFromBits(c.input)), c.expected) << c.why;
  }
  for (const auto &c : kHalfToFloatCases) {
    EXPECT_EQ(bitsOf(halfToFloat(c.input)), c.expected) << c.why;
  }
}

// Every half, exactly and with its NaN payload, and back by both roundings.
TEST(SingleValues, EveryHalfExactAndRoundTrips) {
  int failures = 0;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const auto half = static_cast<HalfBits>(h);
    const float value = halfToFloat(half);
    if ((bitsOf(value) != reference::halfToFloat(half) || floatToHalf(value) != half ||
         floatToHalfNearest(value) != half) &&
        failures++ < 10) {
      ADD_FAILURE() << std::hex << "half 0x" << h << " gave float 0x" << bitsOf(value) << ", expected 0x"
                    << reference::halfToFloat(half);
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
