// SPDX-License-Identifier: MIT
// The kernel choice: the decision from the CPUID and XCR0 bits, and the
// kernel that this process uses, checked against what /proc/cpuinfo says.
#include "cpu_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "avx2.h"
#include "half/half.h"
#include "kernel_params.h"
#include "kernels.h"
#include "neon.h"

namespace {

using half::detail::CpuFeatures;
using half::detail::CpuidBits;

struct FeatureCase {
  CpuidBits bits;
  CpuFeatures expected;
  const char *why;
};

// The bit numbers as the architecture manuals give them, not the library's
// constants, so that a wrong constant fails here: CPUID.1:ECX bit 27 is
// OSXSAVE, 28 AVX, 29 F16C; CPUID.(7,0):EBX bit 5 is AVX2; XCR0 bit 1 is
// the SSE (XMM) state, bit 2 the AVX (upper YMM) state.
constexpr std::uint32_t kOsxsave = 1U << 27;
constexpr std::uint32_t kAvx = 1U << 28;
constexpr std::uint32_t kF16c = 1U << 29;
constexpr std::uint32_t kAvx2 = 1U << 5;
constexpr std::uint64_t kXmm = 1U << 1;
constexpr std::uint64_t kYmm = 1U << 2;
constexpr std::uint64_t kXmmYmm = kXmm | kYmm;
// CPUID.(7,0):EBX bit 16 is AVX512F, bit 30 AVX512BW; XCR0 bit 5 the
// opmask state, bit 6 the upper halves of ZMM0-15, bit 7 ZMM16-31.
constexpr std::uint32_t kAvx512fBw = (1U << 16) | (1U << 30);
constexpr std::uint64_t kOpmask = 1U << 5;
constexpr std::uint64_t kZmmHigh256 = 1U << 6;
constexpr std::uint64_t kHigh16Zmm = 1U << 7;
constexpr std::uint64_t kAllZmm = kXmmYmm | kOpmask | kZmmHigh256 | kHigh16Zmm;
// Neighbouring bits that real CPUs set too (RDRAND is CPUID.1:ECX bit 30,
// FMA bit 12; BMI1 is CPUID.(7,0):EBX bit 3, BMI2 bit 8).
constexpr std::uint32_t kLeaf1Neighbours = (1U << 30) | (1U << 12);
constexpr std::uint32_t kLeaf7Neighbours = (1U << 3) | (1U << 8);

constexpr std::uint32_t kAllLeaf1 = kOsxsave | kAvx | kF16c | kLeaf1Neighbours;

constexpr FeatureCase kFeatureCases[] = {
    {{7, kAllLeaf1, kAvx2 | kLeaf7Neighbours, kXmmYmm | 0x1}, {true, true, true}, "everything, x87 state saved too"},
    {{13, kAllLeaf1, kAvx2, kXmmYmm}, {true, true, true}, "everything"},
    {{7, kAllLeaf1 & ~kOsxsave, kAvx2, kXmmYmm}, {false, false, false}, "OSXSAVE clear: XCR0 unusable"},
    {{7, kAllLeaf1, kAvx2, 0x1 | kXmm}, {false, false, false}, "the OS does not save the upper YMM halves"},
    {{7, kAllLeaf1, kAvx2, 0x1 | kYmm}, {false, false, false}, "the OS does not save the XMM registers"},
    {{7, kAllLeaf1, kLeaf7Neighbours, kXmmYmm}, {true, false, true}, "F16C without AVX2"},
    {{7, kAllLeaf1 & ~kF16c, kAvx2, kXmmYmm}, {true, true, false}, "AVX2 without F16C, RDRAND beside it"},
    {{7, kAllLeaf1 & ~kAvx, kAvx2, kXmmYmm}, {false, false, false}, "no AVX, so neither"},
    {{6, kAllLeaf1, kAvx2, kXmmYmm}, {true, false, true}, "no leaf 7: its bits mean nothing"},
    {{0, kAllLeaf1, kAvx2, kXmmYmm}, {false, false, false}, "no leaf 1 either"},
    {{7, kAllLeaf1, ~kAvx2, kXmmYmm}, {true, false, true}, "every leaf 7 bit but AVX2"},
    {{7, ~kF16c, kAvx2, kXmmYmm}, {true, true, false}, "every leaf 1 bit but F16C"},
    {{7, ~kAvx, kAvx2, kXmmYmm}, {false, false, false}, "every leaf 1 bit but AVX"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm}, {true, true, true, true}, "AVX-512 F and BW, state saved"},
    {{13, kAllLeaf1, ~0U, kAllZmm | 0x1}, {true, true, true, true}, "every leaf 7 bit, x87 state too"},
    {{7, kAllLeaf1, kAvx2 | (1U << 16), kAllZmm}, {true, true, true, false}, "AVX-512 F without BW"},
    {{7, kAllLeaf1, kAvx2 | (1U << 30), kAllZmm}, {true, true, true, false}, "AVX-512 BW without F"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm & ~kHigh16Zmm}, {true, true, true, false}, "ZMM16-31 not saved"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm & ~kOpmask}, {true, true, true, false}, "opmasks not saved"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm & ~kZmmHigh256}, {true, true, true, false}, "upper ZMM not saved"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kXmmYmm}, {true, true, true, false}, "the OS saves no AVX-512 state"},
    {{6, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm}, {true, false, true, false}, "AVX-512 bits without leaf 7"},
    {{7, kAllLeaf1 & ~kAvx, kAvx2 | kAvx512fBw, kAllZmm}, {false, false, false, false}, "AVX-512 without AVX"},
};

