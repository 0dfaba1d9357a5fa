#include "table_loop.h"

#include <cstring>

#include "tables.h"

namespace half::detail {

void floatToHalfTable(const float *source, HalfBits *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &source[i], sizeof bits);
    const std::uint32_t j = (bits >> 23) & 0x1FF;
    std::uint32_t half = floatToHalfBase[j] + ((bits & 0x007FFFFF) >> floatToHalfShift[j]);
    // A NaN whose set mantissa bits all lie in the 13 dropped ones would come
    // out as an infinity; mantissa 1 keeps it a NaN. Comparisons, no branch.
    const bool isNan = (bits & 0x7FFFFFFF) > 0x7F800000;
    const bool mantissaLost = (half & 0x3FF) == 0;
    half |= static_cast<std::uint32_t>(isNan & mantissaLost);
    destination[i] = static_cast<HalfBits>(half);
  }
}

void halfToFloatTable(const HalfBits *source, float *destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t h = source[i];
    const std::uint32_t k = h >> 10;
    const std::uint32_t bits = halfToFloatMantissa[halfToFloatOffset[k] + (h & 0x3FF)] + halfToFloatExponent[k];
    std::memcpy(&destination[i], &bits, sizeof bits);
  }
}

}  // namespace half::detail
