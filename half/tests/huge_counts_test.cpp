// SPDX-License-Identifier: MIT
// The largest counts the array functions take, through every kernel and
// every public function, and a count past 2^31 through the functions that
// take a size_t, and through every kernel's bfloat16: index arithmetic
// near the top of the int32_t range and past it must neither overflow nor
// stop short.
// About 12 GiB of arrays; its own program, labelled `huge`, built and run
// only with HALF_TEST_HUGE=ON (and left out by ctest -LE huge). Where the
// memory cannot be had, every test fails: it never reads as passed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "cases.h"
#include "kernel_params.h"
#include "modes.h"
#include "reference/reference.h"

// The arrays need a 64-bit address space.
#if SIZE_MAX > UINT32_MAX

namespace {

// The largest int32_t count: in the last chunk of every kernel.
constexpr std::size_t kCount = std::numeric_limits<std::int32_t>::max();
// Past 2^31 by a few periods and an odd tail; the arrays hold this many.
constexpr std::size_t kPastInt32 = (std::size_t{1} << 31) + 3 * 4099 + 17;
// Inputs repeat with this period, prime to every block and chunk, so that
// the rare values of the case tables reach every lane, the last chunk and
// the tail.
constexpr std::size_t kPeriod = 4099;

// Null where the memory cannot be had; each test then fails (SetUp): a
// failure in SetUpTestSuite would have gtest skip the tests and exit 0.
template <typename T>
T *allocate(std::size_t count) {
  return new (std::nothrow) T[count];
}

// Period-long patterns: mostly ordinary values, every case among them.
std::vector<std::uint32_t> floatPatterns() {
  std::vector<std::uint32_t> patterns(kPeriod, placement::kOrdinaryFloatBits);
  std::size_t at = 1;
  for (const auto &c : cases::kFloatToHalfCases) {
    patterns[at] = c.input;
    at += 37;
  }
  return patterns;
}

std::vector<HalfBits> halfPatterns() {
  std::vector<HalfBits> patterns(kPeriod, placement::kOrdinaryHalf);
  std::size_t at = 1;
  for (const auto &c : cases::kHalfToFloatCases) {
    patterns[at] = c.input;
    at += 97;
  }
  return patterns;
}

template <typename T, typename Pattern>
void fillPeriodically(T *array, const std::vector<Pattern> &patterns, std::size_t count) {
  for (std::size_t i = 0, p = 0; i < count; ++i, p = p + 1 == kPeriod ? 0 : p + 1) {
    std::memcpy(&array[i], &patterns[p], sizeof(T));
  }
}

// The first element that differs from the period-long expectation.
template <typename T, typename Expected>
void expectPeriodically(const T *array, const std::vector<Expected> &expected, const std::string &what,
                        std::size_t count) {
  for (std::size_t i = 0, p = 0; i < count; ++i, p = p + 1 == kPeriod ? 0 : p + 1) {
    Expected bits;
    std::memcpy(&bits, &array[i], sizeof bits);
    if (bits != expected[p]) {
      ADD_FAILURE() << what << ": element " << i << " of " << count << " gave " << placement::hexBits(bits)
                    << ", expected " << placement::hexBits(expected[p]);
      return;
    }
  }
}

// What each element must become, for halves and for bfloat16.
struct HalfFormat {
  static std::uint16_t narrowed(const FloatToHalfMode &mode, std::uint32_t bits) { return mode.reference(bits); }
  static std::uint32_t widened(std::uint16_t bits) { return reference::halfToFloat(bits); }
  static constexpr const char *kName = "half";
};
struct Bfloat16Format {
  static std::uint16_t narrowed(const FloatToHalfMode &mode, std::uint32_t bits) {
    return reference::floatToBfloat16(bits, mode.bits);
  }
  static std::uint32_t widened(std::uint16_t bits) { return reference::bfloat16ToFloat(bits); }
  static constexpr const char *kName = "bfloat16";
};

class HugeCount : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    floats_ = allocate<float>(kPastInt32);
    halves_ = allocate<HalfBits>(kPastInt32);
  }
  static void TearDownTestSuite() {
    delete[] floats_;
    delete[] halves_;
    floats_ = nullptr;
    halves_ = nullptr;
  }
  void SetUp() override {
    if (floats_ == nullptr || halves_ == nullptr) {
      FAIL() << "cannot allocate the arrays (" << (kPastInt32 * sizeof(float) >> 20) << " MiB of floats"
             << (floats_ == nullptr ? ", not had" : "") << ", " << (kPastInt32 * sizeof(HalfBits) >> 20)
             << " MiB of halves" << (halves_ == nullptr ? ", not had" : "")
             << "): the largest counts need about 12 GiB of memory and address space; configure with "
                "-DHALF_TEST_HUGE=OFF to leave them out";
    }
  }

  // Converts `count` elements by a few modes and back with `toHalf` and
  // `toFloat`, checking every element and that the one past the count is
  // untouched. Every mode runs the same loops: the
  // library's toward zero (its own table path), to nearest (the other
  // table path), and a saturating directed rounding, whose patch differs.
  template <typename Format = HalfFormat, typename ToHalf, typename ToFloat>
  void convertEverything(const ToHalf &toHalf, const ToFloat &toFloat, const std::string &path,
                         std::size_t count = kCount) {
    // The element past the count keeps this; there is one where count < kPastInt32.
    constexpr std::uint32_t kGuard = 0xA5A5A5A5;
    const bool guarded = count < kPastInt32;
    const std::vector<std::uint32_t> floatInputs = floatPatterns();
    for (const FloatToHalfMode &mode : kModes) {
      if (mode.bits != HALF_TOWARD_ZERO && mode.bits != HALF_NEAREST_EVEN &&
          mode.bits != (HALF_DOWNWARD | HALF_SATURATE)) {
        continue;
      }
      std::vector<HalfBits> expected;
      for (const std::uint32_t bits : floatInputs) {
        expected.push_back(Format::narrowed(mode, bits));
      }
      fillPeriodically(floats_, floatInputs, count);
      std::memset(halves_, 0, count * sizeof(HalfBits));
      if (guarded) {
        halves_[count] = static_cast<HalfBits>(kGuard);
      }
      toHalf(mode, floats_, halves_);
      expectPeriodically(halves_, expected, path + ", float to " + Format::kName + " " + mode.name(), count);
      EXPECT_TRUE(!guarded || halves_[count] == static_cast<HalfBits>(kGuard)) << path << ": wrote past the count";
    }
    const std::vector<HalfBits> halfInputs = halfPatterns();
    std::vector<std::uint32_t> expected;
    for (const HalfBits half : halfInputs) {
      expected.push_back(Format::widened(half));
    }
    fillPeriodically(halves_, halfInputs, count);
    std::memset(floats_, 0, count * sizeof(float));
    if (guarded) {
      std::memcpy(&floats_[count], &kGuard, sizeof kGuard);
    }
    toFloat(halves_, floats_);
    expectPeriodically(floats_, expected, path + ", " + Format::kName + " to float", count);
    std::uint32_t after = kGuard;
    if (guarded) {
      std::memcpy(&after, &floats_[count], sizeof after);
    }
    EXPECT_EQ(after, kGuard) << path << ": wrote past the count";
  }

  static float *floats_;
  static HalfBits *halves_;
};

