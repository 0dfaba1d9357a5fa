// SPDX-License-Identifier: MIT
// Runs a test suite once for every kernel built into the library. A kernel
// that the CPU lacks is skipped, but one that the CPU offers (by a source
// independent of the library's own detection) and the library refuses fails.
#ifndef HALF_TESTS_KERNEL_PARAMS_H
#define HALF_TESTS_KERNEL_PARAMS_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_blocks.h"
#include "kernels.h"

namespace half::detail {

// Names the kernel in test names and messages, not its address.
inline void PrintTo(const Kernel *kernel, std::ostream *out) { *out << kernel->name; }

}  // namespace half::detail

// Whether the flags line of /proc/cpuinfo ("flags" on x86, "Features" on
// Arm) lists every one of the space-separated `flags`; none where there is
// no such file or line. Linux clears avx2 and f16c there when the OS does
// not save the YMM registers.
inline std::optional<bool> cpuinfoLists(const std::string &flags) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0 && line.rfind("Features", 0) != 0) {
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string listed = " " + line.substr(colon + 1) + " ";
    std::istringstream wanted(flags);
    for (std::string flag; wanted >> flag;) {
      if (listed.find(" " + flag + " ") == std::string::npos) {
        return false;
      }
    }
    return true;
  }
  return std::nullopt;
}

// Whether the CPU offers what the kernel needs, by /proc/cpuinfo; a kernel
// that needs nothing is offered everywhere.
inline std::optional<bool> cpuOffers(const half::detail::Kernel &kernel) {
  if (std::string(kernel.cpuinfoFlags).empty()) {
    return true;
  }
  return cpuinfoLists(kernel.cpuinfoFlags);
}

inline std::vector<const half::detail::Kernel *> everyKernel() {
  std::vector<const half::detail::Kernel *> kernels;
  const half::detail::KernelList list = half::detail::allKernels();
  for (std::size_t i = 0; i < list.size; ++i) {
    kernels.push_back(&list.begin[i]);
  }
  return kernels;
}

// Each format's blocks of a kernel, and the kernels with blocks of their
// own for a format (kernel_blocks.h).
using half::detail::bfloat16BlocksOf;
using half::detail::doubleBlocksOf;
using half::detail::halfAndDoubleBlocksOf;
using half::detail::halfBlocksOf;
using half::detail::kernelsWithBlocksOfTheirOwn;

class KernelTest : public testing::TestWithParam<const half::detail::Kernel *> {
 protected:
  void SetUp() override {
    if (half::detail::cpuRuns(kernel())) {
      if (!half::detail::runsHere(kernel())) {
        // Under valgrind, say: the library picks the next kernel, and the
        // tests of that one run.
        GTEST_SKIP() << "the " << kernel().name
                     << " kernel's instructions do not behave here as it relies on (an emulator?)";
      }
      return;
    }
    if (cpuOffers(kernel()).value_or(false)) {
      FAIL() << "/proc/cpuinfo lists \"" << kernel().cpuinfoFlags << "\" but the library says this CPU cannot run the "
             << kernel().name << " kernel";
    }
    GTEST_SKIP() << "this CPU cannot run the " << kernel().name << " kernel";
  }
  const half::detail::Kernel &kernel() const { return *GetParam(); }
};

// The kernel's name, with '_' for what a test name cannot hold
// ("avx2-noflags" gives avx2_noflags).
inline std::string kernelTestName(const testing::TestParamInfo<const half::detail::Kernel *> &info) {
  std::string name = info.param->name;
  for (char &c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      c = '_';
    }
  }
  return name;
}

#define HALF_INSTANTIATE_FOR_EVERY_KERNEL(suite) \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite, testing::ValuesIn(everyKernel()), kernelTestName)
// For a suite about one format: the kernels with blocks of their own.
#define HALF_INSTANTIATE_FOR_KERNELS_WITH_THEIR_OWN(suite, blocksOf) \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite, testing::ValuesIn(kernelsWithBlocksOfTheirOwn(blocksOf)), kernelTestName)

#endif  // HALF_TESTS_KERNEL_PARAMS_H
