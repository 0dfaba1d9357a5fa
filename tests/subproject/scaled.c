/* SPDX-License-Identifier: MIT */
#include "scaled.h"

#include <half/half.h>

/* Halves in float first, then rounds through half precision: -173.236 becomes -86.618, then
   -86.5625. */
float halvedInHalfPrecision(float x) {
  const float half = x * 0.5F;
  HalfBits bits;
  float back;
  floatToHalfArray(&half, &bits, 1);
  halfToFloatArray(&bits, &back, 1);
  return back;
}
