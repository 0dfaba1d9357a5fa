// SPDX-License-Identifier: MIT
// Doubles on x86-64 with AVX2 and F16C, through the float kernels of
// avx2.cpp a chunk at a time.
//
// Double to half, a block of 32 at a time: each double narrowed to the
// float that every mode rounds like it (round to odd, as
// halfPrivateFloatBitsOfDouble), its 29 dropped mantissa bits or'ed into the
// float's lowest bit and cvtpd_ps truncating the rest (the guard's MXCSR:
// toward zero, no flush-to-zero, no denormals-are-zero); F16C then rounds
// the floats by the mode's immediate. Truncating, cvtpd_ps takes every
// finite double to a finite float, FLT_MAX where the double is larger, so
// F16C overflows as IEEE 754 does: saturation's 65504 is an unsigned min
// away, and only the library's toward zero (infinity from 65536 up, where
// F16C gives 65504) needs the integer rule. A block whose halves go past
// the largest that F16C gives only where it is right (a NaN, from a NaN,
// which cvtpd_ps quiets, or from an infinity, which the or'ed bits make a
// NaN; a 65504 toward zero) or, for the modes that round away from zero,
// with a nonzero double below 2^-149 (which cvtpd_ps truncates to zero) is
// converted by the integer rule instead.
//
// Half to double: the float kernel's exact floats, widened by cvtps_pd,
// which quiets signalling NaNs: a group of four holding a NaN is widened
// with the integer rule instead.
#include "avx2_double.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include <algorithm>
#include <cstring>

#include "avx2_stores.h"
#include "streaming.h"

namespace half::detail {

namespace {

// Elements per chunk: the float buffer stays in L1.
constexpr std::size_t kDoubleChunk = 1024;
static_assert(kDoubleChunk % kAvx2Block == 0);

constexpr auto kDoubleMagnitude = static_cast<long long>(0x7FFFFFFFFFFFFFFFU);
// The 29 mantissa bits a float drops.
constexpr auto kDroppedBits = static_cast<long long>(HALF_PRIVATE_DOUBLE_DROPPED_MASK);
// 2^-149, the smallest float subnormal: cvtpd_ps truncates every double
// below it to zero. As a signed compare of the magnitude less one (zero
// wraps to the largest) against the bound less one, both offset by 2^63.
constexpr auto kTinyBound = static_cast<long long>((0x36A0000000000000U - 1U) ^ 0x8000000000000000U);
constexpr auto kTinyOffset = static_cast<long long>(0x8000000000000000U - 1U);

// Whether the mode rounds some magnitude away from zero: then a nonzero
// double below 2^-149 must not become a zero float.
template <typename Mode>
constexpr bool kRoundsAway = Mode::magnitudeRounding(false) == HALF_PRIVATE_AWAY
                             || Mode::magnitudeRounding(true) == HALF_PRIVATE_AWAY;

// Four doubles as their round-to-odd floats, under the guard's MXCSR that
// rounds toward zero: the dropped bits plus 2^29 - 1 carry into the
// float's lowest bit exactly where one of them is set, and or'ed into the
// double they set that bit there (the bits below it, which cvtpd_ps
// truncates, do not matter). From 2^-126 up the float is then the
// double's round to odd; below, down to 2^-149, a float subnormal of the
// same sign, not zero, all a half needs there; below that zero, right for
// the modes that round no magnitude away from zero, and for the others
// `rare` gathers those lanes. Truncated, a finite double gives a finite
// float (FLT_MAX where the double is larger), an infinity a NaN (the or'ed
// bits) and a NaN a quiet NaN: the caller tests the halves for NaNs.
template <typename Mode>
HALF_INLINE_AVX2 __m128 roundToOddFloats(const double *source, __m256i &rare) {
  const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source));
  const __m256i dropped = _mm256_and_si256(bits, _mm256_set1_epi64x(kDroppedBits));
  const __m256i odd = _mm256_or_si256(bits, _mm256_add_epi64(dropped, _mm256_set1_epi64x(kDroppedBits)));
  if constexpr (kRoundsAway<Mode>) {
    const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi64x(kDoubleMagnitude));
    rare = _mm256_or_si256(rare, _mm256_cmpgt_epi64(_mm256_set1_epi64x(kTinyBound),
                                                    _mm256_add_epi64(magnitude, _mm256_set1_epi64x(kTinyOffset))));
  }
  return _mm256_cvtpd_ps(_mm256_castsi256_pd(odd));
}

