// SPDX-License-Identifier: MIT
// Doubles on x86-64 with AVX2 and F16C, through the float kernels of
// avx2.cpp a chunk at a time.
//
// Double to half, a block of 32 at a time: cvtpd_ps rounds the doubles to
// floats in the mode's direction (the guard's MXCSR: that rounding, no
// flush-to-zero, no denormals-are-zero) and F16C rounds the floats the same
// way. Every half is a float, so a directed rounding done twice is done
// once. To nearest, every midpoint between neighbouring halves is a float
// too, and a double's float lies on the same side of each as the double
// unless it is one. So a block is exact unless one of its floats is a
// midpoint, which from 2^-14 up has 1 then 12 zeros as its low 13 bits, or
// is nonzero and below 2^-14, where midpoints keep more zeros (its half is
// then at most 0x0400). Such a block is converted again from the doubles'
// round-to-odd floats, which keep every bit that decides. A block whose
// halves go past the largest that F16C gives only where it is right goes
// through the integer rule where they hold a NaN (from a NaN, which
// cvtpd_ps quiets) or, toward zero, a 65504 (this library gives infinity
// from 65536 up). With saturation, F16C's infinities go back to 65504 by
// two mins, unless a float is an infinity too (from an infinity, or from a
// finite double past the float range): then the integer rule tells them
// apart.
//
// Half to double: the float kernel's exact floats, widened by cvtps_pd,
// which quiets signalling NaNs: a group of four holding a NaN is widened
// with the integer rule instead.
#include "avx2_double.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include <climits>
#include <cstring>

#include "avx2_stores.h"
#include "streaming.h"

namespace half::detail {

namespace {

// Elements per chunk: the float buffer stays in L1.
constexpr std::size_t kDoubleChunk = 1024;
static_assert(kDoubleChunk % kAvx2Block == 0);

// The 29 mantissa bits a float drops.
constexpr auto kDroppedBits = static_cast<long long>(HALF_PRIVATE_DOUBLE_DROPPED_MASK);

template <typename Mode>
constexpr bool kRoundsToNearest = Mode::Rounding::kRounding == HALF_NEAREST_EVEN;

// A float's low 13 bits shifted to the top: only the pattern of a
// midpoint between normal halves, 1 then 12 zeros, gives INT_MIN.
constexpr int kMidpointShift = 19;
constexpr int kMidpointShifted = INT_MIN;
// A half at most 0x0400, the smallest normal one, may come from a float
// below 2^-14: the test takes the doubled magnitudes (sign shifted out)
// below twice it, plus one.
constexpr auto kSmallHalfDoubled = static_cast<short>(0x0400 << 1);
// 2^-14 as float bits.
constexpr int kSmallestNormalHalfAsFloat = 0x38800000;

// Eight floats for the doubles at source, rounded by the guard's MXCSR.
HALF_INLINE_AVX2 __m256 eightFloats(const double *source) {
  return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(source + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(source)));
}

// Four doubles as their round-to-odd floats: the dropped bits plus
// 2^29 - 1 carry into the float's lowest bit exactly where one of them is
// set; or'ed into the double, which then loses them, they set that bit
// there. From 2^-126 to FLT_MAX the double is then a float, converted
// exactly; below, the guard's rounding to nearest gives a float below
// 2^-126, and past FLT_MAX infinity, as a half of such a double is to
// nearest (zero; infinity, or past the sure half with saturation).
HALF_INLINE_AVX2 __m128 roundToOddFloats(const double *source) {
  const __m256i dropped = _mm256_set1_epi64x(kDroppedBits);
  const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source));
  const __m256i odd = _mm256_or_si256(bits, _mm256_add_epi64(_mm256_and_si256(bits, dropped), dropped));
  return _mm256_cvtpd_ps(_mm256_castsi256_pd(_mm256_andnot_si256(dropped, odd)));
}

