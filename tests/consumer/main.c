/* SPDX-License-Identifier: MIT */
#include <half/half.h>
#include <stdio.h>

/* Checks the C interface of half on fixed values, one group after another: half to float, the two
   roundings, signalling NaNs, bfloat16, then the version. The first mismatch prints its reason on
   standard error and returns 1. The groups share no data, so the order between them is free. */
int main(void) {
  const HalfBits halves[2] = {0x0001, 0xFC00};
  float floats[2];
  halfToFloatArray(halves, floats, 2);
  /* 0x0001 is the smallest subnormal, 2^-24, and 0xFC00 is minus infinity. The negated comparison
     makes a NaN fail too. */
  if (floats[0] != 0x1p-24F || !(floats[1] < -3.4e38F)) {
    fprintf(stderr, "consumer: wrong conversion\n");
    return 1;
  }
  /* -173.236: toward zero -173.125, to nearest -173.25; the same one at a time. */
  {
    const float value = -173.236F;
    HalfBits nearest;
    floatToHalfArrayNearest(&value, &nearest, 1);
    if (nearest != 0xD96A || floatToHalfNearest(value) != 0xD96A || floatToHalf(value) != 0xD969 ||
        halfToFloat(0xD96A) != -173.25F) {
      fprintf(stderr, "consumer: wrong rounding\n");
      return 1;
    }
  }
  /* The single values on bit patterns keep a signalling NaN on every target. */
  if (halfToFloatBits(0x7C01) != 0x7F802000u || floatBitsToHalf(0x7FA00000u) != 0x7D00 ||
      floatBitsToHalfNearest(0xFFA01000u) != 0xFD00) {
    fprintf(stderr, "consumer: a signalling NaN was not kept\n");
    return 1;
  }
  /* bfloat16: -173.236 to nearest is -173 (0xC32D), and back exactly. */
  {
    const float value = -173.236F;
    Bfloat16Bits b = 0;
    float back = 0.0F;
    /* The float is 0xC32D3C6A; its low 16 bits are below 0x8000, so nearest keeps 0xC32D. Cutting
       0x7F800001 to its upper 16 bits would leave 0x7F80, infinity, so the lowest bit has to be
       set for it to stay a NaN. */
    if (floatToBfloat16ArrayRounded(&value, &b, 1, HALF_NEAREST_EVEN) != 0 || b != 0xC32D ||
        floatBitsToBfloat16Rounded(0x7F800001u, HALF_TOWARD_ZERO) != 0x7F81) {
      fprintf(stderr, "consumer: wrong bfloat16\n");
      return 1;
    }
    bfloat16ToFloatArrayExact(&b, &back, 1);
    if (back != -173.0F || bfloat16ToFloatBits(b) != 0xC32D0000u) {
      fprintf(stderr, "consumer: wrong bfloat16 to float\n");
      return 1;
    }
  }
  if (halfVersion() != HALF_VERSION) {
    fprintf(stderr, "consumer: built against half %d, runs with %u\n", HALF_VERSION, (unsigned)halfVersion());
    return 1;
  }
  printf("consumer (C): ok, half %d.%d.%d, kernel %s\n", HALF_VERSION_MAJOR, HALF_VERSION_MINOR, HALF_VERSION_PATCH,
         halfKernelName());
  return 0;
}
