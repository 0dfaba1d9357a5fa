// SPDX-License-Identifier: MIT
// The public conversions: the bulk of each array goes to the fastest kernel
// the CPU runs, the rest to the table loop.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "avx2.h"
#include "bfloat16.h"
#include "avx2_double.h"
#include "half/half.h"
#include "kernels.h"
#include "neon.h"
#include "neon_double.h"
#include "streaming.h"
#include "table_loop.h"
#include "tables.h"

namespace half::detail {

namespace {

bool alwaysSupported(const CpuFeatures &) { return true; }

#ifdef HALF_HAVE_AVX2_KERNEL
// Integer operations only, the same for both AVX2 kernels.
constexpr Bfloat16Blocks kAvx2Bfloat16 = {floatToBfloat16Avx2.data(), bfloat16ToFloatAvx2,
                                          floatToBfloat16Avx2Streaming.data(), bfloat16ToFloatAvx2Streaming};
constexpr DoubleBlocks kAvx2Doubles = {doubleToHalfAvx2.data(), halfToDoubleAvx2, doubleToHalfAvx2Streaming.data(),
                                       halfToDoubleAvx2Streaming};
#endif

// The order is the preference: firstSupportedKernel() takes the first row that runs here, so a row
// placed above another hides it wherever both run. The table row has to stay last, since it runs
// everywhere and would hide whatever followed it. A null block pointer means that the kernel has
// no such routine, and convertWith() then falls back to ordinary blocks or to the table loop.
constexpr Kernel kKernels[] = {
#ifdef HALF_HAVE_AVX2_KERNEL
    // The avx2 kernel with float to bfloat16 in AVX-512 BW; every other
    // conversion, and so every test of them, is the avx2 kernel's.
    {"avx512", cpuRunsAvx512Kernel, f16cRaisesStatusFlags, floatToHalfAvx2.data(), halfToFloatAvx2,
     floatToHalfAvx2Streaming.data(), halfToFloatAvx2Streaming, kAvx2Block, kAvx2Chunk, "avx2 f16c avx512f avx512bw",
     {floatToBfloat16Avx512.data(), bfloat16ToFloatAvx2, floatToBfloat16Avx512Streaming.data(),
      bfloat16ToFloatAvx2Streaming},
     kAvx2Doubles},
    {"avx2", cpuRunsAvx2Kernel, f16cRaisesStatusFlags, floatToHalfAvx2.data(), halfToFloatAvx2,
     floatToHalfAvx2Streaming.data(), halfToFloatAvx2Streaming, kAvx2Block, kAvx2Chunk, "avx2 f16c", kAvx2Bfloat16,
     kAvx2Doubles},
    // Where F16C raises no status flags (under valgrind, say): every block
    // tested, one decision per block.
    {"avx2-noflags", cpuRunsAvx2Kernel, nullptr, floatToHalfAvx2NoFlags.data(), halfToFloatAvx2NoFlags,
     floatToHalfAvx2NoFlagsStreaming.data(), halfToFloatAvx2NoFlagsStreaming, kAvx2Block, kAvx2Block, "avx2 f16c",
     kAvx2Bfloat16,
     {doubleToHalfAvx2NoFlags.data(), halfToDoubleAvx2NoFlags, doubleToHalfAvx2NoFlagsStreaming.data(),
      halfToDoubleAvx2NoFlagsStreaming}},
#endif
#ifdef HALF_HAVE_NEON_KERNEL
    // Advanced SIMD and the conversions are part of every Arm64 CPU. Ordinary
    // stores for every call (see neon.h).
    {"neon", alwaysSupported, nullptr, floatToHalfNeon.data(), halfToFloatNeon, nullptr, nullptr, kNeonBlock,
     kNeonBlock, "", {floatToBfloat16Neon.data(), bfloat16ToFloatNeon, nullptr, nullptr},
     {doubleToHalfNeon.data(), halfToDoubleNeon, nullptr, nullptr}},
#endif
    {"table", alwaysSupported, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, "", {nullptr, nullptr, nullptr, nullptr}},
};
constexpr std::size_t kKernelCount = sizeof kKernels / sizeof kKernels[0];

// A mode's entry of a table, read through data(): operator[], checked under
// -D_GLIBCXX_ASSERTIONS (in distributions' flags), calls into the C++
// runtime, which the library must not need. modeIndex() of a valid mode is
// always in range.
template <typename Table>
const typename Table::value_type &byMode(const Table &table, std::size_t index) {
  return table.data()[index];
}

bool behaves(const Kernel &kernel) { return kernel.behavesHere == nullptr || kernel.behavesHere(); }

// The kernel's blocks, or its streaming blocks after the table loop's lead
// up to the first aligned destination line, and the table loop for the
// rest. A destination not aligned to its own element size (possible on
// x86-64) never reaches such a line: it keeps ordinary stores.
template <typename Source, typename Destination, typename Blocks, typename Table>
void convertWith(Blocks blocks, Blocks streamingBlocks, const Table &table, const Source *source,
                 Destination *destination, std::size_t count) {
  // The address decides two things below: whether streaming is possible at all, and how many
  // elements lie before the first aligned line.
  const auto address = reinterpret_cast<std::uintptr_t>(destination);
  std::size_t done = 0;
  // Streaming needs a kernel that has it, a destination that can reach an aligned line in whole
  // elements, and a size for which streams() agrees. It is given the bytes read and written per
  // element, 6 for float to half.
  if (streamingBlocks != nullptr && address % sizeof(Destination) == 0 &&
      streams(count, sizeof(Source) + sizeof(Destination))) {
    // The lead, in elements. With an alignment of 64 and a half destination 40 bytes past a line,
    // (64 - 40) % 64 / 2 gives 12 elements. The outer remainder turns a full 64 into 0 when the
    // destination is already aligned, and the minimum keeps the lead within a short array.
    done = std::min(count,
                    (kStreamingAlignment - address % kStreamingAlignment) % kStreamingAlignment / sizeof(Destination));
    table(source, destination, done);
    // The blocks return how many elements they converted, which is added to the lead. With 1000
    // elements, a lead of 12 and blocks of 32, the remaining 988 hold 30 whole blocks, so done
    // becomes 12 + 960 = 972.
    done += streamingBlocks(source + done, destination + done, count - done);
  } else if (blocks != nullptr) {
    done = blocks(source, destination, count);
  }
  // Finishes what the blocks left, 28 elements in the example above. Without any block routine
  // done is still 0, and this call converts the whole array.
  table(source + done, destination + done, count - done);
}

// Threads that race to the first call each compute the same answer, so a
// plain store is enough; later calls pay one load.
std::atomic<const Kernel *> chosenKernel{nullptr};

}  // namespace

KernelList allKernels() { return {kKernels, kKernelCount}; }

bool cpuRuns(const Kernel &kernel) { return kernel.cpuSupports(detectCpuFeatures()); }

bool runsHere(const Kernel &kernel) { return cpuRuns(kernel) && behaves(kernel); }

const Kernel &firstKernelFor(const CpuFeatures &features, bool (*accepts)(const Kernel &kernel)) {
  for (const Kernel &kernel : kKernels) {
    if (kernel.cpuSupports(features) && accepts(kernel)) {
      return kernel;
    }
  }
  return kKernels[kKernelCount - 1];
}

const Kernel &selectedKernel() {
  const Kernel *kernel = chosenKernel.load(std::memory_order_acquire);
  if (kernel == nullptr) {
    kernel = &firstKernelFor(detectCpuFeatures(), behaves);
    chosenKernel.store(kernel, std::memory_order_release);
  }
  return *kernel;
}

void floatToHalfWith(const Kernel &kernel, unsigned mode, const float *source, HalfBits *destination,
                     std::size_t count) {
  buildHalfTables();
  const std::size_t index = modeIndex(mode);
  convertWith(kernel.floatToHalfBlocks != nullptr ? kernel.floatToHalfBlocks[index] : nullptr,
              kernel.floatToHalfStreamingBlocks != nullptr ? kernel.floatToHalfStreamingBlocks[index] : nullptr,
              byMode(floatToHalfTable, index), source, destination, count);
}

void halfToFloatWith(const Kernel &kernel, const HalfBits *source, float *destination, std::size_t count) {
  buildHalfTables();
  convertWith(kernel.halfToFloatBlocks, kernel.halfToFloatStreamingBlocks, halfToFloatTable, source, destination,
              count);
}

void floatToBfloat16With(const Kernel &kernel, unsigned mode, const float *source, Bfloat16Bits *destination,
                         std::size_t count) {
  const std::size_t index = modeIndex(mode);
  const Bfloat16Blocks &blocks = kernel.bfloat16;
  convertWith(blocks.fromFloat != nullptr ? blocks.fromFloat[index] : nullptr,
              blocks.fromFloatStreaming != nullptr ? blocks.fromFloatStreaming[index] : nullptr,
              byMode(floatToBfloat16Loop, index), source, destination, count);
}

void bfloat16ToFloatWith(const Kernel &kernel, const Bfloat16Bits *source, float *destination, std::size_t count) {
  convertWith(kernel.bfloat16.toFloat, kernel.bfloat16.toFloatStreaming, bfloat16ToFloatLoop, source, destination,
              count);
}

void doubleToHalfWith(const Kernel &kernel, unsigned mode, const double *source, HalfBits *destination,
                      std::size_t count) {
  buildHalfTables();
  const std::size_t index = modeIndex(mode);
  const DoubleBlocks &doubles = kernel.doubles;
  convertWith(doubles.toHalf != nullptr ? doubles.toHalf[index] : nullptr,
              doubles.toHalfStreaming != nullptr ? doubles.toHalfStreaming[index] : nullptr,
              byMode(doubleToHalfTable, index), source, destination, count);
}

// Takes no mode, because every half has an exact double; the kernel's pointers are passed on
// directly, null ones included.
void halfToDoubleWith(const Kernel &kernel, const HalfBits *source, double *destination, std::size_t count) {
  buildHalfTables();
  convertWith(kernel.doubles.fromHalf, kernel.doubles.fromHalfStreaming, halfToDoubleTable, source, destination,
              count);
}

}  // namespace half::detail

