// Conversions written from what the bit patterns mean, independent of the
// library's tables: a float is sign * significand * 2^(exponent - 150), a
// half is sign * significand * 2^(exponent - 25), and float to half drops
// what does not fit (round toward zero).
#ifndef HALF_TESTS_REFERENCE_REFERENCE_H
#define HALF_TESTS_REFERENCE_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace reference {

constexpr std::uint16_t kHalfInfinity = 0x7C00;

inline std::uint16_t floatToHalf(std::uint32_t floatBits) {
  const auto sign = static_cast<std::uint16_t>((floatBits >> 16) & 0x8000);
  const std::uint32_t exponent = (floatBits >> 23) & 0xFF;
  const std::uint32_t mantissa = floatBits & 0x7FFFFF;

  if (exponent == 0xFF) {
    if (mantissa == 0) {
      return sign | kHalfInfinity;
    }
    // A NaN keeps its top 10 mantissa bits; it never becomes an infinity.
    const std::uint32_t top = mantissa >> 13;
    return static_cast<std::uint16_t>(sign | kHalfInfinity | (top != 0 ? top : 1));
  }

  // |value| = significand * 2^(scale - 150); in units of 2^-24, the smallest
  // half subnormal, that is significand * 2^(scale - 126), truncated.
  const std::uint64_t significand = exponent == 0 ? mantissa : (mantissa | 0x800000);
  const int scale = exponent == 0 ? 1 : static_cast<int>(exponent);
  const int unitShift = scale - 126;
  if (unitShift > 16) {
    return sign | kHalfInfinity;  // at least 2^23 * 2^17 units = 2^16
  }
  std::uint64_t units = 0;  // stays 0 for shifts past the significand's 24 bits
  if (unitShift >= 0) {
    units = significand << unitShift;
  } else if (unitShift > -64) {
    units = significand >> -unitShift;
  }
  if (units >= (std::uint64_t{1} << 40)) {
    return sign | kHalfInfinity;  // 2^40 units = 65536
  }
  if (units < 1024) {
    return static_cast<std::uint16_t>(sign | units);  // zero or subnormal
  }
  // A normal half is (1024 + m) * 2^(e - 25): keep the top 11 bits of units.
  int top = 39;  // units < 2^40 here
  while ((units >> top) == 0) {
    --top;
  }
  const auto halfExponent = static_cast<std::uint32_t>(top - 9);
  const auto halfMantissa = static_cast<std::uint32_t>((units >> (top - 10)) & 0x3FF);
  return static_cast<std::uint16_t>(sign | (halfExponent << 10) | halfMantissa);
}

// The float bit pattern of the half's value; NaNs keep their payload.
inline std::uint32_t halfToFloat(std::uint16_t halfBits) {
  const bool negative = (halfBits & 0x8000) != 0;
  const std::uint32_t exponent = (halfBits >> 10) & 0x1F;
  const std::uint32_t mantissa = halfBits & 0x3FF;
  const std::uint32_t sign = negative ? 0x80000000U : 0;

  if (exponent == 0x1F) {
    return sign | 0x7F800000U | (mantissa << 13);
  }
  const std::uint32_t significand = exponent == 0 ? mantissa : (mantissa | 0x400);
  const int scale = exponent == 0 ? 1 : static_cast<int>(exponent);
  // Exact: an 11-bit integer times a power of two well inside float's range.
  const auto magnitude = static_cast<float>(std::ldexp(static_cast<double>(significand), scale - 25));
  const float value = negative ? -magnitude : magnitude;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace reference

#endif  // HALF_TESTS_REFERENCE_REFERENCE_H
