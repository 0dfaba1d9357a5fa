// SPDX-License-Identifier: MIT
#include "table_loop.h"

#include <cstring>

#include "tables.h"

namespace half::detail {

template <Rounding rounding>
void floatToHalfTable(const float *source, HalfBits *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &source[i], sizeof bits);
    const std::uint32_t j = (bits >> 23) & 0x1FF;
    const bool isNan = (bits & 0x7FFFFFFF) > 0x7F800000;
    std::uint32_t half;
    if constexpr (rounding == Rounding::towardZero) {
      half = floatToHalfBase[j] + ((bits & 0x007FFFFF) >> floatToHalfShift[j]);
    } else {
      // The implicit bit is set for every float: where the exponent field is
      // 0 the shift drops the whole significand without rounding up.
      const std::uint32_t significand = (bits & 0x007FFFFF) | 0x00800000;
      const std::uint32_t shift = floatToHalfNearestShift[j];
      // Just under half a step, and the lowest kept bit, added before the
      // shift round ties to even, as in the single-value functions; a carry
      // out of the mantissa moves the exponent up, 0x7BFF to infinity
      // included. Nothing is added to a NaN, whose payload is kept as it is.
      const std::uint32_t bias = (1U << (shift - 1)) - 1 + ((significand >> shift) & 1);
      half = floatToHalfNearestBase[j] + ((significand + (bias & (0U - !isNan))) >> shift);
    }
    // A NaN whose set mantissa bits all lie in the 13 dropped ones would come
    // out as an infinity; mantissa 1 keeps it a NaN. Comparisons, no branch.
    const bool mantissaLost = (half & 0x3FF) == 0;
    half |= static_cast<std::uint32_t>(isNan & mantissaLost);
    destination[i] = static_cast<HalfBits>(half);
  }
}

template void floatToHalfTable<Rounding::towardZero>(const float *, HalfBits *, std::size_t);
template void floatToHalfTable<Rounding::nearestEven>(const float *, HalfBits *, std::size_t);

void halfToFloatTable(const HalfBits *source, float *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t h = source[i];
    const std::uint32_t k = h >> 10;
    const std::uint32_t bits = halfToFloatMantissa[halfToFloatOffset[k] + (h & 0x3FF)] + halfToFloatExponent[k];
    std::memcpy(&destination[i], &bits, sizeof bits);
  }
}

}  // namespace half::detail
