// SPDX-License-Identifier: MIT
// Which kernels convert a format with blocks of their own. A kernel may take
// a later kernel's blocks for a format (the avx512 kernel takes the avx2
// kernel's halves and doubles): it then converts that format as the later
// one does and runs only where that one runs (allKernels() goes from the
// most particular CPUs to every CPU), so the tests and the benchmark take
// the later one for both. Internal: for the tests and the benchmark.
#ifndef HALF_SRC_KERNEL_BLOCKS_H
#define HALF_SRC_KERNEL_BLOCKS_H

#include <cstddef>
#include <tuple>
#include <vector>

#include "kernels.h"

namespace half::detail {

// Each format's blocks of a kernel, with the block and chunk that the tests
// place rare values by: two kernels alike in these convert that format
// alike, and are tested alike.
inline auto halfBlocksOf(const Kernel &kernel) {
  return std::make_tuple(kernel.floatToHalfBlocks, kernel.halfToFloatBlocks, kernel.floatToHalfStreamingBlocks,
                         kernel.halfToFloatStreamingBlocks, kernel.block, kernel.chunk);
}
// bfloat16's blocks decide for each block alone: the chunk is the halves'
// and the doubles'.
inline auto bfloat16BlocksOf(const Kernel &kernel) {
  const Bfloat16Blocks &b = kernel.bfloat16;
  return std::make_tuple(b.fromFloat, b.toFloat, b.fromFloatStreaming, b.toFloatStreaming, kernel.block);
}
inline auto doubleBlocksOf(const Kernel &kernel) {
  const DoubleBlocks &d = kernel.doubles;
  return std::make_tuple(d.toHalf, d.fromHalf, d.toHalfStreaming, d.fromHalfStreaming, kernel.block, kernel.chunk);
}
inline auto halfAndDoubleBlocksOf(const Kernel &kernel) {
  return std::make_tuple(halfBlocksOf(kernel), doubleBlocksOf(kernel));
}

// Every kernel of allKernels() whose blocks, by `blocksOf`, no later kernel
// shares, in its order.
template <typename BlocksOf>
std::vector<const Kernel *> kernelsWithBlocksOfTheirOwn(BlocksOf blocksOf) {
  const KernelList all = allKernels();
  std::vector<const Kernel *> kernels;
  for (std::size_t i = 0; i < all.size; ++i) {
    bool shared = false;
    for (std::size_t later = i + 1; later < all.size && !shared; ++later) {
      shared = blocksOf(all.begin[later]) == blocksOf(all.begin[i]);
    }
    if (!shared) {
      kernels.push_back(&all.begin[i]);
    }
  }
  return kernels;
}

}  // namespace half::detail

#endif  // HALF_SRC_KERNEL_BLOCKS_H
