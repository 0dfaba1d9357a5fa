// SPDX-License-Identifier: MIT
// The conversion instructions do most of the work: fcvtn, under the
// mode's FPCR rounding, rounds float to half as IEEE 754 does and so gives
// the table loop's result for every float that is not a NaN but, where the
// mode's overflow differs from IEEE 754's, for the finite ones past 65504
// (the library's toward zero takes those from 65536 up to infinity where
// fcvtn gives 65504; saturation keeps finite what fcvtn takes to
// infinity); fcvtl is exact for every half that is not a NaN. A block with
// any other value (those overflows; NaNs, which both instructions quiet) is
// patched with integer operations. Fewer instructions than integer-only
// code, which needs about two per element: the conversions take one per
// four elements, the test for rare values 11 per block of 32.
//
// FPCR is set to a known state around the blocks, so that none of the
// caller's rounding mode, flush-to-zero (FZ, FZ16), default NaN (DN) or
// alternative half precision (AHP, under which exponent 31 is a number) is
// seen, and FPSR is restored, since the instructions raise its cumulative
// flags (inexact, underflow, overflow, invalid).
#include "neon.h"

#ifdef HALF_HAVE_NEON_KERNEL

#include <arm_neon.h>

namespace half::detail {

namespace {

// FPCR.RMode, bits 23:22, from the registry's kFpcrRMode.
constexpr std::uint64_t fpcrRounding(std::uint64_t rMode) { return rMode << 22; }
// Half to float is exact under every rounding.
constexpr std::uint64_t kFpcrHalfToFloat = fpcrRounding(NearestEven::kFpcrRMode);

// Installs `fpcr` (every bit but RMode clear: no flush-to-zero, default NaN,
// alternative half precision or trap) and restores the caller's FPCR and
// FPSR exactly, cumulative flags included.
class QuietFpcr {
 public:
  explicit QuietFpcr(std::uint64_t fpcr) : savedFpcr_(readFpcr()), savedFpsr_(readFpsr()) { writeFpcr(fpcr); }
  ~QuietFpcr() {
    writeFpcr(savedFpcr_);
    writeFpsr(savedFpsr_);
  }
  QuietFpcr(const QuietFpcr &) = delete;
  QuietFpcr &operator=(const QuietFpcr &) = delete;

 private:
  // The memory clobbers keep the loads and stores of the blocks, and so the
  // conversions between them, inside the guard.
  static std::uint64_t readFpcr() {
    std::uint64_t value;
    __asm__ volatile("mrs %0, fpcr" : "=r"(value)::"memory");
    return value;
  }
  static std::uint64_t readFpsr() {
    std::uint64_t value;
    __asm__ volatile("mrs %0, fpsr" : "=r"(value)::"memory");
    return value;
  }
  static void writeFpcr(std::uint64_t value) { __asm__ volatile("msr fpcr, %0" ::"r"(value) : "memory"); }
  static void writeFpsr(std::uint64_t value) { __asm__ volatile("msr fpsr, %0" ::"r"(value) : "memory"); }

