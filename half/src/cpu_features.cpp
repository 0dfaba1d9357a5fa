// SPDX-License-Identifier: MIT
#include "cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HALF_HAVE_CPUID 1
#include <cpuid.h>
#endif

namespace half::detail {

CpuFeatures cpuFeaturesFrom(const CpuidBits &bits) {
  CpuFeatures features;
  if (bits.maxLeaf < 1) {
    return features;
  }
  const bool osxsave = (bits.leaf1Ecx & kCpuidOsxsave) != 0;
  const bool osSavesYmm = osxsave && (bits.xcr0 & kXcr0XmmYmm) == kXcr0XmmYmm;
  features.avx = osSavesYmm && (bits.leaf1Ecx & kCpuidAvx) != 0;
  features.f16c = features.avx && (bits.leaf1Ecx & kCpuidF16c) != 0;
  features.avx2 = features.avx && bits.maxLeaf >= 7 && (bits.leaf7Ebx & kCpuidAvx2) != 0;
  return features;
}

#ifdef HALF_HAVE_CPUID

namespace {

// XCR0 through XGETBV, without needing the xsave target for the intrinsic.
std::uint64_t readXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

}  // namespace

CpuidBits readCpuidBits() {
  CpuidBits bits;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // Leaf 0 gives the highest basic leaf in EAX (through __get_cpuid, whose
  // registers are unsigned with GCC and Clang alike).
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0) {
    bits.maxLeaf = eax;
  }
  if (bits.maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    bits.leaf1Ecx = ecx;
  }
  if (bits.maxLeaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    bits.leaf7Ebx = ebx;
  }
  // XGETBV faults unless the OS has enabled it, which OSXSAVE reports.
  if ((bits.leaf1Ecx & kCpuidOsxsave) != 0) {
    bits.xcr0 = readXcr0();
  }
  return bits;
}

#else

CpuidBits readCpuidBits() { return {}; }

#endif

CpuFeatures detectCpuFeatures() { return cpuFeaturesFrom(readCpuidBits()); }

}  // namespace half::detail
