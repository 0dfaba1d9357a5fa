// SPDX-License-Identifier: MIT
// The kernel choice: the decision from the CPUID and XCR0 bits, and the
// kernel that this process uses, checked against what /proc/cpuinfo says.
#include "cpu_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "half/half.h"
#include "kernel_params.h"
#include "kernels.h"

namespace {

using half::detail::CpuFeatures;
using half::detail::CpuidBits;
using half::detail::kCpuidAvx;
using half::detail::kCpuidAvx2;
using half::detail::kCpuidF16c;
using half::detail::kCpuidOsxsave;
using half::detail::kXcr0XmmYmm;

struct FeatureCase {
  CpuidBits bits;
  CpuFeatures expected;
  const char *why;
};

constexpr std::uint32_t kAllLeaf1 = kCpuidOsxsave | kCpuidAvx | kCpuidF16c;

constexpr FeatureCase kFeatureCases[] = {
    {{7, kAllLeaf1, kCpuidAvx2, kXcr0XmmYmm | 0x1}, {true, true, true}, "everything, x87 state saved too"},
    {{13, kAllLeaf1, kCpuidAvx2, kXcr0XmmYmm}, {true, true, true}, "everything"},
    {{7, kCpuidAvx | kCpuidF16c, kCpuidAvx2, kXcr0XmmYmm}, {false, false, false}, "OSXSAVE clear: XCR0 unusable"},
    {{7, kAllLeaf1, kCpuidAvx2, 0x3}, {false, false, false}, "the OS does not save the upper YMM halves"},
    {{7, kAllLeaf1, kCpuidAvx2, 0x5}, {false, false, false}, "the OS does not save the XMM registers"},
    {{7, kAllLeaf1, 0, kXcr0XmmYmm}, {true, false, true}, "F16C without AVX2"},
    {{7, kCpuidOsxsave | kCpuidAvx, kCpuidAvx2, kXcr0XmmYmm}, {true, true, false}, "AVX2 without F16C"},
    {{7, kCpuidOsxsave | kCpuidF16c, kCpuidAvx2, kXcr0XmmYmm}, {false, false, false}, "no AVX, so neither"},
    {{6, kAllLeaf1, kCpuidAvx2, kXcr0XmmYmm}, {true, false, true}, "no leaf 7: its bits mean nothing"},
    {{0, kAllLeaf1, kCpuidAvx2, kXcr0XmmYmm}, {false, false, false}, "no leaf 1 either"},
    {{7, kAllLeaf1, ~kCpuidAvx2, kXcr0XmmYmm}, {true, false, true}, "every leaf 7 bit but AVX2"},
};

TEST(CpuFeatures, DecidedFromTheCpuidAndXcr0Bits) {
  for (const FeatureCase &c : kFeatureCases) {
    const CpuFeatures got = half::detail::cpuFeaturesFrom(c.bits);
    EXPECT_EQ(got.avx, c.expected.avx) << c.why;
    EXPECT_EQ(got.avx2, c.expected.avx2) << c.why;
    EXPECT_EQ(got.f16c, c.expected.f16c) << c.why;
  }
}

// The chosen kernel is the first one built in that /proc/cpuinfo says the
// CPU and OS offer, and it stays the same.
TEST(KernelChoice, IsTheFirstKernelTheCpuOffers) {
  const half::detail::KernelList kernels = half::detail::allKernels();
  const half::detail::Kernel *offered = nullptr;
  for (std::size_t i = 0; i < kernels.size && offered == nullptr; ++i) {
    const std::optional<bool> offers = cpuOffers(kernels.begin[i]);
    if (!offers.has_value()) {
      GTEST_SKIP() << "no flags line in /proc/cpuinfo to check the choice against";
    }
    if (*offers) {
      offered = &kernels.begin[i];
    }
  }
  ASSERT_NE(offered, nullptr) << "not even the table loop is offered";
  ASSERT_NE(halfKernelName(), nullptr);
  EXPECT_STREQ(halfKernelName(), offered->name);
  EXPECT_EQ(&half::detail::selectedKernel(), offered);
  EXPECT_STREQ(halfKernelName(), offered->name);
}

// A build with vector kernels for this architecture has them all in its
// registry, so that the choice above cannot fall back without notice.
TEST(KernelChoice, RegistryHoldsTheKernelsOfThisBuild) {
  const half::detail::KernelList kernels = half::detail::allKernels();
  std::string names;
  for (std::size_t i = 0; i < kernels.size; ++i) {
    names += std::string(names.empty() ? "" : " ") + kernels.begin[i].name;
  }
#if HALF_TEST_VECTOR_KERNELS && defined(__x86_64__)
  EXPECT_EQ(names, "avx2 table");
#elif HALF_TEST_VECTOR_KERNELS && defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_EQ(names, "neon table");
#else
  EXPECT_EQ(names, "table");
#endif
}

}  // namespace
