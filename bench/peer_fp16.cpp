// SPDX-License-Identifier: MIT
#include <fp16.h>

#include "peers.h"

namespace peers {

void fp16FloatToHalf(const float *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // The call returns the half's bit pattern as an integer, so plain assignment stores it.
    destination[i] = fp16_ieee_from_fp32_value(source[i]);
  }
}
// A count of zero or less leaves destination untouched.
void fp16HalfToFloat(const HalfBits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = fp16_ieee_to_fp32_value(source[i]);
  }
}

}  // namespace peers
