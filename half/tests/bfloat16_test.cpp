// SPDX-License-Identifier: MIT
// bfloat16 both ways through every kernel, the public array functions and
// the single values: the edge cases of each mode (a table written from the
// values, which the reference must match too), every bfloat16 pattern to
// float, invalid modes, and both directions under every floating-point
// environment of the environment tests. Values go alone into a block of
// ordinary ones, where a kernel's per-block decision can go wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fp_environments.h"
#include "half/half.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"

namespace {

// 1.0 as a bfloat16, the ordinary value placed around the cases.
constexpr Bfloat16Bits kOrdinaryBfloat16 = 0x3F80;

std::vector<float> floatsOf(const std::vector<std::uint32_t> &patterns) {
  std::vector<float> floats(patterns.size());
  std::memcpy(floats.data(), patterns.data(), patterns.size() * sizeof(float));
  return floats;
}

auto toBfloat16Through(const half::detail::Kernel &kernel, unsigned mode) {
  return [&kernel, mode](const float *source, Bfloat16Bits *destination, std::size_t count) {
    half::detail::floatToBfloat16With(kernel, mode, source, destination, count);
  };
}

auto toFloatThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const Bfloat16Bits *source, float *destination, std::size_t count) {
    half::detail::bfloat16ToFloatWith(kernel, source, destination, count);
  };
}

// A float and its bfloat16 by each rounding, without saturation and with it.
struct Case {
  std::uint32_t floatBits;
  Bfloat16Bits towardZero, nearest, upward, downward;
  Bfloat16Bits saturatedNearest, saturatedUpward, saturatedDownward;  // toward zero never overflows
  const char *what;

  Bfloat16Bits expected(unsigned mode) const {
    const bool saturate = (mode & HALF_SATURATE) != 0;
    switch (mode & 0xFF) {
      case HALF_NEAREST_EVEN: return saturate ? saturatedNearest : nearest;
      case HALF_UPWARD: return saturate ? saturatedUpward : upward;
      case HALF_DOWNWARD: return saturate ? saturatedDownward : downward;
      default: return towardZero;
    }
  }
};

const Case kCases[] = {
    {0x00000000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, "+0"},
    {0x80000000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, "-0"},
    {0x3F800000, 0x3F80, 0x3F80, 0x3F80, 0x3F80, 0x3F80, 0x3F80, 0x3F80, "1"},
    {0x3F808000, 0x3F80, 0x3F80, 0x3F81, 0x3F80, 0x3F80, 0x3F81, 0x3F80, "1 + 2^-8, a tie to the even 1"},
    {0x3F818000, 0x3F81, 0x3F82, 0x3F82, 0x3F81, 0x3F82, 0x3F82, 0x3F81, "a tie to the even above"},
    {0x3F808001, 0x3F80, 0x3F81, 0x3F81, 0x3F80, 0x3F81, 0x3F81, 0x3F80, "just above a tie"},
    {0xBF807FFF, 0xBF80, 0xBF80, 0xBF80, 0xBF81, 0xBF80, 0xBF80, 0xBF81, "-(just below a tie)"},
    {0x3FFFFFFF, 0x3FFF, 0x4000, 0x4000, 0x3FFF, 0x4000, 0x4000, 0x3FFF, "a carry into the next exponent"},
    {0x00000001, 0x0000, 0x0000, 0x0001, 0x0000, 0x0000, 0x0001, 0x0000, "the smallest float subnormal"},
    {0x80000001, 0x8000, 0x8000, 0x8000, 0x8001, 0x8000, 0x8000, 0x8001, "its negative"},
    {0x00008000, 0x0000, 0x0000, 0x0001, 0x0000, 0x0000, 0x0001, 0x0000, "2^-134, a tie to zero"},
    {0x00018000, 0x0001, 0x0002, 0x0002, 0x0001, 0x0002, 0x0002, 0x0001, "3 * 2^-134, a tie to 2^-132"},
    {0x007FFFFF, 0x007F, 0x0080, 0x0080, 0x007F, 0x0080, 0x0080, 0x007F, "the largest subnormal to the smallest normal"},
    {0x7F7F7FFF, 0x7F7F, 0x7F7F, 0x7F80, 0x7F7F, 0x7F7F, 0x7F7F, 0x7F7F, "below the largest plus half a step"},
    {0x7F7F8000, 0x7F7F, 0x7F80, 0x7F80, 0x7F7F, 0x7F7F, 0x7F7F, 0x7F7F, "the largest plus half a step, a tie"},
    {0xFF7FFFFF, 0xFF7F, 0xFF80, 0xFF7F, 0xFF80, 0xFF7F, 0xFF7F, 0xFF7F, "the largest negative float"},
    {0x7F800000, 0x7F80, 0x7F80, 0x7F80, 0x7F80, 0x7F80, 0x7F80, 0x7F80, "+infinity stays under saturation"},
    {0xFF800000, 0xFF80, 0xFF80, 0xFF80, 0xFF80, 0xFF80, 0xFF80, 0xFF80, "-infinity"},
    {0x7FC00000, 0x7FC0, 0x7FC0, 0x7FC0, 0x7FC0, 0x7FC0, 0x7FC0, 0x7FC0, "a quiet NaN"},
    {0x7F800001, 0x7F81, 0x7F81, 0x7F81, 0x7F81, 0x7F81, 0x7F81, 0x7F81, "the smallest NaN, beside infinity"},
    {0x7F80FFFF, 0x7F81, 0x7F81, 0x7F81, 0x7F81, 0x7F81, 0x7F81, 0x7F81, "a NaN, payload below the top 7 bits"},
    {0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, "a NaN that a carry would make -0"},
    {0x7FBFFFFF, 0x7FBF, 0x7FBF, 0x7FBF, 0x7FBF, 0x7FBF, 0x7FBF, 0x7FBF, "a signalling NaN, not rounded or quieted"},
};

