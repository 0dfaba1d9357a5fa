// The F16C instructions do most of the work: with round toward zero they
// give the table loop's result for every finite float below 65536 and every
// half that is not a NaN. A block with any other value (finite overflow,
// where F16C saturates at 65504 instead of giving infinity; NaNs, which
// F16C quiets) is patched with integer operations. MXCSR is set to a known
// state around the blocks, so that neither the caller's flush-to-zero,
// denormals-are-zero or unmasked exceptions nor its status flags are seen
// or changed: the instructions raise inexact, underflow and invalid.
//
// Only this file is compiled with AVX2 and F16C, through target attributes.
#include "avx2.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include <immintrin.h>

#include "cpu_features.h"

#define HALF_TARGET_AVX2 __attribute__((target("avx2,f16c")))

namespace half::detail {

namespace {

// All exceptions masked, flags clear, round to nearest, no FTZ or DAZ.
constexpr unsigned kQuietMxcsr = 0x1F80;

// Saves the caller's MXCSR and restores it exactly, flags included.
class QuietMxcsr {
 public:
  QuietMxcsr() : saved_(_mm_getcsr()) { _mm_setcsr(kQuietMxcsr); }
  ~QuietMxcsr() { _mm_setcsr(saved_); }
  QuietMxcsr(const QuietMxcsr &) = delete;
  QuietMxcsr &operator=(const QuietMxcsr &) = delete;

 private:
  unsigned saved_;
};

constexpr int kTowardZero = _MM_FROUND_TO_ZERO;

HALF_TARGET_AVX2 inline __m256i halves16(short value) { return _mm256_set1_epi16(value); }

// Float magnitudes from 65536 (0x47800000) up: overflows, infinities, NaNs.
HALF_TARGET_AVX2 inline bool anyAbove65535(__m256i largestMagnitude) {
  const __m256i above = _mm256_cmpgt_epi32(largestMagnitude, _mm256_set1_epi32(0x477FFFFF));
  return !_mm256_testz_si256(above, above);
}

// Sixteen halves for the floats in bits[0] and bits[1], given F16C's halves
// for them. F16C is right but for two classes: a finite float from 65536 up
// saturates to 65504 where infinity is due, and a NaN comes out with its
// quiet bit forced on (its sign and other nine payload bits are right).
HALF_TARGET_AVX2 __m256i patchFloatToHalf(const __m256i bits[2], __m256i converted) {
  // The floats' top 16 bits, in the order of `converted` (packus works per
  // 128-bit lane, the permute puts the quarters back in order).
  const __m256i top = _mm256_permute4x64_epi64(
      _mm256_packus_epi32(_mm256_srli_epi32(bits[0], 16), _mm256_srli_epi32(bits[1], 16)), 0xD8);
  const __m256i magnitudeMask = halves16(0x7FFF);
  // 65536 is 0x4780 in the top bits; signed compares are safe on magnitudes.
  const __m256i patch = _mm256_cmpgt_epi16(_mm256_and_si256(top, magnitudeMask), halves16(0x477F));
  const __m256i isNan = _mm256_cmpgt_epi16(_mm256_and_si256(converted, magnitudeMask), halves16(0x7C00));
  // 0x200 where F16C forced a NaN's quiet bit on: where the float's own
  // quiet bit (22, bit 6 of the top, shifted up by 3) was clear.
  const __m256i forcedQuiet = _mm256_andnot_si256(_mm256_slli_epi16(top, 3), _mm256_and_si256(isNan, halves16(0x200)));
  const __m256i unquieted = _mm256_xor_si256(converted, forcedQuiet);
  // In the patched lanes nothing is below sign | 0x7C00, and a NaN nothing
  // below sign | 0x7C01: the unsigned max turns overflows into infinities
  // and gives mantissa 1 to a NaN whose top 10 mantissa bits were zero.
  const __m256i sign = _mm256_and_si256(converted, halves16(static_cast<short>(0x8000)));
  const __m256i least = _mm256_or_si256(sign, _mm256_sub_epi16(halves16(0x7C00), isNan));
  return _mm256_max_epu16(unquieted, _mm256_and_si256(patch, least));
}

// F16C quiets NaNs (sets float bit 22); `flip` holds 0x00400000 in each
// lane where that bit must be cleared again.
HALF_TARGET_AVX2 inline __m256 unquiet(__m256i flip, __m256 converted) {
  return _mm256_xor_ps(converted, _mm256_castsi256_ps(flip));
}

}  // namespace

bool cpuRunsAvx2Kernel() {
  const CpuFeatures features = detectCpuFeatures();
  return features.avx2 && features.f16c;
}

HALF_TARGET_AVX2 std::int32_t floatToHalfAvx2(const float *source, HalfBits *destination, std::int32_t count) {
  const std::int32_t whole = count / kAvx2Block * kAvx2Block;
  if (whole <= 0) {
    return 0;
  }
  const QuietMxcsr quiet;
  for (std::int32_t i = 0; i < whole; i += kAvx2Block) {
    __m256i bits[4];
    __m128i halves[4];
    for (int v = 0; v < 4; ++v) {
      const __m256 floats = _mm256_loadu_ps(source + i + 8 * v);
      bits[v] = _mm256_castps_si256(floats);
      halves[v] = _mm256_cvtps_ph(floats, kTowardZero);
    }
    const __m256i magnitudeMask = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256i largest = _mm256_max_epu32(
        _mm256_max_epu32(_mm256_and_si256(bits[0], magnitudeMask), _mm256_and_si256(bits[1], magnitudeMask)),
        _mm256_max_epu32(_mm256_and_si256(bits[2], magnitudeMask), _mm256_and_si256(bits[3], magnitudeMask)));
    if (anyAbove65535(largest)) {
      for (int pair = 0; pair < 2; ++pair) {
        const __m256i converted =
            _mm256_inserti128_si256(_mm256_castsi128_si256(halves[2 * pair]), halves[2 * pair + 1], 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i + 16 * pair),
                            patchFloatToHalf(&bits[2 * pair], converted));
      }
    } else {
      for (int v = 0; v < 4; ++v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i + 8 * v), halves[v]);
      }
    }
  }
  return whole;
}

