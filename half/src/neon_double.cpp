// SPDX-License-Identifier: MIT
// Doubles on Arm64, through the float kernels of neon.cpp a chunk at a
// time.
//
// Double to half: each chunk of doubles is narrowed into a buffer of
// floats that every mode rounds like the doubles (round to odd, as
// halfPrivateFloatBitsOfDouble), then converted by the float kernel of the
// same mode. The 29 bits a float drops are or'ed into its lowest bit
// first, so that from 2^-126 up to 65536 each double is a float and fcvtn
// converts it exactly: no rounding, no flag raised, and nothing of FPCR
// (rounding, flush-to-zero) matters, so no guard is needed here. A block
// with any other double but zero is narrowed again: every mode rounds the
// other finite doubles by their class alone, from 65536 up as 65536 (the
// mode's overflow) and nonzero ones below 2^-126 as 2^-126 (far below half
// the smallest half, 2^-25: zero, or 2^-24 away from zero), so those go in
// as those bounds, and infinities as they are; a block with a NaN, which
// fcvtn would quiet, by the integer rule.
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

// Unsigned, a magnitude less a bound wraps past every span below it: these
// are the lanes in (0, 2^-126), zero wrapping too, and in [65536, infinity).
inline uint64x2_t belowFloatNormals(uint64x2_t magnitude) {
  return vcltq_u64(vsubq_u64(magnitude, vdupq_n_u64(1)), vdupq_n_u64(kDoubleFloatNormal - 1));
}
inline uint64x2_t finiteFrom65536(uint64x2_t magnitude) {
  return vcltq_u64(vsubq_u64(magnitude, vdupq_n_u64(kDouble65536)), vdupq_n_u64(kDoubleInfinity - kDouble65536));
}

// The 29 dropped bits folded into the float's lowest bit: dropped + 2^29 -
// 1 reaches 2^29 exactly where one of them is set.
inline uint64x2_t roundedToOdd(uint64x2_t bits) {
  const uint64x2_t dropped = vandq_u64(bits, vdupq_n_u64(kDroppedBits));
  const uint64x2_t sticky = vandq_u64(vaddq_u64(dropped, vdupq_n_u64(kDroppedBits)), vdupq_n_u64(kFloatLowestBit));
  return vorrq_u64(vbicq_u64(bits, vdupq_n_u64(kDroppedBits)), sticky);
}

// Two doubles for fcvtn, folded where they are zero or lie from 2^-126 up
// to 65536; the others are converted as zero, so that fcvtn raises no flag
// for them, and `rare` gathers their lanes.
inline float64x2_t folded(const double *source, uint64x2_t &rare) {
  const uint64x2_t bits = vreinterpretq_u64_f64(vld1q_f64(source));
  const uint64x2_t magnitude = vandq_u64(bits, vdupq_n_u64(kDoubleMagnitude));
  const uint64x2_t rareLanes = vorrq_u64(belowFloatNormals(magnitude), vcgeq_u64(magnitude, vdupq_n_u64(kDouble65536)));
  rare = vorrq_u64(rare, rareLanes);
  return vreinterpretq_f64_u64(vbicq_u64(roundedToOdd(bits), rareLanes));
}

// The same for a block with a rare lane, which takes the other finite
// doubles by their class's bound: 65536 of their sign from 65536 up, 2^-126
// below 2^-126; infinities are exact. NaNs are converted as zero, and `nan`
// gathers their lanes.
inline float64x2_t foldedToBounds(const double *source, uint64x2_t &nan) {
  const uint64x2_t bits = vreinterpretq_u64_f64(vld1q_f64(source));
  const uint64x2_t magnitude = vandq_u64(bits, vdupq_n_u64(kDoubleMagnitude));
  uint64x2_t odd = roundedToOdd(magnitude);
  odd = vbslq_u64(finiteFrom65536(magnitude), vdupq_n_u64(kDouble65536), odd);
  odd = vbslq_u64(belowFloatNormals(magnitude), vdupq_n_u64(kDoubleFloatNormal), odd);
  const uint64x2_t nanLanes = vcgtq_u64(magnitude, vdupq_n_u64(kDoubleInfinity));
  nan = vorrq_u64(nan, nanLanes);
  const uint64x2_t sign = veorq_u64(bits, magnitude);
  return vreinterpretq_f64_u64(vbicq_u64(vorrq_u64(odd, sign), nanLanes));
}

// A block with a rare lane again, to the bounds; with a NaN by the integer
// rule. Out of line: the common loop keeps its registers.
[[gnu::noinline]] void narrowRareBlock(const double *source, float *floats) {
  uint64x2_t nan = vdupq_n_u64(0);
  for (std::size_t i = 0; i < kNeonBlock; i += 4) {
    const float64x2_t low = foldedToBounds(source + i, nan);
    const float64x2_t high = foldedToBounds(source + i + 2, nan);
    vst1q_f32(floats + i, vcvt_high_f32_f64(vcvt_f32_f64(low), high));
  }
  if (vmaxvq_u32(vreinterpretq_u32_u64(nan)) != 0) {
    for (std::size_t i = 0; i < kNeonBlock; ++i) {
      std::uint64_t bits;
      std::memcpy(&bits, &source[i], sizeof bits);
      const std::uint32_t narrowed = halfPrivateFloatBitsOfDouble(bits);
      std::memcpy(&floats[i], &narrowed, sizeof narrowed);
    }
  }
}

// count (a whole number of blocks) doubles into floats.
void narrow(const double *source, float *floats, std::size_t count) {
  for (std::size_t block = 0; block < count; block += kNeonBlock) {
    uint64x2_t rare = vdupq_n_u64(0);
    for (std::size_t i = block; i < block + kNeonBlock; i += 4) {
      const float64x2_t low = folded(source + i, rare);
      const float64x2_t high = folded(source + i + 2, rare);
      vst1q_f32(floats + i, vcvt_high_f32_f64(vcvt_f32_f64(low), high));
    }
    if (vmaxvq_u32(vreinterpretq_u32_u64(rare)) != 0) {
      narrowRareBlock(source + block, floats + block);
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
        std::memcpy(destination + i + k, &wide, sizeof wide);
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
