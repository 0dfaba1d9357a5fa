// SPDX-License-Identifier: MIT
// Doubles on Arm64, through the float kernels of neon.cpp a chunk at a
// time.
//
// Double to half: each chunk of doubles is narrowed into a buffer of
// floats that every mode rounds like the doubles (round to odd, as
// halfPrivateFloatBitsOfDouble), then converted by the float kernel of the
// same mode. The 29 bits a float drops are or'ed into its lowest bit
// first, so that from 2^-126 up to 65536 each double is a float and fcvtn
// converts it exactly. Every mode rounds the other finite doubles by
// their class alone: from 65536 up as 65536 (the mode's overflow), and
// nonzero ones below 2^-126 as 2^-126 (far below half the smallest half,
// 2^-25: zero, or 2^-24 away from zero), so they are replaced by those
// before fcvtn, which converts infinities and zeros exactly too. No
// rounding, no flag raised, and nothing of FPCR (rounding, flush-to-zero)
// matters, so no guard is needed here. A NaN, which fcvtn would quiet, is
// converted as zero, and its block narrowed again by the integer rule.
//
// Half to double: the float kernel's exact floats, widened by fcvtl,
// exact for every float a half gives but NaNs, which it would quiet (and
// flag): a group of four holding a NaN is widened by the integer rule.
#include "neon_double.h"

#ifdef HALF_HAVE_NEON_KERNEL

#include <arm_neon.h>

#include <algorithm>
#include <cstring>

