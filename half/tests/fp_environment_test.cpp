// Whatever the caller's MXCSR holds (flush-to-zero, denormals-are-zero, any
// rounding mode, unmasked exceptions, flags already set), every kernel gives
// the same results, nothing traps, and MXCSR is exactly as it was. Flags the
// caller set must neither make a kernel patch a chunk nor hide one that
// needs it; the guard that holds MXCSR for the kernels is checked alone too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cases.h"
#include "kernel_params.h"
#include "mxcsr.h"
#include "placement.h"
#include "reference/reference.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define HALF_TEST_HAS_MXCSR 1
#endif

namespace {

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

#ifdef HALF_TEST_HAS_MXCSR

struct Environment {
  const char *name;
  unsigned mxcsr;
};

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kAllMasked = 0x1F80;
constexpr unsigned kAllFlags = 0x003F;
constexpr unsigned kInvalid = 0x0001;
constexpr unsigned kOverflow = 0x0008;
constexpr unsigned kUnderflow = 0x0010;
constexpr unsigned kInexact = 0x0020;

constexpr Environment kEnvironments[] = {
    {"default", kAllMasked},
    {"flush-to-zero and denormals-are-zero", kAllMasked | kFlushToZero | kDenormalsAreZero},
    {"round down", kAllMasked | 0x2000},
    {"round up", kAllMasked | 0x4000},
    {"round toward zero", kAllMasked | 0x6000},
    {"overflow flag already set", kAllMasked | kOverflow},
    {"invalid flag already set", kAllMasked | kInvalid},
    {"inexact and underflow flags already set", kAllMasked | kInexact | kUnderflow},
    {"overflow and invalid flags already set", kAllMasked | kOverflow | kInvalid},
    {"every status flag already set", kAllMasked | kAllFlags},
    {"every exception unmasked", 0x0000},
    {"unmasked, with the overflow and invalid flags set", kOverflow | kInvalid},
    {"unmasked, flush-to-zero, denormals-are-zero, round up", kFlushToZero | kDenormalsAreZero | 0x4000},
};

// Runs each conversion with MXCSR set to `expected` and notes the calls
// after which it held anything else; the test's own work runs masked.
struct MxcsrWatch {
  unsigned expected;
  int changed = 0;
  unsigned firstChanged = 0;

  template <typename Convert>
  auto around(const Convert &convert) {
    return [this, convert](const auto *source, auto *destination, std::int32_t count) {
      _mm_setcsr(expected);
      convert(source, destination, count);
      const unsigned after = _mm_getcsr();
      _mm_setcsr(kAllMasked);
      if (after != expected && changed++ == 0) {
        firstChanged = after;
      }
    };
  }
};

class FloatingPointEnvironment : public KernelTest {};

TEST_P(FloatingPointEnvironment, ChangesNoResultAndIsLeftAsFound) {
  const half::detail::Kernel &kernel = this->kernel();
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

  const unsigned original = _mm_getcsr();
  _mm_setcsr(kAllMasked);
  for (const Environment &environment : kEnvironments) {
    SCOPED_TRACE(environment.name);
    MxcsrWatch watch{environment.mxcsr};
    const auto floatToHalf = watch.around(cases::floatToHalfThrough(kernel));
    const auto halfToFloat = watch.around(cases::halfToFloatThrough(kernel));

    std::vector<HalfBits> gotHalves(floats.size());
    std::vector<float> gotFloats(halves.size());
    floatToHalf(floats.data(), gotHalves.data(), floatCount);
    halfToFloat(halves.data(), gotFloats.data(), halfCount);
    EXPECT_EQ(gotHalves, expectedHalves);
    EXPECT_EQ(std::memcmp(gotFloats.data(), expectedFloats.data(), gotFloats.size() * sizeof(float)), 0);
    for (const std::string &mismatch :
         floatsAlone.run(floatToHalf, floats.data(), expectedHalves.data(), floatPositions.data(), floats.size())) {
      ADD_FAILURE() << "float to half, one per block: " << mismatch;
    }
    for (const std::string &mismatch :
         halvesAlone.run(halfToFloat, halves.data(), expectedFloats.data(), halfPositions.data(), halves.size())) {
      ADD_FAILURE() << "half to float, one per block: " << mismatch;
    }
    // Each case alone in a chunk, at its first and last element, and in a
    // chunk cut short by the tail.
    cases::expectFloatToHalfCasesAlone(kernel, floatToHalf);
    cases::expectHalfToFloatCasesAlone(kernel, halfToFloat);
    EXPECT_EQ(watch.changed, 0) << "conversions left MXCSR changed, first to 0x" << std::hex << watch.firstChanged
                                << " instead of 0x" << environment.mxcsr;
  }
  _mm_setcsr(original);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(FloatingPointEnvironment);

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
  for (const Environment &environment : kEnvironments) {
    SCOPED_TRACE(environment.name);
    _mm_setcsr(environment.mxcsr);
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
    EXPECT_EQ(after, environment.mxcsr) << std::hex << "the caller's MXCSR came back as 0x" << after;
  }
  _mm_setcsr(original);
}

#endif  // HALF_HAVE_MXCSR

#endif  // HALF_TEST_HAS_MXCSR

}  // namespace
