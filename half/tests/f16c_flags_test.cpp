// SPDX-License-Identifier: MIT
// What the AVX2 kernels trust: under QuietMxcsr, F16C raises the flags that
// the kernels read for every element where its result is not the
// library's, by every mode's rounding immediate (and, for float to half by
// the modes whose flags are exact, only there). Checked element by element over all 2^32 floats and all 65536
// halves, on the CPU that runs the tests, against the table loop (which the
// other tests check against the reference).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "avx2.h"
#include "sweep.h"
#include "table_loop.h"
#include "tables.h"

// Where the library was built with its vector kernels.
#ifdef HALF_HAVE_AVX2_KERNEL

#include <immintrin.h>

#define HALF_TEST_F16C __attribute__((target("avx2,f16c")))

namespace {

using half::detail::kModeCount;
using half::detail::QuietMxcsr;

std::string flagText(bool raised) { return raised ? "raised" : "did not raise"; }

// F16C's results go to memory before each flag check: the guard's memory
// clobbers order stores, not conversions kept in registers, and Clang moved
// such a conversion past the check.

// One slice of floats by one mode, eight at a time; where those raise a
// flag or differ from the library, each one alone (in every lane of a
// vector). A wrong result must raise a flag; a flag for a right result
// only costs the kernel a second pass, and is allowed where the mode's
// overflow needs a patch (F16C raises overflow for the overflows it gets
// right as well as for those it gets wrong).
template <typename Mode>
HALF_TEST_F16C void checkFloats(std::uint32_t firstBits, const std::vector<float> &floats,
                                std::vector<HalfBits> &library, std::vector<HalfBits> &f16c,
                                sweep::Mismatches &mismatches) {
  constexpr unsigned kFlags = half::detail::kF16cWrongFlags<Mode>;
  constexpr int kImmediate = Mode::Rounding::kF16cImmediate;
  half::detail::floatToHalfTable[Mode::kIndex](floats.data(), library.data(), sweep::kSlice);
  QuietMxcsr quiet;
  for (std::uint32_t i = 0; i < sweep::kSlice; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&f16c[i]), _mm256_cvtps_ph(_mm256_loadu_ps(&floats[i]), kImmediate));
    const bool anyRaised = quiet.raisedSinceLastCheck(kFlags);
    const __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&f16c[i])),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(&library[i])));
    if (!anyRaised && _mm_movemask_epi8(same) == 0xFFFF) {
      continue;
    }
    for (std::uint32_t j = i; j < i + 8; ++j) {
      f16c[j] = static_cast<HalfBits>(_mm_extract_epi16(_mm256_cvtps_ph(_mm256_set1_ps(floats[j]), kImmediate), 0));
      const bool raised = quiet.raisedSinceLastCheck(kFlags);
      const bool wrong = f16c[j] != library[j];
      const bool overRaised = raised && !wrong && (kFlags & half::detail::kMxcsrOverflow) == 0;
      if ((wrong && !raised) || overRaised) {
        mismatches.add([&] {
          std::ostringstream text;
          text << half::detail::kModeNames[Mode::kIndex].rounding << (Mode::kSaturate ? ", saturating" : "") << std::hex
               << ": float 0x" << firstBits + j << ": F16C gave 0x" << f16c[j] << ", the library 0x" << library[j]
               << ", and " << flagText(raised) << " the flags";
          return text.str();
        });
      }
    }
  }
}

using FloatChecker = void (*)(std::uint32_t, const std::vector<float> &, std::vector<HalfBits> &,
                              std::vector<HalfBits> &, sweep::Mismatches &);
template <typename Mode>
struct CheckerOf {
  static constexpr FloatChecker value = checkFloats<Mode>;
};

TEST(F16cFlags, RaisedWhereverFloatToHalfDiffers) {
  if (!half::detail::cpuRunsAvx2Kernel(half::detail::detectCpuFeatures())) {
    GTEST_SKIP() << "this CPU cannot run the avx2 kernel";
  }
  if (!half::detail::f16cRaisesStatusFlags()) {
    GTEST_SKIP() << "F16C raises no status flags here (an emulator?): the library uses avx2-noflags";
  }
  half::detail::buildHalfTables();
  const auto makeChecker = [] {
    return
        [floats = std::vector<float>(sweep::kSlice), library = std::vector<HalfBits>(sweep::kSlice),
         f16c = std::vector<HalfBits>(sweep::kSlice)](std::uint32_t firstBits, sweep::Mismatches &mismatches) mutable {
          for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
            const std::uint32_t bits = firstBits + i;
            std::memcpy(&floats[i], &bits, sizeof bits);
          }
          for (const FloatChecker check : half::detail::everyMode<CheckerOf>()) {
            check(firstBits, floats, library, f16c, mismatches);
          }
        };
  };
  sweep::Mismatches mismatches;
  sweep::everyFloat(makeChecker, mismatches);
  for (const auto &text : mismatches.texts()) {
    ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches.count(), 0U);
}

HALF_TEST_F16C void checkHalves(sweep::Mismatches &mismatches) {
  std::vector<HalfBits> halves(65536);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    halves[h] = static_cast<HalfBits>(h);
  }
  std::vector<float> library(65536);
  half::detail::halfToFloatTable(halves.data(), library.data(), 65536);
  std::vector<float> f16c(65536);
  QuietMxcsr quiet;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    f16c[h] = _mm256_cvtss_f32(_mm256_cvtph_ps(_mm_set1_epi16(static_cast<short>(h))));
    const bool raised = quiet.raisedSinceLastCheck(half::detail::kF16cHalfToFloatWrongFlags);
    if (raised != (std::memcmp(&f16c[h], &library[h], sizeof(float)) != 0)) {
      mismatches.add([&] {
        std::uint32_t f16cBits;
        std::uint32_t libraryBits;
        std::memcpy(&f16cBits, &f16c[h], sizeof f16cBits);
        std::memcpy(&libraryBits, &library[h], sizeof libraryBits);
        std::ostringstream text;
        text << std::hex << "half 0x" << h << ": F16C gave 0x" << f16cBits << ", the library 0x" << libraryBits
             << ", and " << flagText(raised) << " the flags";
        return text.str();
      });
    }
  }
}

TEST(F16cFlags, RaisedExactlyWhereHalfToFloatDiffers) {
  if (!half::detail::cpuRunsAvx2Kernel(half::detail::detectCpuFeatures())) {
    GTEST_SKIP() << "this CPU cannot run the avx2 kernel";
  }
  if (!half::detail::f16cRaisesStatusFlags()) {
    GTEST_SKIP() << "F16C raises no status flags here (an emulator?): the library uses avx2-noflags";
  }
  half::detail::buildHalfTables();
  sweep::Mismatches mismatches;
  checkHalves(mismatches);
  for (const auto &text : mismatches.texts()) {
    ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches.count(), 0U);
}

}  // namespace

#endif  // HALF_HAVE_AVX2_KERNEL
