// SPDX-License-Identifier: MIT
// The registry of roundings of float to half: one entry each, in the order
// of their HalfRounding values, and every mode, each rounding with and
// without saturation. The table loop, both vector kernels, dispatch, the
// tests and the benchmarks take their list of roundings from here. The
// rules themselves (the bias before the shift, what overflows to infinity)
// are in half_inline.h, shared with the single-value functions; an entry
// adds only what the conversion instructions need to round the same way.
#ifndef HALF_SRC_ROUNDINGS_H
#define HALF_SRC_ROUNDINGS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "half/half.h"

namespace half::detail {

// F16C's rounding immediate (_MM_FROUND_*) and Arm's FPCR.RMode for the
// same IEEE 754 direction.
struct TowardZero {
  static constexpr HalfRounding kRounding = HALF_TOWARD_ZERO;
  static constexpr const char *kName = "toward zero";
  static constexpr int kF16cImmediate = 3;
  static constexpr std::uint64_t kFpcrRMode = 3;
};
struct NearestEven {
  static constexpr HalfRounding kRounding = HALF_NEAREST_EVEN;
  static constexpr const char *kName = "to nearest even";
  static constexpr int kF16cImmediate = 0;
  static constexpr std::uint64_t kFpcrRMode = 0;
};
struct Upward {
  static constexpr HalfRounding kRounding = HALF_UPWARD;
  static constexpr const char *kName = "upward";
  static constexpr int kF16cImmediate = 2;
  static constexpr std::uint64_t kFpcrRMode = 1;
};
struct Downward {
  static constexpr HalfRounding kRounding = HALF_DOWNWARD;
  static constexpr const char *kName = "downward";
  static constexpr int kF16cImmediate = 1;
  static constexpr std::uint64_t kFpcrRMode = 2;
};

template <typename... Roundings>
struct RoundingList {
  static constexpr std::size_t kCount = sizeof...(Roundings);
};
using EveryRounding = RoundingList<TowardZero, NearestEven, Upward, Downward>;

constexpr std::size_t kRoundingCount = EveryRounding::kCount;
// Every rounding, then every rounding with saturation.
constexpr std::size_t kModeCount = 2 * kRoundingCount;

// Index of a valid mode in the mode tables.
constexpr std::size_t modeIndex(unsigned mode) {
  return (mode & 0xFFU) + ((mode & HALF_SATURATE) != 0 ? kRoundingCount : 0);
}

// A rounding with an overflow policy, and what every path derives from it.
template <typename RoundingEntry, bool saturate>
struct Mode {
  using Rounding = RoundingEntry;
  static constexpr bool kSaturate = saturate;
  static constexpr unsigned kBits = static_cast<unsigned>(Rounding::kRounding) | (saturate ? HALF_SATURATE : 0U);
  static constexpr std::size_t kIndex = modeIndex(kBits);

  static constexpr std::uint32_t magnitudeRounding(bool negative) {
    return halfPrivateMagnitudeRounding(kBits, negative ? 1U : 0U);
  }
  // What the library gives for finite values from 65536 up, by sign.
  static constexpr std::uint16_t overflow(bool negative) {
    return static_cast<std::uint16_t>(halfPrivateOverflowMagnitude(kBits, negative ? 1U : 0U));
  }
  // What the conversion instructions (F16C, fcvtn) give there, as IEEE 754
  // has it: 65504 where the rounding truncates that sign's magnitude,
  // infinity otherwise.
  static constexpr std::uint16_t instructionOverflow(bool negative) {
    return magnitudeRounding(negative) == HALF_PRIVATE_TRUNCATE ? HALF_PRIVATE_HALF_LARGEST
                                                                : HALF_PRIVATE_HALF_INFINITY;
  }
  // Whether an instruction's result for a finite value past 65504 can be
  // wrong: they round those as IEEE 754 does, and a patch gives them the
  // library's overflow for their sign.
  static constexpr bool kOverflowNeedsPatch =
      overflow(false) != instructionOverflow(false) || overflow(true) != instructionOverflow(true);
  // The largest half magnitude that an instruction gives only where it is
  // right: a block whose results are all at most this needs no patch. Above
  // it are the NaNs, which the instructions quiet, and where an overflow
  // needs a patch, the value the instruction gives for it.
  static constexpr std::uint16_t sureUpTo(bool negative) {
    return overflow(negative) != instructionOverflow(negative)
               ? static_cast<std::uint16_t>(instructionOverflow(negative) - 1)
               : static_cast<std::uint16_t>(HALF_PRIVATE_HALF_INFINITY);
  }
  static constexpr std::uint16_t kLargestSureHalf = sureUpTo(false) < sureUpTo(true) ? sureUpTo(false) : sureUpTo(true);
};

template <typename Rounding>
using Unsaturated = Mode<Rounding, false>;
template <typename Rounding>
using Saturated = Mode<Rounding, true>;

// An array with Entry<Mode>::value for every mode, by mode index.
template <template <typename> class Entry, typename... Roundings>
constexpr auto everyModeOf(RoundingList<Roundings...>) {
  static_assert(((Roundings::kRounding == Mode<Roundings, false>::kIndex) && ...),
                "the registry lists the roundings in the order of their HalfRounding values");
  using Value = std::remove_const_t<decltype(Entry<Unsaturated<TowardZero>>::value)>;
  return std::array<Value, kModeCount>{Entry<Unsaturated<Roundings>>::value..., Entry<Saturated<Roundings>>::value...};
}
template <template <typename> class Entry>
constexpr auto everyMode() {
  return everyModeOf<Entry>(EveryRounding{});
}

// Every mode as the tests, the benchmarks and the messages name it.
struct ModeName {
  unsigned bits;
  const char *rounding;
  bool saturate;
};
template <typename Mode>
struct NameOf {
  static constexpr ModeName value = {Mode::kBits, Mode::Rounding::kName, Mode::kSaturate};
};
inline constexpr std::array<ModeName, kModeCount> kModeNames = everyMode<NameOf>();

}  // namespace half::detail

#endif  // HALF_SRC_ROUNDINGS_H
