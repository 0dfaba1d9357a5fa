// SPDX-License-Identifier: MIT
// Fixed-seed input data, the same for every converter and both directions.
#ifndef HALF_BENCH_DATA_H
#define HALF_BENCH_DATA_H

#include <cstddef>
#include <cstdint>
#include <new>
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

// Arrays at the start of a cache line. A destination 16 bytes past a
// multiple of 32, as malloc may give, makes every other 32-byte store cross
// a line: measured here, the widening loops of this library took twice the
// time in L1 (half to float 149 ns per 4 Ki elements against 86 aligned),
// so the figures would follow where the heap put each array.
template <typename T>
struct LineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kLine{64};
  LineAllocator() = default;
  template <typename U>
  explicit LineAllocator(const LineAllocator<U> &) {}
  T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), kLine)); }
  void deallocate(T *p, std::size_t) { ::operator delete(p, kLine); }
  friend bool operator==(const LineAllocator &, const LineAllocator &) { return true; }
  friend bool operator!=(const LineAllocator &, const LineAllocator &) { return false; }
};
template <typename T>
using Array = std::vector<T, LineAllocator<T>>;

// Both arrays hold `count` elements and room for kMemcpyBytesPerElement
// bytes per element; `halves` are this library's conversions of `floats`.
struct Inputs {
  Array<float> floats;
  Array<HalfBits> halves;
};

// Made once per set and size, then shared.
const Inputs &inputsFor(DataSet set, std::int32_t count);

}  // namespace bench

#endif  // HALF_BENCH_DATA_H
