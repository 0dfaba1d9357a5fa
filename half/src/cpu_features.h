// SPDX-License-Identifier: MIT
// What the running x86-64 CPU and OS let the vector kernels use.
#ifndef HALF_SRC_CPU_FEATURES_H
#define HALF_SRC_CPU_FEATURES_H

#include <cstddef>
#include <cstdint>

namespace half::detail {

struct CpuFeatures {
  bool avx = false;   // AVX instructions, with the OS saving the YMM registers
  bool avx2 = false;  // AVX2 as well
  bool f16c = false;  // the half-precision conversion instructions
  // AVX-512 Foundation and Byte and Word, with the OS saving the opmask
  // and ZMM registers
  bool avx512bw = false;
};

// The CPUID and XCR0 bits that decide the features, as the CPU reports them.
struct CpuidBits {
  std::uint32_t maxLeaf = 0;   // CPUID leaf 0, EAX: the highest basic leaf
  std::uint32_t leaf1Ecx = 0;  // CPUID leaf 1, ECX
  std::uint32_t leaf7Ebx = 0;  // CPUID leaf 7 subleaf 0, EBX
  std::uint64_t xcr0 = 0;      // XGETBV(0); only read when OSXSAVE is set
};

constexpr std::uint32_t kCpuidOsxsave = 1U << 27;   // leaf 1 ECX: XGETBV usable
constexpr std::uint32_t kCpuidAvx = 1U << 28;       // leaf 1 ECX
constexpr std::uint32_t kCpuidF16c = 1U << 29;      // leaf 1 ECX
constexpr std::uint32_t kCpuidAvx2 = 1U << 5;       // leaf 7 EBX
constexpr std::uint32_t kCpuidAvx512f = 1U << 16;   // leaf 7 EBX
constexpr std::uint32_t kCpuidAvx512bw = 1U << 30;  // leaf 7 EBX
// XCR0: the OS saves the XMM (bit 1) and the upper YMM (bit 2) registers;
// and the opmask registers (bit 5), the upper ZMM halves (bit 6) and
// ZMM16 to ZMM31 (bit 7).
constexpr std::uint64_t kXcr0XmmYmm = 0x6;
constexpr std::uint64_t kXcr0Zmm = 0xE0;

// The decision alone, from the bits; the same on every platform.
CpuFeatures cpuFeaturesFrom(const CpuidBits &bits);

// Read from CPUID and XGETBV; all zero off x86-64.
CpuidBits readCpuidBits();

// cpuFeaturesFrom(readCpuidBits()), read anew on every call.
CpuFeatures detectCpuFeatures();

// The size in bytes of the highest-level cache that CPUID describes: the
// deterministic cache parameters, leaf 4 (Intel) or leaf 0x8000001D (AMD,
// with topology extensions), each subleaf a cache of ways x partitions x
// line size x sets bytes. 0 where neither leaf answers, and off x86-64.
std::size_t cpuidLastLevelCacheBytes();

// The family of an AMD CPU by CPUID leaf 1 (the base family, plus the
// extended family where the base is 0xF: 0x19 for Zen 3 and Zen 4, 0x1A
// for Zen 5); 0 for other vendors and off x86-64.
std::uint32_t amdCpuFamily();

}  // namespace half::detail

#endif  // HALF_SRC_CPU_FEATURES_H
