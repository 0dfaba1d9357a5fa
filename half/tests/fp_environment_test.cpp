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
#include "roundings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define HALF_TEST_HAS_MXCSR 1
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

// Converts `inputs` with MXCSR set to `mxcsr`, the whole array at once and,
// where `lone` is given, each input alone in a block of ordinary ones;
// describes what differs from `expected`, and every MXCSR that a call left
// other than it found it.
template <typename Input, typename Output, typename Convert>
std::vector<std::string> convertUnder(unsigned mxcsr, const Convert &convert, const std::vector<Input> &inputs,
                                      const std::vector<Output> &expected,
                                      placement::LoneValues<Input, Output> *lone = nullptr,
                                      const std::vector<std::int32_t> &positions = {}) {
  std::vector<Output> got(inputs.size());
  std::vector<std::string> alone;
  _mm_setcsr(mxcsr);
  convert(inputs.data(), got.data(), static_cast<std::int32_t>(inputs.size()));
  const unsigned afterWhole = _mm_getcsr();
  unsigned afterAlone = mxcsr;
  if (lone != nullptr) {
    _mm_setcsr(mxcsr);
    alone = lone->run(convert, inputs.data(), expected.data(), positions.data(), inputs.size());
    afterAlone = _mm_getcsr();
  }
  _mm_setcsr(kAllMasked);  // from here on nothing may trap

  std::vector<std::string> problems;
  for (const unsigned after : {afterWhole, afterAlone}) {
    if (after != mxcsr) {
      problems.push_back("MXCSR left as " + placement::hexBits(after) + ", found as " + placement::hexBits(mxcsr));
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

  const unsigned original = _mm_getcsr();
  for (const Environment &environment : kEnvironments) {
    for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
      const auto floatToHalf = [&kernel, &r](const float *source, HalfBits *destination, std::int32_t count) {
        kRoundings[r].throughKernel(kernel, source, destination, count);
      };
      for (const std::string &problem : convertUnder(environment.mxcsr, floatToHalf, expect.floats,
                                                     expect.halvesFrom[r], &floatsAlone, floatPositions)) {
        ADD_FAILURE() << environment.name << ", float to half " << kRoundings[r].name << ": " << problem;
      }
    }
    for (const std::string &problem : convertUnder(environment.mxcsr, halfToFloat, expect.halves,
                                                   expect.floatsFromHalves, &halvesAlone, halfPositions)) {
      ADD_FAILURE() << environment.name << ", half to float: " << problem;
    }
  }
  _mm_setcsr(original);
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
  const unsigned original = _mm_getcsr();
  for (const Environment &environment : kEnvironments) {
    for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
      const auto floatToHalfEach = [&r](const float *source, HalfBits *destination, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) {
          destination[i] = kRoundings[r].single(source[i]);
        }
      };
      for (const std::string &problem :
           convertUnder(environment.mxcsr, floatToHalfEach, expect.floats, expect.halvesFrom[r])) {
        ADD_FAILURE() << environment.name << ", single values " << kRoundings[r].name << ": " << problem;
      }
    }
    for (const std::string &problem :
         convertUnder(environment.mxcsr, halfToFloatEach, expect.halves, expect.floatsFromHalves)) {
      ADD_FAILURE() << environment.name << ", single halves to floats: " << problem;
    }
  }
  _mm_setcsr(original);
}

#endif  // HALF_TEST_HAS_MXCSR

}  // namespace
