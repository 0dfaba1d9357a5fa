/*
 * Converts arrays between float and half through the first kernel in a table that the CPU
 * supports. A conversion builds the half tables, lets the kernel's block routine take as many
 * leading elements as it reports, and hands the remainder to the table loop. The single kernel
 * here has no block routines, so the table loop does all the work.
 */
#include "half/half.h"
#include "kernels.h"
#include "table_loop.h"
#include "tables.h"

namespace half::detail {

namespace {

bool alwaysSupported() { return true; }

constexpr Kernel kKernels[] = {
    {"table", alwaysSupported, nullptr, nullptr},
};

}  // namespace

KernelList allKernels() { return {kKernels, sizeof kKernels / sizeof kKernels[0]}; }

const Kernel &selectedKernel() {
  // The function-local static runs the search once, on the first call, and C++ makes concurrent
  // first callers wait for it.
  static const Kernel &chosen = [&]() -> const Kernel & {
    for (const Kernel &kernel : kKernels) {
      if (kernel.cpuSupports()) {
        return kernel;
      }
    }
    return kKernels[sizeof kKernels / sizeof kKernels[0] - 1];
  }();
  return chosen;
}

void floatToHalfWith(const Kernel &kernel, const float *source, HalfBits *destination, std::int32_t count) {
  buildHalfTables();
  std::int32_t done = 0;
  if (kernel.floatToHalfBlocks != nullptr && count > 0) {
    done = kernel.floatToHalfBlocks(source, destination, count);
  }
  floatToHalfTable(source + done, destination + done, count - done);
}

void halfToFloatWith(const Kernel &kernel, const HalfBits *source, float *destination, std::int32_t count) {
  buildHalfTables();
  std::int32_t done = 0;
  if (kernel.halfToFloatBlocks != nullptr && count > 0) {
    done = kernel.halfToFloatBlocks(source, destination, count);
  }
  halfToFloatTable(source + done, destination + done, count - done);
}

}  // namespace half::detail

extern "C" void floatToHalfArray(const float *source, HalfBits *destination, int32_t count) {
  half::detail::floatToHalfWith(half::detail::selectedKernel(), source, destination, count);
}

extern "C" void halfToFloatArray(const HalfBits *source, float *destination, int32_t count) {
  half::detail::halfToFloatWith(half::detail::selectedKernel(), source, destination, count);
}
