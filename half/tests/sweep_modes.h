// SPDX-License-Identifier: MIT
// The modes each slice of a 2^32 sweep goes by: every mode, or one in
// rotation under an emulator or where HALF_TEST_SWEEP_MODES=rotate, and
// how many slices of doubles the sweeps take.
#ifndef HALF_TESTS_SWEEP_MODES_H
#define HALF_TESTS_SWEEP_MODES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modes.h"
#include "sweep.h"

#ifdef HALF_TEST_UNDER_EMULATOR
constexpr bool kUnderEmulator = true;
#else
constexpr bool kUnderEmulator = false;
#endif

// How much of its course each sweep runs, from HALF_TEST_SWEEP_MODES:
// `rotate`, each slice by one mode; `all`, every slice by every mode,
// the doubles' too; unset, all but for the random doubles (each slice by
// one mode) natively, and under an emulator rotate, with one slice in 16
// or 17 of doubles (see the sweeps). Anything else stops the test: a
// misspelt `all` must not pass for a full sweep.
enum class SweepCourse { unset, rotate, all };

inline SweepCourse sweepCourse() {
  const char *setting = std::getenv("HALF_TEST_SWEEP_MODES");
  if (setting == nullptr) {
    return SweepCourse::unset;
  }
  if (std::string(setting) == "rotate") {
    return SweepCourse::rotate;
  }
  if (std::string(setting) == "all") {
    return SweepCourse::all;
  }
  std::fprintf(stderr, "HALF_TEST_SWEEP_MODES is '%s': it takes rotate or all\n", setting);
  std::_Exit(2);  // from a sweep's thread too: no destructors under the others
}

// Whether the sweep of doubles takes only some slices: under an emulator
// unless HALF_TEST_SWEEP_MODES=all.
inline bool doublesSubsampled() {
  static const bool subsampled = kUnderEmulator && sweepCourse() != SweepCourse::all;
  return subsampled;
}

// The modes a slice of patterns is converted by: every mode; or, rotating,
// only the mode the slice's number picks, so that each float goes by one
// mode and each mode meets thousands of slices of every class (the top 16
// bits of a slice, its number, take every value below 2^16, which a mode
// count of 8 divides, so that mode m meets the slices of every exponent
// and sign). Under qemu-aarch64 the NEON kernel's sweep by every mode,
// with every slice of doubles, takes about 5000 s of CPU; rotated, with
// one slice in 17 of doubles, about 560.
inline bool rotateModes() {
  const SweepCourse course = sweepCourse();
  return course == SweepCourse::rotate || (course == SweepCourse::unset && kUnderEmulator);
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
