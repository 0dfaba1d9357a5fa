// SPDX-License-Identifier: MIT
// Vector kernels for x86-64 CPUs with AVX2 and F16C.
#ifndef HALF_SRC_AVX2_H
#define HALF_SRC_AVX2_H

#include <cstddef>
#include <cstdint>

#include "half/half.h"
#include "mxcsr.h"

namespace half::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(HALF_NO_VECTOR_KERNELS)
#define HALF_HAVE_AVX2_KERNEL 1

bool cpuRunsAvx2Kernel();

// Whether F16C raises, under the kernels' MXCSR guard, the status flags the
// flag-checked kernel reads: it converts a few values that must raise them.
// Emulators and binary translators (valgrind among them) may convert right
// but raise no flag; there the block-tested kernel takes over.
bool f16cRaisesStatusFlags();

// What a rounding of float to half asks of F16C: its rounding immediate,
// the status flags it raises exactly for the floats where its result is not
// the library's, and the largest half magnitude that it gives only where it
// is right.
//
// Toward zero F16C saturates finite overflows at 65504 (so 0x7BFF is not
// sure) and raises overflow for them, and quiets signalling NaNs, raising
// invalid.
struct F16cTowardZero {
  static constexpr int kImmediate = 3;  // _MM_FROUND_TO_ZERO
  static constexpr unsigned kWrongFlags = kMxcsrOverflow | kMxcsrInvalid;
  static constexpr short kLargestSureHalf = 0x7BFE;
};
// To nearest it gives infinity from 65520 up, as due (raising overflow for
// a right result), and only signalling NaNs come out wrong.
struct F16cNearestEven {
  static constexpr int kImmediate = 0;  // _MM_FROUND_TO_NEAREST_INT
  static constexpr unsigned kWrongFlags = kMxcsrInvalid;
  static constexpr short kLargestSureHalf = 0x7C00;
};
// Half to float: F16C raises invalid exactly for the signalling NaNs, which
// it quiets; every other half it converts exactly.
constexpr unsigned kF16cHalfToFloatWrongFlags = kMxcsrInvalid;

// Elements per block: four 8-lane vectors, tested for rare values at once.
constexpr std::size_t kAvx2Block = 32;
// Elements per chunk, a whole number of blocks: the status flags are read
// once per chunk. Measured in L1: 1024 runs at the F16C loop's speed, 512
// and 256 cost about 15% and 35% more in flag reads, and a longer chunk
// costs more to convert twice.
constexpr std::size_t kAvx2Chunk = 1024;
static_assert(kAvx2Chunk % kAvx2Block == 0);

// Each converts whole blocks and returns how many elements it converted;
// results, flags and control bits as for the table loop. Float to half may
// write over its own source from the start (destination == source).
// The flag-checked kernel ("avx2") reads the status flags once per chunk;
// the block-tested one ("avx2-noflags") tests every block instead.
std::size_t floatToHalfAvx2(const float *source, HalfBits *destination, std::size_t count);
std::size_t floatToHalfNearestAvx2(const float *source, HalfBits *destination, std::size_t count);
std::size_t halfToFloatAvx2(const HalfBits *source, float *destination, std::size_t count);
std::size_t floatToHalfAvx2NoFlags(const float *source, HalfBits *destination, std::size_t count);
std::size_t floatToHalfNearestAvx2NoFlags(const float *source, HalfBits *destination, std::size_t count);
std::size_t halfToFloatAvx2NoFlags(const HalfBits *source, float *destination, std::size_t count);
#endif

}  // namespace half::detail

#endif  // HALF_SRC_AVX2_H