// Sixteen halves for sixteen floats, by the mode's immediate, and in
// doubled their magnitudes doubled (the sign shifted out).
template <typename Mode>
HALF_INLINE_AVX2 __m256i sixteenHalves(__m256 low, __m256 high, __m256i &doubled) {
  const __m128i first = _mm256_cvtps_ph(low, Mode::Rounding::kF16cImmediate);
  const __m128i second = _mm256_cvtps_ph(high, Mode::Rounding::kF16cImmediate);
  const __m256i halves = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
  doubled = _mm256_add_epi16(halves, halves);
  return halves;
}

// Nonzero where a doubled half magnitude is past the mode's sure half.
template <typename Mode>
HALF_INLINE_AVX2 __m256i pastSureHalf(__m256i largestDoubled) {
  constexpr auto kSureDoubled = static_cast<short>(Mode::kLargestSureHalf << 1);
  return _mm256_subs_epu16(largestDoubled, _mm256_set1_epi16(kSureDoubled));
}

// Whether one of the floats is nonzero and below 2^-14.
HALF_INLINE_AVX2 bool anyBelowHalfNormals(const __m256 (&floats)[4]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i small = zero;
  for (const __m256 &eight : floats) {
    const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(eight), _mm256_set1_epi32(INT_MAX));
    const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(kSmallestNormalHalfAsFloat), magnitude);
    small = _mm256_or_si256(small, _mm256_andnot_si256(_mm256_cmpeq_epi32(magnitude, zero), below));
  }
  return !_mm256_testz_si256(small, small);
}

// A block with a NaN or an overflow to patch, by the integer rule, out of
// line: the loop keeps its registers. Every double is read before the
// first half is written, as in the loop.
template <typename Mode>
__attribute__((noinline, cold)) void narrowByIntegerRule(const double *source, HalfBits *destination) {
  HalfBits halves[kAvx2Block];
  for (std::size_t k = 0; k < kAvx2Block; ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, &source[k], sizeof bits);
    halves[k] = static_cast<HalfBits>(halfPrivateFromFloatBits(halfPrivateFloatBitsOfDouble(bits), Mode::kBits));
  }
  std::memcpy(destination, halves, sizeof halves);
}

// Whether one of the floats is an infinity or a NaN.
HALF_INLINE_AVX2 bool anyInfinityOrNan(const __m256 (&floats)[4]) {
  constexpr int kLargestFloat = 0x7F7FFFFF;
  __m256i past = _mm256_setzero_si256();
  for (const __m256 &eight : floats) {
    const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(eight), _mm256_set1_epi32(INT_MAX));
    past = _mm256_or_si256(past, _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(kLargestFloat)));
  }
  return !_mm256_testz_si256(past, past);
}

// F16C's infinities back to 65504: positive halves are below 0x8000, so
// the signed min with 0x7BFF leaves the negative ones, and the unsigned
// min with 0xFBFF, -65504, the positive ones.
HALF_INLINE_AVX2 __m256i saturated(__m256i halves) {
  constexpr auto kLargest = static_cast<short>(HALF_PRIVATE_HALF_LARGEST);
  constexpr auto kNegativeLargest = static_cast<short>(HALF_PRIVATE_HALF_LARGEST | 0x8000U);
  halves = _mm256_min_epu16(halves, _mm256_set1_epi16(kNegativeLargest));
  return _mm256_min_epi16(halves, _mm256_set1_epi16(kLargest));
}

// A block with halves past the sure one, from these floats. With
// saturation and no float at infinity or NaN, F16C's infinities there come
// from finite doubles and go back to 65504; otherwise the integer rule.
template <typename Mode, bool stream>
HALF_INLINE_AVX2 void narrowPastSureHalf(const double *source, HalfBits *destination, const __m256 (&floats)[4],
                                         const __m256i (&halves)[2]) {
  if constexpr (Mode::kSaturate) {
    if (!anyInfinityOrNan(floats)) {
      store<stream>(destination, saturated(halves[0]));
      store<stream>(destination + 16, saturated(halves[1]));
      return;
    }
  }
  narrowByIntegerRule<Mode>(source, destination);
}