  std::uint64_t savedFpcr_;
  std::uint64_t savedFpsr_;
};

inline uint16x8_t halves8(std::uint16_t value) { return vdupq_n_u16(value); }

// A half's magnitude doubled: the sign shifted out, so one unsigned maximum
// finds the largest magnitude in a block.
inline uint16x8_t doubledMagnitude(uint16x8_t halves) { return vshlq_n_u16(halves, 1); }

inline std::uint16_t largestDoubledMagnitude(const uint16x8_t (&halves)[4]) {
  return vmaxvq_u16(vmaxq_u16(vmaxq_u16(doubledMagnitude(halves[0]), doubledMagnitude(halves[1])),
                              vmaxq_u16(doubledMagnitude(halves[2]), doubledMagnitude(halves[3]))));
}

// Eight halves for the floats in low and high, given fcvtn's halves for
// them: a NaN comes out of fcvtn with its quiet bit forced on (its sign and
// other nine payload bits are right), and where the mode's overflow needs a
// patch, the finite floats from 65536 up and those fcvtn took to infinity
// get the mode's overflow for their sign.
template <typename Mode>
uint16x8_t patchFcvtnHalves(uint32x4_t low, uint32x4_t high, uint16x8_t converted) {
  // The floats' top 16 bits less the sign, in lane order.
  const uint16x8_t magnitudeMask = halves8(0x7FFF);
  const uint16x8_t top = vandq_u16(vuzp2q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high)), magnitudeMask);
  const uint16x8_t convertedMagnitudes = vandq_u16(converted, magnitudeMask);
  const uint16x8_t isNan = vcgtq_u16(convertedMagnitudes, halves8(HALF_PRIVATE_HALF_INFINITY));
  // 0x200 where fcvtn forced a NaN's quiet bit on: where the float's own
  // quiet bit (22, bit 6 of the top, shifted up by 3) was clear.
  const uint16x8_t forcedQuiet = vbicq_u16(vandq_u16(isNan, halves8(0x200)), vshlq_n_u16(top, 3));
  const uint16x8_t unquieted = veorq_u16(converted, forcedQuiet);
  // A NaN nothing below sign | 0x7C01: the unsigned max gives mantissa 1 to
  // a NaN whose top 10 mantissa bits were zero.
  const uint16x8_t sign = vandq_u16(converted, halves8(0x8000));
  uint16x8_t patched = vmaxq_u16(unquieted, vandq_u16(isNan, vorrq_u16(sign, halves8(0x7C01))));
  if constexpr (Mode::kOverflowNeedsPatch) {
    constexpr auto kTop65536 = static_cast<std::uint16_t>(HALF_PRIVATE_FLOAT_65536 >> 16);
    constexpr auto kTopInfinity = static_cast<std::uint16_t>(HALF_PRIVATE_FLOAT_INFINITY >> 16);
    const uint16x8_t finite = vcltq_u16(top, halves8(kTopInfinity));
    const uint16x8_t past = vorrq_u16(vcgeq_u16(top, halves8(kTop65536)),
                                      vceqq_u16(convertedMagnitudes, halves8(HALF_PRIVATE_HALF_INFINITY)));
    const uint16x8_t negative = vcgeq_u16(converted, halves8(0x8000));
    const uint16x8_t overflow =
        vorrq_u16(sign, vbslq_u16(negative, halves8(Mode::overflow(true)), halves8(Mode::overflow(false))));
    patched = vbslq_u16(vandq_u16(finite, past), overflow, patched);
  }
  return patched;
}

// Runs convertBlock(i) for each whole block from the start under the guard;
// returns how many elements that converted.
template <typename ConvertBlock>
std::size_t convertWholeBlocks(std::size_t count, std::uint64_t fpcr, const ConvertBlock &convertBlock) {
  const std::size_t whole = count / kNeonBlock * kNeonBlock;
  if (whole == 0) {
    return 0;
  }
  const QuietFpcr quiet(fpcr);
  for (std::size_t i = 0; i < whole; i += kNeonBlock) {
    convertBlock(i);
  }
  return whole;
}

// A block of floats and fcvtn's halves for them.
struct FloatBlock {
  uint32x4_t bits[8];
  uint16x8_t halves[4];
};

inline FloatBlock convertFloatBlock(const float *source) {
  FloatBlock block;
  for (int v = 0; v < 4; ++v) {
    const float32x4_t low = vld1q_f32(source + 8 * v);
    const float32x4_t high = vld1q_f32(source + 8 * v + 4);
    block.bits[2 * v] = vreinterpretq_u32_f32(low);
    block.bits[2 * v + 1] = vreinterpretq_u32_f32(high);
    block.halves[v] = vreinterpretq_u16_f16(vcvt_high_f16_f32(vcvt_f16_f32(low), high));
  }
  return block;
}

