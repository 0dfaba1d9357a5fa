// SPDX-License-Identifier: MIT
// bfloat16 with AVX2 integer operations (bfloat16.h): float to bfloat16
// splits sixteen floats into their top and low 16 bits, sixteen lanes of
// each, and adds to the top the carry of the mode's bias into it, a block at
// a time (16-bit lanes take half the operations of 32-bit ones, and the test
// per block shares its magnitudes with the bias); a block with a float past
// the mode's sure magnitude (a NaN, or with saturation a float that rounds
// to infinity) takes the whole rule of half_inline.h, lane by lane with
// masks, out of line. bfloat16 to float unpacks with zero. No MXCSR guard:
// nothing here reads or sets a status flag.
//
// Compiled with AVX2 through target attributes (avx2_stores.h), as the
// other avx2*.cpp files are.
#include "bfloat16.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include "avx2_stores.h"
#include "streaming.h"

namespace half::detail {

namespace {

HALF_INLINE_AVX2 __m256i lanes(std::uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }

// What a magnitude rounding adds to each float before the shift.
template <std::uint32_t magnitudeRounding>
HALF_INLINE_AVX2 __m256i biasOf(__m256i bits) {
  if constexpr (magnitudeRounding == HALF_PRIVATE_NEAREST) {
    // Just under half a step, plus the lowest kept bit: ties to even.
    return _mm256_add_epi32(lanes(0x7FFF), _mm256_and_si256(_mm256_srli_epi32(bits, 16), lanes(1)));
  } else if constexpr (magnitudeRounding == HALF_PRIVATE_AWAY) {
    return lanes(0xFFFF);
  } else {
    return _mm256_setzero_si256();
  }
}

template <typename Mode>
HALF_INLINE_AVX2 __m256i biasFor(__m256i bits) {
  constexpr std::uint32_t kPositive = Mode::magnitudeRounding(false);
  constexpr std::uint32_t kNegative = Mode::magnitudeRounding(true);
  if constexpr (kPositive == kNegative) {
    return biasOf<kPositive>(bits);
  } else {
    return _mm256_blendv_epi8(biasOf<kPositive>(bits), biasOf<kNegative>(bits), _mm256_srai_epi32(bits, 31));
  }
}

// The bfloat16 in the low 16 bits of each lane, right for every float up
// to the sure magnitude: the whole rule's first step.
template <typename Mode>
HALF_INLINE_AVX2 __m256i added(__m256i bits) {
  return _mm256_srli_epi32(_mm256_add_epi32(bits, biasFor<Mode>(bits)), 16);
}

// The same for every float: saturation takes back a finite float's carry
// to infinity, and a NaN keeps its top 16 bits, mantissa 1 where its top
// 7 payload bits are 0.
template <typename Mode>
HALF_INLINE_AVX2 __m256i wholeRule(__m256i bits) {
  __m256i rounded = added<Mode>(bits);
  const __m256i magnitude = _mm256_and_si256(bits, lanes(0x7FFFFFFF));
  const __m256i infinity = lanes(HALF_PRIVATE_FLOAT_INFINITY);
  if constexpr (Mode::kSaturate) {
    const __m256i finite = _mm256_cmpgt_epi32(infinity, magnitude);
    const __m256i carried =
        _mm256_cmpeq_epi32(_mm256_and_si256(rounded, lanes(0x7FFF)), lanes(HALF_PRIVATE_BFLOAT16_INFINITY));
    rounded = _mm256_add_epi32(rounded, _mm256_and_si256(finite, carried));  // less 1 there
  }
  const __m256i nan = _mm256_cmpgt_epi32(magnitude, infinity);
  const __m256i payloadLost = _mm256_cmpeq_epi32(_mm256_and_si256(bits, lanes(0x007F0000)), _mm256_setzero_si256());
  const __m256i nanBits = _mm256_or_si256(_mm256_srli_epi32(bits, 16), _mm256_and_si256(payloadLost, lanes(1)));
  return _mm256_blendv_epi8(rounded, nanBits, nan);
}

// Sixteen bfloat16 from the low halves of two vectors' lanes, in order
// (packus works per 128-bit lane; the permute puts the quarters back).
HALF_INLINE_AVX2 __m256i packed(__m256i low, __m256i high) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
}

// One block by the whole rule: out of line, so that the common loop keeps
// its registers. Its stores are ordinary ones even where the loop streams:
// the block is one whole 64-byte line there, so no line mixes both kinds,
// and every function with streaming stores then fences them itself.
template <typename Mode>
HALF_TARGET_AVX2 __attribute__((noinline, cold)) void wholeRuleBlock(const float *source, Bfloat16Bits *destination) {
  __m256i results[4];
  for (int v = 0; v < 4; ++v) {
    results[v] = wholeRule<Mode>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 8 * v)));
  }
  store<false>(destination, packed(results[0], results[1]));
  store<false>(destination + 16, packed(results[2], results[3]));
}

