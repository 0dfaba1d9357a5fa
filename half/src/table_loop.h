// SPDX-License-Identifier: MIT
// The element-by-element conversions through the tables: the whole of the
// work on CPUs without vector kernels, and the tail after a kernel's blocks.
#ifndef HALF_SRC_TABLE_LOOP_H
#define HALF_SRC_TABLE_LOOP_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "half/half.h"
#include "roundings.h"

namespace half::detail {

// Both need buildHalfTables() to have returned. Float to half may write
// over its own source from the start (destination == source): each float
// is read before its half is written, and a half never reaches a float
// not yet read.
using FloatToHalfLoop = void (*)(const float *source, HalfBits *destination, std::size_t count);
// By modeIndex().
extern const std::array<FloatToHalfLoop, kModeCount> floatToHalfTable;
void halfToFloatTable(const HalfBits *source, float *destination, std::size_t count);

// Doubles the same way: each narrowed to the float that rounds like it
// (halfPrivateFloatBitsOfDouble), then the float's half; in place as above.
using DoubleToHalfLoop = void (*)(const double *source, HalfBits *destination, std::size_t count);
extern const std::array<DoubleToHalfLoop, kModeCount> doubleToHalfTable;
void halfToDoubleTable(const HalfBits *source, double *destination, std::size_t count);

}  // namespace half::detail

#endif  // HALF_SRC_TABLE_LOOP_H