namespace {

// A count of zero or less converts nothing.
std::size_t elementCount(std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

}  // namespace

extern "C" HALF_API void floatToHalfArray(const float *source, HalfBits *destination, int32_t count) {
  half::detail::floatToHalfWith(half::detail::selectedKernel(), HALF_TOWARD_ZERO, source, destination,
                                elementCount(count));
}

extern "C" HALF_API void floatToHalfArrayNearest(const float *source, HalfBits *destination, int32_t count) {
  half::detail::floatToHalfWith(half::detail::selectedKernel(), HALF_NEAREST_EVEN, source, destination,
                                elementCount(count));
}

extern "C" HALF_API int floatToHalfArrayRounded(const float *source, HalfBits *destination, size_t count,
                                                unsigned mode) {
  // Checked before anything is indexed or written, so an invalid mode leaves the destination
  // untouched and is reported even when the count is 0.
  if (!halfPrivateModeIsValid(mode)) {
    return HALF_ERROR_INVALID_MODE;
  }
  half::detail::floatToHalfWith(half::detail::selectedKernel(), mode, source, destination, count);
  return 0;
}

extern "C" HALF_API void halfToFloatArray(const HalfBits *source, float *destination, int32_t count) {
  half::detail::halfToFloatWith(half::detail::selectedKernel(), source, destination, elementCount(count));
}

// The count is unsigned here, so it goes through without the clamp that the int32_t functions
// need.
extern "C" HALF_API void halfToFloatArrayExact(const HalfBits *source, float *destination, size_t count) {
  half::detail::halfToFloatWith(half::detail::selectedKernel(), source, destination, count);
}

extern "C" HALF_API int floatToBfloat16ArrayRounded(const float *source, Bfloat16Bits *destination, size_t count,
                                                    unsigned mode) {
  if (!halfPrivateModeIsValid(mode)) {
    return HALF_ERROR_INVALID_MODE;
  }
  half::detail::floatToBfloat16With(half::detail::selectedKernel(), mode, source, destination, count);
  return 0;
}

extern "C" HALF_API void bfloat16ToFloatArrayExact(const Bfloat16Bits *source, float *destination, size_t count) {
  half::detail::bfloat16ToFloatWith(half::detail::selectedKernel(), source, destination, count);
}

extern "C" HALF_API int doubleToHalfArrayRounded(const double *source, HalfBits *destination, size_t count,
                                                 unsigned mode) {
  if (!halfPrivateModeIsValid(mode)) {
    return HALF_ERROR_INVALID_MODE;
  }
  half::detail::doubleToHalfWith(half::detail::selectedKernel(), mode, source, destination, count);
  return 0;
}

extern "C" HALF_API void halfToDoubleArrayExact(const HalfBits *source, double *destination, size_t count) {
  half::detail::halfToDoubleWith(half::detail::selectedKernel(), source, destination, count);
}

// The name is a string literal from kKernels, so the caller must not free it. A call made before
// any conversion makes the kernel choice itself, and later conversions use the same one.
extern "C" HALF_API const char *halfKernelName(void) { return half::detail::selectedKernel().name; }

extern "C" HALF_API uint32_t halfVersion(void) { return HALF_VERSION; }
