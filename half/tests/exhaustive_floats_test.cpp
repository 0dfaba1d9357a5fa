// Every one of the 2^32 float patterns against the reference, with both
// roundings, spread over all cores: through each kernel once in order and
// once with each pattern alone in a block of ordinary values (where a kernel
// decides per block, a rare value among ordinary neighbours is the case it
// can get wrong), and through the single-value functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"
#include "roundings.h"

namespace {

constexpr std::uint64_t kPatternCount = std::uint64_t{1} << 32;
constexpr std::uint32_t kChunk = 1U << 16;
// Patterns per lone run: small enough that its arrays stay in L2.
constexpr std::int32_t kLoneBatch = 1024;
constexpr int kReportedMismatches = 16;

// Counts every mismatch; keeps the text of the first few only, since a
// broken kernel may give billions.
class Mismatches {
 public:
  template <typename Describe>
  void add(const Describe &describe) {
    if (count_.fetch_add(1) < kReportedMismatches) {
      const std::string text = describe();
      const std::lock_guard<std::mutex> lock(lock_);
      reports_.push_back(text);
    }
  }
  void expectNone() {
    std::sort(reports_.begin(), reports_.end());
    for (const auto &text : reports_) {
      ADD_FAILURE() << text;
    }
    EXPECT_EQ(count_.load(), 0U);
  }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::mutex lock_;
  std::vector<std::string> reports_;
};

// Per thread, once per chunk of kChunk consecutive patterns: the patterns
// as floats and, for each rounding, the reference's halves.
struct Chunk {
  std::uint32_t firstBits = 0;
  std::vector<float> floats = std::vector<float>(kChunk);
  std::vector<HalfBits> expected[std::size(kRoundings)];
};

// Runs check(chunk) over every chunk of the 2^32 patterns, on every core;
// each thread makes its own check, with its own buffers, by makeCheck().
template <typename MakeCheck>
void sweepEveryFloat(const MakeCheck &makeCheck) {
  std::atomic<std::uint64_t> nextChunk{0};
  auto sweep = [&] {
    auto check = makeCheck();
    Chunk chunk;
    for (auto &expected : chunk.expected) {
      expected.resize(kChunk);
    }
    for (;;) {
      const std::uint64_t first = nextChunk.fetch_add(kChunk);
      if (first >= kPatternCount) {
        return;
      }
      chunk.firstBits = static_cast<std::uint32_t>(first);
      for (std::uint32_t i = 0; i < kChunk; ++i) {
        const std::uint32_t bits = chunk.firstBits + i;
        std::memcpy(&chunk.floats[i], &bits, sizeof bits);
        for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
          chunk.expected[r][i] = kRoundings[r].reference(bits);
        }
      }
      check(chunk);
    }
  };
  const unsigned threadCount = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < threadCount; ++t) {
    threads.emplace_back(sweep);
  }
  for (auto &thread : threads) {
    thread.join();
  }
}

std::string describe(const FloatToHalfRounding &rounding, std::uint32_t bits, HalfBits got, HalfBits expected) {
  std::ostringstream text;
  text << rounding.name << std::hex << ": float 0x" << bits << " gave 0x" << got << ", expected 0x" << expected;
  return text.str();
}

class EveryFloat : public KernelTest {};

TEST_P(EveryFloat, MatchesReference) {
  const half::detail::Kernel &kernel = this->kernel();
  // With one element per block the lone pass would repeat the ordered one.
  const bool lonePass = kernel.block > 1;
  // Batches start at the same lane, and so share positions, when a batch
  // is a whole number of blocks.
  const bool batchesShareLanes = kLoneBatch % kernel.block == 0;
  Mismatches mismatches;

  sweepEveryFloat([&] {
    return [&, halves = std::vector<HalfBits>(kChunk),
            lone = placement::LoneValues<float, HalfBits>(kLoneBatch * kernel.block, placement::ordinaryFloat(),
                                                          placement::kOrdinaryHalf)](const Chunk &chunk) mutable {
      std::vector<std::int32_t> positions = placement::onePerBlock(chunk.firstBits, kLoneBatch, kernel.block);
      for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
        const FloatToHalfRounding &rounding = kRoundings[r];
        const std::vector<HalfBits> &expected = chunk.expected[r];
        const auto convert = [&](const float *source, HalfBits *destination, std::int32_t count) {
          rounding.throughKernel(kernel, source, destination, count);
        };
        convert(chunk.floats.data(), halves.data(), kChunk);
        for (std::uint32_t i = 0; i < kChunk; ++i) {
          if (halves[i] != expected[i]) {
            mismatches.add([&] { return describe(rounding, chunk.firstBits + i, halves[i], expected[i]); });
          }
        }
        if (!lonePass) {
          continue;
        }
        for (std::uint32_t i = 0; i < kChunk; i += kLoneBatch) {
          if (!batchesShareLanes) {
            positions = placement::onePerBlock(chunk.firstBits + i, kLoneBatch, kernel.block);
          }
          for (const std::string &mismatch :
               lone.run(convert, &chunk.floats[i], &expected[i], positions.data(), kLoneBatch)) {
            mismatches.add([&] {
              std::ostringstream text;
              text << rounding.name << ", one pattern per block from 0x" << std::hex << chunk.firstBits + i << ": "
                   << mismatch;
              return text.str();
            });
          }
        }
      }
    };
  });
  mismatches.expectNone();
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(EveryFloat);

// The single-value functions give the reference's result for every float.
TEST(SingleValues, EveryFloatMatchesReference) {
  Mismatches mismatches;
  sweepEveryFloat([&] {
    return [&](const Chunk &chunk) {
      for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
        const FloatToHalfRounding &rounding = kRoundings[r];
        for (std::uint32_t i = 0; i < kChunk; ++i) {
          const HalfBits got = rounding.single(chunk.floats[i]);
          if (got != chunk.expected[r][i]) {
            mismatches.add([&] { return describe(rounding, chunk.firstBits + i, got, chunk.expected[r][i]); });
          }
        }
      }
    };
  });
  mismatches.expectNone();
}

}  // namespace
