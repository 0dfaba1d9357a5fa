// SPDX-License-Identifier: MIT
// Vector kernels for x86-64 CPUs with AVX2 and F16C.
#ifndef HALF_SRC_AVX2_H
#define HALF_SRC_AVX2_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "half/half.h"
#include "kernels.h"
#include "mxcsr.h"
#include "roundings.h"

namespace half::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(HALF_NO_VECTOR_KERNELS)
#define HALF_HAVE_AVX2_KERNEL 1

// AVX2 and F16C, with the OS saving the YMM registers.
bool cpuRunsAvx2Kernel(const CpuFeatures &features);

// Whether F16C raises, under the kernels' MXCSR guard, the status flags the
// flag-checked kernel reads: it converts a few values that must raise them.
// Emulators and binary translators (valgrind among them) may convert right
// but raise no flag; there the block-tested kernel takes over.
bool f16cRaisesStatusFlags();

// The status flags that F16C raises for every float where its result, by
// a mode's rounding immediate (the registry's kF16cImmediate), is not the
// library's: invalid for the signalling NaNs, which it quiets, and where
// the mode's overflow needs a patch, overflow for the finite values it
// rounds past 65504 (it rounds those as IEEE 754 does). It raises them for
// some right results too (overflows it gets right): those chunks only cost
// a second pass.
template <typename Mode>
constexpr unsigned kF16cWrongFlags = kMxcsrInvalid | (Mode::kOverflowNeedsPatch ? kMxcsrOverflow : 0U);
// Half to float: F16C raises invalid exactly for the signalling NaNs, which
// it quiets; every other half it converts exactly.
constexpr unsigned kF16cHalfToFloatWrongFlags = kMxcsrInvalid;

// Elements per block: four 8-lane vectors, tested for rare values at once.
constexpr std::size_t kAvx2Block = 32;
// Elements per chunk, a whole number of blocks: the status flags are read
// once per chunk. Shorter chunks cost more in flag reads, longer ones more
// to convert twice (docs/performance.md, Measured choices).
constexpr std::size_t kAvx2Chunk = 1024;
static_assert(kAvx2Chunk % kAvx2Block == 0);

// Each converts whole blocks and returns how many elements it converted;
// results, flags and control bits as for the table loop. Float to half may
// write over its own source from the start (destination == source).
// The flag-checked kernel ("avx2") reads the status flags once per chunk;
// the block-tested one ("avx2-noflags") tests every block instead. Float to
// half by modeIndex(). The ...Streaming ones write with streaming stores,
// to a destination aligned to kStreamingAlignment (streaming.h), and fence
// them before returning.
extern const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2;
extern const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2NoFlags;
extern const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2Streaming;
extern const std::array<FloatToHalfBlocks, kModeCount> floatToHalfAvx2NoFlagsStreaming;
std::size_t halfToFloatAvx2(const HalfBits *source, float *destination, std::size_t count);
std::size_t halfToFloatAvx2NoFlags(const HalfBits *source, float *destination, std::size_t count);
std::size_t halfToFloatAvx2Streaming(const HalfBits *source, float *destination, std::size_t count);
std::size_t halfToFloatAvx2NoFlagsStreaming(const HalfBits *source, float *destination, std::size_t count);
#endif

}  // namespace half::detail

#endif  // HALF_SRC_AVX2_H
