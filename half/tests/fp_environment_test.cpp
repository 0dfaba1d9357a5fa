// Whatever the caller's MXCSR holds (flush-to-zero, denormals-are-zero, any
// rounding mode, unmasked exceptions, flags already set), every kernel gives
// the same results, nothing traps, and MXCSR is exactly as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define HALF_TEST_HAS_MXCSR 1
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

#ifdef HALF_TEST_HAS_MXCSR

struct Environment {
  const char *name;
  unsigned mxcsr;
};

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kAllMasked = 0x1F80;
constexpr unsigned kAllFlags = 0x003F;

constexpr Environment kEnvironments[] = {
    {"default", kAllMasked},
    {"flush-to-zero and denormals-are-zero", kAllMasked | kFlushToZero | kDenormalsAreZero},
    {"round down", kAllMasked | 0x2000},
    {"round up", kAllMasked | 0x4000},
    {"round toward zero", kAllMasked | 0x6000},
    {"every status flag already set", kAllMasked | kAllFlags},
    {"every exception unmasked", 0x0000},
    {"unmasked, flush-to-zero, denormals-are-zero, round up", kFlushToZero | kDenormalsAreZero | 0x4000},
};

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

  const unsigned original = _mm_getcsr();
  for (const Environment &environment : kEnvironments) {
    std::vector<HalfBits> gotHalves(floats.size());
    std::vector<float> gotFloats(halves.size());
    std::vector<std::string> mismatches;
    _mm_setcsr(environment.mxcsr);
    floatToHalf(floats.data(), gotHalves.data(), floatCount);
    const unsigned afterFloatToHalf = _mm_getcsr();
    _mm_setcsr(environment.mxcsr);
    halfToFloat(halves.data(), gotFloats.data(), halfCount);
    const unsigned afterHalfToFloat = _mm_getcsr();
    _mm_setcsr(environment.mxcsr);
    for (const std::string &mismatch :
         floatsAlone.run(floatToHalf, floats.data(), expectedHalves.data(), floatPositions.data(), floats.size())) {
      mismatches.push_back("float to half, one per block: " + mismatch);
    }
    const unsigned afterFloatsAlone = _mm_getcsr();
    _mm_setcsr(environment.mxcsr);
    for (const std::string &mismatch :
         halvesAlone.run(halfToFloat, halves.data(), expectedFloats.data(), halfPositions.data(), halves.size())) {
      mismatches.push_back("half to float, one per block: " + mismatch);
    }
    const unsigned afterHalvesAlone = _mm_getcsr();
    _mm_setcsr(kAllMasked);

    EXPECT_EQ(afterFloatToHalf, environment.mxcsr) << environment.name << ", float to half";
    EXPECT_EQ(afterHalfToFloat, environment.mxcsr) << environment.name << ", half to float";
    EXPECT_EQ(afterFloatsAlone, environment.mxcsr) << environment.name << ", float to half, one per block";
    EXPECT_EQ(afterHalvesAlone, environment.mxcsr) << environment.name << ", half to float, one per block";
    EXPECT_EQ(gotHalves, expectedHalves) << environment.name;
    EXPECT_EQ(std::memcmp(gotFloats.data(), expectedFloats.data(), gotFloats.size() * sizeof(float)), 0)
        << environment.name;
    for (const std::string &mismatch : mismatches) {
      ADD_FAILURE() << environment.name << ": " << mismatch;
    }
  }
  _mm_setcsr(original);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(FloatingPointEnvironment);

#endif  // HALF_TEST_HAS_MXCSR

}  // namespace
