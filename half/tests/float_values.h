// SPDX-License-Identifier: MIT
// What the single-value functions that take or give a float by value give
// on each target. On 32-bit x86 a float argument or result may pass through
// the x87 registers, whose loads quiet a signalling NaN (set float bit 22):
// there a signalling NaN may reach floatToHalf quieted, and halfToFloat may
// return one quieted, as half.h says. Everywhere else, and for every other
// value, they give the reference's bits; the bit-pattern functions do so
// everywhere.
#ifndef HALF_TESTS_FLOAT_VALUES_H
#define HALF_TESTS_FLOAT_VALUES_H

#include <cstdint>

#include "half/half.h"
#include "reference/reference.h"

namespace float_values {

#if defined(__i386__) || defined(_M_IX86)
constexpr bool kThroughX87 = true;
#else
constexpr bool kThroughX87 = false;
#endif

constexpr std::uint32_t kQuietBit = 0x00400000;

inline bool isSignallingNan(std::uint32_t floatBits) {
  return (floatBits & 0x7FC00000) == 0x7F800000 && (floatBits & 0x003FFFFF) != 0;
}

// Whether `got`, from a float function given the float floatBits by value,
// by `mode`, is as documented: the reference's `expected`, or on x87
// targets, for a signalling NaN, what the reference gives for that NaN
// quieted.
inline bool halfFromFloatValueAsDocumented(std::uint32_t floatBits, HalfBits got, HalfBits expected, unsigned mode) {
  return got == expected ||
         (kThroughX87 && isSignallingNan(floatBits) && got == reference::floatToHalf(floatBits | kQuietBit, mode));
}

// Whether `got`, the bits of a float returned by value, is as documented:
// `expected`, or on x87 targets, for a signalling NaN, that NaN quieted.
inline bool floatValueAsDocumented(std::uint32_t got, std::uint32_t expected) {
  return got == expected || (kThroughX87 && isSignallingNan(expected) && got == (expected | kQuietBit));
}

}  // namespace float_values

#endif  // HALF_TESTS_FLOAT_VALUES_H
