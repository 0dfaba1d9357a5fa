// SPDX-License-Identifier: MIT
#include <cstring>

#include "peers.h"

namespace peers {

// The compiler's own conversion with baseline flags: a software routine.
void float16FloatToHalf(const float *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const auto half = static_cast<_Float16>(source[i]);
    // Copies the bit pattern; plain assignment would convert the value to an integer, storing 1
    // for 1.0 instead of 0x3C00.
    std::memcpy(&destination[i], &half, sizeof half);
  }
}
void float16HalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    _Float16 half;
    // Reinterprets the bits; a cast from the integer would turn 0x3C00 into 15360.0.
    std::memcpy(&half, &source[i], sizeof half);
    destination[i] = static_cast<float>(half);
  }
}

void float16DoubleToHalf(const double *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // Rounds straight from the double, so 1 + 2^-11 + 2^-40 stays above the halfway point and
    // gives 0x3C01 to nearest.
    const auto half = static_cast<_Float16>(source[i]);
    std::memcpy(&destination[i], &half, sizeof half);
  }
}

}  // namespace peers
