// SPDX-License-Identifier: MIT
#include "data.h"

#include <cstring>
#include <map>
#include <utility>

#include "converters.h"

namespace bench {
namespace {

// splitmix64: fast, fixed seed, the same data on every run.
struct Random {
  std::uint64_t state = 0x5EED5EED5EED5EEDULL;
  std::uint32_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  std::uint32_t below(std::uint32_t bound) { return next() % bound; }
};

// A float with a random sign and mantissa and a biased exponent in
// [lowest, highest].
std::uint32_t floatWithExponent(Random &random, std::uint32_t lowest, std::uint32_t highest) {
  const std::uint32_t exponent = lowest + random.below(highest - lowest + 1);
  return (random.next() & 0x80000000U) | (exponent << 23) | (random.next() & 0x7FFFFFU);
}

std::uint32_t normalPattern(Random &random) { return floatWithExponent(random, 113, 142); }

// Quiet bit clear, payload not zero.
std::uint32_t signallingNan(std::uint32_t sign, Random &random) {
  return sign | 0x7F800000U | (1U + random.below(0x3FFFFFU));
}

// One element in twenty of each of seven rarer classes, scattered at
// random, so that a converter's slow path for each is met in every few
// vectors.
std::uint32_t mixedPattern(Random &random) {
  const std::uint32_t sign = random.next() & 0x80000000U;
  switch (random.below(20)) {
    case 0: return floatWithExponent(random, 103, 112);               // half subnormal
    case 1: return floatWithExponent(random, 0, 102);                 // zero after conversion
    case 2: return floatWithExponent(random, 143, 254);               // finite overflow
    case 3: return sign | 0x7F800000U;                                // infinity
    case 4: return sign | 0x7FC00000U | (random.next() & 0x3FFFFFU);  // quiet NaN
    case 5: return signallingNan(sign, random);                       // signalling NaN
    case 6: return sign;                                              // signed zero
    default: return normalPattern(random);
  }
}

Inputs makeInputs(DataSet set, std::int32_t count) {
  Random random;
  const auto size = static_cast<std::size_t>(count);
  Inputs inputs{Array<float>(size), Array<HalfBits>(halvesWithMemcpyRoom(count))};
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t bits = set == DataSet::mixed ? mixedPattern(random) : normalPattern(random);
    std::memcpy(&inputs.floats[i], &bits, sizeof bits);
  }
  if (set == DataSet::sparse) {
    const std::int32_t spacing = count < kSparseSpacing ? count : kSparseSpacing;
    for (std::int32_t start = 0; start + spacing <= count; start += spacing) {
      const std::uint32_t bits = signallingNan(random.next() & 0x80000000U, random);
      // Early in its stretch, so that the many normal values after it show
      // whether a converter returns to its fast path.
      const auto at = static_cast<std::size_t>(start) + random.below(static_cast<std::uint32_t>(spacing / 16));
      std::memcpy(&inputs.floats[at], &bits, sizeof bits);
    }
  }
  floatToHalfArray(inputs.floats.data(), inputs.halves.data(), count);
  return inputs;
}

}  // namespace

const char *dataSetName(DataSet set) {
  switch (set) {
    case DataSet::normal: return "normal";
    case DataSet::mixed: return "mixed";
    case DataSet::sparse: return "sparse";
  }
  return "unknown";
}

const Inputs &inputsFor(DataSet set, std::int32_t count) {
  static std::map<std::pair<DataSet, std::int32_t>, Inputs> cache;
  auto found = cache.find({set, count});
  if (found == cache.end()) {
    found = cache.emplace(std::make_pair(set, count), makeInputs(set, count)).first;
  }
  return found->second;
}

}  // namespace bench
