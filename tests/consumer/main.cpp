// SPDX-License-Identifier: MIT
#include <half/half.h>

#include <cstdio>
#include <cstring>

// Converts three floats to half precision and back through the array functions, then checks the
// middle one again to nearest and one at a time. A failed check or a version that differs from the
// header's prints to standard error and returns 1.
int main() {
  const float values[3] = {1.0F, -173.236F, 65536.0F};
  HalfBits halves[3];
  float back[3];
  floatToHalfArray(values, halves, 3);
  halfToFloatArray(halves, back, 3);
  // 65536 is past the largest finite half, 65504, and becomes infinity (0x7C00), although -173.236
  // goes toward zero.
  const HalfBits expected[3] = {0x3C00, 0xD969, 0x7C00};
  if (std::memcmp(halves, expected, sizeof expected) != 0 || back[1] != -173.125F) {
    std::fprintf(stderr, "consumer: wrong conversion\n");
    return 1;
  }
  HalfBits nearest[3];
  floatToHalfArrayNearest(values, nearest, 3);
  if (nearest[1] != 0xD96A || floatToHalfNearest(values[1]) != 0xD96A || floatToHalf(values[1]) != 0xD969 ||
      halfToFloat(0xD96A) != -173.25F) {
    std::fprintf(stderr, "consumer: wrong rounding\n");
    return 1;
  }
  if (halfVersion() != HALF_VERSION) {
    std::fprintf(stderr, "consumer: built against half %d, runs with %u\n", HALF_VERSION, unsigned{halfVersion()});
    return 1;
  }
  std::printf("consumer (C++): ok, half %d.%d.%d, kernel %s\n", HALF_VERSION_MAJOR, HALF_VERSION_MINOR,
              HALF_VERSION_PATCH, halfKernelName());
  return 0;
}
