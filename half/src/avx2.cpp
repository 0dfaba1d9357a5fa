// SPDX-License-Identifier: MIT
// The F16C instructions do most of the work. They round float to half as
// IEEE 754 does, by the mode's rounding immediate, and so give the table
// loop's result for every float but two classes: signalling NaNs, which
// they quiet, and, where the mode's overflow differs from IEEE 754's (the
// library's toward zero takes finite magnitudes from 65536 up to infinity
// where F16C saturates at 65504; saturation keeps finite what F16C takes to
// infinity), the finite floats past 65504. Half to float differs only for
// signalling NaNs too. For those elements the instructions raise a status
// flag (invalid, overflow), so a chunk is converted by the instructions
// alone and converted again, block by block with a patch for the rare
// values, only when the flags say so. After such a chunk, or when the first
// block of an array holds a rare value, the kernel keeps to the block test
// until a chunk comes through with no rare value: data full of rare values
// is not converted twice.
//
// QuietMxcsr (mxcsr.h) holds MXCSR while a kernel runs: every exception
// masked, so that nothing traps, and the flags clear, so that the caller's
// flags neither send a chunk to the patch nor hide one that needs it; the
// caller's value comes back exactly.
//
// Only the avx2*.cpp files are compiled with AVX2 and F16C, through target
// attributes (avx2_stores.h).
#include "avx2.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include <algorithm>
#include <cstring>

#include "avx2_stores.h"
#include "cpu_features.h"
#include "streaming.h"