// The rare blocks, converted again and patched. Out of line: inlined, the
// compiler computes the patch for every block and only selects at the end.
template <typename Mode>
[[gnu::noinline]] void storePatchedFloatBlock(const float *source, HalfBits *destination) {
  const FloatBlock block = convertFloatBlock(source);
  for (int v = 0; v < 4; ++v) {
    vst1q_u16(destination + 8 * v, patchFcvtnHalves<Mode>(block.bits[2 * v], block.bits[2 * v + 1], block.halves[v]));
  }
}

template <typename Mode>
std::size_t convertFloatBlocks(const float *source, HalfBits *destination, std::size_t count) {
  return convertWholeBlocks(count, fpcrRounding(Mode::Rounding::kFpcrRMode), [source, destination](std::size_t i) {
    const FloatBlock block = convertFloatBlock(source + i);
    // Doubled, the magnitudes compare with one unsigned maximum.
    if (largestDoubledMagnitude(block.halves) > static_cast<std::uint16_t>(Mode::kLargestSureHalf << 1)) {
      storePatchedFloatBlock<Mode>(source + i, destination + i);
      return;
    }
    for (int v = 0; v < 4; ++v) {
      vst1q_u16(destination + i + 8 * v, block.halves[v]);
    }
  });
}

// A block of halves and fcvtl's floats for them.
struct HalfBlock {
  uint16x8_t halves[4];
  float32x4_t floats[8];
};

inline HalfBlock convertHalfBlock(const HalfBits *source) {
  HalfBlock block;
  for (int v = 0; v < 4; ++v) {
    block.halves[v] = vld1q_u16(source + 8 * v);
    const float16x8_t asHalves = vreinterpretq_f16_u16(block.halves[v]);
    block.floats[2 * v] = vcvt_f32_f16(vget_low_f16(asHalves));
    block.floats[2 * v + 1] = vcvt_high_f32_f16(asHalves);
  }
  return block;
}

inline float32x4_t flipBits(float32x4_t value, uint32x4_t flip) {
  return vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(value), flip));
}

// fcvtl quiets NaNs (sets float bit 22); undone where the half's quiet bit
// (9) was clear. Out of line for the reason above.
[[gnu::noinline]] void storePatchedHalfBlock(const HalfBits *source, float *destination) {
  const HalfBlock block = convertHalfBlock(source);
  for (int v = 0; v < 4; ++v) {
    // Doubled, a NaN's magnitude is above 0xF800.
    const uint16x8_t isNan = vcgtq_u16(doubledMagnitude(block.halves[v]), halves8(0xF800));
    // 0x0040 where a NaN's quiet bit (9, shifted down by 3) is clear;
    // shifted up by 16 it becomes 0x00400000, the float's quiet bit.
    const uint16x8_t flip = vbicq_u16(vandq_u16(isNan, halves8(0x40)), vshrq_n_u16(block.halves[v], 3));
    vst1q_f32(destination + 8 * v, flipBits(block.floats[2 * v], vshll_n_u16(vget_low_u16(flip), 16)));
    vst1q_f32(destination + 8 * v + 4, flipBits(block.floats[2 * v + 1], vshll_high_n_u16(flip, 16)));
  }
}

}  // namespace

template <typename Mode>
struct FloatBlocksOf {
  static constexpr FloatToHalfBlocks value = convertFloatBlocks<Mode>;
};

const std::array<FloatToHalfBlocks, kModeCount> floatToHalfNeon = everyMode<FloatBlocksOf>();

// Exact under every rounding mode.
std::size_t halfToFloatNeon(const HalfBits *source, float *destination, std::size_t count) {
  return convertWholeBlocks(count, kFpcrHalfToFloat, [source, destination](std::size_t i) {
    const HalfBlock block = convertHalfBlock(source + i);
    if (largestDoubledMagnitude(block.halves) > 0xF800) {
      storePatchedHalfBlock(source + i, destination + i);
      return;
    }
    for (int v = 0; v < 8; ++v) {
      vst1q_f32(destination + i + 4 * v, block.floats[v]);
    }
  });
}

}  // namespace half::detail

#endif  // HALF_HAVE_NEON_KERNEL