namespace half::detail {

namespace {

// Elements per chunk: the float buffer stays in L1.
constexpr std::size_t kDoubleChunk = 1024;
static_assert(kDoubleChunk % kNeonBlock == 0);

constexpr std::uint64_t kDoubleMagnitude = 0x7FFFFFFFFFFFFFFFU;
constexpr std::uint64_t kDroppedBits = HALF_PRIVATE_DOUBLE_DROPPED_MASK;
constexpr std::uint64_t kFloatLowestBit = HALF_PRIVATE_DOUBLE_DROPPED_MASK + 1;
constexpr std::uint64_t kDouble65536 = 0x40F0000000000000U;
constexpr std::uint64_t kDoubleFloatNormal = 0x3810000000000000U;  // 2^-126
constexpr std::uint64_t kDoubleInfinity = 0x7FF0000000000000U;

// Two doubles folded to round to odd at the float's lowest bit, the finite
// ones out of the float range in between replaced by their class's bound;
// `nan` gathers the lanes for the integer rule.
inline float64x2_t folded(const double *source, uint64x2_t &nan) {
  const uint64x2_t bits = vreinterpretq_u64_f64(vld1q_f64(source));
  const uint64x2_t magnitude = vandq_u64(bits, vdupq_n_u64(kDoubleMagnitude));
  // dropped + 2^29 - 1 reaches 2^29 exactly where a dropped bit is set.
  const uint64x2_t sticky =
      vandq_u64(vaddq_u64(vandq_u64(magnitude, vdupq_n_u64(kDroppedBits)), vdupq_n_u64(kDroppedBits)),
                vdupq_n_u64(kFloatLowestBit));
  uint64x2_t odd = vorrq_u64(vbicq_u64(magnitude, vdupq_n_u64(kDroppedBits)), sticky);
  // Unsigned, a magnitude less a bound wraps past every span below it:
  // [65536, infinity) and, zero wrapping too, (0, 2^-126).
  const uint64x2_t huge =
      vcltq_u64(vsubq_u64(magnitude, vdupq_n_u64(kDouble65536)), vdupq_n_u64(kDoubleInfinity - kDouble65536));
  const uint64x2_t tiny = vcltq_u64(vsubq_u64(magnitude, vdupq_n_u64(1)), vdupq_n_u64(kDoubleFloatNormal - 1));
  odd = vbslq_u64(huge, vdupq_n_u64(kDouble65536), odd);
  odd = vbslq_u64(tiny, vdupq_n_u64(kDoubleFloatNormal), odd);
  const uint64x2_t nanLanes = vcgtq_u64(magnitude, vdupq_n_u64(kDoubleInfinity));
  nan = vorrq_u64(nan, nanLanes);
  // The sign back on; NaN lanes converted as zero, so that fcvtn raises no
  // flag for them.
  const uint64x2_t sign = veorq_u64(bits, magnitude);
  return vreinterpretq_f64_u64(vbicq_u64(vorrq_u64(odd, sign), nanLanes));
}

// count (a whole number of blocks) doubles into floats; a block with a
// NaN again by the integer rule.
void narrow(const double *source, float *floats, std::size_t count) {
  for (std::size_t block = 0; block < count; block += kNeonBlock) {
    uint64x2_t nan = vdupq_n_u64(0);
    for (std::size_t i = block; i < block + kNeonBlock; i += 4) {
      const float64x2_t low = folded(source + i, nan);
      const float64x2_t high = folded(source + i + 2, nan);
      vst1q_f32(floats + i, vcvt_high_f32_f64(vcvt_f32_f64(low), high));
    }
    if (vmaxvq_u32(vreinterpretq_u32_u64(nan)) != 0) {
      for (std::size_t i = block; i < block + kNeonBlock; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &source[i], sizeof bits);
        const std::uint32_t narrowed = halfPrivateFloatBitsOfDouble(bits);
        std::memcpy(&floats[i], &narrowed, sizeof narrowed);
      }
    }
  }
}

template <std::size_t modeIndex>
std::size_t doubleToHalfInChunks(const double *source, HalfBits *destination, std::size_t count) {
  const std::size_t whole = count / kNeonBlock * kNeonBlock;
  alignas(16) float floats[kDoubleChunk];
  // Each chunk's doubles are read before its halves are written, and those
  // never reach the doubles of a later chunk: in place works.
  for (std::size_t start = 0; start < whole; start += std::min(kDoubleChunk, whole - start)) {
    const std::size_t n = std::min(kDoubleChunk, whole - start);
    narrow(source + start, floats, n);
    floatToHalfNeon[modeIndex](floats, destination + start, n);
  }
  return whole;
}

// count (a whole number of blocks) exact floats to doubles.
void widen(const float *floats, double *destination, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 4) {
    const uint32x4_t bits = vld1q_u32(reinterpret_cast<const std::uint32_t *>(floats + i));
    const uint32x4_t nan =
        vcgtq_u32(vandq_u32(bits, vdupq_n_u32(0x7FFFFFFFU)), vdupq_n_u32(HALF_PRIVATE_FLOAT_INFINITY));
    if (vmaxvq_u32(nan) != 0) {
      for (std::size_t k = 0; k < 4; ++k) {
        std::uint32_t floatBits;
        std::memcpy(&floatBits, &floats[i + k], sizeof floatBits);
        const std::uint64_t wide = halfPrivateDoubleBitsOfFloatBits(floatBits);
        std::memcpy(&destination[i + k], &wide, sizeof wide);
      }
      continue;
    }
    const float32x4_t four = vreinterpretq_f32_u32(bits);
    vst1q_f64(destination + i, vcvt_f64_f32(vget_low_f32(four)));
    vst1q_f64(destination + i + 2, vcvt_high_f64_f32(four));
  }
}

template <typename Mode>
struct DoubleBlocksOf {
  static constexpr DoubleToHalfBlocks value = doubleToHalfInChunks<Mode::kIndex>;
};

}  // namespace

const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfNeon = everyMode<DoubleBlocksOf>();

std::size_t halfToDoubleNeon(const HalfBits *source, double *destination, std::size_t count) {
  const std::size_t whole = count / kNeonBlock * kNeonBlock;
  alignas(16) float floats[kDoubleChunk];
  for (std::size_t start = 0; start < whole; start += std::min(kDoubleChunk, whole - start)) {
    const std::size_t n = std::min(kDoubleChunk, whole - start);
    halfToFloatNeon(source + start, floats, n);
    widen(floats, destination + start, n);
  }
  return whole;
}

}  // namespace half::detail

#endif  // HALF_HAVE_NEON_KERNEL
