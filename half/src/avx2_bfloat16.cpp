// SPDX-License-Identifier: MIT
// bfloat16 with AVX2 integer operations (bfloat16.h): float to bfloat16
// adds the mode's bias and keeps the top 16 bits of each float, a block at
// a time; a block with a float past the mode's sure magnitude (a NaN, or
// with saturation a float that rounds to infinity) takes the whole rule of
// half_inline.h, lane by lane with masks. bfloat16 to float widens and
// shifts. No MXCSR guard: nothing here reads or sets a status flag.
//
// Only this file and avx2.cpp are compiled with AVX2, through target
// attributes.
#include "bfloat16.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include <immintrin.h>

#define HALF_TARGET_AVX2 __attribute__((target("avx2")))
#define HALF_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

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

// The bfloat16 in the low 16 bits of each lane: right for every float up
// to the sure magnitude.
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

template <bool stream, typename Element>
HALF_INLINE_AVX2 void store(Element *destination, __m256i value) {
  if constexpr (stream) {
    _mm256_stream_si256(reinterpret_cast<__m256i *>(destination), value);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination), value);
  }
}

// One block by the whole rule: out of line, so that the common loop keeps
// its registers.
template <typename Mode, bool stream>
__attribute__((target("avx2"), noinline, cold)) void wholeRuleBlock(const float *source,
                                                                     Bfloat16Bits *destination) {
  __m256i results[4];
  for (int v = 0; v < 4; ++v) {
    results[v] = wholeRule<Mode>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 8 * v)));
  }
  store<stream>(destination, packed(results[0], results[1]));
  store<stream>(destination + 16, packed(results[2], results[3]));
}

// Whole blocks of kAvx2Block; each block is read whole before it is
// written, so the destination may be the source.
template <typename Mode, bool stream>
HALF_TARGET_AVX2 std::size_t floatToBfloat16Blocks(const float *source, Bfloat16Bits *destination,
                                                   std::size_t count) {
  static_assert(kAvx2Block == 32);
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  const __m256i sure = lanes(kBfloat16SureMagnitude<Mode>);
  for (std::size_t i = 0; i < whole; i += kAvx2Block) {
    __m256i bits[4];
    __m256i largest = _mm256_setzero_si256();
    for (int v = 0; v < 4; ++v) {
      bits[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i + 8 * v));
      // Signed is safe on magnitudes.
      largest = _mm256_max_epi32(largest, _mm256_and_si256(bits[v], lanes(0x7FFFFFFF)));
    }
    const __m256i past = _mm256_cmpgt_epi32(largest, sure);
    if (__builtin_expect(_mm256_testz_si256(past, past), 1)) {
      store<stream>(destination + i, packed(added<Mode>(bits[0]), added<Mode>(bits[1])));
      store<stream>(destination + i + 16, packed(added<Mode>(bits[2]), added<Mode>(bits[3])));
    } else {
      wholeRuleBlock<Mode, stream>(source + i, destination + i);
    }
  }
  if constexpr (stream) {
    _mm_sfence();
  }
  return whole;
}

template <bool stream>
HALF_TARGET_AVX2 std::size_t bfloat16ToFloatBlocks(const Bfloat16Bits *source, float *destination,
                                                   std::size_t count) {
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  for (std::size_t i = 0; i < whole; i += kAvx2Block) {
    for (std::size_t v = 0; v < kAvx2Block; v += 8) {
      const __m128i narrow = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i + v));
      store<stream>(destination + i + v, _mm256_slli_epi32(_mm256_cvtepu16_epi32(narrow), 16));
    }
  }
  if constexpr (stream) {
    _mm_sfence();
  }
  return whole;
}

template <bool stream>
struct FloatToBfloat16Kernel {
  template <typename Mode>
  struct Of {
    static constexpr FloatToBfloat16Blocks value = floatToBfloat16Blocks<Mode, stream>;
  };
};

}  // namespace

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