HALF_INLINE_AVX2 __m256i halves16(std::uint16_t value) { return _mm256_set1_epi16(static_cast<short>(value)); }

// The top and low 16 bits of sixteen floats, as sixteen 16-bit lanes each,
// in the order (a0-3, b0-3 | a4-7, b4-7): the shuffle gathers each 128-bit
// lane's top halves below its low halves, the unpacks pair a's with b's.
struct Split {
  __m256i top;
  __m256i low;
};
HALF_INLINE_AVX2 Split split(__m256i a, __m256i b) {
  const __m256i gather = _mm256_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12, 13,  //
                                          2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12, 13);
  const __m256i ga = _mm256_shuffle_epi8(a, gather);
  const __m256i gb = _mm256_shuffle_epi8(b, gather);
  return {_mm256_unpacklo_epi64(ga, gb), _mm256_unpackhi_epi64(ga, gb)};
}

// What a magnitude rounding adds to the low 16 bits, less one, for the
// average below (nothing is added to truncate), from the top's magnitude,
// which the test for the sure magnitude has made: to nearest, 0x7FFE or'd
// with the lowest kept bit, one operation for ties to even.
template <std::uint32_t magnitudeRounding>
HALF_INLINE_AVX2 __m256i biasLessOne16(__m256i topMagnitude) {
  if constexpr (magnitudeRounding == HALF_PRIVATE_NEAREST) {
    return _mm256_or_si256(topMagnitude, halves16(0x7FFE));
  } else {
    return halves16(0xFFFE);  // away: 0xFFFF
  }
}

// The top and low 16 bits of sixteen floats, and the top's magnitude.
struct Halves {
  Split split;
  __m256i topMagnitude;
};

// The carry of the low 16 bits plus the bias into the top, as a mask (all
// ones where it is 1): bit 16 of low + bias is bit 15 of
// (low + (bias - 1) + 1) / 2, the unsigned average, and a signed compare
// below zero reads it on any vector pipe (a shift takes one of the two that
// the shuffles need).
template <std::uint32_t magnitudeRounding>
HALF_INLINE_AVX2 __m256i carry16(const Halves &halves) {
  return _mm256_cmpgt_epi16(_mm256_setzero_si256(),
                            _mm256_avg_epu16(halves.split.low, biasLessOne16<magnitudeRounding>(halves.topMagnitude)));
}

// Sixteen bfloat16 (in the split's order) for floats up to the sure
// magnitude: the top 16 bits plus the rounding's carry (less its mask).
template <typename Mode>
HALF_INLINE_AVX2 __m256i rounded16(const Halves &halves) {
  constexpr std::uint32_t kPositive = Mode::magnitudeRounding(false);
  constexpr std::uint32_t kNegative = Mode::magnitudeRounding(true);
  const __m256i top = halves.split.top;
  if constexpr (kPositive == HALF_PRIVATE_TRUNCATE && kNegative == HALF_PRIVATE_TRUNCATE) {
    return top;
  } else if constexpr (kPositive == kNegative) {
    return _mm256_sub_epi16(top, carry16<kPositive>(halves));
  } else {
    // One direction rounds away on one side and truncates on the other;
    // a compare, not a shift, tells the sides apart.
    const __m256i negative = _mm256_cmpgt_epi16(_mm256_setzero_si256(), top);
    const __m256i carry = carry16<HALF_PRIVATE_AWAY>(halves);
    return _mm256_sub_epi16(
        top, kNegative == HALF_PRIVATE_AWAY ? _mm256_and_si256(negative, carry) : _mm256_andnot_si256(negative, carry));
  }
}

