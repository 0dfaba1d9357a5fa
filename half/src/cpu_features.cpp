#include "cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

#include <cstdint>
#endif

namespace half::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

// XCR0 through XGETBV, without needing the xsave target for the intrinsic.
std::uint64_t readXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

}  // namespace

CpuFeatures detectCpuFeatures() {
  CpuFeatures features;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return features;
  }
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  // The OS must save both the XMM (bit 1) and the upper YMM (bit 2) state.
  const bool osSavesYmm = osxsave && (readXcr0() & 0x6) == 0x6;
  features.avx = osSavesYmm && (ecx & bit_AVX) != 0;
  features.f16c = features.avx && (ecx & bit_F16C) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    features.avx2 = features.avx && (ebx & bit_AVX2) != 0;
  }
  return features;
}

#else

CpuFeatures detectCpuFeatures() { return {}; }

#endif

}  // namespace half::detail
