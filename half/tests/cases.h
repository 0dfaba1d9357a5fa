// SPDX-License-Identifier: MIT
// The hand-picked cases of the conversions, one table per direction and
// rounding of {input bits, expected bits, why}, and the check that places
// each case alone at every lone position of a kernel's layout.
#ifndef HALF_TESTS_CASES_H
#define HALF_TESTS_CASES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "half/half.h"
#include "kernels.h"
#include "placement.h"

namespace cases {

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
    {0x387FFFFF, 0x03FF, "just below 2^-14 is the largest subnormal"},
    {0x38800000, 0x0400, "2^-14 is the smallest normal"},
    {0x33800000, 0x0001, "2^-24 is the smallest subnormal"},
    {0x33C00000, 0x0001, "1.5 * 2^-24 truncates to 2^-24"},
    {0x337FFFFF, 0x0000, "just below 2^-24 is zero"},
    {0x33000000, 0x0000, "2^-25 is zero"},
    {0xB3000000, 0x8000, "-2^-25 is negative zero"},
    {0x00000001, 0x0000, "smallest float subnormal"},
    {0x807FFFFF, 0x8000, "largest negative float subnormal"},
    // Up to 65536 F16C is right; from there on it saturates at 65504.
    {0x477FEF00, 0x7BFF, "65519 truncates to 65504"},
    {0x477FFFFF, 0x7BFF, "65535.996 truncates to 65504"},
    {0xC77FFFFF, 0xFBFF, "-65535.996 truncates to -65504"},
    {0x47800000, 0x7C00, "65536 overflows to infinity"},
    {0x47800001, 0x7C00, "just above 65536 overflows to infinity"},
    {0xC7800000, 0xFC00, "-65536 overflows to negative infinity"},
    {0x49742400, 0x7C00, "1e6 overflows to infinity"},
    {0x7F7FFFFF, 0x7C00, "largest finite float overflows to infinity"},
    {0xFF7FFFFF, 0xFC00, "most negative finite float overflows to negative infinity"},
    {0x7F800000, 0x7C00, "infinity"},
    {0xFF800000, 0xFC00, "negative infinity"},
    // Quiet NaNs come out of F16C right, signalling ones quieted.
    {0x7FC00000, 0x7E00, "quiet NaN"},
    {0xFFC00000, 0xFE00, "negative quiet NaN"},
    {0xFFC00001, 0xFE00, "negative quiet NaN with a dropped payload bit"},
    {0x7FFFFFFF, 0x7FFF, "NaN with every mantissa bit set"},
    {0xFFFFFFFF, 0xFFFF, "negative NaN with every mantissa bit set"},
    {0x7FA00000, 0x7D00, "signalling NaN is not quieted"},
    {0xFFA00000, 0xFD00, "negative signalling NaN is not quieted"},
    {0x7FBFFFFF, 0x7DFF, "signalling NaN with every payload bit set"},
    {0xFFBFFFFF, 0xFDFF, "negative signalling NaN with every payload bit set"},
    {0x7F802000, 0x7C01, "NaN whose payload is the lowest kept bit"},
    {0x7F802001, 0x7C01, "NaN with kept and dropped payload bits"},
    {0x7F800001, 0x7C01, "NaN with only dropped payload bits stays NaN"},
    {0x7F801FFF, 0x7C01, "NaN with all dropped payload bits stays NaN"},
    {0xFF800001, 0xFC01, "negative NaN with only dropped payload bits"},
    {0xFF801FFF, 0xFC01, "negative NaN with all dropped payload bits"},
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
    {0x83FF, 0xB87FC000, "negative largest subnormal"},
    {0x0400, 0x38800000, "smallest normal, 2^-14"},
    {0x7BFF, 0x477FE000, "65504"},
    {0xFBFF, 0xC77FE000, "-65504"},
    {0x7C00, 0x7F800000, "infinity"},
    {0x8000, 0x80000000, "negative zero"},
    {0x8001, 0xB3800000, "negative smallest subnormal"},
    {0xFC00, 0xFF800000, "negative infinity"},
    // Quiet NaNs come out of F16C right, signalling ones quieted.
    {0x7E00, 0x7FC00000, "quiet NaN"},
    {0xFE00, 0xFFC00000, "negative quiet NaN"},
    {0x7FFF, 0x7FFFE000, "quiet NaN, all payload bits"},
    {0xFFFF, 0xFFFFE000, "negative NaN, all payload bits"},
    {0x7C01, 0x7F802000, "signalling NaN keeps its payload"},
    {0xFC01, 0xFF802000, "negative signalling NaN keeps its payload"},
    {0x7DFF, 0x7FBFE000, "largest signalling NaN stays signalling"},
    {0xFD55, 0xFFAAA000, "negative signalling NaN, payload 0x155"},
};

// Each case alone at every lone position of the kernel's layout, among 1.0
// and 0x3C00, converted with convert(source, destination, count).
template <typename Input, typename Output, typename Case, std::size_t caseCount, typename Convert>
void expectCasesAlone(const half::detail::Kernel &kernel, const Case (&table)[caseCount], Input ordinaryInput,
                      Output ordinaryOutput, const Convert &convert) {
  placement::LoneValues<Input, Output> lone(placement::loneLength(kernel), ordinaryInput, ordinaryOutput);
  const std::vector<std::int32_t> positions = placement::lonePositions(kernel);
  for (const Case &c : table) {
    // Copied as bits: see placement::hexBits.
    static_assert(sizeof(Input) == sizeof(c.input) && sizeof(Output) == sizeof(c.expected));
    Input input;
    Output expected;
    std::memcpy(&input, &c.input, sizeof input);
    std::memcpy(&expected, &c.expected, sizeof expected);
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
void expectFloatToHalfNearestCasesAlone(const half::detail::Kernel &kernel, const Convert &convert) {
  expectCasesAlone(kernel, kFloatToHalfNearestCases, placement::ordinaryFloat(), placement::kOrdinaryHalf, convert);
}

template <typename Convert>
void expectHalfToFloatCasesAlone(const half::detail::Kernel &kernel, const Convert &convert) {
  expectCasesAlone(kernel, kHalfToFloatCases, placement::kOrdinaryHalf, placement::ordinaryFloat(), convert);
}

// A kernel's conversions in the shape (source, destination, count).
inline auto floatToHalfThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const float *source, HalfBits *destination, std::int32_t count) {
    half::detail::floatToHalfWith(kernel, source, destination, count);
  };
}
inline auto floatToHalfNearestThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const float *source, HalfBits *destination, std::int32_t count) {
    half::detail::floatToHalfNearestWith(kernel, source, destination, count);
  };
}
inline auto halfToFloatThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const HalfBits *source, float *destination, std::int32_t count) {
    half::detail::halfToFloatWith(kernel, source, destination, count);
  };
}

}  // namespace cases

#endif  // HALF_TESTS_CASES_H
