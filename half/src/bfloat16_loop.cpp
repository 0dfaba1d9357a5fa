// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>

#include "bfloat16.h"

namespace half::detail {

namespace {

// Scalar conversions on the elements' bit patterns, with one instantiation per rounding mode,
// gathered into a table by mode index.
template <typename Mode>
void floatToBfloat16Elements(const float *source, Bfloat16Bits *destination, std::size_t count) {
  // Ascending order makes in-place use work: bfloat16 3 lands on bytes 6 and 7, inside float 1,
  // already read.
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &source[i], sizeof bits);
    const auto bfloat16 = static_cast<Bfloat16Bits>(halfPrivateBfloat16FromFloatBits(bits, Mode::kBits));
    // A byte copy, as the destination may be misaligned or hold the source floats.
    std::memcpy(destination + i, &bfloat16, sizeof bfloat16);
  }
}

template <typename Mode>
struct LoopOf {
  static constexpr FloatToBfloat16Loop value = floatToBfloat16Elements<Mode>;
};

}  // namespace

const std::array<FloatToBfloat16Loop, kModeCount> floatToBfloat16Loop = everyMode<LoopOf>();

void bfloat16ToFloatLoop(const Bfloat16Bits *source, float *destination, std::size_t count) {
  // Not for use in place: float 0 would overwrite bfloat16 1 before it is read.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bits = bfloat16ToFloatBits(source[i]);
    std::memcpy(destination + i, &bits, sizeof bits);
  }
}

}  // namespace half::detail
