// SPDX-License-Identifier: MIT
// The two roundings of float to half, each with every way to reach it: a
// kernel, the public array function, the single-value function and the
// reference. Tests loop over this list instead of repeating themselves.
#ifndef HALF_TESTS_ROUNDINGS_H
#define HALF_TESTS_ROUNDINGS_H

#include <cstddef>
#include <cstdint>

#include "half/half.h"
#include "kernels.h"
#include "reference/reference.h"

struct FloatToHalfRounding {
  const char *name;
  void (*throughKernel)(const half::detail::Kernel &kernel, const float *source, HalfBits *destination,
                        std::size_t count);
  void (*array)(const float *source, HalfBits *destination, std::int32_t count);
  HalfBits (*single)(float value);
  std::uint16_t (*reference)(std::uint32_t floatBits);
};

constexpr FloatToHalfRounding kRoundings[] = {
    {"toward zero", half::detail::floatToHalfWith, floatToHalfArray, floatToHalf, reference::floatToHalf},
    {"to nearest even", half::detail::floatToHalfNearestWith, floatToHalfArrayNearest, floatToHalfNearest,
     reference::floatToHalfNearest},
};

// The rounding's conversion through one kernel, in the shape (source,
// destination, count).
inline auto convertThrough(const FloatToHalfRounding &rounding, const half::detail::Kernel &kernel) {
  return [&rounding, &kernel](const float *source, HalfBits *destination, std::size_t count) {
    rounding.throughKernel(kernel, source, destination, count);
  };
}

#endif  // HALF_TESTS_ROUNDINGS_H
