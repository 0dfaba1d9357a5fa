// SPDX-License-Identifier: MIT
// The bfloat16 benchmarks: floatToBfloat16.<mode>/normal/<converter>/<size>
// and bfloat16ToFloat/normal/<converter>/<size>.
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
// in the context (bfloat16_converters) for bench/compare.
void registerBfloat16Benchmarks(const std::vector<BenchSize> &sizes);

}  // namespace bench

#endif  // HALF_BENCH_BFLOAT16_H