TEST(Bfloat16Reference, MatchesTheTableOfCases) {
  for (const Case &c : kCases) {
    for (const FloatToHalfMode &mode : kModes) {
      EXPECT_EQ(reference::floatToBfloat16(c.floatBits, mode.bits), c.expected(mode.bits)) << c.what << ", "
                                                                                            << mode.name();
    }
  }
  EXPECT_EQ(reference::bfloat16ToFloat(0x0001), 0x00010000U);
  EXPECT_EQ(reference::bfloat16ToFloat(0xC040), 0xC0400000U);  // -3
  EXPECT_EQ(reference::bfloat16ToFloat(0x7F81), 0x7F810000U);
}

class Bfloat16 : public KernelTest {};

// Each case alone in a block of ordinary floats, at every position of
// placement::lonePositions, by every mode; and by the public and the
// single-value functions.
TEST_P(Bfloat16, GivesEachCaseAloneInABlock) {
  const half::detail::Kernel &kernel = this->kernel();
  const std::vector<std::int32_t> positions = placement::lonePositions(kernel);
  placement::LoneValues<float, Bfloat16Bits> lone(placement::loneLength(kernel), placement::ordinaryFloat(),
                                                  kOrdinaryBfloat16);
  for (const FloatToHalfMode &mode : kModes) {
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode.name());
      const std::vector<float> values = floatsOf(std::vector<std::uint32_t>(positions.size(), c.floatBits));
      const std::vector<Bfloat16Bits> expected(positions.size(), c.expected(mode.bits));
      for (const std::string &mismatch :
           lone.run(toBfloat16Through(kernel, mode.bits), values.data(), expected.data(), positions.data(),
                    positions.size())) {
        ADD_FAILURE() << mismatch;
      }
    }
  }
}

TEST(Bfloat16Functions, PublicAndSingleValueFunctionsGiveEachCase) {
  for (const FloatToHalfMode &mode : kModes) {
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode.name());
      EXPECT_EQ(floatBitsToBfloat16Rounded(c.floatBits, mode.bits), c.expected(mode.bits));
      const std::vector<float> value = floatsOf({c.floatBits});
      Bfloat16Bits got = 0;
      ASSERT_EQ(floatToBfloat16ArrayRounded(value.data(), &got, 1, mode.bits), 0);
      EXPECT_EQ(got, c.expected(mode.bits));
    }
  }
  // By value (on 32-bit x86 a float passed by value may lose a signalling
  // NaN: the bit functions above are the exact ones).
  const float one = placement::ordinaryFloat();
  EXPECT_EQ(floatToBfloat16Rounded(one, HALF_NEAREST_EVEN), 0x3F80);
  EXPECT_EQ(bfloat16ToFloatBits(0xC040), 0xC0400000U);
  const float minusThree = bfloat16ToFloat(0xC040);
  EXPECT_EQ(minusThree, -3.0F);
}

// An invalid mode: an error and nothing written, whatever the count.
TEST(Bfloat16Functions, RejectsInvalidModesWritingNothing) {
  const std::vector<float> source = floatsOf(std::vector<std::uint32_t>(100, 0x3F800000));
  for (const unsigned mode : {4U, 0xFFU, 0x200U, 0x101U | 0x400U, HALF_DOWNWARD + 1U, 0xFFFFFFFFU}) {
    std::vector<Bfloat16Bits> destination(source.size(), 0xABCD);
    EXPECT_EQ(floatToBfloat16ArrayRounded(source.data(), destination.data(), source.size(), mode),
              HALF_ERROR_INVALID_MODE)
        << mode;
    EXPECT_EQ(destination, std::vector<Bfloat16Bits>(source.size(), 0xABCD)) << mode;
    EXPECT_EQ(floatBitsToBfloat16Rounded(0x3F800000, mode), HALF_ERROR_INVALID_MODE) << mode;
    EXPECT_EQ(floatToBfloat16Rounded(source[0], mode), HALF_ERROR_INVALID_MODE) << mode;
  }
}

