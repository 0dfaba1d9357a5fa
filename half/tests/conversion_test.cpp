#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"
#include "roundings.h"
#include "tables.h"

namespace {

using half::detail::floatToHalfWith;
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

struct FloatToHalfCase {
  std::uint32_t input;
  HalfBits expected;
  const char *why;
};

constexpr FloatToHalfCase kFloatToHalfCases[] = {
    {0x3F800000, 0x3C00, "1.0"},
    {0x40490FDA, 0x4248, "3.1415925 loses its low 13 mantissa bits"},
    {0xC32D3C6A, 0xD969, "-173.236 gives -173.125, not the nearer -173.25"},
    {0xBD0B4396, 0xA85A, "-0.034, small but normal"},
    {0x80000000, 0x8000, "negative zero keeps its sign"},
    {0x477FEF00, 0x7BFF, "65519 truncates to 65504"},
    {0x477FFFFF, 0x7BFF, "65535.996 truncates to 65504"},
    {0x47800000, 0x7C00, "65536 overflows to infinity"},
    {0xC7800000, 0xFC00, "-65536 overflows to negative infinity"},
    {0x7F7FFFFF, 0x7C00, "largest finite float overflows to infinity"},
    {0x387FFFFF, 0x03FF, "just below 2^-14 is the largest subnormal"},
    {0x38800000, 0x0400, "2^-14 is the smallest normal"},
    {0x33800000, 0x0001, "2^-24 is the smallest subnormal"},
    {0x33C00000, 0x0001, "1.5 * 2^-24 truncates to 2^-24"},
    {0x337FFFFF, 0x0000, "just below 2^-24 is zero"},
    {0x33000000, 0x0000, "2^-25 is zero"},
    {0xB3000000, 0x8000, "-2^-25 is negative zero"},
    {0x00000001, 0x0000, "smallest float subnormal"},
    {0x807FFFFF, 0x8000, "largest negative float subnormal"},
    {0x7F800000, 0x7C00, "infinity"},
    {0xFF800000, 0xFC00, "negative infinity"},
    {0x7FC00000, 0x7E00, "quiet NaN"},
    {0xFFC00000, 0xFE00, "negative quiet NaN"},
    {0x7FA00000, 0x7D00, "signalling NaN is not quieted"},
    {0x7FFFFFFF, 0x7FFF, "NaN with every mantissa bit set"},
    {0x7F802000, 0x7C01, "NaN whose payload is the lowest kept bit"},
    {0x7F802001, 0x7C01, "NaN with kept and dropped payload bits"},
    {0x7F800001, 0x7C01, "NaN with only dropped payload bits stays NaN"},
    {0x7F801FFF, 0x7C01, "NaN with all dropped payload bits stays NaN"},
    {0xFF800001, 0xFC01, "negative NaN with only dropped payload bits"},
};

// Round to nearest, ties to even: ties at every class of boundary, carries
// into the exponent, signed zeros, and NaNs kept as toward zero keeps them.
constexpr FloatToHalfCase kFloatToHalfNearestCases[] = {
    {0x3F800000, 0x3C00, "1.0"},
    {0x3F800FFF, 0x3C00, "just below the tie above 1.0"},
    {0x3F801000, 0x3C00, "1 + 2^-11, a tie, to the even 1.0"},
    {0x3F801001, 0x3C01, "just above that tie"},
    {0x3F803000, 0x3C02, "1 + 3 * 2^-11, a tie, to the even 0x3C02"},
    {0x40490FDA, 0x4248, "3.1415925, nearer 3.140625"},
    {0xC32D3C6A, 0xD96A, "-173.236 gives the nearer -173.25"},
    {0xBD0B4396, 0xA85A, "-0.034"},
    {0x3FFFEFFF, 0x3FFF, "just below 2 - 2^-11"},
    {0x3FFFF000, 0x4000, "2 - 2^-11, a tie, carries into the exponent: 2.0"},
    {0x477FE000, 0x7BFF, "65504"},
    {0x477FEFFF, 0x7BFF, "just below 65520"},
    {0x477FF000, 0x7C00, "65520, a tie, to the even infinity"},
    {0xC77FF000, 0xFC00, "-65520 to negative infinity"},
    {0x477FFFFF, 0x7C00, "65535.996"},
    {0x47800000, 0x7C00, "65536"},
    {0x7F7FFFFF, 0x7C00, "largest finite float"},
    {0x38800000, 0x0400, "2^-14, the smallest normal"},
    {0x387FFFFF, 0x0400, "just below 2^-14 rounds up to it"},
    {0x387FE000, 0x0400, "1023.5 * 2^-24, a tie, carries to the smallest normal"},
    {0x387FDFFF, 0x03FF, "just below that tie: the largest subnormal"},
    {0x33800000, 0x0001, "2^-24"},
    {0x33C00000, 0x0002, "1.5 * 2^-24, a tie, to the even 2 * 2^-24"},
    {0x34200000, 0x0002, "2.5 * 2^-24, a tie, to the even 2 * 2^-24"},
    {0x33000001, 0x0001, "just above 2^-25"},
    {0x33000000, 0x0000, "2^-25, a tie, to the even zero"},
    {0xB3000000, 0x8000, "-2^-25 to negative zero"},
    {0x32FFFFFF, 0x0000, "just below 2^-25"},
    {0x00000001, 0x0000, "smallest float subnormal"},
    {0x807FFFFF, 0x8000, "largest negative float subnormal"},
    {0x80000000, 0x8000, "negative zero"},
    {0x7F800000, 0x7C00, "infinity"},
    {0xFF800000, 0xFC00, "negative infinity"},
    {0x7FC00000, 0x7E00, "quiet NaN"},
    {0x7FA00000, 0x7D00, "signalling NaN is not quieted"},
    {0x7FFFFFFF, 0x7FFF, "NaN with every mantissa bit set is not rounded up"},
    {0x7FBFF000, 0x7DFF, "signalling NaN, dropped bits at a tie, not rounded"},
    {0x7F800001, 0x7C01, "NaN with only dropped payload bits stays NaN"},
    {0xFF801FFF, 0xFC01, "negative NaN with all dropped payload bits"},
};

struct HalfToFloatCase {
  HalfBits input;
  std::uint32_t expected;
  const char *why;
};

constexpr HalfToFloatCase kHalfToFloatCases[] = {
    {0x3C00, 0x3F800000, "1.0"},
    {0x4248, 0x40490000, "3.140625"},
    {0x0001, 0x33800000, "smallest subnormal, 2^-24"},
    {0x03FF, 0x387FC000, "largest subnormal"},
    {0x0400, 0x38800000, "smallest normal, 2^-14"},
    {0x7BFF, 0x477FE000, "65504"},
    {0x7C00, 0x7F800000, "infinity"},
    {0x7C01, 0x7F802000, "signalling NaN keeps its payload"},
    {0x7E00, 0x7FC00000, "quiet NaN"},
    {0x8000, 0x80000000, "negative zero"},
    {0x8001, 0xB3800000, "negative smallest subnormal"},
    {0xFC00, 0xFF800000, "negative infinity"},
    {0xFFFF, 0xFFFFE000, "negative NaN, all payload bits"},
};

// Bit patterns as the element types the conversions take.
template <typename T, typename Bits>
T fromBits(Bits bits) {
  static_assert(sizeof(T) == sizeof(Bits));
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Each case alone at every lone position of the kernel's layout, among 1.0
// and 0x3C00, converted with convert(source, destination, count).
template <typename Input, typename Output, typename Case, std::size_t caseCount, typename Convert>
void expectCasesAlone(const half::detail::Kernel &kernel, const Case (&cases)[caseCount], Input ordinaryInput,
                      Output ordinaryOutput, const Convert &convert) {
  placement::LoneValues<Input, Output> lone(placement::loneLength(kernel), ordinaryInput, ordinaryOutput);
  const std::vector<std::int32_t> positions = placement::lonePositions(kernel);
  for (const Case &c : cases) {
    const auto input = fromBits<Input>(c.input);
    const auto expected = fromBits<Output>(c.expected);
    for (const std::int32_t position : positions) {
      for (const std::string &mismatch : lone.run(convert, &input, &expected, &position, 1)) {
        ADD_FAILURE() << c.why << ", placed at " << position << ": " << mismatch;
      }
    }
  }
}

template <typename Convert>
void expectFloatToHalfCasesAlone(const half::detail::Kernel &kernel, const Convert &convert) {
  expectCasesAlone(kernel, kFloatToHalfCases, placement::ordinaryFloat(), placement::kOrdinaryHalf, convert);
}

template <typename Convert>
void expectHalfToFloatCasesAlone(const half::detail::Kernel &kernel, const Convert &convert) {
  expectCasesAlone(kernel, kHalfToFloatCases, placement::kOrdinaryHalf, placement::ordinaryFloat(), convert);
}

// A kernel's conversions in the shape (source, destination, count).
auto floatToHalfThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const float *source, HalfBits *destination, std::int32_t count) {
    floatToHalfWith(kernel, source, destination, count);
  };
}
auto halfToFloatThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const HalfBits *source, float *destination, std::int32_t count) {
    halfToFloatWith(kernel, source, destination, count);
  };
}

class Conversion : public KernelTest {};

TEST_P(Conversion, FloatToHalfCases) { expectFloatToHalfCasesAlone(kernel(), floatToHalfThrough(kernel())); }

TEST_P(Conversion, FloatToHalfNearestCases) {
  expectCasesAlone(kernel(), kFloatToHalfNearestCases, placement::ordinaryFloat(), placement::kOrdinaryHalf,
                   [this](const float *source, HalfBits *destination, std::int32_t count) {
                     half::detail::floatToHalfNearestWith(kernel(), source, destination, count);
                   });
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
  expectCasesAlone(half::detail::selectedKernel(), kFloatToHalfNearestCases, placement::ordinaryFloat(),
                   placement::kOrdinaryHalf, floatToHalfArrayNearest);
  expectHalfToFloatCasesAlone(half::detail::selectedKernel(), halfToFloatArray);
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
