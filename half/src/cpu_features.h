// What the running x86-64 CPU and OS let the vector kernels use.
#ifndef HALF_SRC_CPU_FEATURES_H
#define HALF_SRC_CPU_FEATURES_H

namespace half::detail {

struct CpuFeatures {
  bool avx = false;   // AVX instructions, with the OS saving the YMM registers
  bool avx2 = false;  // AVX2 as well
  bool f16c = false;  // the half-precision conversion instructions
};

// Read from CPUID and XGETBV once per call; all false off x86-64.
CpuFeatures detectCpuFeatures();

}  // namespace half::detail

#endif  // HALF_SRC_CPU_FEATURES_H
