// SPDX-License-Identifier: MIT
// Doubles on x86-64 with AVX2 and F16C, through the float kernels of
// avx2.cpp a chunk at a time.
//
// Double to half: each chunk of doubles is narrowed into a buffer of
// floats that every mode rounds like the doubles (halfPrivateFloatBitsOfDouble:
// round to odd), then converted by the float kernel of the same mode, which
// patches what F16C gets wrong. x86 has no round-to-odd conversion:
// cvtpd_ps rounds to nearest (the guard's MXCSR: no flush-to-zero, no
// denormals-are-zero), converting back tells where it rounded up in
// magnitude, which one step down truncates, and where it was inexact, which
// sets the lowest bit. Float subnormals keep fewer bits, but the half of
// anything below 2^-25 depends only on the sign and on being nonzero, which
// round to odd keeps. Past 65536 (the overflows, infinities and NaNs, which
// cvtpd_ps would take to infinity or quiet) a chunk holding any is narrowed
// by the integer rule instead.
//
// Half to double: the float kernel's exact floats, widened by cvtps_pd,
// which quiets signalling NaNs: a group of four holding a NaN is widened
// with the integer rule instead.
#include "avx2_double.h"

#ifdef HALF_HAVE_AVX2_KERNEL

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#define HALF_TARGET_AVX2 __attribute__((target("avx2,f16c")))
#define HALF_INLINE_AVX2 __attribute__((target("avx2,f16c"), always_inline)) inline

namespace half::detail {

namespace {

// Elements per chunk: the float buffer stays in L1.
constexpr std::size_t kDoubleChunk = 1024;
static_assert(kDoubleChunk % kAvx2Block == 0);

constexpr auto kDoubleMagnitude = static_cast<long long>(0x7FFFFFFFFFFFFFFFU);
// The largest double below 65536: above it the integer rule narrows.
constexpr auto kDoubleBelow65536 = static_cast<long long>(0x40EFFFFFFFFFFFFFU);

// Four doubles as the bits of their round-to-odd floats; `rare` gathers
// the lanes past 65536 in magnitude.
HALF_INLINE_AVX2 __m128i stickyFloats(__m256d doubles, __m256i &rare) {
  const __m256i magnitudeMask = _mm256_set1_epi64x(kDoubleMagnitude);
  const __m128 nearest = _mm256_cvtpd_ps(doubles);
  const __m256i magnitude = _mm256_and_si256(_mm256_castpd_si256(doubles), magnitudeMask);
  const __m256i back = _mm256_and_si256(_mm256_castpd_si256(_mm256_cvtps_pd(nearest)), magnitudeMask);
  rare = _mm256_or_si256(rare, _mm256_cmpgt_epi64(magnitude, _mm256_set1_epi64x(kDoubleBelow65536)));
  // Magnitudes compare as signed integers; every lane's halves are all ones
  // or all zeros: the low half of each lane gets 1 where inexact, the high
  // half -1 where rounded up, then the low halves go to the low 128 bits.
  const __m256i above = _mm256_cmpgt_epi64(back, magnitude);
  const __m256i inexact = _mm256_andnot_si256(_mm256_cmpeq_epi64(back, magnitude), _mm256_set1_epi64x(1));
  const __m256i both = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(inexact, above, 0xAA),
                                                   _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  return _mm_or_si128(_mm_add_epi32(_mm_castps_si128(nearest), _mm256_extracti128_si256(both, 1)),
                      _mm256_castsi256_si128(both));
}

// count (a whole number of blocks) doubles into floats.
HALF_TARGET_AVX2 void narrow(const double *source, float *floats, std::size_t count) {
  __m256i rare = _mm256_setzero_si256();
  for (std::size_t i = 0; i < count; i += 4) {
    _mm_store_si128(reinterpret_cast<__m128i *>(floats + i), stickyFloats(_mm256_loadu_pd(source + i), rare));
  }
  if (!_mm256_testz_si256(rare, rare)) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t bits;
      std::memcpy(&bits, &source[i], sizeof bits);
      const std::uint32_t narrowed = halfPrivateFloatBitsOfDouble(bits);
      std::memcpy(&floats[i], &narrowed, sizeof narrowed);
    }
  }
}

template <const std::array<FloatToHalfBlocks, kModeCount> *floatBlocks, std::size_t modeIndex>
HALF_TARGET_AVX2 std::size_t doubleToHalfInChunks(const double *source, HalfBits *destination, std::size_t count) {
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  alignas(32) float floats[kDoubleChunk];
  // Each chunk's doubles are read before its halves are written, and those
  // never reach the doubles of a later chunk: in place works.
  for (std::size_t start = 0; start < whole; start += std::min(kDoubleChunk, whole - start)) {
    const std::size_t n = std::min(kDoubleChunk, whole - start);
    {
      QuietMxcsr quiet;
      narrow(source + start, floats, n);
    }
    (*floatBlocks)[modeIndex](floats, destination + start, n);
  }
  return whole;
}

template <bool stream>
HALF_INLINE_AVX2 void storeDoubles(double *destination, __m256d doubles) {
  if constexpr (stream) {
    _mm256_stream_pd(destination, doubles);
  } else {
    _mm256_storeu_pd(destination, doubles);
  }
}

// count (a whole number of blocks) exact floats to doubles.
template <bool stream>
HALF_TARGET_AVX2 void widen(const float *floats, double *destination, std::size_t count) {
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
    storeDoubles<stream>(destination + i, doubles);
  }
  if constexpr (stream) {
    _mm_sfence();
  }
}

template <HalfToFloatBlocks halfToFloat, bool stream>
HALF_TARGET_AVX2 std::size_t halfToDoubleInChunks(const HalfBits *source, double *destination, std::size_t count) {
  const std::size_t whole = count / kAvx2Block * kAvx2Block;
  alignas(32) float floats[kDoubleChunk];
  for (std::size_t start = 0; start < whole; start += std::min(kDoubleChunk, whole - start)) {
    const std::size_t n = std::min(kDoubleChunk, whole - start);
    halfToFloat(source + start, floats, n);
    QuietMxcsr quiet;
    widen<stream>(floats, destination + start, n);
  }
  return whole;
}

template <const std::array<FloatToHalfBlocks, kModeCount> *floatBlocks>
struct DoubleToHalfKernel {
  template <typename Mode>
  struct Of {
    static constexpr DoubleToHalfBlocks value = doubleToHalfInChunks<floatBlocks, Mode::kIndex>;
  };
};

}  // namespace

const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2 =
    everyMode<DoubleToHalfKernel<&floatToHalfAvx2>::Of>();
const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2NoFlags =
    everyMode<DoubleToHalfKernel<&floatToHalfAvx2NoFlags>::Of>();
const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2Streaming =
    everyMode<DoubleToHalfKernel<&floatToHalfAvx2Streaming>::Of>();
const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2NoFlagsStreaming =
    everyMode<DoubleToHalfKernel<&floatToHalfAvx2NoFlagsStreaming>::Of>();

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
