// SPDX-License-Identifier: MIT
#include <Eigen/Core>

#include "peers.h"

namespace peers {

// Through the public conversions only: constructed from a float, and
// static_cast back; the bit pattern in and out by Eigen::numext::bit_cast.
void eigenFloatToBfloat16(const float *source, Bfloat16Bits *destination, std::int32_t count) {
  static_assert(sizeof(Eigen::bfloat16) == sizeof(Bfloat16Bits));
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = Eigen::numext::bit_cast<Bfloat16Bits>(Eigen::bfloat16(source[i]));
  }
}
void eigenBfloat16ToFloat(const Bfloat16Bits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i] = static_cast<float>(Eigen::numext::bit_cast<Eigen::bfloat16>(source[i]));
  }
}

}  // namespace peers
