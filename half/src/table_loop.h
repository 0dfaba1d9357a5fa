// SPDX-License-Identifier: MIT
// The element-by-element conversions through the tables: the whole of the
// work on CPUs without vector kernels, and the tail after a kernel's blocks.
#ifndef HALF_SRC_TABLE_LOOP_H
#define HALF_SRC_TABLE_LOOP_H

#include <cstdint>

#include "half/half.h"
#include "rounding.h"

namespace half::detail {

// Both need buildHalfTables() to have returned; a count of zero or less
// converts nothing.
template <Rounding rounding>
void floatToHalfTable(const float *source, HalfBits *destination, std::int32_t count);
void halfToFloatTable(const HalfBits *source, float *destination, std::int32_t count);

}  // namespace half::detail

#endif  // HALF_SRC_TABLE_LOOP_H