TEST(CpuFeatures, DecidedFromTheCpuidAndXcr0Bits) {
  for (const FeatureCase &c : kFeatureCases) {
    const CpuFeatures got = half::detail::cpuFeaturesFrom(c.bits);
    EXPECT_EQ(got.avx, c.expected.avx) << c.why;
    EXPECT_EQ(got.avx2, c.expected.avx2) << c.why;
    EXPECT_EQ(got.f16c, c.expected.f16c) << c.why;
    EXPECT_EQ(got.avx512bw, c.expected.avx512bw) << c.why;
  }
}

// The kernel chosen for a CPU, by the same architecture bits: each kernel's
// gate decides from the features alone, so a gate that asks too little
// (one that would run AVX-512 or F16C code on a CPU without it) fails here
// whatever CPU runs the test. The name is the x86-64 vector build's; other
// builds have one choice for every CPU.
struct ChoiceCase {
  CpuidBits bits;
  const char *kernel;        // every kernel's instructions behave
  const char *withoutFlags;  // F16C raises no status flags (valgrind)
  const char *why;
};

constexpr std::uint32_t kAvx512f = 1U << 16;
constexpr std::uint32_t kAvx512bw = 1U << 30;

constexpr ChoiceCase kChoiceCases[] = {
    {{7, kAllLeaf1, kAvx2, kXmmYmm}, "avx2", "avx2-noflags", "AVX2 and F16C without AVX-512"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm}, "avx512", "avx2-noflags", "AVX-512 F and BW, state saved"},
    {{7, kAllLeaf1, kAvx2 | kAvx512f, kAllZmm}, "avx2", "avx2-noflags", "AVX-512 F without BW"},
    {{7, kAllLeaf1, kAvx2 | kAvx512bw, kAllZmm}, "avx2", "avx2-noflags", "AVX-512 BW without F"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kXmmYmm}, "avx2", "avx2-noflags", "AVX-512 without the OS saving ZMM"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm & ~kOpmask}, "avx2", "avx2-noflags", "opmasks not saved"},
    {{7, kAllLeaf1 & ~kF16c, kAvx2 | kAvx512fBw, kAllZmm}, "table", "table", "AVX-512 BW and AVX2 without F16C"},
    {{7, kAllLeaf1, kAvx512fBw, kAllZmm}, "table", "table", "AVX-512 BW and F16C without AVX2"},
    {{7, kAllLeaf1 & ~kF16c, kAvx2, kXmmYmm}, "table", "table", "AVX2 without F16C"},
    {{7, kAllLeaf1, 0, kXmmYmm}, "table", "table", "F16C without AVX2"},
    {{7, kAllLeaf1 & ~kOsxsave, kAvx2 | kAvx512fBw, kAllZmm}, "table", "table", "no OSXSAVE: XCR0 unusable"},
    {{7, kAllLeaf1, kAvx2 | kAvx512fBw, 0x1 | kXmm}, "table", "table", "the OS saves no YMM state"},
    {{6, kAllLeaf1, kAvx2 | kAvx512fBw, kAllZmm}, "table", "table", "no leaf 7"},
    {{0, 0, 0, 0}, "table", "table", "no CPUID leaves at all"},
};

TEST(KernelChoice, DecidedFromTheCpuFeaturesAlone) {
  for (const ChoiceCase &c : kChoiceCases) {
    const CpuFeatures features = half::detail::cpuFeaturesFrom(c.bits);
    const char *behaving = half::detail::firstKernelFor(features, [](const half::detail::Kernel &) { return true; }).name;
    const char *flagless =
        half::detail::firstKernelFor(features, [](const half::detail::Kernel &k) { return k.behavesHere == nullptr; })
            .name;
#if defined(HALF_HAVE_AVX2_KERNEL)
    EXPECT_STREQ(behaving, c.kernel) << c.why;
    EXPECT_STREQ(flagless, c.withoutFlags) << c.why << ", F16C raising no flags";
#elif defined(HALF_HAVE_NEON_KERNEL)
    EXPECT_STREQ(behaving, "neon") << c.why;
    EXPECT_STREQ(flagless, "neon") << c.why;
#else
    EXPECT_STREQ(behaving, "table") << c.why;
    EXPECT_STREQ(flagless, "table") << c.why;
#endif
  }
}

