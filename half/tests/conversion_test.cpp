// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cases.h"
#include "float_values.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"
#include "tables.h"

namespace {

using cases::expectFloatToHalfCasesAlone;
using cases::expectHalfToFloatCasesAlone;
using cases::halfToFloatThrough;
using cases::kFloatToHalfCases;
using cases::kHalfToFloatCases;
using half::detail::halfToFloatWith;

// Floats are moved as bits, never by value: see placement::hexBits.
void storeBits(float &to, std::uint32_t bits) { std::memcpy(&to, &bits, sizeof to); }

std::uint32_t bitsOf(const float &value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The reference gives the hand-written expectation of every case, by every
// rounding with a column in the table, with and without saturation.
TEST(CaseTables, AgreeWithTheReference) {
  for (const FloatToHalfMode &mode : kModes) {
    if ((mode.bits & 0xFF) >= cases::kCaseRoundings) {
      continue;
    }
    for (const auto &c : kFloatToHalfCases) {
      EXPECT_EQ(mode.reference(c.input), cases::expectedFor(c, mode.bits))
          << std::hex << mode.name() << ": 0x" << c.input << ", " << c.why;
    }
  }
  for (const auto &c : kHalfToFloatCases) {
    EXPECT_EQ(reference::halfToFloat(c.input), c.expected) << c.why;
  }
}

class Conversion : public KernelTest {};

TEST_P(Conversion, FloatToHalfCases) {
  for (const FloatToHalfMode &mode : kModes) {
    expectFloatToHalfCasesAlone(kernel(), mode, convertThrough(mode, kernel()));
  }
}

TEST_P(Conversion, HalfToFloatCases) { expectHalfToFloatCasesAlone(kernel(), halfToFloatThrough(kernel())); }

// Every half is a float value exactly, and comes back to the same pattern by
// every mode; then every half alone in a block of ordinary ones, both ways,
// and in calls of a chunk each.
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
    storeBits(expectedFloats[h], expected);
    if (bitsOf(floats[h]) != expected && failures++ < 10) {
      ADD_FAILURE() << std::hex << "half 0x" << h << ": float 0x" << bitsOf(floats[h]) << ", expected 0x" << expected;
    }
  }
  // Each half's value is a half: every rounding keeps it, and saturation
  // keeps the infinities, which are not finite inputs.
  for (const FloatToHalfMode &mode : kModes) {
    std::vector<HalfBits> back(65536);
    mode.throughKernel(kernel(), floats.data(), back.data(), 65536);
    for (std::uint32_t h = 0; h < 65536; ++h) {
      if (back[h] != halves[h] && failures++ < 10) {
        ADD_FAILURE() << std::hex << "half 0x" << h << " came back " << mode.name() << " as 0x" << back[h];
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
  placement::FreshChunks<HalfBits, float> halvesFresh(kernel(), placement::kOrdinaryHalf, placement::ordinaryFloat());
  placement::FreshChunks<float, HalfBits> floatsFresh(kernel(), placement::ordinaryFloat(), placement::kOrdinaryHalf);
  if (halvesFresh.applies()) {
    for (const std::string &mismatch :
         halvesFresh.run(halfToFloatThrough(kernel()), halves.data(), expectedFloats.data(), 65536)) {
      ADD_FAILURE() << "half to float, a chunk per call: " << mismatch;
    }
  }
  for (const FloatToHalfMode &mode : kModes) {
    for (const std::string &mismatch : floatsAlone.run(convertThrough(mode, kernel()), expectedFloats.data(),
                                                       halves.data(), positions.data(), 65536)) {
      ADD_FAILURE() << "float to half " << mode.name() << ", one half's float per block: " << mismatch;
    }
    if (floatsFresh.applies()) {
      for (const std::string &mismatch :
           floatsFresh.run(convertThrough(mode, kernel()), expectedFloats.data(), halves.data(), 65536)) {
        ADD_FAILURE() << "float to half " << mode.name() << ", a chunk per call: " << mismatch;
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
    storeBits(floatSource[i], patterns[i]);
    halfSource[i] = static_cast<HalfBits>(patterns[i] >> 7);
  }

  for (const FloatToHalfMode &mode : kModes) {
    for (int offset = 0; offset < kMaxOffset; ++offset) {
      for (int count = 0; count <= kMaxCount; ++count) {
        std::vector<HalfBits> halves(kMaxOffset + kMaxCount + 1, kHalfGuard);
        std::vector<float> floats(kMaxOffset + kMaxCount + 1);
        for (float &guard : floats) {
          storeBits(guard, kFloatGuard);
        }
        const auto elements = static_cast<std::size_t>(count);
        mode.throughKernel(kernel(), floatSource.data() + offset, halves.data() + offset, elements);
        halfToFloatWith(kernel(), halfSource.data() + offset, floats.data() + offset, elements);
        for (int i = 0; i < static_cast<int>(halves.size()); ++i) {
          const bool inside = i >= offset && i < offset + count;
          const auto at = static_cast<std::size_t>(i);
          const HalfBits expectedHalf = inside ? mode.reference(patterns[at]) : kHalfGuard;
          const std::uint32_t expectedFloat = inside ? reference::halfToFloat(halfSource[at]) : kFloatGuard;
          ASSERT_EQ(halves[at], expectedHalf)
              << mode.name() << ", offset " << offset << ", count " << count << ", element " << i;
          ASSERT_EQ(bitsOf(floats[at]), expectedFloat)
              << "offset " << offset << ", count " << count << ", element " << i;
        }
      }
    }
  }
}

// Narrowing over its own source (destination == source, as users do to
// save memory): each case alone at every lone position, by every mode.
TEST_P(Conversion, FloatToHalfInPlace) {
  const std::size_t length = placement::loneLength(kernel());
  std::vector<float> buffer(length);
  std::vector<HalfBits> halves(length);
  for (const FloatToHalfMode &mode : kModes) {
    for (const auto &c : kFloatToHalfCases) {
      for (const std::int32_t position : placement::lonePositions(kernel())) {
        const auto at = static_cast<std::size_t>(position);
        std::fill(buffer.begin(), buffer.end(), placement::ordinaryFloat());
        storeBits(buffer[at], c.input);
        mode.throughKernel(kernel(), buffer.data(), reinterpret_cast<HalfBits *>(buffer.data()), length);
        std::memcpy(halves.data(), buffer.data(), length * sizeof(HalfBits));
        for (std::size_t i = 0; i < length; ++i) {
          const HalfBits expected = i == at ? mode.reference(c.input) : placement::kOrdinaryHalf;
          ASSERT_EQ(halves[i], expected) << mode.name() << ": " << c.why << " at " << position << ", element " << i;
        }
      }
    }
  }
}

TEST_P(Conversion, NoElementsWritesNothing) {
  const float floats[1] = {1.0F};
  const HalfBits halves[1] = {0x3C00};
  for (const FloatToHalfMode &mode : kModes) {
    HalfBits halfOut = 0xA5A5;
    mode.throughKernel(kernel(), floats, &halfOut, 0);
    EXPECT_EQ(halfOut, 0xA5A5) << mode.name();
  }
  float floatOut = -2.0F;
  halfToFloatWith(kernel(), halves, &floatOut, 0);
  EXPECT_EQ(floatOut, -2.0F);
}

HALF_INSTANTIATE_FOR_KERNELS_WITH_THEIR_OWN(Conversion, halfBlocksOf);

// The public functions with a signed count: zero or less converts nothing.
TEST(PublicFunctions, NonPositiveCountWritesNothing) {
  const float floats[1] = {1.0F};
  const HalfBits halves[1] = {0x3C00};
  for (const std::int32_t count : {0, -1, -8, INT32_MIN}) {
    for (const FloatToHalfMode &mode : kModes) {
      if (mode.namedArray != nullptr) {
        HalfBits halfOut = 0xA5A5;
        mode.namedArray(floats, &halfOut, count);
        EXPECT_EQ(halfOut, 0xA5A5) << mode.name() << ", count " << count;
      }
    }
    float floatOut = -2.0F;
    halfToFloatArray(halves, &floatOut, count);
    EXPECT_EQ(floatOut, -2.0F) << "count " << count;
  }
}

// Whether a mode is one of the registry's.
bool validMode(unsigned mode) {
  return std::any_of(kModes.begin(), kModes.end(), [mode](const FloatToHalfMode &m) { return m.bits == mode; });
}

// Every mode of the low 16 bits, each bit above alone and with a valid
// mode, and all bits: an invalid one is an error that writes nothing, in
// the array function and the single-value one alike.
TEST(PublicFunctions, InvalidModesConvertNothing) {
  std::vector<unsigned> modes;
  for (unsigned mode = 0; mode < 0x10000; ++mode) {
    modes.push_back(mode);
  }
  for (unsigned bit = 16; bit < 32; ++bit) {
    modes.push_back(1U << bit);
    modes.push_back((1U << bit) | HALF_NEAREST_EVEN);
    modes.push_back((1U << bit) | HALF_SATURATE | HALF_UPWARD);
  }
  modes.push_back(~0U);
  modes.push_back(~HALF_SATURATE);
  constexpr HalfBits kGuard = 0xA5A5;
  const std::vector<float> floats(40, 1.0F);  // past one block of every kernel
  for (const unsigned mode : modes) {
    std::vector<HalfBits> halves(floats.size(), kGuard);
    const int result = floatToHalfArrayRounded(floats.data(), halves.data(), floats.size(), mode);
    const std::int32_t single = floatToHalfRounded(1.0F, mode);
    if (validMode(mode)) {
      EXPECT_EQ(result, 0) << std::hex << "mode 0x" << mode;
      EXPECT_EQ(single, 0x3C00) << std::hex << "mode 0x" << mode;
      EXPECT_EQ(halves, std::vector<HalfBits>(floats.size(), 0x3C00)) << std::hex << "mode 0x" << mode;
      continue;
    }
    EXPECT_EQ(result, HALF_ERROR_INVALID_MODE) << std::hex << "mode 0x" << mode;
    EXPECT_EQ(single, HALF_ERROR_INVALID_MODE) << std::hex << "mode 0x" << mode;
    EXPECT_EQ(halves, std::vector<HalfBits>(floats.size(), kGuard)) << std::hex << "mode 0x" << mode << " wrote";
  }
}

// The public entry points reach the same results as the kernel they chose,
// with each case alone in an array of that kernel's size: the general
// function for every mode, and the functions with names of their own.
TEST(PublicFunctions, ConvertLikeTheReference) {
  const half::detail::Kernel &chosen = half::detail::selectedKernel();
  // In the shape (source, destination, count) of the case checks.
  const auto signedCount = [](auto function) {
    return [function](const auto *source, auto *destination, std::size_t count) {
      function(source, destination, static_cast<std::int32_t>(count));
    };
  };
  for (const FloatToHalfMode &mode : kModes) {
    expectFloatToHalfCasesAlone(chosen, mode, [&mode](const float *source, HalfBits *destination, std::size_t count) {
      mode.array(source, destination, count);
    });
    if (mode.namedArray != nullptr) {
      expectFloatToHalfCasesAlone(chosen, mode, signedCount(mode.namedArray));
    }
  }
  expectHalfToFloatCasesAlone(chosen, signedCount(halfToFloatArray));
}

// The single-value functions give the case tables' results, the ones on
// bit patterns exactly everywhere, the ones on floats as float_values.h
// says (on 32-bit x86 signalling NaNs may come out quieted); the sweep over
// every float is with the other exhaustive tests.
TEST(SingleValues, ConvertTheCases) {
  using float_values::floatValueAsDocumented;
  using float_values::halfFromFloatValueAsDocumented;
  for (const FloatToHalfMode &mode : kModes) {
    for (const cases::ModeCase &c : cases::floatToHalfCases(mode)) {
      float value;
      storeBits(value, c.input);
      EXPECT_EQ(mode.singleBits(c.input), c.expected) << mode.name() << ": " << c.why;
      const HalfBits got = mode.single(value);
      EXPECT_TRUE(halfFromFloatValueAsDocumented(c.input, got, c.expected, mode.bits))
          << mode.name() << ": " << c.why << std::hex << ": gave 0x" << got;
      if (mode.namedSingle != nullptr) {
        EXPECT_EQ(mode.namedSingleBits(c.input), c.expected) << mode.name() << ": " << c.why;
        const HalfBits named = mode.namedSingle(value);
        EXPECT_TRUE(halfFromFloatValueAsDocumented(c.input, named, c.expected, mode.bits))
            << mode.name() << ": " << c.why << std::hex << ": by its name gave 0x" << named;
      }
    }
  }
  for (const auto &c : kHalfToFloatCases) {
    EXPECT_EQ(halfToFloatBits(c.input), c.expected) << c.why;
    const std::uint32_t got = bitsOf(halfToFloat(c.input));
    EXPECT_TRUE(floatValueAsDocumented(got, c.expected)) << c.why << std::hex << ": halfToFloat gave 0x" << got;
  }
}

// Every half, exactly and with its NaN payload, and back by every mode: on
// bit patterns exactly everywhere, on floats as float_values.h says.
TEST(SingleValues, EveryHalfExactAndRoundTrips) {
  using float_values::floatValueAsDocumented;
  using float_values::halfFromFloatValueAsDocumented;
  int failures = 0;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const auto half = static_cast<HalfBits>(h);
    const std::uint32_t expected = reference::halfToFloat(half);
    const std::uint32_t bits = halfToFloatBits(half);
    const float value = halfToFloat(half);
    bool same = bits == expected && floatValueAsDocumented(bitsOf(value), expected);
    for (const FloatToHalfMode &mode : kModes) {
      same = same && mode.singleBits(bits) == half &&
             halfFromFloatValueAsDocumented(expected, mode.single(value), half, mode.bits);
    }
    if (!same && failures++ < 10) {
      ADD_FAILURE() << std::hex << "half 0x" << h << " gave float bits 0x" << bits << " and float 0x"
                    << bitsOf(value) << ", expected 0x" << expected << ", or did not come back by every mode";
    }
  }
}

// Every NaN pattern of both signs, signalling ones included, keeps its sign,
// top 10 payload bits and quiet bit through the bit-pattern functions, by
// every mode, on every target.
TEST(SingleValues, EveryFloatNanThroughTheBitFunctions) {
  int failures = 0;
  for (const std::uint32_t sign : {0x00000000U, 0x80000000U}) {
    for (std::uint32_t mantissa = 1; mantissa < 0x00800000; ++mantissa) {
      const std::uint32_t bits = sign | 0x7F800000 | mantissa;
      const HalfBits expected = kModes[0].reference(bits);  // the same by every mode
      for (const FloatToHalfMode &mode : kModes) {
        const HalfBits got = mode.singleBits(bits);
        const HalfBits named = mode.namedSingleBits != nullptr ? mode.namedSingleBits(bits) : got;
        if ((got != expected || named != expected || mode.reference(bits) != expected) && failures++ < 10) {
          ADD_FAILURE() << std::hex << mode.name() << ": float 0x" << bits << " gave 0x" << got << " and 0x" << named
                        << ", expected 0x" << expected;
        }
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
