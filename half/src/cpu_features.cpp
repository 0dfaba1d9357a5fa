// SPDX-License-Identifier: MIT
#include "cpu_features.h"

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HALF_HAVE_CPUID 1
#include <cpuid.h>
#elif defined(_MSC_VER) && defined(_M_X64)
#define HALF_HAVE_CPUID 1
#include <immintrin.h>
#include <intrin.h>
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
  const bool osSavesZmm = osSavesYmm && (bits.xcr0 & kXcr0Zmm) == kXcr0Zmm;
  constexpr std::uint32_t kAvx512fBw = kCpuidAvx512f | kCpuidAvx512bw;
  features.avx512bw = features.avx && osSavesZmm && bits.maxLeaf >= 7 && (bits.leaf7Ebx & kAvx512fBw) == kAvx512fBw;
  return features;
}

#ifdef HALF_HAVE_CPUID

namespace {

#if defined(_MSC_VER) && !defined(__clang__)

// MSVC's intrinsics; the same bits.
std::uint32_t highestLeaf() {
  int registers[4];
  __cpuid(registers, 0);
  return static_cast<std::uint32_t>(registers[0]);
}

// EBX and ECX of a leaf (subleaf 0).
void readLeaf(std::uint32_t leaf, std::uint32_t *ebx, std::uint32_t *ecx) {
  int registers[4];
  __cpuidex(registers, static_cast<int>(leaf), 0);
  *ebx = static_cast<std::uint32_t>(registers[1]);
  *ecx = static_cast<std::uint32_t>(registers[2]);
}

std::uint64_t readXcr0() { return _xgetbv(0); }

#else

// Leaf 0 gives the highest basic leaf in EAX (through __get_cpuid, whose
// registers are unsigned with GCC and Clang alike).
std::uint32_t highestLeaf() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0 ? eax : 0;
}

// EBX and ECX of a leaf (subleaf 0).
void readLeaf(std::uint32_t leaf, std::uint32_t *ebx, std::uint32_t *ecx) {
  unsigned eax = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned edx = 0;
  if (__get_cpuid_count(leaf, 0, &eax, &b, &c, &edx) != 0) {
    *ebx = b;
    *ecx = c;
  }
}

// XCR0 through XGETBV, without needing the xsave target for the intrinsic.
std::uint64_t readXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

#endif

}  // namespace

CpuidBits readCpuidBits() {
  CpuidBits bits;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  bits.maxLeaf = highestLeaf();
  if (bits.maxLeaf >= 1) {
    readLeaf(1, &ebx, &ecx);
    bits.leaf1Ecx = ecx;
  }
  if (bits.maxLeaf >= 7) {
    ebx = 0;
    readLeaf(7, &ebx, &ecx);
    bits.leaf7Ebx = ebx;
  }
  // XGETBV faults unless the OS has enabled it, which OSXSAVE reports.
  if ((bits.leaf1Ecx & kCpuidOsxsave) != 0) {
    bits.xcr0 = readXcr0();
  }
  return bits;
}

namespace {

// The largest cache of the highest level among the subleaves of `leaf`.
std::size_t largestCacheOfLeaf(unsigned leaf) {
  unsigned bestLevel = 0;
  std::size_t bestBytes = 0;
  // Subleaves end at the first of type 0 (no more caches); 16 is past any
  // CPU's count.
  for (unsigned subleaf = 0; subleaf < 16; ++subleaf) {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    if ((eax & 0x1F) == 0) {
      break;
    }
    const unsigned level = (eax >> 5) & 0x7;
    const std::size_t bytes = (std::size_t{ebx >> 22} + 1) * (std::size_t{(ebx >> 12) & 0x3FF} + 1) *
                              (std::size_t{ebx & 0xFFF} + 1) * (std::size_t{ecx} + 1);
    if (level > bestLevel || (level == bestLevel && bytes > bestBytes)) {
      bestLevel = level;
      bestBytes = bytes;
    }
  }
  return bestBytes;
}

constexpr unsigned kAmdCacheLeaf = 0x8000001D;
constexpr std::uint32_t kCpuidTopologyExtensions = 1U << 22;  // leaf 0x80000001 ECX

}  // namespace

std::size_t cpuidLastLevelCacheBytes() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // AMD CPUs answer leaf 4 with zeros, which ends the loop at once.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0 && eax >= 4) {
    const std::size_t bytes = largestCacheOfLeaf(4);
    if (bytes != 0) {
      return bytes;
    }
  }
  if (__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) == 0 || eax < kAmdCacheLeaf) {
    return 0;
  }
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) == 0 || (ecx & kCpuidTopologyExtensions) == 0) {
    return 0;
  }
  return largestCacheOfLeaf(kAmdCacheLeaf);
}

std::uint32_t amdCpuFamily() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // "AuthenticAMD" in EBX, EDX, ECX.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || ebx != 0x68747541 || edx != 0x69746E65 || ecx != 0x444D4163) {
    return 0;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return 0;
  }
  const std::uint32_t base = (eax >> 8) & 0xF;
  return base == 0xF ? base + ((eax >> 20) & 0xFF) : base;
}

#else

CpuidBits readCpuidBits() { return {}; }

std::size_t cpuidLastLevelCacheBytes() { return 0; }

std::uint32_t amdCpuFamily() { return 0; }

#endif

CpuFeatures detectCpuFeatures() { return cpuFeaturesFrom(readCpuidBits()); }

}  // namespace half::detail
