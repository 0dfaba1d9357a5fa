// SPDX-License-Identifier: MIT
// The AVX2 kernels' doubles (avx2_double.cpp): blocks as the float kernels
// of avx2.h, with the same results as the table loop, flags and control
// bits; double to half by modeIndex(), and in place as float to half.
#ifndef HALF_SRC_AVX2_DOUBLE_H
#define HALF_SRC_AVX2_DOUBLE_H

#include <array>

#include "avx2.h"
#include "kernels.h"

namespace half::detail {

#ifdef HALF_HAVE_AVX2_KERNEL
extern const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2;
extern const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2NoFlags;
extern const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2Streaming;
extern const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfAvx2NoFlagsStreaming;
std::size_t halfToDoubleAvx2(const HalfBits *source, double *destination, std::size_t count);
std::size_t halfToDoubleAvx2NoFlags(const HalfBits *source, double *destination, std::size_t count);
std::size_t halfToDoubleAvx2Streaming(const HalfBits *source, double *destination, std::size_t count);
std::size_t halfToDoubleAvx2NoFlagsStreaming(const HalfBits *source, double *destination, std::size_t count);
#endif

}  // namespace half::detail

#endif  // HALF_SRC_AVX2_DOUBLE_H
