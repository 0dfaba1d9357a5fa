// SPDX-License-Identifier: MIT
#include <Imath/half.h>

#include "peers.h"

namespace peers {

void imathFloatToHalf(const float *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = imath_float_to_half(source[i]);
  }
}
void imathHalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // Exact, since every finite half is also a float value.
    destination[i] = imath_half_to_float(source[i]);
  }
}

void imathDoubleToHalf(const double *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // The cast rounds first and the call again: 1 + 2^-11 + 2^-40 becomes the tie 1 + 2^-11, then
    // 0x3C00, where a single rounding to nearest gives 0x3C01.
    destination[i] = imath_float_to_half(static_cast<float>(source[i]));
  }
}

}  // namespace peers
