/* SPDX-License-Identifier: MIT */
/*
 * Calls every function of the public header, so that scripts/check-header
 * compiles all its inline code under consumers' strict warning sets, as C
 * and as C++.
 */
#include <half/half.h>

int main(void) {
  const float value = 1.5F;
  HalfBits halves[2];
  float floats[2];
  halves[0] = floatToHalf(value);
  halves[1] = floatToHalfNearest(value);
  if (floatToHalfRounded(value, HALF_UPWARD | HALF_SATURATE) < 0 ||
      floatToHalfArrayRounded(&value, halves, 1, HALF_DOWNWARD) != 0) {
    return 1;
  }
  floats[0] = halfToFloat(halves[0]);
  floatToHalfArray(&value, halves, 1);
  floatToHalfArrayNearest(&value, halves + 1, 1);
  halfToFloatArray(halves, floats + 1, 1);
  halfToFloatArrayExact(halves, floats + 1, 1);
  {
    Bfloat16Bits bfloat16s[2];
    if (floatToBfloat16ArrayRounded(&value, bfloat16s, 1, HALF_NEAREST_EVEN | HALF_SATURATE) != 0 ||
        floatToBfloat16Rounded(value, HALF_TOWARD_ZERO) != bfloat16s[0] ||
        floatBitsToBfloat16Rounded(bfloat16ToFloatBits(bfloat16s[0]), HALF_DOWNWARD) != bfloat16s[0]) {
      return 1;
    }
    bfloat16ToFloatArrayExact(bfloat16s, floats, 1);
    if (bfloat16ToFloat(bfloat16s[0]) != floats[0]) {
      return 1;
    }
    floats[0] = halfToFloat(halves[0]);
  }
  {
    /* 1.0's top 32 bits, shifted: C89 has no 64-bit constant where long
     * has 32 bits. */
    const uint64_t oneHigh = 0x3FF00000u;
    const double wide = 2047.4999999999998;
    double doubles[2];
    if (doubleToHalfRounded(wide, HALF_NEAREST_EVEN) != 0x67FF ||
        doubleBitsToHalfRounded(oneHigh << 32, HALF_TOWARD_ZERO | HALF_SATURATE) != 0x3C00 ||
        doubleToHalfArrayRounded(&wide, halves, 1, HALF_UPWARD) != 0) {
      return 1;
    }
    doubles[0] = halfToDouble(halves[0]);
    halfToDoubleArrayExact(halves, doubles + 1, 1);
    if (doubles[0] != doubles[1] || halfToDoubleBits(halves[0]) == 0) {
      return 1;
    }
  }
  return halfKernelName()[0] != '\0' && halfVersion() == HALF_VERSION && floats[0] == floats[1] ? 0 : 1;
}