// Every one of the 65536 patterns, shuffled, with a tail that is no whole
// number of blocks.
std::vector<Bfloat16Bits> everyBfloat16() {
  std::vector<Bfloat16Bits> patterns;
  for (std::uint32_t b = 0; b < 65536 + 7; ++b) {
    patterns.push_back(static_cast<Bfloat16Bits>(b * 0x9E37U));  // odd factor: every pattern
  }
  return patterns;
}

std::vector<float> floatsFromReference(const std::vector<Bfloat16Bits> &patterns) {
  std::vector<std::uint32_t> bits;
  for (const Bfloat16Bits b : patterns) {
    bits.push_back(reference::bfloat16ToFloat(b));
  }
  return floatsOf(bits);
}

// Every bfloat16 to float, in one call and each alone in a block; and by
// the public and the single-value functions.
TEST_P(Bfloat16, EveryPatternToFloatMatchesReference) {
  const half::detail::Kernel &kernel = this->kernel();
  const std::vector<Bfloat16Bits> patterns = everyBfloat16();
  const std::vector<float> expected = floatsFromReference(patterns);
  std::vector<float> got(patterns.size());
  toFloatThrough(kernel)(patterns.data(), got.data(), patterns.size());
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
  placement::LoneValues<Bfloat16Bits, float> lone(patterns.size() * kernel.block, kOrdinaryBfloat16,
                                                  placement::ordinaryFloat());
  const auto count = static_cast<std::int32_t>(patterns.size());
  const std::vector<std::int32_t> positions = placement::onePerBlock(0, count, kernel.block);
  for (const std::string &mismatch :
       lone.run(toFloatThrough(kernel), patterns.data(), expected.data(), positions.data(), patterns.size())) {
    ADD_FAILURE() << mismatch;
  }
}

TEST(Bfloat16Functions, PublicAndSingleValuesToFloatMatchReference) {
  const std::vector<Bfloat16Bits> patterns = everyBfloat16();
  const std::vector<float> expected = floatsFromReference(patterns);
  std::vector<float> got(patterns.size());
  bfloat16ToFloatArrayExact(patterns.data(), got.data(), patterns.size());
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &expected[i], sizeof bits);
    ASSERT_EQ(bfloat16ToFloatBits(patterns[i]), bits) << placement::hexBits(patterns[i]);
  }
  // A count of zero writes nothing.
  float untouched = 2.0F;
  bfloat16ToFloatArrayExact(patterns.data(), &untouched, 0);
  EXPECT_EQ(untouched, 2.0F);
}

#ifdef HALF_TEST_HAS_FP_ENVIRONMENT

// Both directions under each environment: every sign, exponent and top
// mantissa byte with low bits that vary (ties, NaNs with payloads in the
// low bits, subnormals among them) by every mode, and every bfloat16; the
// state as it was set after each call.
TEST_P(Bfloat16, ChangesNoResultUnderAnyEnvironmentAndLeavesItAsFound) {
  using namespace fp_environment;
  const half::detail::Kernel &kernel = this->kernel();
  std::vector<std::uint32_t> floatBits;
  for (std::uint32_t high = 0; high < 65536; ++high) {
    for (const std::uint32_t low : {0x8000U, (high * 40503U) & 0xFFFFU}) {
      floatBits.push_back((high << 16) | low);
    }
  }
  const std::vector<float> floats = floatsOf(floatBits);
  const std::vector<Bfloat16Bits> patterns = everyBfloat16();
  const std::vector<float> expectedFloats = floatsFromReference(patterns);
  std::vector<Bfloat16Bits> gotBfloat16(floats.size());
  std::vector<float> gotFloats(patterns.size());
  const FpState original = readFpState();
  for (const Environment &environment : kEnvironments) {
    SCOPED_TRACE(environment.name);
    writeFpState(environment.state);
    const FpState asSet = readFpState();
    writeFpState(kDefaultFpState);
    for (const FloatToHalfMode &mode : kModes) {
      writeFpState(asSet);
      toBfloat16Through(kernel, mode.bits)(floats.data(), gotBfloat16.data(), floats.size());
      const FpState after = readFpState();
      writeFpState(kDefaultFpState);
      EXPECT_TRUE(after == asSet) << mode.name() << " left " << after << ", set " << asSet;
      for (std::size_t i = 0; i < floats.size(); ++i) {
        if (gotBfloat16[i] != reference::floatToBfloat16(floatBits[i], mode.bits)) {
          ADD_FAILURE() << mode.name() << ": " << placement::hexBits(floatBits[i]) << " gave "
                        << placement::hexBits(gotBfloat16[i]);
          break;
        }
      }
    }
    writeFpState(asSet);
    toFloatThrough(kernel)(patterns.data(), gotFloats.data(), patterns.size());
    const FpState after = readFpState();
    writeFpState(kDefaultFpState);
    EXPECT_TRUE(after == asSet) << "bfloat16 to float left " << after << ", set " << asSet;
    EXPECT_EQ(std::memcmp(gotFloats.data(), expectedFloats.data(), gotFloats.size() * sizeof(float)), 0);
  }
  writeFpState(original);
}

#endif

HALF_INSTANTIATE_FOR_EVERY_KERNEL(Bfloat16);

}  // namespace
