// SPDX-License-Identifier: MIT
// The hand-picked cases of the conversions, one table per direction of
// {input bits, expected bits (for float to half, one per rounding), why},
// and the check that places each case alone at every lone position of a
// kernel's layout.
#ifndef HALF_TESTS_CASES_H
#define HALF_TESTS_CASES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "half/half.h"
#include "kernels.h"
#include "modes.h"
#include "placement.h"

namespace cases {

// Float to half by the roundings of the registry, in its order: toward
// zero, to nearest even, upward, downward. With saturation an infinity from
// a finite input is 65504 of its sign instead, and nothing else changes.
constexpr std::size_t kCaseRoundings = 4;

struct FloatToHalfCase {
  std::uint32_t input;
  HalfBits expected[kCaseRoundings];
  const char *why;
};

// Ties, carries into the exponent and every boundary of each rounding,
// signed zeros, overflows, and NaNs, which every rounding keeps alike.
constexpr FloatToHalfCase kFloatToHalfCases[] = {
    {0x3F800000, {0x3C00, 0x3C00, 0x3C00, 0x3C00}, "1.0"},
    {0x3F800001, {0x3C00, 0x3C00, 0x3C01, 0x3C00}, "1 + 2^-23: up to 1 + 2^-10"},
    {0xBF800001, {0xBC00, 0xBC00, 0xBC00, 0xBC01}, "-(1 + 2^-23): down to -(1 + 2^-10)"},
    {0x3F800FFF, {0x3C00, 0x3C00, 0x3C01, 0x3C00}, "just below the tie above 1.0"},
    {0x3F801000, {0x3C00, 0x3C00, 0x3C01, 0x3C00}, "1 + 2^-11, a tie, to the even 1.0"},
    {0x3F801001, {0x3C00, 0x3C01, 0x3C01, 0x3C00}, "just above that tie"},
    {0x3F803000, {0x3C01, 0x3C02, 0x3C02, 0x3C01}, "1 + 3 * 2^-11, a tie, to the even 0x3C02"},
    {0x40490FDA, {0x4248, 0x4248, 0x4249, 0x4248}, "3.1415925 loses its low 13 mantissa bits"},
    {0xC32D3C6A, {0xD969, 0xD96A, 0xD969, 0xD96A}, "-173.236: -173.125 toward zero, the nearer -173.25"},
    {0xBD0B4396, {0xA85A, 0xA85A, 0xA85A, 0xA85B}, "-0.034, small but normal"},
    {0x3FFFEFFF, {0x3FFF, 0x3FFF, 0x4000, 0x3FFF}, "just below 2 - 2^-11"},
    {0x3FFFF000, {0x3FFF, 0x4000, 0x4000, 0x3FFF}, "2 - 2^-11, a tie, carries into the exponent: 2.0"},
    {0x80000000, {0x8000, 0x8000, 0x8000, 0x8000}, "negative zero keeps its sign"},
    {0x387FFFFF, {0x03FF, 0x0400, 0x0400, 0x03FF}, "just below 2^-14: the largest subnormal or 2^-14"},
    {0x38800000, {0x0400, 0x0400, 0x0400, 0x0400}, "2^-14 is the smallest normal"},
    {0x387FE000, {0x03FF, 0x0400, 0x0400, 0x03FF}, "1023.5 * 2^-24, a tie, carries to the smallest normal"},
    {0x387FDFFF, {0x03FF, 0x03FF, 0x0400, 0x03FF}, "just below that tie"},
    {0x33800000, {0x0001, 0x0001, 0x0001, 0x0001}, "2^-24 is the smallest subnormal"},
    {0x33C00000, {0x0001, 0x0002, 0x0002, 0x0001}, "1.5 * 2^-24, a tie, to the even 2 * 2^-24"},
    {0x34200000, {0x0002, 0x0002, 0x0003, 0x0002}, "2.5 * 2^-24, a tie, to the even 2 * 2^-24"},
    {0x337FFFFF, {0x0000, 0x0001, 0x0001, 0x0000}, "just below 2^-24"},
    {0x33000001, {0x0000, 0x0001, 0x0001, 0x0000}, "just above 2^-25"},
    {0x33000000, {0x0000, 0x0000, 0x0001, 0x0000}, "2^-25, a tie, to the even zero"},
    {0xB3000000, {0x8000, 0x8000, 0x8000, 0x8001}, "-2^-25"},
    {0x32FFFFFF, {0x0000, 0x0000, 0x0001, 0x0000}, "just below 2^-25"},
    {0x00000001, {0x0000, 0x0000, 0x0001, 0x0000}, "smallest float subnormal"},
    {0x80000001, {0x8000, 0x8000, 0x8000, 0x8001}, "smallest negative float subnormal"},
    {0x807FFFFF, {0x8000, 0x8000, 0x8000, 0x8001}, "largest negative float subnormal"},
    {0x477FE000, {0x7BFF, 0x7BFF, 0x7BFF, 0x7BFF}, "65504, the largest half"},
    {0x477FE001, {0x7BFF, 0x7BFF, 0x7C00, 0x7BFF}, "just above 65504"},
    {0xC77FE001, {0xFBFF, 0xFBFF, 0xFBFF, 0xFC00}, "just below -65504"},
    {0x477FEF00, {0x7BFF, 0x7BFF, 0x7C00, 0x7BFF}, "65519"},
    {0x477FEFFF, {0x7BFF, 0x7BFF, 0x7C00, 0x7BFF}, "just below 65520"},
    {0x477FF000, {0x7BFF, 0x7C00, 0x7C00, 0x7BFF}, "65520, a tie, to the even infinity"},
    {0xC77FF000, {0xFBFF, 0xFC00, 0xFBFF, 0xFC00}, "-65520"},
    {0x477FFFFF, {0x7BFF, 0x7C00, 0x7C00, 0x7BFF}, "65535.996"},
    {0xC77FFFFF, {0xFBFF, 0xFC00, 0xFBFF, 0xFC00}, "-65535.996"},
    {0x47800000, {0x7C00, 0x7C00, 0x7C00, 0x7BFF}, "65536: infinity toward zero too, by the library's rule"},
    {0x47800001, {0x7C00, 0x7C00, 0x7C00, 0x7BFF}, "just above 65536"},
    {0xC7800000, {0xFC00, 0xFC00, 0xFBFF, 0xFC00}, "-65536"},
    {0x49742400, {0x7C00, 0x7C00, 0x7C00, 0x7BFF}, "1e6"},
    {0x7F7FFFFF, {0x7C00, 0x7C00, 0x7C00, 0x7BFF}, "largest finite float"},
    {0xFF7FFFFF, {0xFC00, 0xFC00, 0xFBFF, 0xFC00}, "most negative finite float"},
    {0x7F800000, {0x7C00, 0x7C00, 0x7C00, 0x7C00}, "infinity"},
    {0xFF800000, {0xFC00, 0xFC00, 0xFC00, 0xFC00}, "negative infinity"},
    // Quiet NaNs come out of F16C right, signalling ones quieted.
    {0x7FC00000, {0x7E00, 0x7E00, 0x7E00, 0x7E00}, "quiet NaN"},
    {0xFFC00000, {0xFE00, 0xFE00, 0xFE00, 0xFE00}, "negative quiet NaN"},
    {0xFFC00001, {0xFE00, 0xFE00, 0xFE00, 0xFE00}, "negative quiet NaN with a dropped payload bit"},
    {0x7FFFFFFF, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, "NaN with every mantissa bit set is not rounded up"},
    {0xFFFFFFFF, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "negative NaN with every mantissa bit set"},
    {0x7FA00000, {0x7D00, 0x7D00, 0x7D00, 0x7D00}, "signalling NaN is not quieted"},
    {0xFFA00000, {0xFD00, 0xFD00, 0xFD00, 0xFD00}, "negative signalling NaN is not quieted"},
    {0x7FBFFFFF, {0x7DFF, 0x7DFF, 0x7DFF, 0x7DFF}, "signalling NaN with every payload bit set"},
    {0xFFBFFFFF, {0xFDFF, 0xFDFF, 0xFDFF, 0xFDFF}, "negative signalling NaN with every payload bit set"},
    {0x7FBFF000, {0x7DFF, 0x7DFF, 0x7DFF, 0x7DFF}, "signalling NaN, dropped bits at a tie, not rounded"},
    {0x7F802000, {0x7C01, 0x7C01, 0x7C01, 0x7C01}, "NaN whose payload is the lowest kept bit"},
    {0x7F802001, {0x7C01, 0x7C01, 0x7C01, 0x7C01}, "NaN with kept and dropped payload bits"},
    {0x7F800001, {0x7C01, 0x7C01, 0x7C01, 0x7C01}, "NaN with only dropped payload bits stays NaN"},
    {0x7F801FFF, {0x7C01, 0x7C01, 0x7C01, 0x7C01}, "NaN with all dropped payload bits stays NaN"},
    {0xFF800001, {0xFC01, 0xFC01, 0xFC01, 0xFC01}, "negative NaN with only dropped payload bits"},
    {0xFF801FFF, {0xFC01, 0xFC01, 0xFC01, 0xFC01}, "negative NaN with all dropped payload bits"},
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

// The expectation of a case for a mode: its rounding's column, and with
// saturation 65504 of its sign for an infinity from a finite input.
inline HalfBits expectedFor(const FloatToHalfCase &c, unsigned mode) {
  const HalfBits rounded = c.expected[mode & 0xFF];
  const bool infinity = (rounded & 0x7FFF) == 0x7C00;
  const bool finite = (c.input & 0x7F800000) != 0x7F800000;
  return (mode & HALF_SATURATE) != 0 && infinity && finite ? static_cast<HalfBits>(rounded - 1) : rounded;
}

// The float cases for one mode, each input with the reference's result for
// it: every mode of the registry, those the table has no column for too
// (CaseTables.AgreeWithTheReference holds the reference to the columns).
struct ModeCase {
  std::uint32_t input;
  HalfBits expected;
  const char *why;
};
inline std::vector<ModeCase> floatToHalfCases(const FloatToHalfMode &mode) {
  std::vector<ModeCase> cases;
  for (const FloatToHalfCase &c : kFloatToHalfCases) {
    cases.push_back({c.input, mode.reference(c.input), c.why});
  }
  return cases;
}

// Each case alone at every lone position of the kernel's layout, among 1.0
// and 0x3C00, converted with convert(source, destination, count).
template <typename Input, typename Output, typename Cases, typename Convert>
void expectCasesAlone(const half::detail::Kernel &kernel, const Cases &table, Input ordinaryInput,
                      Output ordinaryOutput, const Convert &convert, const std::string &context = "") {
  placement::LoneValues<Input, Output> lone(placement::loneLength(kernel), ordinaryInput, ordinaryOutput);
  const std::vector<std::int32_t> positions = placement::lonePositions(kernel);
  for (const auto &c : table) {
    // Copied as bits: see placement::hexBits.
    static_assert(sizeof(Input) == sizeof(c.input) && sizeof(Output) == sizeof(c.expected));
    Input input;
    Output expected;
    std::memcpy(&input, &c.input, sizeof input);
    std::memcpy(&expected, &c.expected, sizeof expected);
    for (const std::int32_t position : positions) {
      for (const std::string &mismatch : lone.run(convert, &input, &expected, &position, 1)) {
        ADD_FAILURE() << context << c.why << ", placed at " << position << ": " << mismatch;
      }
    }
  }
}

// convert(source, destination, count) converts by `mode`.
template <typename Convert>
void expectFloatToHalfCasesAlone(const half::detail::Kernel &kernel, const FloatToHalfMode &mode,
                                 const Convert &convert) {
  expectCasesAlone(kernel, floatToHalfCases(mode), placement::ordinaryFloat(), placement::kOrdinaryHalf, convert,
                   mode.name() + ": ");
}

template <typename Convert>
void expectHalfToFloatCasesAlone(const half::detail::Kernel &kernel, const Convert &convert) {
  expectCasesAlone(kernel, kHalfToFloatCases, placement::kOrdinaryHalf, placement::ordinaryFloat(), convert);
}

// A kernel's half to float in the shape (source, destination, count).
inline auto halfToFloatThrough(const half::detail::Kernel &kernel) {
  return [&kernel](const HalfBits *source, float *destination, std::size_t count) {
    half::detail::halfToFloatWith(kernel, source, destination, count);
  };
}

}  // namespace cases

#endif  // HALF_TESTS_CASES_H