float *HugeCount::floats_ = nullptr;
HalfBits *HugeCount::halves_ = nullptr;

TEST_F(HugeCount, Int32MaxThroughThePublicFunctions) {
  convertEverything(
      [](const FloatToHalfMode &mode, const float *source, HalfBits *destination) {
        if (mode.namedArray != nullptr) {
          mode.namedArray(source, destination, static_cast<std::int32_t>(kCount));
        } else {
          mode.array(source, destination, kCount);
        }
      },
      [](const HalfBits *source, float *destination) {
        halfToFloatArray(source, destination, static_cast<std::int32_t>(kCount));
      },
      std::string("public functions (") + halfKernelName() + ")");
}

// halfToFloatArrayExact and floatToHalfArrayRounded, past what an int32_t
// holds (tensors of more than 2^31 elements exist); streaming, since the
// arrays are far larger than any cache.
TEST_F(HugeCount, PastInt32ThroughTheSizeFunctions) {
  convertEverything(
      [](const FloatToHalfMode &mode, const float *source, HalfBits *destination) {
        EXPECT_EQ(floatToHalfArrayRounded(source, destination, kPastInt32, mode.bits), 0);
      },
      [](const HalfBits *source, float *destination) { halfToFloatArrayExact(source, destination, kPastInt32); },
      std::string("size_t functions (") + halfKernelName() + ")", kPastInt32);
}

// The bfloat16 functions take a size_t too, and share the kernels' blocks
// and the streaming path with the halves' (the doubles' would need 16 GiB
// for their source alone).
TEST_F(HugeCount, PastInt32ThroughTheBfloat16Functions) {
  convertEverything<Bfloat16Format>(
      [](const FloatToHalfMode &mode, const float *source, Bfloat16Bits *destination) {
        EXPECT_EQ(floatToBfloat16ArrayRounded(source, destination, kPastInt32, mode.bits), 0);
      },
      [](const Bfloat16Bits *source, float *destination) {
        bfloat16ToFloatArrayExact(source, destination, kPastInt32);
      },
      std::string("bfloat16 functions (") + halfKernelName() + ")", kPastInt32);
}

// Each kernel with halves of its own.
TEST_F(HugeCount, Int32MaxThroughEveryKernel) {
  for (const half::detail::Kernel *each : kernelsWithBlocksOfTheirOwn(halfBlocksOf)) {
    const half::detail::Kernel &kernel = *each;
    if (!half::detail::runsHere(kernel)) {
      continue;  // the conversion tests say why
    }
    convertEverything([&kernel](const FloatToHalfMode &mode, const float *source,
                                HalfBits *destination) { mode.throughKernel(kernel, source, destination, kCount); },
                      [&kernel](const HalfBits *source, float *destination) {
                        half::detail::halfToFloatWith(kernel, source, destination, kCount);
                      },
                      std::string("kernel ") + kernel.name);
  }
}

// Each kernel with bfloat16 blocks of its own, past 2^31: the public
// functions above take only the kernel chosen here.
TEST_F(HugeCount, PastInt32ThroughEveryKernelsBfloat16) {
  for (const half::detail::Kernel *each : kernelsWithBlocksOfTheirOwn(bfloat16BlocksOf)) {
    const half::detail::Kernel &kernel = *each;
    if (!half::detail::runsHere(kernel)) {
      continue;  // the conversion tests say why
    }
    convertEverything<Bfloat16Format>(
        [&kernel](const FloatToHalfMode &mode, const float *source, Bfloat16Bits *destination) {
          half::detail::floatToBfloat16With(kernel, mode.bits, source, destination, kPastInt32);
        },
        [&kernel](const Bfloat16Bits *source, float *destination) {
          half::detail::bfloat16ToFloatWith(kernel, source, destination, kPastInt32);
        },
        std::string("kernel ") + kernel.name + ", bfloat16", kPastInt32);
  }
}

}  // namespace

#else

TEST(HugeCount, NeedsA64BitAddressSpace) { GTEST_SKIP() << "12 GiB of arrays do not fit a 32-bit address space"; }

#endif
