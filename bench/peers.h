// SPDX-License-Identifier: MIT
// The other converters a user could pick, each called through its public
// API in a plain loop. Each lives in its own file, built only where its
// package is found, and apart from the library's internals: Imath's C++
// header declares a global `half`.
#ifndef HALF_BENCH_PEERS_H
#define HALF_BENCH_PEERS_H

#include <cstdint>

#include "half/half.h"

namespace peers {

// The compiler's _Float16, with baseline flags (a software routine).
void float16FloatToHalf(const float *source, HalfBits *destination, std::int32_t count);
void float16HalfToFloat(const HalfBits *source, float *destination, std::int32_t count);

// The same from doubles: _Float16 rounds a double once (in software).
void float16DoubleToHalf(const double *source, HalfBits *destination, std::int32_t count);

// Imath's C functions.
void imathFloatToHalf(const float *source, HalfBits *destination, std::int32_t count);
void imathHalfToFloat(const HalfBits *source, float *destination, std::int32_t count);
// Imath from doubles: through a float, as its half(double) is.
void imathDoubleToHalf(const double *source, HalfBits *destination, std::int32_t count);

// The FP16 header library.
void fp16FloatToHalf(const float *source, HalfBits *destination, std::int32_t count);
void fp16HalfToFloat(const HalfBits *source, float *destination, std::int32_t count);

// Eigen's Eigen::bfloat16 (to nearest, ties to even).
void eigenFloatToBfloat16(const float *source, Bfloat16Bits *destination, std::int32_t count);
void eigenBfloat16ToFloat(const Bfloat16Bits *source, float *destination, std::int32_t count);

}  // namespace peers

#endif  // HALF_BENCH_PEERS_H
