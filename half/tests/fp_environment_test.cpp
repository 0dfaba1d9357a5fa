// Whatever the caller's floating-point controls and flags hold, every kernel
// gives the same results, nothing traps, and they are exactly as they were:
// on x86-64 MXCSR (flush-to-zero, denormals-are-zero, any rounding mode,
// unmasked exceptions, flags already set), on Arm64 FPCR (any rounding mode,
// flush-to-zero FZ and FZ16, default NaN, alternative half precision, trap
// enables) and FPSR (cumulative flags already set). One test body; each
// architecture gives its table of environments and how to read and write
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fp_environments.h"
#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"

#ifdef __aarch64__
#include <arm_neon.h>
#endif

namespace {

using half::detail::floatToHalfWith;
using half::detail::halfToFloatWith;

// Every sign, exponent and top mantissa byte, with low bits that vary (NaNs
// with payloads only in the dropped bits among them), and a tail that is
// not a whole number of vector blocks.
std::vector<std::uint32_t> floatPatterns() {
  std::vector<std::uint32_t> patterns;
  for (std::uint32_t high = 0; high < 65536; ++high) {
    patterns.push_back((high << 16) | ((high * 40503U) & 0xFFFF));
  }
  for (const std::uint32_t extra :
       {0x00000001U, 0x33C00000U, 0x477FFFFFU, 0x7F800001U, 0xFF801FFFU, 0x807FFFFFU, 0x47800000U}) {
    patterns.push_back(extra);
  }
  return patterns;
}

std::vector<HalfBits> halfPatterns() {
  std::vector<HalfBits> patterns;
  for (std::uint32_t h = 0; h < 65536 + 7; ++h) {
    patterns.push_back(static_cast<HalfBits>(h * 0x9E37U));  // odd factor: every pattern, shuffled
  }
  return patterns;
}

#ifdef HALF_TEST_HAS_FP_ENVIRONMENT

using namespace fp_environment;

class FloatingPointEnvironment : public KernelTest {};

TEST_P(FloatingPointEnvironment, ChangesNoResultAndIsLeftAsFound) {
  const half::detail::Kernel &kernel = this->kernel();
  const auto floatToHalf = [&kernel](const float *source, HalfBits *destination, std::int32_t count) {
    floatToHalfWith(kernel, source, destination, count);
  };
  const auto halfToFloat = [&kernel](const HalfBits *source, float *destination, std::int32_t count) {
    halfToFloatWith(kernel, source, destination, count);
  };

  const std::vector<std::uint32_t> floatBits = floatPatterns();
  std::vector<float> floats(floatBits.size());
  std::memcpy(floats.data(), floatBits.data(), floatBits.size() * sizeof(float));
  const std::vector<HalfBits> halves = halfPatterns();
  const auto floatCount = static_cast<std::int32_t>(floats.size());
  const auto halfCount = static_cast<std::int32_t>(halves.size());
  std::vector<HalfBits> expectedHalves(floats.size());
  for (std::size_t i = 0; i < floats.size(); ++i) {
    expectedHalves[i] = reference::floatToHalf(floatBits[i]);
  }
  std::vector<float> expectedFloats(halves.size());
  for (std::size_t i = 0; i < halves.size(); ++i) {
    const std::uint32_t bits = reference::halfToFloat(halves[i]);
    std::memcpy(&expectedFloats[i], &bits, sizeof bits);
  }
  // Each pattern alone in a block of ordinary values as well.
  const std::vector<std::int32_t> floatPositions = placement::onePerBlock(0, floatCount, kernel.block);
  const std::vector<std::int32_t> halfPositions = placement::onePerBlock(0, halfCount, kernel.block);
  placement::LoneValues<float, HalfBits> floatsAlone(floatCount * kernel.block, placement::ordinaryFloat(),
                                                     placement::kOrdinaryHalf);
  placement::LoneValues<HalfBits, float> halvesAlone(halfCount * kernel.block, placement::kOrdinaryHalf,
                                                     placement::ordinaryFloat());

  const FpState original = readFpState();
  for (const Environment &environment : kEnvironments) {
    std::vector<HalfBits> gotHalves(floats.size());
    std::vector<float> gotFloats(halves.size());
    std::vector<std::string> mismatches;
    // As the CPU holds it: bits that it does not implement read as zero.
    writeFpState(environment.state);
    const FpState asSet = readFpState();
    floatToHalf(floats.data(), gotHalves.data(), floatCount);
    const FpState afterFloatToHalf = readFpState();
    writeFpState(asSet);
    halfToFloat(halves.data(), gotFloats.data(), halfCount);
    const FpState afterHalfToFloat = readFpState();
    writeFpState(asSet);
    for (const std::string &mismatch :
         floatsAlone.run(floatToHalf, floats.data(), expectedHalves.data(), floatPositions.data(), floats.size())) {
      mismatches.push_back("float to half, one per block: " + mismatch);
    }
    const FpState afterFloatsAlone = readFpState();
    writeFpState(asSet);
    for (const std::string &mismatch :
         halvesAlone.run(halfToFloat, halves.data(), expectedFloats.data(), halfPositions.data(), halves.size())) {
      mismatches.push_back("half to float, one per block: " + mismatch);
    }
    const FpState afterHalvesAlone = readFpState();
    writeFpState(kDefaultFpState);

    EXPECT_EQ(afterFloatToHalf, asSet) << environment.name << ", float to half";
    EXPECT_EQ(afterHalfToFloat, asSet) << environment.name << ", half to float";
    EXPECT_EQ(afterFloatsAlone, asSet) << environment.name << ", float to half, one per block";
    EXPECT_EQ(afterHalvesAlone, asSet) << environment.name << ", half to float, one per block";
    EXPECT_EQ(gotHalves, expectedHalves) << environment.name;
    EXPECT_EQ(std::memcmp(gotFloats.data(), expectedFloats.data(), gotFloats.size() * sizeof(float)), 0)
        << environment.name;
    for (const std::string &mismatch : mismatches) {
      ADD_FAILURE() << environment.name << ": " << mismatch;
    }
  }
  writeFpState(original);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(FloatingPointEnvironment);

#ifdef __aarch64__

// The environments above can only catch a kernel that lets the caller's
// FPCR through if the conversion instructions honour those bits, on the
// CPU or under the emulator that runs the tests: what fcvtn and fcvtl give
// for one value under one FPCR, beside the same value under another.
struct InstructionCase {
  bool toHalf;  // fcvtn (float to half), else fcvtl (half to float)
  std::uint64_t fpcr;
  std::uint32_t input;
  std::uint32_t expected;
  const char *why;
};

constexpr InstructionCase kInstructionCases[] = {
    {true, 0, 0x3F801FFF, 0x3C01, "round to nearest: 1 + 2^-10 - 2^-23 rounds up"},
    {true, kRoundTowardZero, 0x3F801FFF, 0x3C00, "round toward zero: the same float truncates"},
    {true, kRoundUp, 0x3F800001, 0x3C01, "round up: 1 + 2^-23 gives 1 + 2^-10"},
    {true, kRoundDown, 0xBF800001, 0xBC01, "round down: -(1 + 2^-23) gives -(1 + 2^-10)"},
    {true, kRoundTowardZero, 0x47800000, 0x7BFF, "round toward zero: 65536 saturates to 65504"},
    {true, kRoundUp, 0x00000001, 0x0001, "round up: the smallest float subnormal gives 2^-24"},
    {true, kRoundUp | kFlushToZero, 0x00000001, 0x0000, "FZ: that float subnormal is flushed to zero first"},
    {true, 0, 0xFFA01000, 0xFF00, "a signalling NaN is quieted, its sign and payload kept"},
    {true, kDefaultNan, 0xFFA01000, 0x7E00, "DN: a NaN gives the default NaN"},
    {false, kDefaultNan, 0xFD01, 0x7FC00000, "DN: half to float, the default NaN as well"},
    {false, 0, 0x7C00, 0x7F800000, "half infinity"},
    {false, kAlternativeHalf, 0x7C00, 0x47800000, "AHP: exponent 31 is a number, 0x7C00 is 65536"},
    {true, kAlternativeHalf, 0x3F800000, 0x3C00, "AHP: 1.0 is the same half"},
    {true, kAlternativeHalf, 0x47800000, 0x7C00, "AHP: 65536 is a half (round to nearest)"},
    {false, kFlushToZero16, 0x0001, 0x33800000, "FZ16: conversions do not flush, 2^-24 stays"},
    {true, kFlushToZero16, 0x33800000, 0x0001, "FZ16: nor does float to half"},
};

std::uint32_t convertOne(const InstructionCase &c) {
  const FpState saved = readFpState();
  writeFpState({c.fpcr, 0});
  std::uint32_t result = 0;
  // Through asm: a conversion of a known value could be folded at compile
  // time, under the compiler's rounding rather than FPCR's.
  if (c.toHalf) {
    float32x4_t floats = vreinterpretq_f32_u32(vdupq_n_u32(c.input));
    float16x4_t halves;
    __asm__ volatile("fcvtn %0.4h, %1.4s" : "=w"(halves) : "w"(floats));
    result = vget_lane_u16(vreinterpret_u16_f16(halves), 0);
  } else {
    float16x4_t halves = vreinterpret_f16_u16(vdup_n_u16(static_cast<std::uint16_t>(c.input)));
    float32x4_t floats;
    __asm__ volatile("fcvtl %0.4s, %1.4h" : "=w"(floats) : "w"(halves));
    result = vgetq_lane_u32(vreinterpretq_u32_f32(floats), 0);
  }
  writeFpState(saved);
  return result;
}

TEST(FpcrBits, ChangeWhatTheConversionInstructionsGive) {
  for (const InstructionCase &c : kInstructionCases) {
    EXPECT_EQ(convertOne(c), c.expected) << std::hex << c.why << ": " << (c.toHalf ? "fcvtn" : "fcvtl") << " of 0x"
                                         << c.input << " under FPCR 0x" << c.fpcr;
  }
}

#endif  // __aarch64__

#endif  // HALF_TEST_HAS_FP_ENVIRONMENT

}  // namespace
