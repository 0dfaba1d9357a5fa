// Runs a test suite once for every kernel built into the library, skipping
// those the CPU lacks.
#ifndef HALF_TESTS_KERNEL_PARAMS_H
#define HALF_TESTS_KERNEL_PARAMS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels.h"

inline std::vector<const half::detail::Kernel *> everyKernel() {
  std::vector<const half::detail::Kernel *> kernels;
  const half::detail::KernelList list = half::detail::allKernels();
  for (std::size_t i = 0; i < list.size; ++i) {
    kernels.push_back(&list.begin[i]);
  }
  return kernels;
}

class KernelTest : public testing::TestWithParam<const half::detail::Kernel *> {
 protected:
  void SetUp() override {
    if (!kernel().cpuSupports()) {
      GTEST_SKIP() << "this CPU cannot run the " << kernel().name << " kernel";
    }
  }
  const half::detail::Kernel &kernel() const { return *GetParam(); }
};

inline std::string kernelTestName(const testing::TestParamInfo<const half::detail::Kernel *> &info) {
  return info.param->name;
}

#define HALF_INSTANTIATE_FOR_EVERY_KERNEL(suite) \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite, testing::ValuesIn(everyKernel()), kernelTestName)

#endif  // HALF_TESTS_KERNEL_PARAMS_H
