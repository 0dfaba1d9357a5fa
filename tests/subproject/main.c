/* SPDX-License-Identifier: MIT */
#include <half/half.h>
#include <stdio.h>

#include "scaled.h"

int main(void) {
  /* -173.236 / 2 rounds toward zero to -86.5625 in half precision. */
  const float result = halvedInHalfPrecision(-173.236F);
  if (result != -86.5625F || halfVersion() != HALF_VERSION) {
    fprintf(stderr, "parent: wrong result %f or version %u\n", (double)result, (unsigned)halfVersion());
    return 1;
  }
  printf("parent (C, half built as a subproject): ok\n");
  return 0;
}
