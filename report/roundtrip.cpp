// Sends ten fixed floats to half precision and back and prints how far each
// one moved. Reads no arguments, environment, input or files; always exits 0.
#include <cmath>
#include <cstdio>

#include "half/half.h"

namespace {

constexpr int kValueCount = 10;

// 3.1415925f is 0x40490FDA, -0.034f is 0xBD0B4396, -173.236f is 0xC32D3C6A.
constexpr float roundTripInputs[kValueCount] = {
    0.0F, 1.0F, 0.25F, 3.1415925F, -0.034F, -173.236F, -5.0F, 0.0F, -267.0F, -HUGE_VALF,
};

}  // namespace

int main() {
  HalfBits halves[kValueCount];
  float results[kValueCount];
  floatToHalfArray(roundTripInputs, halves, kValueCount);
  halfToFloatArray(halves, results, kValueCount);

  std::printf("%d\n", kValueCount);
  for (int i = 0; i < kValueCount; ++i) {
    const float difference = roundTripInputs[i] - results[i];  // single precision, as it prints
    const auto delta = static_cast<float>(std::fabs(static_cast<double>(difference)));
    std::printf("%12f, %12f, delta = %12f\n", static_cast<double>(roundTripInputs[i]), static_cast<double>(results[i]),
                static_cast<double>(delta));
  }
  return 0;
}