// Whole blocks of kAvx2Block, in the order of streaming.h; each block is
// read whole before it is written, so the destination may be the source.
template <typename Mode, bool stream>
HALF_TARGET_AVX2 std::size_t floatToBfloat16Blocks(const float *source, Bfloat16Bits *destination, std::size_t count) {
  static_assert(kAvx2Block == 32);
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  const __m256i sureTop = halves16(kSureTop<Mode>);
  const __m256i magnitudeMask = halves16(0x7FFF);
  for (BlockOrder pieces = blockOrder<stream>(source, destination, whole); !pieces.done(); pieces.next()) {
    for (std::size_t i = pieces.begin(); i < pieces.end(); i += kAvx2Block) {
      Halves halves[2];
      for (int pair = 0; pair < 2; ++pair) {
        halves[pair].split = split(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i + 16 * pair)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i + 16 * pair + 8)));
        halves[pair].topMagnitude = _mm256_and_si256(halves[pair].split.top, magnitudeMask);
      }
      // Signed compares are safe on magnitudes; vpmovmskb and a scalar
      // test, not vptest (docs/performance.md, Measured choices).
      const __m256i largest = _mm256_max_epi16(halves[0].topMagnitude, halves[1].topMagnitude);
      const __m256i past = _mm256_cmpgt_epi16(largest, sureTop);
      if (__builtin_expect(_mm256_movemask_epi8(past) == 0, 1)) {
        for (int pair = 0; pair < 2; ++pair) {
          store<stream>(destination + i + 16 * pair, _mm256_permute4x64_epi64(rounded16<Mode>(halves[pair]), 0xD8));
        }
      } else {
        wholeRuleBlock<Mode>(source + i, destination + i);
      }
    }
  }
  if constexpr (stream) {
    _mm_sfence();
  }
  return whole;
}

// Each bfloat16 below 16 zero bits: an unpack with zero, which works per
// 128-bit lane, so a permute first puts the quarters in its order: three
// shuffles per 16 elements, where widening and shifting take two shuffles
// and two shifts.
template <bool stream>
HALF_TARGET_AVX2 std::size_t bfloat16ToFloatBlocks(const Bfloat16Bits *source, float *destination, std::size_t count) {
  static_assert(kAvx2Block == 32);
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  const __m256i zero = _mm256_setzero_si256();
  for (BlockOrder pieces = blockOrder<stream>(source, destination, whole); !pieces.done(); pieces.next()) {
    for (std::size_t i = pieces.begin(); i < pieces.end(); i += kAvx2Block) {
      for (std::size_t sixteen = i; sixteen < i + kAvx2Block; sixteen += 16) {
        const __m256i narrow =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + sixteen)), 0xD8);
        store<stream>(destination + sixteen, _mm256_unpacklo_epi16(zero, narrow));
        store<stream>(destination + sixteen + 8, _mm256_unpackhi_epi16(zero, narrow));
      }
    }
  }
  if constexpr (stream) {
    _mm_sfence();
  }
  return whole;
}

template <typename Mode>
struct WholeRuleOf {
  static constexpr FloatToBfloat16WholeRuleBlock value = wholeRuleBlock<Mode>;
};

template <bool stream>
struct FloatToBfloat16Kernel {
  template <typename Mode>
  struct Of {
    static constexpr FloatToBfloat16Blocks value = floatToBfloat16Blocks<Mode, stream>;
  };
};

}  // namespace

const std::array<FloatToBfloat16WholeRuleBlock, kModeCount> floatToBfloat16WholeRuleAvx2 = everyMode<WholeRuleOf>();
const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx2 = everyMode<FloatToBfloat16Kernel<false>::Of>();
const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx2Streaming =
    everyMode<FloatToBfloat16Kernel<true>::Of>();

std::size_t bfloat16ToFloatAvx2(const Bfloat16Bits *source, float *destination, std::size_t count) {
  return bfloat16ToFloatBlocks<false>(source, destination, count);
}

std::size_t bfloat16ToFloatAvx2Streaming(const Bfloat16Bits *source, float *destination, std::size_t count) {
  return bfloat16ToFloatBlocks<true>(source, destination, count);
}

}  // namespace half::detail

#endif  // HALF_HAVE_AVX2_KERNEL
