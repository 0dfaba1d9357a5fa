// SPDX-License-Identifier: MIT
// Whatever the caller's floating-point controls and flags hold, every kernel
// and the single-value functions give the same results, nothing traps, and
// the controls and flags are exactly as they were: on x86-64 MXCSR
// (flush-to-zero, denormals-are-zero, any rounding mode, unmasked
// exceptions, flags already set, which must neither make a kernel patch a
// chunk nor hide one that needs it), on Arm64 FPCR (any rounding mode,
// flush-to-zero FZ and FZ16, default NaN, alternative half precision, trap
// enables) and FPSR (cumulative flags already set). One test body; each
// architecture gives its table of environments and how to read and write
// them. The guard that holds MXCSR for the x86 kernels is checked alone too.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cases.h"
#include "float_values.h"
#include "fp_environments.h"
#include "kernel_params.h"
#include "modes.h"
#include "mxcsr.h"
#include "placement.h"
#include "reference/reference.h"

#ifdef __aarch64__
#include <arm_neon.h>
#endif

namespace {

#ifdef HALF_TEST_HAS_FP_ENVIRONMENT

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

using namespace fp_environment;

// Runs each conversion with the state set to an environment's, and notes
// the calls after which it held anything else; the test's own work (the
// comparisons, the messages) runs in the default state, where nothing traps.
class StateWatch {
 public:
  explicit StateWatch(const Environment &environment) {
    writeFpState(environment.state);
    asSet_ = readFpState();  // as the CPU holds it: bits it lacks read as zero
    writeFpState(kDefaultFpState);
  }

  template <typename Convert>
  auto around(const Convert &convert) {
    return [this, convert](const auto *source, auto *destination, std::size_t count) {
      writeFpState(asSet_);
      convert(source, destination, count);
      const FpState after = readFpState();
      writeFpState(kDefaultFpState);
      if (!(after == asSet_) && changed_++ == 0) {
        firstChanged_ = after;
      }
    };
  }

  void expectUnchanged() const {
    EXPECT_EQ(changed_, 0) << changed_ << " conversions left the state changed, the first to " << firstChanged_
                           << " instead of " << asSet_;
  }

 private:
  FpState asSet_ = kDefaultFpState;
  int changed_ = 0;
  FpState firstChanged_ = kDefaultFpState;
};

// The patterns and what the reference makes of them, for both directions
// and every mode.
struct Expectations {
  std::vector<float> floats;
  std::array<std::vector<HalfBits>, kModeCount> halvesByMode;
  std::vector<HalfBits> halves = halfPatterns();
  std::vector<float> floatsFromHalves;

