// SPDX-License-Identifier: MIT
// Every mode of float to half, as the library's registry of roundings lists
// them, each with every way to reach it: a kernel, the public array
// function, the single-value function, the functions of the same mode with
// names of their own, and the reference. Tests loop over this list, so a
// rounding added to the registry is tested with no edit here.
#ifndef HALF_TESTS_MODES_H
#define HALF_TESTS_MODES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "half/half.h"
#include "kernels.h"
#include "reference/reference.h"
#include "roundings.h"

struct FloatToHalfMode {
  unsigned bits;
  const char *rounding;
  bool saturate;

  std::string name() const { return std::string(rounding) + (saturate ? ", saturating" : ""); }

  void throughKernel(const half::detail::Kernel &kernel, const float *source, HalfBits *destination,
                     std::size_t count) const {
    half::detail::floatToHalfWith(kernel, bits, source, destination, count);
  }
  void array(const float *source, HalfBits *destination, std::size_t count) const {
    floatToHalfArrayRounded(source, destination, count, bits);
  }
  // By value: on 32-bit x86 a signalling NaN may arrive quieted (see
  // float_values.h); singleBits keeps it everywhere.
  HalfBits single(float value) const { return static_cast<HalfBits>(floatToHalfRounded(value, bits)); }
  HalfBits singleBits(std::uint32_t floatBits) const {
    return static_cast<HalfBits>(floatBitsToHalfRounded(floatBits, bits));
  }
  HalfBits reference(std::uint32_t floatBits) const { return reference::floatToHalf(floatBits, bits); }

  // The public functions of this mode that have names of their own, or null.
  void (*namedArray)(const float *source, HalfBits *destination, std::int32_t count);
  HalfBits (*namedSingle)(float value);
  HalfBits (*namedSingleBits)(std::uint32_t floatBits);
};

constexpr std::size_t kModeCount = half::detail::kModeCount;

inline constexpr std::array<FloatToHalfMode, kModeCount> kModes = [] {
  std::array<FloatToHalfMode, kModeCount> modes{};
  for (std::size_t i = 0; i < kModeCount; ++i) {
    const half::detail::ModeName &entry = half::detail::kModeNames[i];
    modes[i] = {entry.bits, entry.rounding, entry.saturate, nullptr, nullptr, nullptr};
    if (entry.bits == HALF_TOWARD_ZERO) {
      modes[i].namedArray = floatToHalfArray;
      modes[i].namedSingle = floatToHalf;
      modes[i].namedSingleBits = floatBitsToHalf;
    } else if (entry.bits == HALF_NEAREST_EVEN) {
      modes[i].namedArray = floatToHalfArrayNearest;
      modes[i].namedSingle = floatToHalfNearest;
      modes[i].namedSingleBits = floatBitsToHalfNearest;
    }
  }
  return modes;
}();

// The mode's conversion through one kernel, in the shape (source,
// destination, count).
inline auto convertThrough(const FloatToHalfMode &mode, const half::detail::Kernel &kernel) {
  return [&mode, &kernel](const float *source, HalfBits *destination, std::size_t count) {
    mode.throughKernel(kernel, source, destination, count);
  };
}

#endif  // HALF_TESTS_MODES_H
