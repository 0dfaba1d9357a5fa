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
// The 29 mantissa bits a float drops, and the lowest one it keeps.
constexpr auto kDroppedBits = static_cast<long long>(HALF_PRIVATE_DOUBLE_DROPPED_MASK);
constexpr auto kFloatLowestBit = static_cast<long long>(HALF_PRIVATE_DOUBLE_DROPPED_MASK + 1);
// The largest double below 65536: above it the integer rule narrows.
constexpr auto kDoubleBelow65536 = static_cast<long long>(0x40EFFFFFFFFFFFFFU);
// 2^-150, which cvtpd_ps rounds to zero (a tie), as every double below it:
// the nonzero ones up to it go to the integer rule too. As a signed
// compare of the magnitude less one (zero wraps to the largest) against
// the bound, both offset by 2^63.
constexpr auto kTinyBound = static_cast<long long>(0x3690000000000000U ^ 0x8000000000000000U);
constexpr auto kTinyOffset = static_cast<long long>(0x8000000000000000U - 1U);

// Four doubles as the bits of their round-to-odd floats: the dropped bits
// or'ed into the float's lowest bit first, so that from 2^-126 up the
// double is a float and cvtpd_ps converts it exactly, whatever the
// rounding; below, down to 2^-150, it rounds (the guard's MXCSR: to
// nearest, no flush-to-zero) to a float subnormal of the same sign, not
// zero, all a half needs there. `rare` gathers the lanes past 65536 in
// magnitude and the nonzero ones up to 2^-150.
HALF_INLINE_AVX2 __m128i stickyFloats(__m256i bits, __m256i &rare) {
  const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi64x(kDoubleMagnitude));
  const __m256i dropped = _mm256_and_si256(bits, _mm256_set1_epi64x(kDroppedBits));
  // dropped + 2^29 - 1 reaches 2^29 exactly where a dropped bit is set.
  const __m256i sticky = _mm256_and_si256(_mm256_add_epi64(dropped, _mm256_set1_epi64x(kDroppedBits)),
                                          _mm256_set1_epi64x(kFloatLowestBit));
  const __m256i odd = _mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi64x(kDroppedBits), bits), sticky);
  const __m256i tiny = _mm256_cmpgt_epi64(_mm256_set1_epi64x(kTinyBound),
                                          _mm256_add_epi64(magnitude, _mm256_set1_epi64x(kTinyOffset)));
  rare = _mm256_or_si256(rare, _mm256_or_si256(tiny, _mm256_cmpgt_epi64(magnitude, _mm256_set1_epi64x(kDoubleBelow65536))));
  return _mm_castps_si128(_mm256_cvtpd_ps(_mm256_castsi256_pd(odd)));
}

// count (a whole number of blocks) doubles into floats.
HALF_TARGET_AVX2 void narrow(const double *source, float *floats, std::size_t count) {
  __m256i rare = _mm256_setzero_si256();
  for (std::size_t i = 0; i < count; i += 4) {
    _mm_store_si128(reinterpret_cast<__m128i *>(floats + i), stickyFloats(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i)), rare));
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
