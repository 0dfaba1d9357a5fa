// SPDX-License-Identifier: MIT
// The conversion kernels built into the library and the one chosen for this
// process. Internal: tests use it to run every kernel the CPU can run.
#ifndef HALF_SRC_KERNELS_H
#define HALF_SRC_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"
#include "half/half.h"
#include "roundings.h"

namespace half::detail {

// A kernel converts whole blocks from the start of the arrays and returns
// how many elements it converted (0 .. count); the table loop does the rest.
// Counts are std::size_t, so that index arithmetic cannot overflow for any
// count the public functions take.
using FloatToHalfBlocks = std::size_t (*)(const float *source, HalfBits *destination, std::size_t count);
using HalfToFloatBlocks = std::size_t (*)(const HalfBits *source, float *destination, std::size_t count);
using FloatToBfloat16Blocks = std::size_t (*)(const float *source, Bfloat16Bits *destination, std::size_t count);
using Bfloat16ToFloatBlocks = std::size_t (*)(const Bfloat16Bits *source, float *destination, std::size_t count);

// A kernel's bfloat16 conversions, in the same blocks as its halves, null
// as those are where the table loop does it all: float to bfloat16 by
// modeIndex(), ordinary and streaming stores.
struct Bfloat16Blocks {
  const FloatToBfloat16Blocks *fromFloat;
  Bfloat16ToFloatBlocks toFloat;
  const FloatToBfloat16Blocks *fromFloatStreaming;
  Bfloat16ToFloatBlocks toFloatStreaming;
};

using DoubleToHalfBlocks = std::size_t (*)(const double *source, HalfBits *destination, std::size_t count);
using HalfToDoubleBlocks = std::size_t (*)(const HalfBits *source, double *destination, std::size_t count);

// A kernel's doubles, as its floats above: by modeIndex(), null where the
// table loop does it all, and the same with streaming stores or null.
struct DoubleBlocks {
  const DoubleToHalfBlocks *toHalf = nullptr;
  HalfToDoubleBlocks fromHalf = nullptr;
  const DoubleToHalfBlocks *toHalfStreaming = nullptr;
  HalfToDoubleBlocks fromHalfStreaming = nullptr;
};

struct Kernel {
  const char *name;
  // Whether a CPU and OS with these features run the kernel's instructions.
  bool (*cpuSupports)(const CpuFeatures &features);
  // Null, or a check run once that the instructions behave here as the
  // kernel relies on (under an emulator or binary translator they may not);
  // where it fails the next kernel is chosen.
  bool (*behavesHere)();
  // kModeCount entries, by modeIndex(); null where the kernel has no float
  // to half: the table loop does it all.
  const FloatToHalfBlocks *floatToHalfBlocks;
  HalfToFloatBlocks halfToFloatBlocks;  // null: the table loop does it all
  // The same with streaming stores, for calls whose traffic passes the
  // streaming threshold (streaming.h); each takes a destination aligned to
  // kStreamingAlignment and fences its stores before returning. Null where
  // the kernel keeps ordinary stores for every call.
  const FloatToHalfBlocks *floatToHalfStreamingBlocks;
  HalfToFloatBlocks halfToFloatStreamingBlocks;
  // Elements converted as one block (the table loop takes the rest), and
  // elements that share one decision on whether rare values need a patch.
  std::size_t block;
  std::size_t chunk;
  // The /proc/cpuinfo flags (Linux) of a CPU and OS that run this kernel,
  // space-separated, for the tests to check the detection against; empty
  // for a kernel that runs everywhere.
  const char *cpuinfoFlags;
  Bfloat16Blocks bfloat16;
  DoubleBlocks doubles = {};
};

// Every kernel of this build, in order of preference; the last is the table
// loop alone, which every CPU supports.
struct KernelList {
  const Kernel *begin;
  std::size_t size;
};
KernelList allKernels();

// Whether this CPU and OS run the kernel's instructions (detectCpuFeatures()).
bool cpuRuns(const Kernel &kernel);

// Whether this process can use the kernel: the CPU runs it and it behaves
// here as it relies on.
bool runsHere(const Kernel &kernel);

// The first kernel of allKernels() that a CPU with `features` supports and
// that `behaves` accepts; the table loop where none does.
const Kernel &firstKernelFor(const CpuFeatures &features, bool (*behaves)(const Kernel &kernel));

// firstKernelFor(detectCpuFeatures(), behavesHere or no check), chosen on
// the first call of the process.
const Kernel &selectedKernel();

// Build the tables, then convert with the kernel's blocks and the table
// loop for the rest; mode must be valid (halfPrivateModeIsValid). Past the
// streaming threshold, with a kernel that streams, the table loop converts
// the elements before the first aligned destination line, the kernel's
// streaming blocks the lines from there, and the table loop the rest.
void floatToHalfWith(const Kernel &kernel, unsigned mode, const float *source, HalfBits *destination,
                     std::size_t count);
void halfToFloatWith(const Kernel &kernel, const HalfBits *source, float *destination, std::size_t count);
// The same for bfloat16 (no tables to build).
void floatToBfloat16With(const Kernel &kernel, unsigned mode, const float *source, Bfloat16Bits *destination,
                         std::size_t count);
void bfloat16ToFloatWith(const Kernel &kernel, const Bfloat16Bits *source, float *destination, std::size_t count);
// The same for doubles.
void doubleToHalfWith(const Kernel &kernel, unsigned mode, const double *source, HalfBits *destination,
                      std::size_t count);
void halfToDoubleWith(const Kernel &kernel, const HalfBits *source, double *destination, std::size_t count);

}  // namespace half::detail

#endif  // HALF_SRC_KERNELS_H
