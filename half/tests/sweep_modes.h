// SPDX-License-Identifier: MIT
// The modes each slice of a 2^32 sweep goes by: every mode, or one in
// rotation under an emulator or where HALF_TEST_SWEEP_MODES=rotate.
#ifndef HALF_TESTS_SWEEP_MODES_H
#define HALF_TESTS_SWEEP_MODES_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modes.h"
#include "sweep.h"

// The modes a slice of patterns is converted by: every mode; or, rotating,
// only the mode the slice's number picks, so that each float goes by one
// mode and each mode meets thousands of slices of every class (the top 16
// bits of a slice, its number, take every value below 2^16, which a mode
// count of 8 divides, so that mode m meets the slices of every exponent
// and sign). A full sweep by every mode takes about 80 minutes on two
// cores under qemu-aarch64; rotated, an eighth of that.
inline bool rotateModes() {
#ifdef HALF_TEST_UNDER_EMULATOR
  constexpr bool kUnderEmulator = true;
#else
  constexpr bool kUnderEmulator = false;
#endif
  const char *setting = std::getenv("HALF_TEST_SWEEP_MODES");
  if (setting == nullptr) {
    return kUnderEmulator;
  }
  return std::string(setting) == "rotate";
}

// The mode the rotation gives the slice from firstBits, `period` slices in
// a row going by the same mode, for a sweep that rotates something else
// with that period.
inline std::size_t rotatedMode(std::uint32_t firstBits, std::size_t period = 1) {
  return (firstBits / sweep::kSlice / period) % kModeCount;
}

inline std::vector<std::size_t> modesOfSlice(std::uint32_t firstBits, std::size_t period = 1) {
  static const bool rotate = rotateModes();
  if (rotate) {
    return {rotatedMode(firstBits, period)};
  }
  std::vector<std::size_t> every(kModeCount);
  for (std::size_t m = 0; m < kModeCount; ++m) {
    every[m] = m;
  }
  return every;
}

#endif  // HALF_TESTS_SWEEP_MODES_H