namespace half::detail {

namespace {

static_assert(TowardZero::kF16cImmediate == _MM_FROUND_TO_ZERO);
static_assert(NearestEven::kF16cImmediate == _MM_FROUND_TO_NEAREST_INT);
static_assert(Upward::kF16cImmediate == _MM_FROUND_TO_POS_INF);
static_assert(Downward::kF16cImmediate == _MM_FROUND_TO_NEG_INF);

HALF_INLINE_AVX2 __m256i halves16(short value) { return _mm256_set1_epi16(value); }

HALF_INLINE_AVX2 bool anySet(__m256i mask) { return !_mm256_testz_si256(mask, mask); }

// Sixteen halves for the floats in bits[0] and bits[1], given F16C's halves
// for them and those halves less the sign: a NaN comes out of F16C with its
// quiet bit forced on (its sign and other nine payload bits are right), and
// where the mode's overflow needs a patch, the finite floats from 65536 up
// and those F16C took to infinity get the mode's overflow for their sign.
template <typename Mode>
HALF_INLINE_AVX2 __m256i patchF16cHalves(const __m256i bits[2], __m256i converted, __m256i convertedMagnitudes) {
  // The floats' top 16 bits less the sign, in the order of `converted`
  // (packus works per 128-bit lane, the permute puts the quarters back in
  // order).
  const __m256i top =
      _mm256_and_si256(_mm256_permute4x64_epi64(
                           _mm256_packus_epi32(_mm256_srli_epi32(bits[0], 16), _mm256_srli_epi32(bits[1], 16)), 0xD8),
                       halves16(0x7FFF));
  // Signed compares are safe on magnitudes.
  const __m256i isNan = _mm256_cmpgt_epi16(convertedMagnitudes, halves16(HALF_PRIVATE_HALF_INFINITY));
  // 0x200 where F16C forced a NaN's quiet bit on: where the float's own
  // quiet bit (22, bit 6 of the top, shifted up by 3) was clear.
  const __m256i forcedQuiet = _mm256_andnot_si256(_mm256_slli_epi16(top, 3), _mm256_and_si256(isNan, halves16(0x200)));
  const __m256i unquieted = _mm256_xor_si256(converted, forcedQuiet);
  const __m256i sign = _mm256_and_si256(converted, halves16(static_cast<short>(0x8000)));
  constexpr auto kTop65536 = static_cast<short>(HALF_PRIVATE_FLOAT_65536 >> 16);
  // sign | 0x7C00, and sign | 0x7C01 in a NaN's lane: the unsigned max with
  // it gives mantissa 1 to a NaN whose top 10 mantissa bits were zero.
  const __m256i least = _mm256_sub_epi16(_mm256_or_si256(sign, halves16(HALF_PRIVATE_HALF_INFINITY)), isNan);
  // F16C overflows as IEEE 754 does (65504 where the rounding truncates the
  // magnitude, infinity otherwise); where that differs, the library gives
  // the same overflow to both signs, infinity or 65504.
  static_assert(!Mode::kOverflowNeedsPatch || Mode::overflow(false) == Mode::overflow(true),
                "the patch below gives one overflow magnitude to both signs");
  if constexpr (Mode::kOverflowNeedsPatch && Mode::overflow(false) == HALF_PRIVATE_HALF_INFINITY) {
    // Infinity where F16C truncated to 65504: infinity is above every finite
    // magnitude, so the same max patches every lane from 65536 up (NaNs and
    // infinities among them), with no blend.
    const __m256i past = _mm256_cmpgt_epi16(top, halves16(kTop65536 - 1));
    return _mm256_max_epu16(unquieted, _mm256_and_si256(past, least));
  }
  __m256i patched = _mm256_max_epu16(unquieted, _mm256_and_si256(isNan, least));
  if constexpr (Mode::kOverflowNeedsPatch && Mode::overflow(false) != HALF_PRIVATE_HALF_INFINITY) {
    static_assert(Mode::overflow(false) == HALF_PRIVATE_HALF_LARGEST, "saturation gives 65504");
    // 65504 where F16C took a finite float to infinity: no finite float's
    // half is above it, so the unsigned min with sign | 0x7BFF patches the
    // finite lanes; NaNs and infinities take sign | 0x7FFF, which leaves them.
    constexpr auto kTopInfinity = static_cast<short>(HALF_PRIVATE_FLOAT_INFINITY >> 16);
    const __m256i finite = _mm256_cmpgt_epi16(halves16(kTopInfinity), top);
    const __m256i bound = _mm256_or_si256(
        sign,
        _mm256_xor_si256(halves16(0x7FFF), _mm256_and_si256(finite, halves16(0x7FFF ^ HALF_PRIVATE_HALF_LARGEST))));
    patched = _mm256_min_epu16(patched, bound);
  }
  return patched;
}

// One block each way, as F16C alone gives it (convert) and as the library
// gives it (convertAndPatch, which returns whether the block held a value
// that can need the patch).
template <typename Mode>
struct FloatToHalf {
  using Source = float;
  using Destination = HalfBits;
  static constexpr unsigned kWrongFlags = kF16cWrongFlags<Mode>;
  static constexpr int kImmediate = Mode::Rounding::kF16cImmediate;

  template <bool stream>
  HALF_INLINE_AVX2 static void convert(const float *source, HalfBits *destination) {
    for (int v = 0; v < 4; ++v) {
      store<stream>(destination + 8 * v, _mm256_cvtps_ph(_mm256_loadu_ps(source + 8 * v), kImmediate));
    }
  }

