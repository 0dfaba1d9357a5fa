// SPDX-License-Identifier: MIT
// Conversions written from what the bit patterns mean, independent of the
// library's tables, bit tricks and rules. A float or a double is sign *
// significand * 2^exponent, integers; to half, its exact magnitude is cut
// into whole half steps and a rest, with integer shifts, and rounded to the
// half grid by the IEEE 754 meaning of each rounding: toward zero, to the
// nearest (ties to the even half), toward +infinity, toward -infinity.
// The same rounding of a count of steps gives bfloat16 (below).
#ifndef HALF_TESTS_REFERENCE_REFERENCE_H
#define HALF_TESTS_REFERENCE_REFERENCE_H

#include <cstdint>
#include <cstdlib>

#include "half/half.h"

namespace reference {

constexpr std::uint16_t kHalfInfinity = 0x7C00;
constexpr std::uint16_t kHalfLargest = 0x7BFF;  // 65504

// Where a value's magnitude lies against the half grid, once; each mode
// rounds from this.
struct Placed {
  enum Kind { nan, infinity, zero, belowHalfSmallest, beyondHalves, onGrid } kind;
  std::uint16_t sign;
  std::uint16_t nanHalf;  // for a NaN: the half it gives under every mode
  // onGrid (2^-25 up to 2^16): the magnitude is (steps + rest / 2^restBits)
  // half steps of 2^stepExponent, with rest below 2^restBits.
  std::uint64_t steps;
  std::uint64_t rest;
  int restBits;
  int stepExponent;
};

// A NaN of this sign whose payload's top 10 bits are `top`: it keeps them,
// whatever the rounding, and never becomes an infinity.
inline Placed placeNan(std::uint16_t sign, std::uint32_t top) {
  Placed placed{};
  placed.kind = Placed::nan;
  placed.sign = sign;
  placed.nanHalf = static_cast<std::uint16_t>(sign | kHalfInfinity | (top != 0 ? top : 1));
  return placed;
}

inline Placed placeInfinity(std::uint16_t sign) {
  Placed placed{};
  placed.kind = Placed::infinity;
  placed.sign = sign;
  return placed;
}

// The finite value sign * significand * 2^exponent (significand below
// 2^53), placed.
inline Placed place(std::uint16_t sign, std::uint64_t significand, int exponent) {
  Placed placed{};
  placed.sign = sign;
  if (significand == 0) {
    placed.kind = Placed::zero;
    return placed;
  }
  int width = 0;  // bits of the significand, found 32, 16, ..., 1 at a time
  for (int part = 32; part > 0; part /= 2) {
    if ((significand >> (width + part - 1)) > 1) {
      width += part;
    }
  }
  width += static_cast<int>(significand >> width);  // the top bit itself
  const int top = width - 1 + exponent;  // 2^top <= magnitude < 2^(top + 1)
  if (top >= 16) {
    placed.kind = Placed::beyondHalves;  // at least 2^16, past 65504 and every tie above it
  } else if (top < -25) {
    placed.kind = Placed::belowHalfSmallest;  // below 2^-25, half the smallest subnormal
  } else {
    // The half grid: subnormals are steps of 2^-24 below 2^-14; from 2^e up
    // (e >= -14) the step is 2^(e - 10).
    placed.kind = Placed::onGrid;
    placed.stepExponent = top >= -14 ? top - 10 : -24;
    placed.restBits = placed.stepExponent - exponent;
    if (placed.restBits <= 0) {
      placed.steps = significand << -placed.restBits;  // a whole number of steps
      placed.restBits = 0;
    } else {
      placed.steps = significand >> placed.restBits;
      placed.rest = significand - (placed.steps << placed.restBits);
    }
  }
  return placed;
}

// A float is sign * significand * 2^(exponent - 150), subnormals with the
// exponent field 1 and no implicit bit.
inline Placed placeFloat(std::uint32_t floatBits) {
  const auto sign = static_cast<std::uint16_t>((floatBits >> 16) & 0x8000);
  const std::uint32_t exponent = (floatBits >> 23) & 0xFF;
  const std::uint32_t mantissa = floatBits & 0x7FFFFF;
  if (exponent == 0xFF) {
    if (mantissa == 0) {
      return placeInfinity(sign);
    }
    return placeNan(sign, mantissa >> 13);
  }
  const std::uint64_t significand = exponent == 0 ? mantissa : (mantissa | 0x800000);
  return place(sign, significand, (exponent == 0 ? 1 : static_cast<int>(exponent)) - 150);
}

// A double is sign * significand * 2^(exponent - 1075), the same way.
inline Placed placeDouble(std::uint64_t doubleBits) {
  const auto sign = static_cast<std::uint16_t>((doubleBits >> 48) & 0x8000);
  const auto exponent = static_cast<std::uint32_t>((doubleBits >> 52) & 0x7FF);
  const std::uint64_t mantissa = doubleBits & ((std::uint64_t{1} << 52) - 1);
  if (exponent == 0x7FF) {
    if (mantissa == 0) {
      return placeInfinity(sign);
    }
    return placeNan(sign, static_cast<std::uint32_t>(mantissa >> 42));
  }
  const std::uint64_t significand = exponent == 0 ? mantissa : (mantissa | (std::uint64_t{1} << 52));
  return place(sign, significand, (exponent == 0 ? 1 : static_cast<int>(exponent)) - 1075);
}

// How a rounding treats a magnitude: by IEEE 754, toward +infinity rounds
// positive magnitudes up and negative ones down, toward -infinity the
// mirror.
enum class Magnitude { down, nearest, up };

inline Magnitude magnitudeRounding(unsigned mode, bool negative) {
  switch (mode & 0xFF) {
    case HALF_NEAREST_EVEN: return Magnitude::nearest;
    case HALF_UPWARD: return negative ? Magnitude::down : Magnitude::up;
    case HALF_DOWNWARD: return negative ? Magnitude::up : Magnitude::down;
    default: return Magnitude::down;
  }
}

// A magnitude of steps + rest / 2^restBits steps (rest below 2^restBits),
// in whole steps by a magnitude rounding: up where anything is left, to
// nearest with ties to an even count, or down.
inline std::uint64_t roundedSteps(Magnitude magnitude, std::uint64_t steps, std::uint64_t rest, int restBits) {
  // Half a step, in the rest's units (none where the value is on the grid).
  const std::uint64_t half = restBits > 0 ? std::uint64_t{1} << (restBits - 1) : 1;
  const bool up = magnitude == Magnitude::up        ? rest != 0
                  : magnitude == Magnitude::nearest ? rest > half || (rest == half && (steps & 1) != 0)
                                                    : false;
  return steps + (up ? 1 : 0);
}

// The half for a placed float by a rounding, without saturation.
inline std::uint16_t roundUnsaturated(const Placed &placed, unsigned rounding) {
  const Magnitude magnitude = magnitudeRounding(rounding, placed.sign != 0);
  const auto infinity = static_cast<std::uint16_t>(placed.sign | kHalfInfinity);
  switch (placed.kind) {
    case Placed::nan: return placed.nanHalf;
    case Placed::infinity: return infinity;
    case Placed::zero: return placed.sign;
    case Placed::belowHalfSmallest:
      // Strictly between zero and 2^-24, nearer zero.
      return static_cast<std::uint16_t>(placed.sign | (magnitude == Magnitude::up ? 1 : 0));
    case Placed::beyondHalves:
      // Past 65504 IEEE 754 gives infinity unless the magnitude is rounded
      // down, then 65504; this library's toward zero gives infinity from
      // 65536 up.
      return magnitude != Magnitude::down || rounding == HALF_TOWARD_ZERO
                 ? infinity
                 : static_cast<std::uint16_t>(placed.sign | kHalfLargest);
    case Placed::onGrid: break;
  }
  const std::uint64_t steps = roundedSteps(magnitude, placed.steps, placed.rest, placed.restBits);
  // A subnormal's pattern is its count of 2^-24; a normal one's is the
  // exponent field over the 10 mantissa bits, and 2048 steps carry into the
  // next exponent, up to infinity (31 << 10).
  std::uint64_t pattern = steps;
  if (placed.stepExponent != -24) {
    const auto exponentField = static_cast<std::uint64_t>(placed.stepExponent + 25);  // steps of 2^(e-10): field e + 15
    pattern = (exponentField << 10) + steps - 1024;
  }
  return pattern >= kHalfInfinity ? infinity : static_cast<std::uint16_t>(placed.sign | pattern);
}

// Saturation: an infinity for a finite input becomes 65504 of its sign.
inline std::uint16_t saturated(const Placed &placed, std::uint16_t half) {
  const bool finite = placed.kind != Placed::infinity && placed.kind != Placed::nan;
  return finite && (half & 0x7FFF) == kHalfInfinity ? static_cast<std::uint16_t>(placed.sign | kHalfLargest) : half;
}

// The half for a placed float under a valid mode.
inline std::uint16_t round(const Placed &placed, unsigned mode) {
  const std::uint16_t half = roundUnsaturated(placed, mode & ~HALF_SATURATE);
  return (mode & HALF_SATURATE) != 0 ? saturated(placed, half) : half;
}

inline std::uint16_t floatToHalf(std::uint32_t floatBits, unsigned mode) { return round(placeFloat(floatBits), mode); }

// From the double's exact value, never through a float.
inline std::uint16_t doubleToHalf(std::uint64_t doubleBits, unsigned mode) {
  return round(placeDouble(doubleBits), mode);
}

// The float bit pattern of (negative ? -1 : 1) * significand * 2^exponent,
// which the caller knows to be a float value: put together from the fields
// with integer operations, so that no flush-to-zero or denormals-are-zero
// setting of the process (-ffast-math sets both at start-up) can change a
// subnormal. Stops the program where the value is not a float after all.
inline std::uint32_t floatOfExactValue(bool negative, std::uint64_t significand, int exponent) {
  const std::uint32_t sign = negative ? 0x80000000U : 0;
  if (significand == 0) {
    return sign;
  }
  // significand * 2^exponent with the significand in [2^23, 2^24): a
  // normal float of exponent field exponent + 150, or below field 1 a
  // subnormal, the significand shifted down to count 2^-149.
  while (significand < (std::uint64_t{1} << 23)) {
    significand <<= 1;
    --exponent;
  }
  while (significand >= (std::uint64_t{1} << 24)) {
    if ((significand & 1) != 0) {
      std::abort();
    }
    significand >>= 1;
    ++exponent;
  }
  const int field = exponent + 150;
  if (field >= 0xFF) {
    std::abort();
  }
  if (field >= 1) {
    return sign | (static_cast<std::uint32_t>(field) << 23) | static_cast<std::uint32_t>(significand & 0x7FFFFF);
  }
  const int shift = 1 - field;
  if (shift >= 24 || (significand & ((std::uint64_t{1} << shift) - 1)) != 0) {
    std::abort();
  }
  return sign | static_cast<std::uint32_t>(significand >> shift);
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
  // An 11-bit integer times a power of two well inside float's range.
  return floatOfExactValue(negative, significand, scale - 25);
}

// bfloat16: sign, 8-bit exponent (bias 127) and 7 mantissa bits. Its
// exponents are the float's, so a float of significand * 2^(scale - 150)
// (scale 1 for subnormals) lies on the bfloat16 grid of step 2^(scale -
// 134), that of the significands of 8 bits (subnormal bfloat16s are
// counts of 2^-133, 2^(1 - 134)). Rounded there by the same rules as
// halves; a count of 256 steps carries into the next exponent, and past
// the largest, 255 * 2^(127 - 7), lies infinity.
constexpr std::uint16_t kBfloat16Infinity = 0x7F80;
constexpr std::uint16_t kBfloat16Largest = 0x7F7F;

inline std::uint16_t floatToBfloat16(std::uint32_t floatBits, unsigned mode) {
  const auto sign = static_cast<std::uint16_t>((floatBits >> 16) & 0x8000);
  const std::uint32_t exponent = (floatBits >> 23) & 0xFF;
  const std::uint32_t mantissa = floatBits & 0x7FFFFF;
  const auto infinity = static_cast<std::uint16_t>(sign | kBfloat16Infinity);
  if (exponent == 0xFF) {
    // Infinities stay; a NaN keeps its top 7 mantissa bits, 1 if all zero.
    const std::uint32_t top = mantissa >> 16;
    return mantissa == 0 ? infinity : static_cast<std::uint16_t>(infinity | (top != 0 ? top : 1));
  }
  const std::uint64_t significand = exponent == 0 ? mantissa : (mantissa | 0x800000);
  const int scale = exponent == 0 ? 1 : static_cast<int>(exponent);
  // In units of 2^(scale - 150): steps of 2^16 such units.
  const std::uint64_t steps = roundedSteps(magnitudeRounding(mode & 0xFF, sign != 0), significand >> 16,
                                           significand & 0xFFFF, 16);
  // A bfloat16 of 8-bit significand s (128 to 255) at scale e is
  // s * 2^(e - 134): pattern (e << 7) + s - 128. Subnormals (scale 1, s
  // below 128) are their count; 256 steps at scale e are 128 at e + 1.
  std::uint64_t pattern = steps;
  if (scale > 1 || steps >= 128) {
    const int carried = steps >= 256 ? 1 : 0;
    pattern = (static_cast<std::uint64_t>(scale + carried) << 7) + (steps >> carried) - 128;
  }
  if (pattern >= kBfloat16Infinity) {
    const bool saturate = (mode & HALF_SATURATE) != 0;
    return saturate ? static_cast<std::uint16_t>(sign | kBfloat16Largest) : infinity;
  }
  return static_cast<std::uint16_t>(sign | pattern);
}

// The float bit pattern of the bfloat16's value; NaNs keep their payload.
inline std::uint32_t bfloat16ToFloat(std::uint16_t bfloat16Bits) {
  const bool negative = (bfloat16Bits & 0x8000) != 0;
  const std::uint32_t exponent = (bfloat16Bits >> 7) & 0xFF;
  const std::uint32_t mantissa = bfloat16Bits & 0x7F;
  const std::uint32_t sign = negative ? 0x80000000U : 0;
  if (exponent == 0xFF) {
    return sign | 0x7F800000U | (mantissa << 16);
  }
  const std::uint32_t significand = exponent == 0 ? mantissa : (mantissa | 0x80);
  const int scale = exponent == 0 ? 1 : static_cast<int>(exponent);
  // An 8-bit integer times a power of two within float's range, down to
  // 2^-133, a float subnormal.
  return floatOfExactValue(negative, significand, scale - 134);
}

// The double bit pattern of the same value as a float or a half, by
// fields: the sign, the exponent rebiased from `bias` to 1023 and the
// mantissa moved to the top; subnormals normalised first; NaNs keep their
// payload at the top, not quieted.
inline std::uint64_t widenToDouble(std::uint64_t sign, std::uint32_t exponent, std::uint64_t mantissa,
                                   int mantissaBits, int bias, std::uint32_t largestExponent) {
  const std::uint64_t signBit = sign << 63;
  if (exponent == largestExponent) {
    return signBit | (std::uint64_t{0x7FF} << 52) | (mantissa << (52 - mantissaBits));
  }
  if (exponent == 0 && mantissa == 0) {
    return signBit;
  }
  int unbiased = static_cast<int>(exponent) - bias;
  if (exponent == 0) {
    unbiased = 1 - bias;
    while ((mantissa >> mantissaBits) == 0) {
      mantissa <<= 1;
      --unbiased;
    }
    mantissa &= (std::uint64_t{1} << mantissaBits) - 1;
  }
  return signBit | (static_cast<std::uint64_t>(unbiased + 1023) << 52) | (mantissa << (52 - mantissaBits));
}

inline std::uint64_t doubleOfFloat(std::uint32_t floatBits) {
  return widenToDouble(floatBits >> 31, (floatBits >> 23) & 0xFF, floatBits & 0x7FFFFF, 23, 127, 0xFF);
}

inline std::uint64_t halfToDouble(std::uint16_t halfBits) {
  return widenToDouble(static_cast<std::uint32_t>(halfBits) >> 15, (halfBits >> 10) & 0x1FU, halfBits & 0x3FFU, 10,
                       15, 0x1F);
}

}  // namespace reference

#endif  // HALF_TESTS_REFERENCE_REFERENCE_H
