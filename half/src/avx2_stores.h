// SPDX-License-Identifier: MIT
// What the AVX2 kernels' sources share: the target attributes of their
// functions and the stores, ordinary or streaming, of one vector. Included
// by those sources alone, each built for x86-64 with this kernel.
#ifndef HALF_SRC_AVX2_STORES_H
#define HALF_SRC_AVX2_STORES_H

#include <immintrin.h>

#define HALF_TARGET_AVX2 __attribute__((target("avx2,f16c")))
// The small helpers: inlined, so that they take the kernels' registers.
#define HALF_INLINE_AVX2 __attribute__((target("avx2,f16c"), always_inline)) inline

namespace half::detail {

// Ordinary stores, or streaming ones (the destination then aligned to the
// vector's size); _mm_sfence() orders the streaming ones before the stores
// that follow it.
template <bool stream, typename Element>
HALF_INLINE_AVX2 void store(Element *destination, __m128i vector) {
  if constexpr (stream) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(destination), vector);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), vector);
  }
}
template <bool stream, typename Element>
HALF_INLINE_AVX2 void store(Element *destination, __m256i vector) {
  if constexpr (stream) {
    _mm256_stream_si256(reinterpret_cast<__m256i *>(destination), vector);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination), vector);
  }
}
template <bool stream>
HALF_INLINE_AVX2 void store(float *destination, __m256 vector) {
  if constexpr (stream) {
    _mm256_stream_ps(destination, vector);
  } else {
    _mm256_storeu_ps(destination, vector);
  }
}
template <bool stream>
HALF_INLINE_AVX2 void store(double *destination, __m256d vector) {
  if constexpr (stream) {
    _mm256_stream_pd(destination, vector);
  } else {
    _mm256_storeu_pd(destination, vector);
  }
}

}  // namespace half::detail

#endif  // HALF_SRC_AVX2_STORES_H