// The chosen kernel is the first one built in that /proc/cpuinfo says the
// CPU and OS offer and whose instructions behave here as it relies on, and
// it stays the same.
TEST(KernelChoice, IsTheFirstKernelTheCpuOffers) {
  const half::detail::KernelList kernels = half::detail::allKernels();
  const half::detail::Kernel *offered = nullptr;
  for (std::size_t i = 0; i < kernels.size && offered == nullptr; ++i) {
    const half::detail::Kernel &kernel = kernels.begin[i];
    const std::optional<bool> offers = cpuOffers(kernel);
    if (!offers.has_value()) {
      GTEST_SKIP() << "no flags line in /proc/cpuinfo to check the choice against";
    }
    if (*offers && (kernel.behavesHere == nullptr || kernel.behavesHere())) {
      offered = &kernel;
    }
  }
  ASSERT_NE(offered, nullptr) << "not even the table loop is offered";
  ASSERT_NE(halfKernelName(), nullptr);
  EXPECT_STREQ(halfKernelName(), offered->name);
  EXPECT_EQ(&half::detail::selectedKernel(), offered);
  EXPECT_STREQ(halfKernelName(), offered->name);
}

// Where the environment names the kernel the library must choose (CI does,
// under valgrind), it is that one.
TEST(KernelChoice, IsTheOneTheRunExpects) {
  const char *expected = std::getenv("HALF_TEST_EXPECTED_KERNEL");
  if (expected == nullptr) {
    GTEST_SKIP() << "HALF_TEST_EXPECTED_KERNEL is not set";
  }
  EXPECT_STREQ(halfKernelName(), expected);
}

template <typename Kernels>
std::string namesOf(const Kernels &kernels) {
  std::string names;
  for (const half::detail::Kernel *kernel : kernels) {
    names += std::string(names.empty() ? "" : " ") + kernel->name;
  }
  return names;
}

// A build with vector kernels for this architecture has them all in its
// registry, so that the choice above cannot fall back without notice.
TEST(KernelChoice, RegistryHoldsTheKernelsOfThisBuild) {
  const std::string names = namesOf(everyKernel());
  // The build's own fact, HALF_NO_VECTOR_KERNELS, which the tests see as
  // the library does: where it is not set, x86-64 and little-endian Arm64
  // builds have their kernels.
#if defined(HALF_HAVE_AVX2_KERNEL)
  EXPECT_EQ(names, "avx512 avx2 avx2-noflags table");
#elif defined(HALF_HAVE_NEON_KERNEL)
  EXPECT_EQ(names, "neon table");
#else
  EXPECT_EQ(names, "table");
#endif
#if !defined(HALF_NO_VECTOR_KERNELS) && defined(__x86_64__)
  EXPECT_NE(names.find("avx2"), std::string::npos) << "a vector build for x86-64 without its kernel";
#endif
#if !defined(HALF_NO_VECTOR_KERNELS) && defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_NE(names.find("neon"), std::string::npos) << "a vector build for Arm64 without its kernel";
#endif
}

// The suites of one format run for the kernels with code of their own for
// it, one kernel for each code that kernels share: a kernel dropped here
// would go untested without a failure.
TEST(KernelChoice, EachFormatIsTestedThroughEachCodeOfItsOwn) {
  const std::string halves = namesOf(kernelsWithBlocksOfTheirOwn(halfBlocksOf));
  const std::string doubles = namesOf(kernelsWithBlocksOfTheirOwn(doubleBlocksOf));
  const std::string bfloat16 = namesOf(kernelsWithBlocksOfTheirOwn(bfloat16BlocksOf));
  const std::string halvesAndDoubles = namesOf(kernelsWithBlocksOfTheirOwn(halfAndDoubleBlocksOf));
#if defined(HALF_HAVE_AVX2_KERNEL)
  // avx512 has AVX-512 float to bfloat16 and the avx2 kernel's code for
  // the rest; the two AVX2 kernels differ in halves and doubles only.
  EXPECT_EQ(halves, "avx2 avx2-noflags table");
  EXPECT_EQ(doubles, "avx2 avx2-noflags table");
  EXPECT_EQ(halvesAndDoubles, "avx2 avx2-noflags table");
  EXPECT_EQ(bfloat16, "avx512 avx2-noflags table");
#elif defined(HALF_HAVE_NEON_KERNEL)
  EXPECT_EQ(halves, "neon table");
  EXPECT_EQ(doubles, "neon table");
  EXPECT_EQ(halvesAndDoubles, "neon table");
  EXPECT_EQ(bfloat16, "neon table");
#else
  EXPECT_EQ(halves, "table");
  EXPECT_EQ(doubles, "table");
  EXPECT_EQ(halvesAndDoubles, "table");
  EXPECT_EQ(bfloat16, "table");
#endif
}

}  // namespace
