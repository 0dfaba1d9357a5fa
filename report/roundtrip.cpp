// SPDX-License-Identifier: MIT
// Sends ten fixed floats to half precision and back and prints how far each
// one moved. Reads no arguments, environment, input or files. Exits 0 when
// the report was written; when it could not be (a full disk, a closed
// standard output) says so on standard error and exits 1. A closed pipe
// ends it by SIGPIPE, as for other tools.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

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

  // The error of the first write that failed; the lines after it may fail
  // for the same reason and change errno.
  int writeError = 0;
  const auto noteFailure = [&writeError](bool failed) {
    if (failed && writeError == 0) {
      writeError = errno != 0 ? errno : EIO;
    }
  };
  noteFailure(std::printf("%d\n", kValueCount) < 0);
  for (int i = 0; i < kValueCount; ++i) {
    const float difference = roundTripInputs[i] - results[i];  // single precision, as it prints
    const auto delta = static_cast<float>(std::fabs(static_cast<double>(difference)));
    noteFailure(std::printf("%12f, %12f, delta = %12f\n", static_cast<double>(roundTripInputs[i]),
                            static_cast<double>(results[i]), static_cast<double>(delta)) < 0);
  }
  // Standard output is buffered: most failures show only when it is flushed.
  noteFailure(std::fclose(stdout) != 0);
  if (writeError != 0) {
    std::fprintf(stderr, "roundtrip: cannot write the report: %s\n", std::strerror(writeError));
    return 1;
  }
  return 0;
}
