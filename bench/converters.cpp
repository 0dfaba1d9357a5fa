// SPDX-License-Identifier: MIT
#include "converters.h"

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "cpu_features.h"
#include "kernel_blocks.h"
#include "kernels.h"
#include "peers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALF_BENCH_X86 1
#endif

namespace bench {
namespace {

// This library's kernels through the internal interface, each one forced,
// by every mode: halves and bfloat16, through the library's
// floatToHalfWith and halfToFloatWith or their bfloat16 twins.
using NarrowWith = void (*)(const half::detail::Kernel &kernel, unsigned mode, const float *source,
                            std::uint16_t *destination, std::size_t count);
using WidenWith = void (*)(const half::detail::Kernel &kernel, const std::uint16_t *source, float *destination,
                           std::size_t count);
template <std::size_t index>
struct KernelOf {
  static const half::detail::Kernel &kernel() { return half::detail::allKernels().begin[index]; }
  template <NarrowWith with>
  struct Narrowing {
    template <typename Mode>
    struct By {
      static void convert(const float *source, std::uint16_t *destination, std::int32_t count) {
        with(kernel(), Mode::kBits, source, destination, static_cast<std::size_t>(count));
      }
      static constexpr FloatToHalf value = convert;
    };
  };
  template <WidenWith with>
  static void widen(const std::uint16_t *source, float *destination, std::int32_t count) {
    with(kernel(), source, destination, static_cast<std::size_t>(count));
  }
};
struct KernelEntryPoints {
  std::array<FloatToHalf, kModeCount> floatToHalf;
  HalfToFloat halfToFloat;
  std::array<FloatToHalf, kModeCount> floatToBfloat16;
  HalfToFloat bfloat16ToFloat;
};
template <std::size_t index>
constexpr KernelEntryPoints kernelEntryPoints() {
  using Of = KernelOf<index>;
  return {half::detail::everyMode<Of::template Narrowing<half::detail::floatToHalfWith>::template By>(),
          Of::template widen<half::detail::halfToFloatWith>,
          half::detail::everyMode<Of::template Narrowing<half::detail::floatToBfloat16With>::template By>(),
          Of::template widen<half::detail::bfloat16ToFloatWith>};
}
// One entry per kernel slot; kernelConverters() fails loudly if the
// library ever has more kernels than this.
constexpr KernelEntryPoints kKernelEntryPoints[] = {
    kernelEntryPoints<0>(),
    kernelEntryPoints<1>(),
    kernelEntryPoints<2>(),
    kernelEntryPoints<3>(),
    kernelEntryPoints<4>(),
};

std::pair<std::array<FloatToHalf, kModeCount>, HalfToFloat> halvesOf(const KernelEntryPoints &entry) {
  return {entry.floatToHalf, entry.halfToFloat};
}
std::pair<std::array<FloatToHalf, kModeCount>, HalfToFloat> bfloat16Of(const KernelEntryPoints &entry) {
  return {entry.floatToBfloat16, entry.bfloat16ToFloat};
}

// A row "half-<kernel>" for each kernel that runs here with blocks of its
// own for the format (kernel_blocks.h): one that takes a later kernel's
// would time the same code twice.
template <typename BlocksOf, typename EntryPoints>
std::vector<Converter> kernelConverters(BlocksOf blocksOf, EntryPoints entryPointsOf) {
  const half::detail::KernelList kernels = half::detail::allKernels();
  if (kernels.size > std::size(kKernelEntryPoints)) {
    throw std::logic_error("bench: more library kernels than kKernelEntryPoints has slots");
  }
  std::vector<Converter> converters;
  for (const half::detail::Kernel *kernel : half::detail::kernelsWithBlocksOfTheirOwn(blocksOf)) {
    if (half::detail::runsHere(*kernel)) {
      const auto [fromFloat, toFloat] = entryPointsOf(kKernelEntryPoints[kernel - kernels.begin]);
      converters.push_back({std::string("half-") + kernel->name, Role::library, fromFloat, toFloat});
    }
  }
  return converters;
}

// The public functions: those with names of their own for their modes, the
// general one for the rest.
template <typename Mode>
struct PublicFloatToHalf {
  static void convert(const float *source, HalfBits *destination, std::int32_t count) {
    if constexpr (Mode::kBits == HALF_TOWARD_ZERO) {
      floatToHalfArray(source, destination, count);
    } else if constexpr (Mode::kBits == HALF_NEAREST_EVEN) {
      floatToHalfArrayNearest(source, destination, count);
    } else {
      floatToHalfArrayRounded(source, destination, static_cast<std::size_t>(count), Mode::kBits);
    }
  }
  static constexpr FloatToHalf value = convert;
};

// The single-value functions as a user calls them in a loop: inline, one
// call per element, the mode a constant.
template <typename Mode>
struct SingleFloatToHalf {
  static void convert(const float *source, HalfBits *destination, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      if constexpr (Mode::kBits == HALF_TOWARD_ZERO) {
        destination[i] = floatToHalf(source[i]);
      } else if constexpr (Mode::kBits == HALF_NEAREST_EVEN) {
        destination[i] = floatToHalfNearest(source[i]);
      } else {
        destination[i] = static_cast<HalfBits>(floatToHalfRounded(source[i], Mode::kBits));
      }
    }
  }
  static constexpr FloatToHalf value = convert;
};
void singleHalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = halfToFloat(source[i]);
  }
}

