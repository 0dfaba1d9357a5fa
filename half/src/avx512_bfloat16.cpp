// SPDX-License-Identifier: MIT
// Float to bfloat16 with AVX-512 BW integer operations, for the avx512
// kernel: the rule of avx2_bfloat16.cpp in vectors twice as wide, where
// two-source word permutes take the top and the low 16 bits of 32 floats
// straight into order (AVX2 needs a shuffle, an unpack and a permute back
// for each 16), and the carry and the test per block are mask operations.
// A block
// with a float past the mode's sure magnitude takes the AVX2 kernel's
// whole rule, out of line. No MXCSR guard: nothing here reads or sets a
// status flag.
//
// Only this file is compiled with AVX-512, through target attributes; the
// kernel's other conversions are the AVX2 kernel's.
#include "bfloat16.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include <immintrin.h>

#include "cpu_features.h"
#include "streaming.h"

#define HALF_TARGET_AVX512 __attribute__((target("avx2,f16c,avx512f,avx512bw")))
#define HALF_INLINE_AVX512 __attribute__((target("avx2,f16c,avx512f,avx512bw"), always_inline)) inline

namespace half::detail {

bool cpuRunsAvx512Kernel(const CpuFeatures &features) {
  return features.avx2 && features.f16c && features.avx512bw;
}

namespace {

HALF_INLINE_AVX512 __m512i lanes16(std::uint16_t value) { return _mm512_set1_epi16(static_cast<short>(value)); }

// The 64 bytes of 32 bfloat16, ordinary or streaming (the destination then
// aligned to 64).
template <bool stream>
HALF_INLINE_AVX512 void store(Bfloat16Bits *destination, __m512i vector) {
  if constexpr (stream) {
    _mm512_stream_si512(reinterpret_cast<__m512i *>(destination), vector);
  } else {
    _mm512_storeu_si512(destination, vector);
  }
}

// The word indices that gather, from two vectors of 16 floats, the 32 top
// halves (the odd words) or the 32 low halves (the even words) in order;
// indices from 32 on take the second vector.
struct WordIndices {
  alignas(64) std::uint16_t top[32];
  alignas(64) std::uint16_t low[32];
};
constexpr WordIndices makeWordIndices() {
  WordIndices indices{};
  for (std::uint16_t i = 0; i < 32; ++i) {
    indices.low[i] = static_cast<std::uint16_t>(2 * i);
    indices.top[i] = static_cast<std::uint16_t>(2 * i + 1);
  }
  return indices;
}
constexpr WordIndices kWordIndices = makeWordIndices();

// 32 bfloat16 for floats up to the sure magnitude: the top 16 bits plus
// the carry of the low 16 bits and the rounding's bias into them, added
// through a mask. Away from zero that carry is 1 wherever the low bits are
// not 0. To nearest it is bit 16 of low + bias, which is bit 15 of
// (low + (bias - 1) + 1) / 2, the unsigned average, with bias - 1 0x7FFE
// or'd with the lowest kept bit (from the top's magnitude, which the test
// for the sure magnitude has made): ties to even.
template <typename Mode>
HALF_INLINE_AVX512 __m512i rounded16(__m512i top, __m512i low, __m512i topMagnitude) {
  constexpr std::uint32_t kPositive = Mode::magnitudeRounding(false);
  constexpr std::uint32_t kNegative = Mode::magnitudeRounding(true);
  if constexpr (kPositive == HALF_PRIVATE_TRUNCATE && kNegative == HALF_PRIVATE_TRUNCATE) {
    return top;
  } else {
    __mmask32 carry;
    if constexpr (kPositive == HALF_PRIVATE_NEAREST && kNegative == HALF_PRIVATE_NEAREST) {
      carry = _mm512_movepi16_mask(_mm512_avg_epu16(low, _mm512_or_si512(topMagnitude, lanes16(0x7FFE))));
    } else if constexpr (kPositive == kNegative) {
      static_assert(kPositive == HALF_PRIVATE_AWAY);
      carry = _mm512_test_epi16_mask(low, low);
    } else {
      // One direction rounds away on one side and truncates on the other.
      static_assert((kPositive == HALF_PRIVATE_AWAY && kNegative == HALF_PRIVATE_TRUNCATE) ||
                    (kPositive == HALF_PRIVATE_TRUNCATE && kNegative == HALF_PRIVATE_AWAY));
      const __mmask32 awaySide =
          kNegative == HALF_PRIVATE_AWAY ? _mm512_movepi16_mask(top) : _mm512_testn_epi16_mask(top, lanes16(0x8000));
      carry = _mm512_mask_test_epi16_mask(awaySide, low, low);
    }
    return _mm512_mask_add_epi16(top, carry, top, lanes16(1));
  }
}

// Whole blocks of kAvx2Block, in the order of streaming.h; each block is
// read whole before it is written, so the destination may be the source.
template <typename Mode, bool stream>
HALF_TARGET_AVX512 std::size_t floatToBfloat16Blocks(const float *source, Bfloat16Bits *destination,
                                                     std::size_t count) {
  static_assert(kAvx2Block == 32, "a block is two vectors of floats and one of bfloat16");
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  const __m512i topWords = _mm512_load_si512(kWordIndices.top);
  const __m512i lowWords = _mm512_load_si512(kWordIndices.low);
  const __m512i sureTop = lanes16(kSureTop<Mode>);
  const __m512i magnitudeMask = lanes16(0x7FFF);
  for (BlockOrder pieces = blockOrder<stream>(source, destination, whole); !pieces.done(); pieces.next()) {
    std::size_t i = pieces.begin();
    while (i < pieces.end()) {
      // The common blocks, up to one with a float past the sure magnitude:
      // no call in this loop, so that its constants stay in registers
      // (every vector register is the callee's to change).
      for (; i < pieces.end(); i += kAvx2Block) {
        const __m512i first = _mm512_loadu_si512(source + i);
        const __m512i second = _mm512_loadu_si512(source + i + 16);
        const __m512i top = _mm512_permutex2var_epi16(first, topWords, second);
        const __m512i topMagnitude = _mm512_and_si512(top, magnitudeMask);
        if (__builtin_expect(_mm512_cmpgt_epu16_mask(topMagnitude, sureTop) != 0, 0)) {
          break;
        }
        const __m512i low = _mm512_permutex2var_epi16(first, lowWords, second);
        store<stream>(destination + i, rounded16<Mode>(top, low, topMagnitude));
      }
      if (i < pieces.end()) {
        // Ordinary stores where this loop streams too: the block is one
        // whole destination line there.
        floatToBfloat16WholeRuleAvx2[Mode::kIndex](source + i, destination + i);
        i += kAvx2Block;
      }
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

const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx512 =
    everyMode<FloatToBfloat16Kernel<false>::Of>();
const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx512Streaming =
    everyMode<FloatToBfloat16Kernel<true>::Of>();

}  // namespace half::detail

#endif  // HALF_HAVE_AVX2_KERNEL
