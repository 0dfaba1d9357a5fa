// SPDX-License-Identifier: MIT
// Fixed-seed input data, the same for every converter and both directions.
#ifndef HALF_BENCH_DATA_H
#define HALF_BENCH_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "half/half.h"

namespace bench {

enum class DataSet {
  normal,  // floats whose halves are normal numbers
  mixed,   // also zeros, subnormals, overflows, infinities and NaNs
  sparse   // normal but for one signalling NaN in every kSparseSpacing
};

// Elements per signalling NaN in the sparse set (one in a shorter array),
// which sits in the first sixteenth of its stretch.
constexpr std::int32_t kSparseSpacing = 16 << 10;

const char *dataSetName(DataSet set);

// Both arrays hold `count` elements and room for kMemcpyBytesPerElement
// bytes per element; `halves` are this library's conversions of `floats`.
struct Inputs {
  std::vector<float> floats;
  std::vector<HalfBits> halves;
};

// Made once per set and size, then shared.
const Inputs &inputsFor(DataSet set, std::int32_t count);

}  // namespace bench

#endif  // HALF_BENCH_DATA_H
