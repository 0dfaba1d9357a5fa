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
#include <sstream>
#include <string>
#include <vector>

#include "fp_environments.h"
#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"
#include "roundings.h"

#ifdef __aarch64__
#include <arm_neon.h>
#endif

namespace {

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

// Converts `inputs` with the floating-point state set to `environment`,
// the whole array at once and, where `lone` is given, each input alone in a
// block of ordinary ones; describes what differs from `expected`, and every
// state that a call left other than it found it (as the CPU holds it: bits
// that it does not implement read back as zero).
template <typename Input, typename Output, typename Convert>
std::vector<std::string> convertUnder(const Environment &environment, const Convert &convert,
                                      const std::vector<Input> &inputs, const std::vector<Output> &expected,
                                      placement::LoneValues<Input, Output> *lone = nullptr,
                                      const std::vector<std::int32_t> &positions = {}) {
  std::vector<Output> got(inputs.size());
  std::vector<std::string> alone;
  writeFpState(environment.state);
  const FpState asSet = readFpState();
  convert(inputs.data(), got.data(), static_cast<std::int32_t>(inputs.size()));
  const FpState afterWhole = readFpState();
  FpState afterAlone = asSet;
  if (lone != nullptr) {
    writeFpState(asSet);
    alone = lone->run(convert, inputs.data(), expected.data(), positions.data(), inputs.size());
    afterAlone = readFpState();
  }
  writeFpState(kDefaultFpState);  // from here on nothing may trap

  std::vector<std::string> problems;
  for (const FpState &after : {afterWhole, afterAlone}) {
    if (!(after == asSet)) {
      std::ostringstream text;
      text << "left " << after << ", found " << asSet;
      problems.push_back(text.str());
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (std::memcmp(&got[i], &expected[i], sizeof(Output)) != 0) {
      problems.push_back("element " + std::to_string(i) + ": " + placement::hexBits(inputs[i]) + " gave " +
                         placement::hexBits(got[i]) + ", expected " + placement::hexBits(expected[i]));
      break;
    }
  }
  for (const std::string &mismatch : alone) {
    problems.push_back("one per block, " + mismatch);
  }
  return problems;
}

// The patterns and what the reference makes of them, for both directions
// and both roundings.
struct Expectations {
  std::vector<float> floats;
  std::vector<HalfBits> halvesFrom[std::size(kRoundings)];
  std::vector<HalfBits> halves = halfPatterns();
  std::vector<float> floatsFromHalves;

  Expectations() {
    for (const std::uint32_t bits : floatPatterns()) {
      float value;
      std::memcpy(&value, &bits, sizeof value);
      floats.push_back(value);
      for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
        halvesFrom[r].push_back(kRoundings[r].reference(bits));
      }
    }
    for (const HalfBits half : halves) {
      const std::uint32_t bits = reference::halfToFloat(half);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      floatsFromHalves.push_back(value);
    }
  }
};

class FloatingPointEnvironment : public KernelTest {};

TEST_P(FloatingPointEnvironment, ChangesNoResultAndIsLeftAsFound) {
  const half::detail::Kernel &kernel = this->kernel();
  const Expectations expect;
  const auto floatCount = static_cast<std::int32_t>(expect.floats.size());
  const auto halfCount = static_cast<std::int32_t>(expect.halves.size());
  const std::vector<std::int32_t> floatPositions = placement::onePerBlock(0, floatCount, kernel.block);
  const std::vector<std::int32_t> halfPositions = placement::onePerBlock(0, halfCount, kernel.block);
  placement::LoneValues<float, HalfBits> floatsAlone(floatCount * kernel.block, placement::ordinaryFloat(),
                                                     placement::kOrdinaryHalf);
  placement::LoneValues<HalfBits, float> halvesAlone(halfCount * kernel.block, placement::kOrdinaryHalf,
                                                     placement::ordinaryFloat());
  const auto halfToFloat = [&kernel](const HalfBits *source, float *destination, std::int32_t count) {
    halfToFloatWith(kernel, source, destination, count);
  };

  const FpState original = readFpState();
  for (const Environment &environment : kEnvironments) {
    for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
      const auto floatToHalf = [&kernel, r](const float *source, HalfBits *destination, std::int32_t count) {
        kRoundings[r].throughKernel(kernel, source, destination, count);
      };
      for (const std::string &problem :
           convertUnder(environment, floatToHalf, expect.floats, expect.halvesFrom[r], &floatsAlone, floatPositions)) {
        ADD_FAILURE() << environment.name << ", float to half " << kRoundings[r].name << ": " << problem;
      }
    }
    for (const std::string &problem :
         convertUnder(environment, halfToFloat, expect.halves, expect.floatsFromHalves, &halvesAlone, halfPositions)) {
      ADD_FAILURE() << environment.name << ", half to float: " << problem;
    }
  }
  writeFpState(original);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(FloatingPointEnvironment);

// The single-value functions, under the same environments.
TEST(SingleValues, IgnoreTheFloatingPointEnvironment) {
  const Expectations expect;
  const auto halfToFloatEach = [](const HalfBits *source, float *destination, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      destination[i] = halfToFloat(source[i]);
    }
  };
  const FpState original = readFpState();
  for (const Environment &environment : kEnvironments) {
    for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
      const auto floatToHalfEach = [r](const float *source, HalfBits *destination, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) {
          destination[i] = kRoundings[r].single(source[i]);
        }
      };
      for (const std::string &problem :
           convertUnder(environment, floatToHalfEach, expect.floats, expect.halvesFrom[r])) {
        ADD_FAILURE() << environment.name << ", single values " << kRoundings[r].name << ": " << problem;
      }
    }
    for (const std::string &problem :
         convertUnder(environment, halfToFloatEach, expect.halves, expect.floatsFromHalves)) {
      ADD_FAILURE() << environment.name << ", single halves to floats: " << problem;
    }
  }
  writeFpState(original);
}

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
