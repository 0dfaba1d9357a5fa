// SPDX-License-Identifier: MIT
// Vector kernels for Arm64 (Advanced SIMD, part of every Arm64 CPU).
#ifndef HALF_SRC_NEON_H
#define HALF_SRC_NEON_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "half/half.h"
#include "kernels.h"
#include "roundings.h"

namespace half::detail {

// Little-endian only: the kernels read the halves of a float from its lanes.
#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__)) && \
    defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(HALF_NO_VECTOR_KERNELS)
#define HALF_HAVE_NEON_KERNEL 1

// Elements per block: four 8-lane vectors of halves, tested for rare values
// at once.
constexpr std::size_t kNeonBlock = 32;

// Both convert whole blocks and return how many elements they converted;
// results as for the table loop, FPCR and FPSR as the caller left them.
// Float to half may write over its own source from the start (destination
// == source): each block is read whole before its halves are stored.
// Float to half by modeIndex().
//
// Ordinary stores for every count, past the cache too. The x86-64 kernel
// streams to skip the read of each destination line before it is written
// over; Arm64 cores of the Cortex-A and Neoverse lines detect runs of
// whole-line writes and stop allocating, so ordinary stores skip that read
// there already. stnp, the non-temporal store, writes the same 32 bytes
// per instruction as stp and is only a hint that many cores treat as stp:
// it would add no instruction saved, a second path and a fence (dmb ishst)
// on a gain that only hardware, not the emulator the tests run under
// here, could show.
extern const std::array<FloatToHalfBlocks, kModeCount> floatToHalfNeon;
std::size_t halfToFloatNeon(const HalfBits *source, float *destination, std::size_t count);
#endif

}  // namespace half::detail

#endif  // HALF_SRC_NEON_H