// To nearest, a block with a midpoint or a float below 2^-14: again from
// the round-to-odd floats, which F16C rounds once. Out of line, with
// ordinary stores as the integer rule's: every function that streams
// fences its stores, and the loop's fence comes after these too.
template <typename Mode>
__attribute__((noinline)) HALF_TARGET_AVX2 void narrowRoundedToOdd(const double *source, HalfBits *destination) {
  __m256 floats[4];
  __m256i halves[2];
  __m256i doubled[2];
  for (int k = 0; k < 4; ++k) {
    floats[k] = _mm256_set_m128(roundToOddFloats(source + 8 * k + 4), roundToOddFloats(source + 8 * k));
  }
  halves[0] = sixteenHalves<Mode>(floats[0], floats[1], doubled[0]);
  halves[1] = sixteenHalves<Mode>(floats[2], floats[3], doubled[1]);
  const __m256i past = pastSureHalf<Mode>(_mm256_max_epu16(doubled[0], doubled[1]));
  if (!_mm256_testz_si256(past, past)) {
    narrowPastSureHalf<Mode, false>(source, destination, floats, halves);
    return;
  }
  store<false>(destination, halves[0]);
  store<false>(destination + 16, halves[1]);
}

// Whole blocks; each block's doubles are read before its halves are
// written (where it has a rare lane, again by the paths above), and those
// halves never reach the doubles of a later block: in place works. A
// streaming destination is aligned to kStreamingAlignment, each block's 64
// bytes one whole line.
template <typename Mode, bool stream>
HALF_TARGET_AVX2 std::size_t doubleToHalfBlocks(const double *source, HalfBits *destination, std::size_t count) {
  static_assert(kAvx2Block == 32);
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  QuietMxcsr quiet(quietMxcsrRounding(Mode::Rounding::kF16cImmediate));
  for (BlockOrder pieces = blockOrder<stream>(source, destination, whole); !pieces.done(); pieces.next()) {
    for (std::size_t i = pieces.begin(); i < pieces.end(); i += kAvx2Block) {
      __m256 floats[4];
      __m256i halves[2];
      __m256i doubled[2];
      for (int pair = 0; pair < 2; ++pair) {
        floats[2 * pair] = eightFloats(source + i + 16 * pair);
        floats[2 * pair + 1] = eightFloats(source + i + 16 * pair + 8);
        halves[pair] = sixteenHalves<Mode>(floats[2 * pair], floats[2 * pair + 1], doubled[pair]);
      }
      // Nonzero in a lane past the sure half; to nearest, in one holding
      // a midpoint, and in one with a half at most 0x0400.
      const __m256i past = pastSureHalf<Mode>(_mm256_max_epu16(doubled[0], doubled[1]));
      __m256i midpoint = _mm256_setzero_si256();
      __m256i small = _mm256_setzero_si256();
      if constexpr (kRoundsToNearest<Mode>) {
        __m256i shifted[4];
        for (int k = 0; k < 4; ++k) {
          shifted[k] = _mm256_slli_epi32(_mm256_castps_si256(floats[k]), kMidpointShift);
        }
        const __m256i lowest =
            _mm256_min_epi32(_mm256_min_epi32(shifted[0], shifted[1]), _mm256_min_epi32(shifted[2], shifted[3]));
        midpoint = _mm256_cmpeq_epi32(lowest, _mm256_set1_epi32(kMidpointShifted));
        small = _mm256_subs_epu16(_mm256_set1_epi16(kSmallHalfDoubled + 1), _mm256_min_epu16(doubled[0], doubled[1]));
      }
      const __m256i any = _mm256_or_si256(past, _mm256_or_si256(midpoint, small));
      if (__builtin_expect(!_mm256_testz_si256(any, any), 0)) {
        if (kRoundsToNearest<Mode> && (!_mm256_testz_si256(midpoint, midpoint) ||
                                       (!_mm256_testz_si256(small, small) && anyBelowHalfNormals(floats)))) {
          narrowRoundedToOdd<Mode>(source + i, destination + i);
          continue;
        }
        if (!_mm256_testz_si256(past, past)) {
          narrowPastSureHalf<Mode, stream>(source + i, destination + i, floats, halves);
          continue;
        }
      }
      store<stream>(destination + i, halves[0]);
      store<stream>(destination + i + 16, halves[1]);
    }
  }
  if constexpr (stream) {
    _mm_sfence();
  }
  return whole;
}

