// SPDX-License-Identifier: MIT
// bfloat16 with Advanced SIMD integer operations (bfloat16.h): float to
// bfloat16 adds the mode's bias and keeps the top 16 bits of each float
// (addhn does both), a block at a time; a block with a float past the
// mode's sure magnitude (a NaN, or with saturation a float that rounds to
// infinity) takes the whole rule of half_inline.h, lane by lane with
// masks. bfloat16 to float widens and shifts. No conversion instruction
// (bfcvt would flush subnormals), so FPCR changes nothing and no FPSR flag
// is raised.
#include "bfloat16.h"

#ifdef HALF_HAVE_NEON_KERNEL

#include <arm_neon.h>

namespace half::detail {

namespace {

inline uint32x4_t lanes(std::uint32_t value) { return vdupq_n_u32(value); }

// What a magnitude rounding adds to each float before the shift.
template <std::uint32_t magnitudeRounding>
inline uint32x4_t biasOf(uint32x4_t bits) {
  if constexpr (magnitudeRounding == HALF_PRIVATE_NEAREST) {
    // Just under half a step, plus the lowest kept bit: ties to even.
    return vsraq_n_u32(lanes(0x7FFF), vshlq_n_u32(bits, 15), 31);
  } else if constexpr (magnitudeRounding == HALF_PRIVATE_AWAY) {
    return lanes(0xFFFF);
  } else {
    return lanes(0);
  }
}

template <typename Mode>
inline uint32x4_t biasFor(uint32x4_t bits) {
  constexpr std::uint32_t kPositive = Mode::magnitudeRounding(false);
  constexpr std::uint32_t kNegative = Mode::magnitudeRounding(true);
  if constexpr (kPositive == kNegative) {
    return biasOf<kPositive>(bits);
  } else {
    const uint32x4_t negative = vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(bits), 31));
    return vbslq_u32(negative, biasOf<kNegative>(bits), biasOf<kPositive>(bits));
  }
}

// The bfloat16 of each lane, right for every float up to the sure
// magnitude.
template <typename Mode>
inline uint16x4_t added(uint32x4_t bits) {
  return vaddhn_u32(bits, biasFor<Mode>(bits));
}

// The same for every float: saturation takes back a finite float's carry
// to infinity, and a NaN keeps its top 16 bits, mantissa 1 where its top
// 7 payload bits are 0.
template <typename Mode>
inline uint16x4_t wholeRule(uint32x4_t bits) {
  uint16x4_t rounded = added<Mode>(bits);
  const uint32x4_t magnitude = vandq_u32(bits, lanes(0x7FFFFFFF));
  const uint32x4_t infinity = lanes(HALF_PRIVATE_FLOAT_INFINITY);
  if constexpr (Mode::kSaturate) {
    const uint16x4_t finite = vmovn_u32(vcltq_u32(magnitude, infinity));
    const uint16x4_t carried =
        vceq_u16(vand_u16(rounded, vdup_n_u16(0x7FFF)), vdup_n_u16(HALF_PRIVATE_BFLOAT16_INFINITY));
    rounded = vadd_u16(rounded, vand_u16(finite, carried));  // less 1 there
  }
  const uint16x4_t nan = vmovn_u32(vcgtq_u32(magnitude, infinity));
  const uint16x4_t payloadLost = vmovn_u32(vceqq_u32(vandq_u32(bits, lanes(0x007F0000)), lanes(0)));
  const uint16x4_t nanBits = vorr_u16(vshrn_n_u32(bits, 16), vand_u16(payloadLost, vdup_n_u16(1)));
  return vbsl_u16(nan, nanBits, rounded);
}

// Whole blocks of kNeonBlock; each block is read whole before it is
// written, so the destination may be the source.
template <typename Mode>
std::size_t floatToBfloat16Blocks(const float *source, Bfloat16Bits *destination, std::size_t count) {
  constexpr std::size_t kVectors = kNeonBlock / 4;
  const std::size_t whole = count / kNeonBlock * kNeonBlock;
  for (std::size_t i = 0; i < whole; i += kNeonBlock) {
    uint32x4_t bits[kVectors];
    uint32x4_t largest = lanes(0);
    for (std::size_t v = 0; v < kVectors; ++v) {
      bits[v] = vreinterpretq_u32_f32(vld1q_f32(source + i + 4 * v));
      // Doubled: the sign shifted out.
      largest = vmaxq_u32(largest, vshlq_n_u32(bits[v], 1));
    }
    uint16x4_t results[kVectors];
    if (vmaxvq_u32(largest) <= 2 * kBfloat16SureMagnitude<Mode>) {
      for (std::size_t v = 0; v < kVectors; ++v) {
        results[v] = added<Mode>(bits[v]);
      }
    } else {
      for (std::size_t v = 0; v < kVectors; ++v) {
        results[v] = wholeRule<Mode>(bits[v]);
      }
    }
    for (std::size_t v = 0; v < kVectors; v += 2) {
      vst1q_u16(destination + i + 4 * v, vcombine_u16(results[v], results[v + 1]));
    }
  }
  return whole;
}

template <typename Mode>
struct Of {
  static constexpr FloatToBfloat16Blocks value = floatToBfloat16Blocks<Mode>;
};

}  // namespace

const std::array<FloatToBfloat16Blocks, kModeCount> floatToBfloat16Neon = everyMode<Of>();

std::size_t bfloat16ToFloatNeon(const Bfloat16Bits *source, float *destination, std::size_t count) {
  const std::size_t whole = count / kNeonBlock * kNeonBlock;
  for (std::size_t i = 0; i < whole; i += 8) {
    const uint16x8_t narrow = vld1q_u16(source + i);
    vst1q_f32(destination + i, vreinterpretq_f32_u32(vshll_n_u16(vget_low_u16(narrow), 16)));
    vst1q_f32(destination + i + 4, vreinterpretq_f32_u32(vshll_high_n_u16(narrow, 16)));
  }
  return whole;
}

}  // namespace half::detail

#endif  // HALF_HAVE_NEON_KERNEL