// A block with a rare lane, by the integer rule, out of line: the loop
// keeps its registers.
template <typename Mode>
__attribute__((noinline, cold)) void narrowRareBlock(const double *source, HalfBits *halves) {
  for (std::size_t k = 0; k < kAvx2Block; ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, &source[k], sizeof bits);
    halves[k] = static_cast<HalfBits>(halfPrivateFromFloatBits(halfPrivateFloatBitsOfDouble(bits), Mode::kBits));
  }
}

// The largest half magnitude that F16C gives for the round-to-odd floats
// only where it is right, as the float kernels' Mode::kLargestSureHalf but
// that saturated() below takes its infinities to 65504.
template <typename Mode>
constexpr std::uint16_t kSureHalf = Mode::kSaturate ? HALF_PRIVATE_HALF_INFINITY : Mode::kLargestSureHalf;

// Eight halves for the doubles at source: F16C rounds their round-to-odd
// floats by the mode's immediate.
template <typename Mode>
HALF_INLINE_AVX2 __m128i eightHalves(const double *source, __m256i &rare) {
  const __m256 floats = _mm256_set_m128(roundToOddFloats<Mode>(source + 4, rare), roundToOddFloats<Mode>(source, rare));
  return _mm256_cvtps_ph(floats, Mode::Rounding::kF16cImmediate);
}

// F16C's infinities, from finite doubles, back to 65504 where the mode
// saturates (a block with a NaN half is replaced anyway): positive halves are
// below 0x8000, so the signed min with 0x7BFF leaves the negative ones,
// and the unsigned min with 0xFBFF, -65504, the positive ones.
template <typename Mode>
HALF_INLINE_AVX2 __m256i saturated(__m256i halves) {
  if constexpr (Mode::kSaturate) {
    constexpr auto kLargest = static_cast<short>(HALF_PRIVATE_HALF_LARGEST);
    constexpr auto kNegativeLargest = static_cast<short>(HALF_PRIVATE_HALF_LARGEST | 0x8000U);
    halves = _mm256_min_epu16(halves, _mm256_set1_epi16(kNegativeLargest));
    halves = _mm256_min_epi16(halves, _mm256_set1_epi16(kLargest));
  }
  return halves;
}

// Whole blocks; each block's doubles are read before its halves are
// written (where it has a rare lane, again by the integer rule), and those
// halves never reach the doubles of a later block: in place works. A
// streaming destination is aligned to kStreamingAlignment, each block's 64
// bytes one whole line.
template <typename Mode, bool stream>
HALF_TARGET_AVX2 std::size_t doubleToHalfBlocks(const double *source, HalfBits *destination, std::size_t count) {
  static_assert(kAvx2Block == 32);
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  QuietMxcsr quiet(kQuietMxcsrTowardZero);
  for (BlockOrder pieces = blockOrder<stream>(source, destination, whole); !pieces.done(); pieces.next()) {
    for (std::size_t i = pieces.begin(); i < pieces.end(); i += kAvx2Block) {
      __m256i rare = _mm256_setzero_si256();
      // The largest half magnitude, doubled (the sign shifted out).
      __m256i largest = _mm256_setzero_si256();
      __m256i halves[2];
      for (int pair = 0; pair < 2; ++pair) {
        const __m128i first = eightHalves<Mode>(source + i + 16 * pair, rare);
        const __m128i second = eightHalves<Mode>(source + i + 16 * pair + 8, rare);
        halves[pair] = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        largest = _mm256_max_epu16(largest, _mm256_add_epi16(halves[pair], halves[pair]));
      }
      // Nonzero in a lane past the sure half.
      constexpr auto kSureDoubled = static_cast<short>(kSureHalf<Mode> << 1);
      rare = _mm256_or_si256(rare, _mm256_subs_epu16(largest, _mm256_set1_epi16(kSureDoubled)));
      if (__builtin_expect(!_mm256_testz_si256(rare, rare), 0)) {
        alignas(32) HalfBits patched[kAvx2Block];
        narrowRareBlock<Mode>(source + i, patched);
        halves[0] = _mm256_load_si256(reinterpret_cast<const __m256i *>(patched));
        halves[1] = _mm256_load_si256(reinterpret_cast<const __m256i *>(patched + 16));
      } else {
        halves[0] = saturated<Mode>(halves[0]);
        halves[1] = saturated<Mode>(halves[1]);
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
    if (_mm_movemask_ps(_mm_cmpunord_ps(four, four)) != 0) {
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
