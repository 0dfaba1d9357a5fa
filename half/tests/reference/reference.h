// SPDX-License-Identifier: MIT
// Conversions written from what the bit patterns mean, independent of the
// library's tables and bit tricks. A float is sign * significand *
// 2^(exponent - 150); float to half takes its exact value as an integer
// count of 2^-48 and rounds that to the half grid, either toward zero or to
// the nearest, ties to even.
#ifndef HALF_TESTS_REFERENCE_REFERENCE_H
#define HALF_TESTS_REFERENCE_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace reference {

constexpr std::uint16_t kHalfInfinity = 0x7C00;

enum class Rounding { towardZero, nearestEven };

inline std::uint16_t floatToHalf(std::uint32_t floatBits, Rounding rounding) {
  const auto sign = static_cast<std::uint16_t>((floatBits >> 16) & 0x8000);
  const std::uint32_t exponent = (floatBits >> 23) & 0xFF;
  const std::uint32_t mantissa = floatBits & 0x7FFFFF;

  if (exponent == 0xFF) {
    if (mantissa == 0) {
      return sign | kHalfInfinity;
    }
    // A NaN keeps its top 10 mantissa bits, whatever the rounding; it never
    // becomes an infinity.
    const std::uint32_t top = mantissa >> 13;
    return static_cast<std::uint16_t>(sign | kHalfInfinity | (top != 0 ? top : 1));
  }

  // |value| = significand * 2^(scale - 150).
  const std::uint64_t significand = exponent == 0 ? mantissa : (mantissa | 0x800000);
  const int scale = exponent == 0 ? 1 : static_cast<int>(exponent);
  if (scale >= 143) {
    return sign | kHalfInfinity;  // at least 2^16: beyond 65504 and every tie above it
  }
  if (scale < 102) {
    return sign;  // below 2^-25, half the smallest subnormal: zero either way
  }
  // From 2^-25 up every float is a whole number of 2^-48, below 2^64.
  const std::uint64_t value = significand << (scale - 102);

  // The half grid there: subnormals are steps of 2^-24 (2^24 units) below
  // 2^-14 (2^34 units); from 2^e up (e >= -14) the step is 2^(e - 10).
  int step = 24;
  if (value >= (std::uint64_t{1} << 34)) {
    int top = 63;
    while ((value >> top) == 0) {
      --top;
    }
    step = top - 10;
  }
  std::uint64_t steps = value >> step;
  const std::uint64_t rest = value - (steps << step);
  const std::uint64_t half = std::uint64_t{1} << (step - 1);
  if (rounding == Rounding::nearestEven && (rest > half || (rest == half && (steps & 1) != 0))) {
    ++steps;
  }
  // A subnormal's pattern is its count of 2^-24; a normal one's is the
  // exponent field over the 10 mantissa bits, and 2048 steps carry into the
  // next exponent (up to infinity, 31 << 10).
  if (step == 24) {
    return static_cast<std::uint16_t>(sign | steps);
  }
  const auto exponentField = static_cast<std::uint64_t>(step - 23);  // steps of 2^(e-10): field e + 15
  return static_cast<std::uint16_t>(sign | ((exponentField << 10) + steps - 1024));
}

inline std::uint16_t floatToHalf(std::uint32_t floatBits) { return floatToHalf(floatBits, Rounding::towardZero); }

inline std::uint16_t floatToHalfNearest(std::uint32_t floatBits) {
  return floatToHalf(floatBits, Rounding::nearestEven);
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
