// SPDX-License-Identifier: MIT
#include "table_loop.h"

#include <cstring>

#include "tables.h"

namespace half::detail {

namespace {

// The half of one float's bits, through the tables.
template <typename Mode>
std::uint32_t halfOfFloatBits(std::uint32_t bits) {
  const std::uint32_t j = (bits >> 23) & 0x1FF;
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  const bool isNan = magnitude > HALF_PRIVATE_FLOAT_INFINITY;
  std::uint32_t half;
  if constexpr (Mode::kBits == HALF_TOWARD_ZERO) {
    // Two table reads, a mask, a shift and an add; nothing to round.
    half = floatToHalfBase[j] + ((bits & 0x007FFFFF) >> floatToHalfShift[j]);
  } else {
    // The whole significand, the implicit bit only where there is one, so
    // that the bits below the shift are the whole remainder; nothing is
    // added to a NaN, whose payload is kept as it is.
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t significand =
        (bits & 0x007FFFFF) | (static_cast<std::uint32_t>((bits & 0x7F800000) != 0) << 23);
    const std::uint32_t shift = floatToHalfRoundedShift[j];
    const std::uint32_t bias = halfPrivateRoundingBias(Mode::magnitudeRounding(negative), shift, significand);
    half = floatToHalfRoundedBase[j] + ((significand + (bias & (0U - !isNan))) >> shift);
    // From 65536 up the mode's overflow for the sign; below, a carry that
    // reached infinity, which saturation takes back to 65504.
    const bool finite = magnitude < HALF_PRIVATE_FLOAT_INFINITY;
    const std::uint32_t overflow = (bits >> 16 & 0x8000) | Mode::overflow(negative);
    half = finite && magnitude >= HALF_PRIVATE_FLOAT_65536 ? overflow : half;
    if constexpr (Mode::kSaturate) {
      half -= static_cast<std::uint32_t>(finite && (half & 0x7FFF) == HALF_PRIVATE_HALF_INFINITY);
    }
  }
  // A NaN whose set mantissa bits all lie in the 13 dropped ones would come
  // out as an infinity; mantissa 1 keeps it a NaN. Comparisons, no branch.
  const bool mantissaLost = (half & 0x3FF) == 0;
  return half | static_cast<std::uint32_t>(isNan & mantissaLost);
}

template <typename Mode>
void floatToHalfLoop(const float *source, HalfBits *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &source[i], sizeof bits);
    const auto half = static_cast<HalfBits>(halfOfFloatBits<Mode>(bits));
    std::memcpy(destination + i, &half, sizeof half);
  }
}

template <typename Mode>
void doubleToHalfLoop(const double *source, HalfBits *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &source[i], sizeof bits);
    const auto half = static_cast<HalfBits>(halfOfFloatBits<Mode>(halfPrivateFloatBitsOfDouble(bits)));
    std::memcpy(destination + i, &half, sizeof half);
  }
}

template <typename Mode>
struct LoopOf {
  static constexpr FloatToHalfLoop value = floatToHalfLoop<Mode>;
};
template <typename Mode>
struct DoubleLoopOf {
  static constexpr DoubleToHalfLoop value = doubleToHalfLoop<Mode>;
};

}  // namespace

const std::array<FloatToHalfLoop, kModeCount> floatToHalfTable = everyMode<LoopOf>();
const std::array<DoubleToHalfLoop, kModeCount> doubleToHalfTable = everyMode<DoubleLoopOf>();

void halfToFloatTable(const HalfBits *source, float *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t h = source[i];
    const std::uint32_t k = h >> 10;
    const std::uint32_t bits = halfToFloatMantissa[halfToFloatOffset[k] + (h & 0x3FF)] + halfToFloatExponent[k];
    std::memcpy(destination + i, &bits, sizeof bits);
  }
}

// Exact, through the float of each half (every half's float is normal or
// zero, which halfPrivateDoubleBitsOfFloatBits widens).
void halfToDoubleTable(const HalfBits *source, double *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t h = source[i];
    const std::uint32_t k = h >> 10;
    const std::uint64_t bits = halfPrivateDoubleBitsOfFloatBits(halfToFloatMantissa[halfToFloatOffset[k] + (h & 0x3FF)] +
                                                                halfToFloatExponent[k]);
    std::memcpy(destination + i, &bits, sizeof bits);
  }
}

}  // namespace half::detail
