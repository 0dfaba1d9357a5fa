// SPDX-License-Identifier: MIT
// Values placed alone among ordinary ones. A kernel that decides per block
// or per chunk whether rare values need a patch must give a value alone in
// its block the same result as one among its own kind; the case tables, the
// sweeps and the environment test all place their values through this.
#ifndef HALF_TESTS_PLACEMENT_H
#define HALF_TESTS_PLACEMENT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "half/half.h"
#include "kernels.h"

namespace placement {

// 1.0 and its half: every kernel converts them on its fastest path.
constexpr std::uint32_t kOrdinaryFloatBits = 0x3F800000;
constexpr HalfBits kOrdinaryHalf = 0x3C00;

inline float ordinaryFloat() {
  float value;
  std::memcpy(&value, &kOrdinaryFloatBits, sizeof value);
  return value;
}

// An array one chunk, two blocks and the longest tail long: a full chunk, a
// chunk cut short by the end of the whole blocks, and elements that only the
// table loop converts.
inline std::size_t loneLength(const half::detail::Kernel &kernel) {
  return kernel.chunk + 2 * kernel.block + kernel.block - 1;
}

// Where a single value goes in that array: every lane of the first block,
// the first and last element of the second block, of each chunk, and of the
// tail.
inline std::vector<std::int32_t> lonePositions(const half::detail::Kernel &kernel) {
  const auto block = static_cast<std::int32_t>(kernel.block);
  const auto chunk = static_cast<std::int32_t>(kernel.chunk);
  const auto length = static_cast<std::int32_t>(loneLength(kernel));
  std::vector<std::int32_t> positions;
  for (std::int32_t lane = 0; lane < block; ++lane) {
    positions.push_back(lane);
  }
  for (const std::int32_t at :
       {block, 2 * block - 1, chunk - 1, chunk, chunk + 2 * block - 1, chunk + 2 * block, length - 1}) {
    if (at < length && std::find(positions.begin(), positions.end(), at) == positions.end()) {
      positions.push_back(at);
    }
  }
  return positions;
}

// Value i of a run of patterns firstPattern + i * stride alone in block i,
// at lane pattern % block, so that each lane meets every class of pattern
// (for a stride prime to the block).
inline std::vector<std::int32_t> onePerBlock(std::uint32_t firstPattern, std::int32_t count, std::size_t kernelBlock,
                                             std::uint32_t stride = 1) {
  const auto block = static_cast<std::int32_t>(kernelBlock);
  std::vector<std::int32_t> positions(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t pattern = firstPattern + static_cast<std::uint32_t>(i) * stride;
    const auto lane = static_cast<std::int32_t>(pattern % static_cast<std::uint32_t>(block));
    positions[static_cast<std::size_t>(i)] = i * block + lane;
  }
  return positions;
}

// Values by reference, and copied with memcpy, here and wherever a test
// handles floats: a float copied by value on 32-bit x86 may pass through the
// x87 registers, which quiet signalling NaNs.
template <typename T>
std::string hexBits(const T &value) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  std::uint64_t bits = 0;
  if constexpr (sizeof(T) == 2) {
    std::uint16_t narrow;
    std::memcpy(&narrow, &value, sizeof narrow);
    bits = narrow;
  } else if constexpr (sizeof(T) == 4) {
    std::uint32_t narrow;
    std::memcpy(&narrow, &value, sizeof narrow);
    bits = narrow;
  } else {
    std::memcpy(&bits, &value, sizeof bits);
  }
  std::ostringstream text;
  text << "0x" << std::hex << bits;
  return text.str();
}

// Mismatches described per run: a broken kernel may give thousands.
constexpr std::size_t kReported = 8;