#ifdef HALF_BENCH_X86
// F16C alone, by the rounding immediate of the mode's rounding (saturation
// is not F16C's: those modes are compared with the same loop).
template <typename Mode>
struct F16cFloatToHalf {
  static constexpr int kImmediate = Mode::Rounding::kF16cImmediate;
  __attribute__((target("avx,f16c"))) static void convert(const float *source, HalfBits *destination,
                                                          std::int32_t count) {
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
      const __m128i halves = _mm256_cvtps_ph(_mm256_loadu_ps(source + i), kImmediate);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), halves);
    }
    for (; i < count; ++i) {
      destination[i] = static_cast<HalfBits>(_mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(source[i]), kImmediate), 0));
    }
  }
  static constexpr FloatToHalf value = convert;
};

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

#ifdef HALF_BENCH_X86
// The floor loops with streaming stores from the first 32-byte aligned
// destination on: the floor in main memory without the read of each
// destination line before it is written over.
constexpr std::uintptr_t kStreamAlignment = 32;

__attribute__((target("avx2"))) void floorNarrowStreaming(const float *source, HalfBits *destination,
                                                          std::int32_t count) {
  const auto n = static_cast<std::size_t>(count);
  std::size_t i = 0;
  for (; i < n && reinterpret_cast<std::uintptr_t>(destination + i) % kStreamAlignment != 0; ++i) {
    floorNarrow(source + i, destination + i, 1);
  }
  for (; i + 16 <= n; i += 16) {
    const __m256i low = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i)), 16);
    const __m256i high = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i + 8)), 16);
    // packus works per 128-bit lane; the permute puts the quarters in order.
    _mm256_stream_si256(reinterpret_cast<__m256i *>(destination + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8));
  }
  _mm_sfence();
  floorNarrow(source + i, destination + i, static_cast<std::int32_t>(n - i));
}

__attribute__((target("avx2"))) void floorWidenStreaming(const HalfBits *source, float *destination,
                                                         std::int32_t count) {
  const auto n = static_cast<std::size_t>(count);
  std::size_t i = 0;
  for (; i < n && reinterpret_cast<std::uintptr_t>(destination + i) % kStreamAlignment != 0; ++i) {
    floorWiden(source + i, destination + i, 1);
  }
  for (; i + 8 <= n; i += 8) {
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
    _mm256_stream_si256(reinterpret_cast<__m256i *>(destination + i),
                        _mm256_slli_epi32(_mm256_cvtepu16_epi32(halves), 16));
  }
  _mm_sfence();
  floorWiden(source + i, destination + i, static_cast<std::int32_t>(n - i));
}
#endif

void memcpyFloatToHalf(const float *source, HalfBits *destination, std::int32_t count) {
  std::memcpy(destination, source, static_cast<std::size_t>(count) * kMemcpyBytesPerElement);
}
void memcpyHalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  std::memcpy(destination, source, static_cast<std::size_t>(count) * kMemcpyBytesPerElement);
}

}  // namespace

std::string modeKey(std::size_t modeIndex) {
  const half::detail::ModeName &mode = half::detail::kModeNames[modeIndex];
  std::string key = mode.rounding;
  for (char &c : key) {
    c = c == ' ' ? '-' : c;
  }
  return mode.saturate ? key + "-saturating" : key;
}

std::vector<Converter> availableConverters() {
  // The same function for every mode.
  const auto sameForEveryMode = [](FloatToHalf convert) {
    std::array<FloatToHalf, kModeCount> converts{};
    converts.fill(convert);
    return converts;
  };
  // One function for one mode, null for the others.
  const auto onlyMode = [](unsigned mode, FloatToHalf convert) {
    std::array<FloatToHalf, kModeCount> converts{};
    converts[half::detail::modeIndex(mode)] = convert;
    return converts;
  };
  std::vector<Converter> converters;
  converters.push_back({"half", Role::library, half::detail::everyMode<PublicFloatToHalf>(), halfToFloatArray});
  const std::vector<Converter> kernels = kernelConverters(half::detail::halfBlocksOf, halvesOf);
  converters.insert(converters.end(), kernels.begin(), kernels.end());
  converters.push_back({"half-single", Role::single, half::detail::everyMode<SingleFloatToHalf>(), singleHalfToFloat});
#ifdef HALF_BENCH_X86
  if (cpuHasF16c()) {
    converters.push_back({"f16c", Role::hardware, half::detail::everyMode<F16cFloatToHalf>(), f16cHalfToFloat});
  }
#endif
  // The peers round to nearest, ties to even, and have no other rounding.
#ifdef HALF_BENCH_HAVE_FLOAT16
  converters.push_back(
      {"_Float16", Role::peer, onlyMode(HALF_NEAREST_EVEN, peers::float16FloatToHalf), peers::float16HalfToFloat});
#endif
#ifdef HALF_BENCH_HAVE_IMATH
  converters.push_back(
      {"imath", Role::peer, onlyMode(HALF_NEAREST_EVEN, peers::imathFloatToHalf), peers::imathHalfToFloat});
#endif
#ifdef HALF_BENCH_HAVE_FP16
  converters.push_back(
      {"fp16", Role::peer, onlyMode(HALF_NEAREST_EVEN, peers::fp16FloatToHalf), peers::fp16HalfToFloat});
#endif
  converters.push_back({"floor", Role::memoryFloor, sameForEveryMode(floorNarrow), floorWiden});
#ifdef HALF_BENCH_X86
  if (half::detail::detectCpuFeatures().avx2) {
    converters.push_back(
        {"floor-streaming", Role::memoryFloor, sameForEveryMode(floorNarrowStreaming), floorWidenStreaming});
  }
#endif
  converters.push_back({"memcpy", Role::memoryFloor, sameForEveryMode(memcpyFloatToHalf), memcpyHalfToFloat});
  return converters;
}

std::vector<Converter> bfloat16KernelConverters() {
  return kernelConverters(half::detail::bfloat16BlocksOf, bfloat16Of);
}

}  // namespace bench
