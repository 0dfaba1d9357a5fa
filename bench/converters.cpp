// SPDX-License-Identifier: MIT
#include "converters.h"

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "cpu_features.h"
#include "kernels.h"
#include "peers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALF_BENCH_X86 1
#endif

namespace bench {
namespace {

// This library's kernels through the internal interface, each one forced.
template <std::size_t index>
void kernelFloatToHalf(const float *source, HalfBits *destination, std::int32_t count) {
  half::detail::floatToHalfWith(half::detail::allKernels().begin[index], source, destination,
                                static_cast<std::size_t>(count));
}
template <std::size_t index>
void kernelFloatToHalfNearest(const float *source, HalfBits *destination, std::int32_t count) {
  half::detail::floatToHalfNearestWith(half::detail::allKernels().begin[index], source, destination,
                                       static_cast<std::size_t>(count));
}
template <std::size_t index>
void kernelHalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  half::detail::halfToFloatWith(half::detail::allKernels().begin[index], source, destination,
                                static_cast<std::size_t>(count));
}
struct KernelEntryPoints {
  FloatToHalf floatToHalf;
  FloatToHalf floatToHalfNearest;
  HalfToFloat halfToFloat;
};
template <std::size_t index>
constexpr KernelEntryPoints kernelEntryPoints() {
  return {kernelFloatToHalf<index>, kernelFloatToHalfNearest<index>, kernelHalfToFloat<index>};
}
// One entry per kernel slot; availableConverters() fails loudly if the
// library ever has more kernels than this.
constexpr KernelEntryPoints kKernelEntryPoints[] = {
    kernelEntryPoints<0>(),
    kernelEntryPoints<1>(),
    kernelEntryPoints<2>(),
    kernelEntryPoints<3>(),
};

// The single-value functions as a user calls them in a loop: inline, one
// call per element.
void singleFloatToHalf(const float *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = floatToHalf(source[i]);
  }
}
void singleFloatToHalfNearest(const float *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = floatToHalfNearest(source[i]);
  }
}
void singleHalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = halfToFloat(source[i]);
  }
}

#ifdef HALF_BENCH_X86
template <int rounding>
__attribute__((target("avx,f16c"))) void f16cFloatToHalf(const float *source, HalfBits *destination,
                                                         std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i halves = _mm256_cvtps_ph(_mm256_loadu_ps(source + i), rounding);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), halves);
  }
  for (; i < count; ++i) {
    destination[i] = static_cast<HalfBits>(_mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(source[i]), rounding), 0));
  }
}

__attribute__((target("avx,f16c"))) void f16cHalfToFloat(const HalfBits *source, float *destination,
                                                         std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
    _mm256_storeu_ps(destination + i, _mm256_cvtph_ps(halves));
  }
  for (; i < count; ++i) {
    destination[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(source[i])));
  }
}

bool cpuHasF16c() { return half::detail::detectCpuFeatures().f16c; }
#endif

// The floor loops move the bytes a conversion must move and do nothing else;
// cloned for AVX2 so that they are no slower than the vector kernels.
#if defined(HALF_BENCH_X86) && defined(__GNUC__)
#define HALF_BENCH_WIDEST __attribute__((target_clones("avx2", "default")))
#else
#define HALF_BENCH_WIDEST
#endif

HALF_BENCH_WIDEST void floorNarrow(const float *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &source[i], sizeof bits);
    destination[i] = static_cast<HalfBits>(bits >> 16);
  }
}
HALF_BENCH_WIDEST void floorWiden(const HalfBits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t bits = std::uint32_t{source[i]} << 16;
    std::memcpy(&destination[i], &bits, sizeof bits);
  }
}

void memcpyFloatToHalf(const float *source, HalfBits *destination, std::int32_t count) {
  std::memcpy(destination, source, static_cast<std::size_t>(count) * kMemcpyBytesPerElement);
}
void memcpyHalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  std::memcpy(destination, source, static_cast<std::size_t>(count) * kMemcpyBytesPerElement);
}

}  // namespace

std::vector<Converter> availableConverters() {
  std::vector<Converter> converters;
  converters.push_back({"half", Role::library, floatToHalfArray, floatToHalfArrayNearest, halfToFloatArray});
  const half::detail::KernelList kernels = half::detail::allKernels();
  if (kernels.size > std::size(kKernelEntryPoints)) {
    throw std::logic_error("bench: more library kernels than kKernelEntryPoints has slots");
  }
  for (std::size_t i = 0; i < kernels.size; ++i) {
    if (kernels.begin[i].cpuSupports()) {
      const KernelEntryPoints &entry = kKernelEntryPoints[i];
      converters.push_back({std::string("half-") + kernels.begin[i].name, Role::library, entry.floatToHalf,
                            entry.floatToHalfNearest, entry.halfToFloat});
    }
  }
  converters.push_back({"half-single", Role::single, singleFloatToHalf, singleFloatToHalfNearest, singleHalfToFloat});
#ifdef HALF_BENCH_X86
  if (cpuHasF16c()) {
    converters.push_back({"f16c-rtz", Role::hardware, f16cFloatToHalf<_MM_FROUND_TO_ZERO>, nullptr, f16cHalfToFloat});
    converters.push_back({"f16c-rne", Role::hardware, nullptr, f16cFloatToHalf<_MM_FROUND_TO_NEAREST_INT>, nullptr});
  }
#endif
  // The peers round to nearest, ties to even, and have no other rounding.
#ifdef HALF_BENCH_HAVE_FLOAT16
  converters.push_back({"_Float16", Role::peer, nullptr, peers::float16FloatToHalf, peers::float16HalfToFloat});
#endif
#ifdef HALF_BENCH_HAVE_IMATH
  converters.push_back({"imath", Role::peer, nullptr, peers::imathFloatToHalf, peers::imathHalfToFloat});
#endif
#ifdef HALF_BENCH_HAVE_FP16
  converters.push_back({"fp16", Role::peer, nullptr, peers::fp16FloatToHalf, peers::fp16HalfToFloat});
#endif
  converters.push_back({"floor", Role::memoryFloor, floorNarrow, floorNarrow, floorWiden});
  converters.push_back({"memcpy", Role::memoryFloor, memcpyFloatToHalf, memcpyFloatToHalf, memcpyHalfToFloat});
  return converters;
}

}  // namespace bench