HALF_TARGET_AVX2 std::int32_t halfToFloatAvx2(const HalfBits *source, float *destination, std::int32_t count) {
  const std::int32_t whole = count / kAvx2Block * kAvx2Block;
  if (whole <= 0) {
    return 0;
  }
  const QuietMxcsr quiet;
  for (std::int32_t i = 0; i < whole; i += kAvx2Block) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i + 16));
    const __m128i halves[4] = {_mm256_castsi256_si128(first), _mm256_extracti128_si256(first, 1),
                               _mm256_castsi256_si128(second), _mm256_extracti128_si256(second, 1)};
    __m256 floats[4];
    for (int v = 0; v < 4; ++v) {
      floats[v] = _mm256_cvtph_ps(halves[v]);
    }
    // Halves above 0x7C00 in magnitude are NaNs (signed 16-bit compares are
    // safe: the magnitudes are at most 0x7FFF).
    const __m256i magnitudeMask = halves16(0x7FFF);
    const __m256i firstNans = _mm256_cmpgt_epi16(_mm256_and_si256(first, magnitudeMask), halves16(0x7C00));
    const __m256i secondNans = _mm256_cmpgt_epi16(_mm256_and_si256(second, magnitudeMask), halves16(0x7C00));
    const __m256i anyNan = _mm256_or_si256(firstNans, secondNans);
    if (!_mm256_testz_si256(anyNan, anyNan)) {
      // 0x0040 in each 16-bit lane where a NaN's quiet bit (9, shifted down
      // by 3) is clear; interleaved under zeros it becomes 0x00400000, the
      // float quiet bit that F16C set and that must be cleared again.
      const __m256i quietAtBit6 = halves16(0x40);
      const __m256i flips[2] = {
          _mm256_andnot_si256(_mm256_srli_epi16(first, 3), _mm256_and_si256(firstNans, quietAtBit6)),
          _mm256_andnot_si256(_mm256_srli_epi16(second, 3), _mm256_and_si256(secondNans, quietAtBit6))};
      const __m256i zero = _mm256_setzero_si256();
      for (int pair = 0; pair < 2; ++pair) {
        // unpack works per 128-bit lane: order the quarters so that the low
        // unpack gives elements 0-7 and the high one 8-15.
        const __m256i ordered = _mm256_permute4x64_epi64(flips[pair], 0xD8);
        floats[2 * pair] = unquiet(_mm256_unpacklo_epi16(zero, ordered), floats[2 * pair]);
        floats[2 * pair + 1] = unquiet(_mm256_unpackhi_epi16(zero, ordered), floats[2 * pair + 1]);
      }
    }
    for (int v = 0; v < 4; ++v) {
      _mm256_storeu_ps(destination + i + 8 * v, floats[v]);
    }
  }
  return whole;
}

}  // namespace half::detail

#endif  // HALF_HAVE_AVX2_KERNEL