  template <bool stream>
  HALF_INLINE_AVX2 static bool convertAndPatch(const float *source, HalfBits *destination) {
    __m256i bits[4];
    __m128i halves[4];
    for (int v = 0; v < 4; ++v) {
      const __m256 floats = _mm256_loadu_ps(source + 8 * v);
      bits[v] = _mm256_castps_si256(floats);
      halves[v] = _mm256_cvtps_ph(floats, kImmediate);
    }
    __m256i converted[2];
    __m256i magnitudes[2];
    for (int pair = 0; pair < 2; ++pair) {
      converted[pair] = _mm256_inserti128_si256(_mm256_castsi128_si256(halves[2 * pair]), halves[2 * pair + 1], 1);
      magnitudes[pair] = _mm256_and_si256(converted[pair], halves16(0x7FFF));
    }
    // Signed compares are safe on magnitudes.
    const __m256i sureBound = halves16(static_cast<short>(Mode::kLargestSureHalf));
    const bool rare = anySet(
        _mm256_or_si256(_mm256_cmpgt_epi16(magnitudes[0], sureBound), _mm256_cmpgt_epi16(magnitudes[1], sureBound)));
    for (int pair = 0; pair < 2; ++pair) {
      store<stream>(destination + 16 * pair,
                    rare ? patchF16cHalves<Mode>(&bits[2 * pair], converted[pair], magnitudes[pair]) : converted[pair]);
    }
    return rare;
  }
};

// F16C quiets NaNs (sets float bit 22); `flip` holds 0x00400000 in each
// lane where that bit must be cleared again.
HALF_INLINE_AVX2 __m256 unquiet(__m256i flip, __m256 converted) {
  return _mm256_xor_ps(converted, _mm256_castsi256_ps(flip));
}

struct HalfToFloat {
  using Source = HalfBits;
  using Destination = float;
  static constexpr unsigned kWrongFlags = kF16cHalfToFloatWrongFlags;

  template <bool stream>
  HALF_INLINE_AVX2 static void convert(const HalfBits *source, float *destination) {
    for (int v = 0; v < 4; ++v) {
      store<stream>(destination + 8 * v,
                    _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 8 * v))));
    }
  }

  template <bool stream>
  HALF_INLINE_AVX2 static bool convertAndPatch(const HalfBits *source, float *destination) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 16));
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
    const bool rare = anySet(_mm256_or_si256(firstNans, secondNans));
    if (rare) {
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
      store<stream>(destination + 8 * v, floats[v]);
    }
    return rare;
  }
};

// Blocks [from, to) as F16C gives them.
template <typename Direction, bool stream>
HALF_INLINE_AVX2 void convertBlocks(const typename Direction::Source *source,
                                    typename Direction::Destination *destination, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i += kAvx2Block) {
    Direction::template convert<stream>(source + i, destination + i);
  }
}

// Blocks [from, to) as the library gives them; whether any held a rare value.
template <typename Direction, bool stream>
HALF_INLINE_AVX2 bool convertAndPatchBlocks(const typename Direction::Source *source,
                                            typename Direction::Destination *destination, std::size_t from,
                                            std::size_t to) {
  bool rare = false;
  for (std::size_t i = from; i < to; i += kAvx2Block) {
    rare |= Direction::template convertAndPatch<stream>(source + i, destination + i);
  }
  return rare;
}

// Whole blocks, in chunks of kAvx2Chunk elements (the last one cut short by
// the end of the blocks). With readsFlags, a chunk is converted by F16C
// alone while the flags can be trusted, that is while OE and IE are clear
// at its start, and again with the block test when it raised one of them;
// after a chunk with rare values the block test goes on until a chunk has
// none. Without, every block goes through the block test.
//
// Narrowing over its own source (destination == source): converting a
// chunk again re-reads floats that the first pass wrote over only in the
// first chunk, where the halves written reach past the floats still to be
// read; that chunk is converted once, with the block test.
//
// Streaming, the destination is aligned to kStreamingAlignment (a block's
// 64 or 128 bytes are then whole cache lines), the chunks are the pieces of
// the streaming order (streaming.h), and the stores are fenced before the
// return, so that another thread that synchronises with this one afterwards
// sees the results as after ordinary stores.
template <typename Direction, bool readsFlags, bool stream>
HALF_TARGET_AVX2 std::size_t convertInChunks(const typename Direction::Source *source,
                                             typename Direction::Destination *destination, std::size_t count) {
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  if (whole == 0) {
    return 0;
  }
  QuietMxcsr quiet;
  // A rare value in the first block makes a flagged first chunk likely: the
  // block test then starts at once, without converting that chunk twice.
  const bool firstBlockRare = Direction::template convertAndPatch<stream>(source, destination);
  const bool inPlace = arraysOverlap(source, destination, whole);
  bool trustFlags = readsFlags && !firstBlockRare && !inPlace;
  for (BlockOrder chunks = blockOrder<stream>(source, destination, whole, kAvx2Chunk); !chunks.done(); chunks.next()) {
    const std::size_t start = chunks.begin();
    const std::size_t end = chunks.end();
    std::size_t from = std::max(start, kAvx2Block);  // the first block is done
    if (trustFlags) {
      convertBlocks<Direction, stream>(source, destination, from, end);
      if (quiet.raisedSinceLastCheck(Direction::kWrongFlags)) {
        trustFlags = false;
        from = start;
      }
    }
    if (!trustFlags && !convertAndPatchBlocks<Direction, stream>(source, destination, from, end) && readsFlags) {
      // None here: the flags still set came from earlier blocks.
      quiet.raisedSinceLastCheck(Direction::kWrongFlags);
      trustFlags = true;
    }
  }
  if constexpr (stream) {
    _mm_sfence();
  }
  return whole;
}

}  // namespace