template <typename T>
bool sameBits(const T &a, const T &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// An array of `length` ordinary inputs into which values are placed, a few
// at a time, converted whole and checked element by element.
template <typename Input, typename Output>
class LoneValues {
 public:
  LoneValues(std::size_t length, Input ordinaryInput, Output ordinaryOutput)
      : inputs_(length, ordinaryInput),
        outputs_(inputs_.size()),
        ordinaryOutputs_(inputs_.size(), ordinaryOutput),
        ordinaryInput_(ordinaryInput),
        ordinaryOutput_(ordinaryOutput) {}

  // Places values[i] at positions[i] (distinct), converts the whole array
  // with convert(source, destination, count), and describes the first
  // elements that differ from expected[i] or, everywhere else, from the
  // ordinary result. Leaves the array ordinary again.
  template <typename Convert>
  std::vector<std::string> run(const Convert &convert, const Input *values, const Output *expected,
                               const std::int32_t *positions, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(&inputs_[static_cast<std::size_t>(positions[i])], &values[i], sizeof(Input));
    }
    convert(inputs_.data(), outputs_.data(), inputs_.size());

    std::vector<std::string> mismatches;
    for (std::size_t i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>(positions[i]);
      if (!sameBits(outputs_[at], expected[i]) && mismatches.size() < kReported) {
        mismatches.push_back(where(at) + hexBits(values[i]) + " gave " + hexBits(outputs_[at]) + ", expected " +
                             hexBits(expected[i]));
      }
      outputs_[at] = ordinaryOutput_;
      inputs_[at] = ordinaryInput_;
    }
    if (std::memcmp(outputs_.data(), ordinaryOutputs_.data(), outputs_.size() * sizeof(Output)) != 0) {
      for (std::size_t at = 0; at < outputs_.size() && mismatches.size() < kReported; ++at) {
        if (!sameBits(outputs_[at], ordinaryOutput_)) {
          mismatches.push_back(where(at) + "an ordinary element gave " + hexBits(outputs_[at]));
        }
      }
    }
    return mismatches;
  }

 private:
  std::string where(std::size_t at) const {
    return "element " + std::to_string(at) + " of " + std::to_string(inputs_.size()) + ": ";
  }

  std::vector<Input> inputs_;
  std::vector<Output> outputs_;
  std::vector<Output> ordinaryOutputs_;
  Input ordinaryInput_;
  Output ordinaryOutput_;
};

// Values in runs that fill one chunk after a block of ordinary inputs, each
// run converted by a call of its own. A kernel that reads the status flags
// once per chunk trusts them at the start of such a call, so every value
// goes through the chunk's plain conversion and the flag check; in one long
// call of rare values the block test takes over after the first flagged
// chunk, and the flag check would see only that chunk.
template <typename Input, typename Output>
class FreshChunks {
 public:
  FreshChunks(const half::detail::Kernel &kernel, Input ordinaryInput, Output ordinaryOutput)
      : block_(kernel.block),
        run_(kernel.chunk > kernel.block ? kernel.chunk - kernel.block : 0),
        inputs_(block_ + run_, ordinaryInput),
        outputs_(inputs_.size()),
        ordinaryOutput_(ordinaryOutput) {}

  // Whether the kernel takes a decision over more than one block.
  bool applies() const { return run_ > 0; }

  // Converts values[0, count) run by run and describes the first elements
  // that differ from expected[i] or, in the leading block, from the
  // ordinary result.
  template <typename Convert>
  std::vector<std::string> run(const Convert &convert, const Input *values, const Output *expected, std::size_t count) {
    std::vector<std::string> mismatches;
    for (std::size_t first = 0; first < count && mismatches.size() < kReported; first += run_) {
      const std::size_t taken = std::min(run_, count - first);
      std::memcpy(&inputs_[block_], values + first, taken * sizeof(Input));
      convert(inputs_.data(), outputs_.data(), block_ + taken);
      if (std::memcmp(&outputs_[block_], expected + first, taken * sizeof(Output)) == 0 &&
          std::all_of(outputs_.begin(), outputs_.begin() + static_cast<std::ptrdiff_t>(block_),
                      [&](const Output &output) { return sameBits(output, ordinaryOutput_); })) {
        continue;
      }
      for (std::size_t at = 0; at < block_ + taken && mismatches.size() < kReported; ++at) {
        const std::string where = "element " + std::to_string(at) + " of " + std::to_string(block_ + taken) + ": ";
        if (at < block_) {
          if (!sameBits(outputs_[at], ordinaryOutput_)) {
            mismatches.push_back(where + "an ordinary element gave " + hexBits(outputs_[at]));
          }
        } else if (!sameBits(outputs_[at], expected[first + at - block_])) {
          mismatches.push_back(where + hexBits(values[first + at - block_]) + " gave " + hexBits(outputs_[at]) +
                               ", expected " + hexBits(expected[first + at - block_]));
        }
      }
    }
    return mismatches;
  }

 private:
  std::size_t block_;
  std::size_t run_;
  std::vector<Input> inputs_;
  std::vector<Output> outputs_;
  Output ordinaryOutput_;
};

}  // namespace placement

#endif  // HALF_TESTS_PLACEMENT_H
