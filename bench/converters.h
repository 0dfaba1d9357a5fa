// SPDX-License-Identifier: MIT
// Every converter the benchmark and the probes run, each with the shape
// (source, destination, count), in one list.
#ifndef HALF_BENCH_CONVERTERS_H
#define HALF_BENCH_CONVERTERS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "half/half.h"
#include "roundings.h"

namespace bench {

using FloatToHalf = void (*)(const float *source, HalfBits *destination, std::int32_t count);
using HalfToFloat = void (*)(const HalfBits *source, float *destination, std::int32_t count);

enum class Role {
  library,     // this library, dispatched or one kernel
  single,      // this library's single-value functions, in a loop of calls
  hardware,    // the CPU's conversion instructions
  peer,        // another software converter a user could pick
  memoryFloor  // moves the bytes without converting
};

// Every mode of float to half, by the library's registry of roundings.
constexpr std::size_t kModeCount = half::detail::kModeCount;

// The mode's name in benchmark names: its rounding's words joined by '-',
// and "-saturating" (toward-zero, upward-saturating).
std::string modeKey(std::size_t modeIndex);

struct Converter {
  std::string name;
  Role role;
  // Null where the converter has no such mode or direction.
  std::array<FloatToHalf, kModeCount> floatToHalf;  // by the registry's mode index
  HalfToFloat halfToFloat;
};

// The converters this build has and this CPU can run, in table order.
std::vector<Converter> availableConverters();

// This library's kernels that run here with bfloat16 blocks of their own,
// each forced ("half-<kernel>"), float to bfloat16 in floatToHalf and back
// in halfToFloat.
std::vector<Converter> bfloat16KernelConverters();

// memcpy copies this many bytes per element: the floor loop's traffic of
// 4 bytes read and 2 written. Its buffers need room for it.
constexpr std::int32_t kMemcpyBytesPerElement = 3;

// How many halves an array for `count` elements holds so that memcpy fits.
constexpr std::size_t halvesWithMemcpyRoom(std::int32_t count) {
  constexpr auto perElement = (kMemcpyBytesPerElement + sizeof(HalfBits) - 1) / sizeof(HalfBits);
  return static_cast<std::size_t>(count) * perElement;
}

}  // namespace bench

#endif  // HALF_BENCH_CONVERTERS_H