  Expectations() {
    // Copied as bits: see placement::hexBits.
    for (const std::uint32_t bits : floatPatterns()) {
      floats.emplace_back();
      std::memcpy(&floats.back(), &bits, sizeof bits);
      for (std::size_t m = 0; m < kModeCount; ++m) {
        halvesByMode[m].push_back(kModes[m].reference(bits));
      }
    }
    for (const HalfBits half : halves) {
      const std::uint32_t bits = reference::halfToFloat(half);
      floatsFromHalves.emplace_back();
      std::memcpy(&floatsFromHalves.back(), &bits, sizeof bits);
    }
  }
};

// The whole array at once, and where `lone` is given each input alone in a
// block of ordinary ones.
template <typename Input, typename Output, typename Convert>
void expectConverted(const Convert &convert, const std::vector<Input> &inputs, const std::vector<Output> &expected,
                     placement::LoneValues<Input, Output> *lone = nullptr,
                     const std::vector<std::int32_t> &positions = {}) {
  std::vector<Output> got(inputs.size());
  convert(inputs.data(), got.data(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (std::memcmp(&got[i], &expected[i], sizeof(Output)) != 0) {
      ADD_FAILURE() << "element " << i << ": " << placement::hexBits(inputs[i]) << " gave "
                    << placement::hexBits(got[i]) << ", expected " << placement::hexBits(expected[i]);
      break;
    }
  }
  if (lone != nullptr) {
    for (const std::string &mismatch :
         lone->run(convert, inputs.data(), expected.data(), positions.data(), inputs.size())) {
      ADD_FAILURE() << "one per block, " << mismatch;
    }
  }
}

class FloatingPointEnvironment : public KernelTest {};

TEST_P(FloatingPointEnvironment, ChangesNoResultAndIsLeftAsFound) {
  const half::detail::Kernel &kernel = this->kernel();
  const Expectations expect;
  const auto floatCount = static_cast<std::int32_t>(expect.floats.size());
  const auto halfCount = static_cast<std::int32_t>(expect.halves.size());
  const std::vector<std::int32_t> floatPositions = placement::onePerBlock(0, floatCount, kernel.block);
  const std::vector<std::int32_t> halfPositions = placement::onePerBlock(0, halfCount, kernel.block);
  placement::LoneValues<float, HalfBits> floatsAlone(expect.floats.size() * kernel.block, placement::ordinaryFloat(),
                                                     placement::kOrdinaryHalf);
  placement::LoneValues<HalfBits, float> halvesAlone(expect.halves.size() * kernel.block, placement::kOrdinaryHalf,
                                                     placement::ordinaryFloat());

  const FpState original = readFpState();
  writeFpState(kDefaultFpState);
  for (const Environment &environment : kEnvironments) {
    SCOPED_TRACE(environment.name);
    StateWatch watch(environment);
    for (std::size_t m = 0; m < kModeCount; ++m) {
      SCOPED_TRACE(kModes[m].name());
      const auto toHalf = watch.around(convertThrough(kModes[m], kernel));
      expectConverted(toHalf, expect.floats, expect.halvesByMode[m], &floatsAlone, floatPositions);
      // Each case alone in a chunk, at its first and last element, and in a
      // chunk cut short by the tail.
      cases::expectFloatToHalfCasesAlone(kernel, kModes[m], toHalf);
    }
    const auto halfToFloat = watch.around(cases::halfToFloatThrough(kernel));
    expectConverted(halfToFloat, expect.halves, expect.floatsFromHalves, &halvesAlone, halfPositions);
    cases::expectHalfToFloatCasesAlone(kernel, halfToFloat);
    watch.expectUnchanged();
  }
  writeFpState(original);
}

HALF_INSTANTIATE_FOR_KERNELS_WITH_THEIR_OWN(FloatingPointEnvironment, halfBlocksOf);

// The single-value functions, under the same environments: those on bit
// patterns everywhere, those on floats where a float passed or returned by
// value keeps a signalling NaN (not on 32-bit x86, see float_values.h).
TEST(SingleValues, IgnoreTheFloatingPointEnvironment) {
  const Expectations expect;
  const FpState original = readFpState();
  writeFpState(kDefaultFpState);
  for (const Environment &environment : kEnvironments) {
    SCOPED_TRACE(environment.name);
    StateWatch watch(environment);
    const auto each = [](auto convertOne) {
      return [convertOne](const auto *source, auto *destination, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
          const auto result = convertOne(source[i]);
          static_assert(sizeof result == sizeof destination[i]);
          std::memcpy(&destination[i], &result, sizeof result);
        }
      };
    };
    // As bits: see placement::hexBits.
    const auto bitsOf = [](const float &value) {
      std::uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      return bits;
    };
    for (std::size_t m = 0; m < kModeCount; ++m) {
      SCOPED_TRACE(kModes[m].name());
      const FloatToHalfMode &mode = kModes[m];
      expectConverted(watch.around(each([&](const float &value) { return mode.singleBits(bitsOf(value)); })),
                      expect.floats, expect.halvesByMode[m]);
      if (mode.namedSingleBits != nullptr) {
        expectConverted(watch.around(each([&](const float &value) { return mode.namedSingleBits(bitsOf(value)); })),
                        expect.floats, expect.halvesByMode[m]);
      }
      if (!float_values::kThroughX87) {
        expectConverted(watch.around(each([&mode](float value) { return mode.single(value); })), expect.floats,
                        expect.halvesByMode[m]);
        if (mode.namedSingle != nullptr) {
          expectConverted(watch.around(each(mode.namedSingle)), expect.floats, expect.halvesByMode[m]);
        }
      }
    }
    expectConverted(watch.around(each(halfToFloatBits)), expect.halves, expect.floatsFromHalves);
    if (!float_values::kThroughX87) {
      expectConverted(watch.around(each(halfToFloat)), expect.halves, expect.floatsFromHalves);
    }
    watch.expectUnchanged();
  }
  writeFpState(original);
}

#ifdef HALF_HAVE_MXCSR

// Scalar operations that raise one flag each (and inexact with overflow).
void raiseOverflow() {
  volatile float large = 3e38F;
  volatile float product = large * 10.0F;
  static_cast<void>(product);
}
void raiseInvalid() {
  const std::uint32_t signallingBits = 0x7F800001;
  float signalling;
  std::memcpy(&signalling, &signallingBits, sizeof signalling);
  volatile float nan = signalling;
  volatile float sum = nan + 1.0F;
  static_cast<void>(sum);
}

// The guard alone, over callers' MXCSR values with and without flags: the
// caller's flags are not reported as raised, a flag raised under the guard
// is reported until a check sees it and clears it, a check for other flags
// neither sees nor clears it, and the caller's MXCSR comes back exactly.
TEST(QuietMxcsr, ReportsOnlyItsOwnFlagsAndRestoresTheCallers) {
  using half::detail::kMxcsrInvalid;
  using half::detail::kMxcsrOverflow;
  const unsigned original = _mm_getcsr();
  _mm_setcsr(kAllMasked);
  raiseOverflow();
  const bool flagsRaised = (_mm_getcsr() & kOverflow) != 0;
  _mm_setcsr(original);
  if (!flagsRaised) {
    GTEST_SKIP() << "arithmetic raises no status flag here (an emulator such as valgrind?)";
  }
  for (const Environment &environment : kEnvironments) {
    SCOPED_TRACE(environment.name);
    _mm_setcsr(environment.state.mxcsr);
    unsigned atStart = 0;
    unsigned afterClear = 0;
    bool seen[6] = {};
    {
      half::detail::QuietMxcsr quiet;
      atStart = _mm_getcsr();
      seen[0] = quiet.raisedSinceLastCheck(kMxcsrOverflow | kMxcsrInvalid);
      raiseOverflow();
      seen[1] = quiet.raisedSinceLastCheck(kMxcsrInvalid);
      seen[2] = quiet.raisedSinceLastCheck(kMxcsrOverflow);
      seen[3] = quiet.raisedSinceLastCheck(kMxcsrOverflow);
      raiseInvalid();
      seen[4] = quiet.raisedSinceLastCheck(kMxcsrOverflow | kMxcsrInvalid);
      afterClear = _mm_getcsr();
      raiseOverflow();
      seen[5] = quiet.raisedSinceLastCheck(kMxcsrOverflow);
      raiseInvalid();
    }
    const unsigned after = _mm_getcsr();
    _mm_setcsr(kAllMasked);
    EXPECT_EQ(atStart, half::detail::kQuietMxcsr) << std::hex << "the caller's bits reached the kernel";
    EXPECT_FALSE(seen[0]) << "the caller's flags were reported as raised";
    EXPECT_FALSE(seen[1]) << "overflow was reported as invalid";
    EXPECT_TRUE(seen[2]) << "overflow was not reported";
    EXPECT_FALSE(seen[3]) << "overflow was reported again after its check";
    EXPECT_TRUE(seen[4]) << "invalid was not reported";
    EXPECT_EQ(afterClear, half::detail::kQuietMxcsr) << std::hex << "a check that saw a flag left flags set";
    EXPECT_TRUE(seen[5]) << "overflow raised after a clear was not reported";
    EXPECT_EQ(after, environment.state.mxcsr) << std::hex << "the caller's MXCSR came back as 0x" << after;
  }
  _mm_setcsr(original);
}

#endif  // HALF_HAVE_MXCSR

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
