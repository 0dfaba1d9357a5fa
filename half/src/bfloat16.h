// SPDX-License-Identifier: MIT
// The bfloat16 conversions of every kernel. Rounding float to bfloat16 is
// an add and a shift on the float's bits (half_inline.h has the rule), so
// each kernel does it with integer operations alone: no conversion
// instruction, nothing that the floating-point environment reaches and no
// rare value to patch. Each converts whole blocks (the kernel's block) and
// returns how many elements it converted; float to bfloat16 may write over
// its own source from the start (destination == source).
#ifndef HALF_SRC_BFLOAT16_H
#define HALF_SRC_BFLOAT16_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "avx2.h"
#include "kernels.h"
#include "neon.h"
#include "roundings.h"

namespace half::detail {

// The vector kernels round a block by the add and the shift alone when no
// float in it has a magnitude (bits) above this: past it lie the NaNs,
// which are not rounded, and, with saturation, the finite floats whose
// carry reaches infinity (from 0x7F7FFFFF less the largest bias the mode
// adds to a float whose bfloat16 is odd). Such a block takes the whole
// rule.
template <typename Mode>
constexpr std::uint32_t largestBias(bool negative) {
  return halfPrivateRoundingBias(Mode::magnitudeRounding(negative), HALF_PRIVATE_BFLOAT16_DROPPED_BITS, 0x10000U);
}
template <typename Mode>
constexpr std::uint32_t kBfloat16SureMagnitude =
    Mode::kSaturate ? 0x7F7FFFFFU - std::max(largestBias<Mode>(false), largestBias<Mode>(true))
                    : HALF_PRIVATE_FLOAT_INFINITY;
// The same for the top 16 bits: the largest top-16 magnitude of a float
// sure to be at most the sure magnitude, whatever its low bits.
template <typename Mode>
constexpr std::uint16_t kSureTop = static_cast<std::uint16_t>((kBfloat16SureMagnitude<Mode> + 1U) / 0x10000U - 1U);

// Element by element, by modeIndex(): the whole of the work for the table
// kernel, and every kernel's tail. Each float is read before its bfloat16
// is written.
using FloatToBfloat16Loop = void (*)(const float *source, Bfloat16Bits *destination, std::size_t count);
extern const std::array<FloatToBfloat16Loop, kModeCount> floatToBfloat16Loop;
void bfloat16ToFloatLoop(const Bfloat16Bits *source, float *destination, std::size_t count);

#ifdef HALF_HAVE_AVX2_KERNEL
// Both AVX2 kernels share these (they read no status flag). The streaming
// ones take a destination aligned to kStreamingAlignment and fence their
// stores before returning.
extern const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx2;
extern const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx2Streaming;
std::size_t bfloat16ToFloatAvx2(const Bfloat16Bits *source, float *destination, std::size_t count);
std::size_t bfloat16ToFloatAvx2Streaming(const Bfloat16Bits *source, float *destination, std::size_t count);
// One block of kAvx2Block floats by the whole rule of half_inline.h, with
// ordinary stores, by modeIndex(): the blocks past the sure magnitude, in
// the AVX2 kernels and the avx512 kernel alike.
using FloatToBfloat16WholeRuleBlock = void (*)(const float *source, Bfloat16Bits *destination);
extern const std::array<FloatToBfloat16WholeRuleBlock, kModeCount> floatToBfloat16WholeRuleAvx2;

// Float to bfloat16 with AVX-512 BW, in the AVX2 kernel's blocks, for the
// avx512 kernel (which takes the AVX2 kernel's other conversions); where
// the CPU and OS run that kernel: AVX2 and F16C, and AVX-512 BW.
bool cpuRunsAvx512Kernel(const CpuFeatures &features);
extern const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx512;
extern const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Avx512Streaming;
#endif

#ifdef HALF_HAVE_NEON_KERNEL
// Ordinary stores for every count, as the NEON half kernels (neon.h).
extern const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Neon;
std::size_t bfloat16ToFloatNeon(const Bfloat16Bits *source, float *destination, std::size_t count);
#endif

}  // namespace half::detail

#endif  // HALF_SRC_BFLOAT16_H
