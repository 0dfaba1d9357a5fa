// SPDX-License-Identifier: MIT
// The bfloat16 benchmarks: floatToBfloat16.<mode>/normal/<converter>/<size>
// and bfloat16ToFloat/normal/<converter>/<size>, and in turn in main memory.
#ifndef HALF_BENCH_BFLOAT16_H
#define HALF_BENCH_BFLOAT16_H

#include <cstdint>
#include <vector>

namespace bench {

struct BenchSize {
  std::int64_t elements;
  bool pastL2;  // only the library's toward zero and nearest, and the floors
};

// Registers them at these sizes, and names the converters in table order
// in the context (bfloat16_converters) for bench/compare; and, at the
// memory sizes, inTurn.floatToBfloat16.<mode> and inTurn.bfloat16ToFloat
// (in_turn.h).
void registerBfloat16Benchmarks(const std::vector<BenchSize> &sizes, const std::vector<std::int64_t> &memorySizes);

}  // namespace bench

#endif  // HALF_BENCH_BFLOAT16_H
