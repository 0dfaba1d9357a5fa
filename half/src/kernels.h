// SPDX-License-Identifier: MIT
// The conversion kernels built into the library and the one chosen for this
// process. Internal: tests use it to run every kernel the CPU can run.
#ifndef HALF_SRC_KERNELS_H
#define HALF_SRC_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "half/half.h"

namespace half::detail {

// A kernel converts whole blocks from the start of the arrays and returns
// how many elements it converted (0 .. count); the table loop does the rest.
using FloatToHalfBlocks = std::int32_t (*)(const float *source, HalfBits *destination, std::int32_t count);
using HalfToFloatBlocks = std::int32_t (*)(const HalfBits *source, float *destination, std::int32_t count);

struct Kernel {
  const char *name;
  bool (*cpuSupports)();
  // Null where the kernel has no such operation: the table loop does it all.
  FloatToHalfBlocks floatToHalfBlocks;         // rounding toward zero
  FloatToHalfBlocks floatToHalfNearestBlocks;  // rounding to nearest even
  HalfToFloatBlocks halfToFloatBlocks;
  // Elements converted as one block (the table loop takes the rest), and
  // elements that share one decision on whether rare values need a patch.
  std::int32_t block;
  std::int32_t chunk;
  // The /proc/cpuinfo flags (Linux) of a CPU and OS that run this kernel,
  // space-separated, for the tests to check the detection against; empty
  // for a kernel that runs everywhere.
  const char *cpuinfoFlags;
};

// Every kernel of this build, in order of preference; the last is the table
// loop alone, which every CPU supports.
struct KernelList {
  const Kernel *begin;
  std::size_t size;
};
KernelList allKernels();

// The first kernel of allKernels() that the running CPU supports, chosen on
// the first call of the process.
const Kernel &selectedKernel();

// Builds the tables, then converts with the kernel's blocks and the table
// loop for the rest.
void floatToHalfWith(const Kernel &kernel, const float *source, HalfBits *destination, std::int32_t count);
void floatToHalfNearestWith(const Kernel &kernel, const float *source, HalfBits *destination, std::int32_t count);
void halfToFloatWith(const Kernel &kernel, const HalfBits *source, float *destination, std::int32_t count);

}  // namespace half::detail

#endif  // HALF_SRC_KERNELS_H
