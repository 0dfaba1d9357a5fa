// Vector kernels for x86-64 CPUs with AVX2 and F16C.
#ifndef HALF_SRC_AVX2_H
#define HALF_SRC_AVX2_H

#include <cstdint>

#include "half/half.h"

namespace half::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(HALF_NO_VECTOR_KERNELS)
#define HALF_HAVE_AVX2_KERNEL 1

bool cpuRunsAvx2Kernel();

// Elements per block: four 8-lane vectors, tested for rare values at once.
constexpr std::int32_t kAvx2Block = 32;
// Elements per chunk, a whole number of blocks: the status flags are read
// once per chunk. Chosen by measurement (bench/).
constexpr std::int32_t kAvx2Chunk = 1024;
static_assert(kAvx2Chunk % kAvx2Block == 0);

// Both convert whole blocks and return how many elements they converted;
// results, flags and control bits as for the table loop.
std::int32_t floatToHalfAvx2(const float *source, HalfBits *destination, std::int32_t count);
std::int32_t halfToFloatAvx2(const HalfBits *source, float *destination, std::int32_t count);
#endif

}  // namespace half::detail

#endif  // HALF_SRC_AVX2_H