// count (a whole number of blocks) exact floats to doubles.
template <bool stream>
HALF_INLINE_AVX2 void widen(const float *floats, double *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 4) {
    const __m128 four = _mm_load_ps(floats + i);
    __m256d doubles = _mm256_cvtps_pd(four);
    // A NaN by its bits: a floating-point compare would be folded away by
    // a builder's -ffinite-math-only.
    const __m128i magnitudes = _mm_and_si128(_mm_castps_si128(four), _mm_set1_epi32(INT_MAX));
    const __m128i nans = _mm_cmpgt_epi32(magnitudes, _mm_set1_epi32(static_cast<int>(HALF_PRIVATE_FLOAT_INFINITY)));
    if (_mm_movemask_epi8(nans) != 0) {
      alignas(32) std::uint64_t bits[4];
      for (std::size_t k = 0; k < 4; ++k) {
        std::uint32_t floatBits;
        std::memcpy(&floatBits, &floats[i + k], sizeof floatBits);
        bits[k] = halfPrivateDoubleBitsOfFloatBits(floatBits);
      }
      doubles = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i *>(bits)));
    }
    store<stream>(destination + i, doubles);
  }
}

// Through floats in an L1 buffer, a chunk (streaming, a piece) at a time.
template <HalfToFloatBlocks halfToFloat, bool stream>
HALF_TARGET_AVX2 std::size_t halfToDoubleInChunks(const HalfBits *source, double *destination, std::size_t count) {
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  alignas(32) float floats[kDoubleChunk];
  static_assert(kStreamingPiece <= kDoubleChunk);
  for (BlockOrder chunks = blockOrder<stream>(source, destination, whole, kDoubleChunk); !chunks.done();
       chunks.next()) {
    const std::size_t n = chunks.end() - chunks.begin();
    halfToFloat(source + chunks.begin(), floats, n);
    QuietMxcsr quiet;
    widen<stream>(floats, destination + chunks.begin(), n);
  }
  if constexpr (stream) {
    _mm_sfence();
  }
  return whole;
}

template <bool stream>
struct DoubleToHalfKernel {
  template <typename Mode>
  struct Of {
    static constexpr DoubleToHalfBlocks value = doubleToHalfBlocks<Mode, stream>;
  };
};

}  // namespace

// The blocks read no status flag: the kernel that trusts none takes the
// same ones.
const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2 = everyMode<DoubleToHalfKernel<false>::Of>();
const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2NoFlags = doubleToHalfAvx2;
const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2Streaming = everyMode<DoubleToHalfKernel<true>::Of>();
const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2NoFlagsStreaming = doubleToHalfAvx2Streaming;

std::size_t halfToDoubleAvx2(const HalfBits *source, double *destination, std::size_t count) {
  return halfToDoubleInChunks<halfToFloatAvx2, false>(source, destination, count);
}

std::size_t halfToDoubleAvx2NoFlags(const HalfBits *source, double *destination, std::size_t count) {
  return halfToDoubleInChunks<halfToFloatAvx2NoFlags, false>(source, destination, count);
}

std::size_t halfToDoubleAvx2Streaming(const HalfBits *source, double *destination, std::size_t count) {
  return halfToDoubleInChunks<halfToFloatAvx2, true>(source, destination, count);
}

std::size_t halfToDoubleAvx2NoFlagsStreaming(const HalfBits *source, double *destination, std::size_t count) {
  return halfToDoubleInChunks<halfToFloatAvx2NoFlags, true>(source, destination, count);
}

}  // namespace half::detail

#endif  // HALF_HAVE_AVX2_KERNEL