bool cpuRunsAvx2Kernel(const CpuFeatures &features) { return features.avx2 && features.f16c; }

HALF_TARGET_AVX2 bool f16cRaisesStatusFlags() {
  if (!cpuRunsAvx2Kernel(detectCpuFeatures())) {
    return false;
  }
  // Through volatile memory, so that no conversion is folded at compile
  // time and each result is stored before its flag is read.
  volatile float overflowing = 65536.0F;
  const std::uint32_t signallingBits = 0x7FA00000;
  float signalling;
  std::memcpy(&signalling, &signallingBits, sizeof signalling);
  volatile float signallingFloat = signalling;
  volatile short signallingHalf = 0x7D00;
  volatile short halfResult = 0;
  volatile float floatResult = 0;
  QuietMxcsr quiet;
  halfResult =
      static_cast<short>(_mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(overflowing), TowardZero::kF16cImmediate), 0));
  const bool overflow = quiet.raisedSinceLastCheck(kMxcsrOverflow);
  halfResult =
      static_cast<short>(_mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(signallingFloat), NearestEven::kF16cImmediate), 0));
  const bool invalidToHalf = quiet.raisedSinceLastCheck(kMxcsrInvalid);
  floatResult = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(signallingHalf)));
  const bool invalidToFloat = quiet.raisedSinceLastCheck(kF16cHalfToFloatWrongFlags);
  static_cast<void>(halfResult);
  static_cast<void>(floatResult);
  return overflow && invalidToHalf && invalidToFloat;
}

template <bool readsFlags, bool stream>
struct FloatToHalfKernel {
  template <typename Mode>
  struct Of {
    static constexpr FloatToHalfBlocks value = convertInChunks<FloatToHalf<Mode>, readsFlags, stream>;
  };
};

const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2 = everyMode<FloatToHalfKernel<true, false>::Of>();
const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2NoFlags =
    everyMode<FloatToHalfKernel<false, false>::Of>();
const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2Streaming =
    everyMode<FloatToHalfKernel<true, true>::Of>();
const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2NoFlagsStreaming =
    everyMode<FloatToHalfKernel<false, true>::Of>();

std::size_t halfToFloatAvx2(const HalfBits *source, float *destination, std::size_t count) {
  return convertInChunks<HalfToFloat, true, false>(source, destination, count);
}

std::size_t halfToFloatAvx2NoFlags(const HalfBits *source, float *destination, std::size_t count) {
  return convertInChunks<HalfToFloat, false, false>(source, destination, count);
}

std::size_t halfToFloatAvx2Streaming(const HalfBits *source, float *destination, std::size_t count) {
  return convertInChunks<HalfToFloat, true, true>(source, destination, count);
}

std::size_t halfToFloatAvx2NoFlagsStreaming(const HalfBits *source, float *destination, std::size_t count) {
  return convertInChunks<HalfToFloat, false, true>(source, destination, count);
}

}  // namespace half::detail

#endif  // HALF_HAVE_AVX2_KERNEL
