// Every one of the 2^32 float patterns against the reference, with both
// roundings, spread over all cores: through each kernel once in order and
// once with each pattern alone in a block of ordinary values (where a kernel
// decides per block, a rare value among ordinary neighbours is the case it
// can get wrong), and through the single-value functions. Under an emulator
// the lone pass takes every 31st pattern only; see kLoneStride.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fp_environments.h"
#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"
#include "roundings.h"

namespace {

constexpr std::uint64_t kPatternCount = std::uint64_t{1} << 32;
constexpr std::uint32_t kChunk = 1U << 16;
// Patterns per lone run: small enough that its arrays stay in L2.
constexpr std::int32_t kLoneBatch = 1024;
// Alone, a pattern costs a whole block of conversions: about 35 minutes on
// two cores for the NEON kernel under qemu-aarch64, where the ordered pass
// takes 2. There the lone pass takes one pattern in 31, prime to every
// block of a power of two, so that each lane still meets every class of
// pattern (each value of the top 16 bits about 66 times at every lane).
#ifdef HALF_TEST_UNDER_EMULATOR
constexpr std::uint32_t kLoneStride = 31;
#else
constexpr std::uint32_t kLoneStride = 1;
#endif
constexpr int kReportedMismatches = 16;

// Counts every mismatch; keeps the text of the first few only, since a
// broken kernel may give millions.
class Mismatches {
 public:
  template <typename Describe>
  void add(const Describe &describe) {
    if (count_.fetch_add(1) < kReportedMismatches) {
      const std::string text = describe();
      const std::lock_guard<std::mutex> lock(lock_);
      texts_.push_back(text);
    }
  }

  void expectNone() {
    std::sort(texts_.begin(), texts_.end());
    for (const std::string &text : texts_) {
      ADD_FAILURE() << text;
    }
    EXPECT_EQ(count_.load(), 0U);
  }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::mutex lock_;
  std::vector<std::string> texts_;
};

// The reference's halves for a chunk, one array per rounding of kRoundings.
using ExpectedHalves = std::array<std::vector<HalfBits>, std::size(kRoundings)>;

// Runs checkChunk(firstBits, floats, expected) on all cores for every run of
// kChunk consecutive patterns from firstBits, with the reference's halves
// for them; makeChecker() gives each thread a checkChunk of its own.
template <typename MakeChecker>
void forEveryChunk(const MakeChecker &makeChecker) {
  std::atomic<std::uint64_t> nextChunk{0};
  const auto sweep = [&] {
    std::vector<float> floats(kChunk);
    ExpectedHalves expected;
    for (auto &halves : expected) {
      halves.resize(kChunk);
    }
    auto checkChunk = makeChecker();
    for (;;) {
      const std::uint64_t first = nextChunk.fetch_add(kChunk);
      if (first >= kPatternCount) {
        return;
      }
      const auto firstBits = static_cast<std::uint32_t>(first);
      for (std::uint32_t i = 0; i < kChunk; ++i) {
        const std::uint32_t bits = firstBits + i;
        std::memcpy(&floats[i], &bits, sizeof bits);
        for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
          expected[r][i] = kRoundings[r].reference(bits);
        }
      }
      checkChunk(firstBits, floats, expected);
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

void compareChunk(std::uint32_t firstBits, const std::vector<HalfBits> &halves, const std::vector<HalfBits> &expected,
                  const std::string &context, Mismatches &mismatches) {
  for (std::uint32_t i = 0; i < kChunk; ++i) {
    if (halves[i] != expected[i]) {
      mismatches.add([&] {
        std::ostringstream text;
        text << context << std::hex << "float 0x" << firstBits + i << " gave 0x" << halves[i] << ", expected 0x"
             << expected[i];
        return text.str();
      });
    }
  }
}

class EveryFloat : public KernelTest {
 protected:
  // The kernel's conversion with one rounding.
  auto convert(const FloatToHalfRounding &rounding) const {
    return [&kernel = kernel(), &rounding](const float *source, HalfBits *destination, std::int32_t count) {
      rounding.throughKernel(kernel, source, destination, count);
    };
  }
};

TEST_P(EveryFloat, MatchesReference) {
  const half::detail::Kernel &kernel = this->kernel();
  // With one element per block the lone pass would repeat the ordered one.
  const bool lonePass = kernel.block > 1;
  Mismatches mismatches;
  forEveryChunk([&] {
    return [&, halves = std::vector<HalfBits>(kChunk),
            lone = placement::LoneValues<float, HalfBits>(kLoneBatch * kernel.block, placement::ordinaryFloat(),
                                                          placement::kOrdinaryHalf),
            loneFloats = std::vector<float>(kChunk), loneExpected = std::vector<HalfBits>(kChunk),
            // the same for every batch of its size that starts at the same lane
            positions = std::vector<std::int32_t>(), positionsFirstLane = std::uint32_t{0}](
               std::uint32_t firstBits, const std::vector<float> &floats, const ExpectedHalves &expected) mutable {
      for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
        const auto convert = this->convert(kRoundings[r]);
        const std::string context = std::string(kRoundings[r].name) + ": ";
        convert(floats.data(), halves.data(), kChunk);
        compareChunk(firstBits, halves, expected[r], context, mismatches);
        if (!lonePass) {
          continue;
        }
        // The chunk's patterns that are multiples of kLoneStride.
        const std::uint32_t firstTaken = (kLoneStride - firstBits % kLoneStride) % kLoneStride;
        std::uint32_t taken = 0;
        for (std::uint32_t i = firstTaken; i < kChunk; i += kLoneStride) {
          loneFloats[taken] = floats[i];
          loneExpected[taken] = expected[r][i];
          ++taken;
        }
        for (std::uint32_t t = 0; t < taken; t += kLoneBatch) {
          const std::uint32_t firstPattern = firstBits + firstTaken + t * kLoneStride;
          const auto batch = static_cast<std::int32_t>(std::min<std::uint32_t>(kLoneBatch, taken - t));
          const std::uint32_t firstLane = firstPattern % static_cast<std::uint32_t>(kernel.block);
          if (positions.size() != static_cast<std::size_t>(batch) || firstLane != positionsFirstLane) {
            positions = placement::onePerBlock(firstPattern, batch, kernel.block, kLoneStride);
            positionsFirstLane = firstLane;
          }
          for (const std::string &mismatch :
               lone.run(convert, &loneFloats[t], &loneExpected[t], positions.data(), static_cast<std::size_t>(batch))) {
            mismatches.add([&] {
              std::ostringstream text;
              text << context << "one pattern per block from 0x" << std::hex << firstPattern << ": " << mismatch;
              return text.str();
            });
          }
        }
      }
    };
  });
  mismatches.expectNone();
}

#if defined(__aarch64__) && defined(HALF_TEST_HAS_FP_ENVIRONMENT)

// Every float in order once more, each chunk under the next environment of
// the table (so each meets thousands of chunks, of every class), with FPCR
// and FPSR checked after each chunk. Arm64 only: there the conversion
// instructions take their rounding, NaN and half format from FPCR for
// every element.
TEST_P(EveryFloat, MatchesReferenceUnderEveryEnvironment) {
  using namespace fp_environment;
  Mismatches mismatches;
  forEveryChunk([&] {
    return [&, halves = std::vector<HalfBits>(kChunk)](std::uint32_t firstBits, const std::vector<float> &floats,
                                                       const ExpectedHalves &expected) mutable {
      const Environment &environment = kEnvironments[(firstBits / kChunk) % std::size(kEnvironments)];
      for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
        const FpState saved = readFpState();
        writeFpState(environment.state);
        const FpState asSet = readFpState();
        convert(kRoundings[r])(floats.data(), halves.data(), kChunk);
        const FpState after = readFpState();
        writeFpState(saved);
        const std::string context = std::string(environment.name) + ", " + kRoundings[r].name + ": ";
        if (!(after == asSet)) {
          mismatches.add([&] {
            std::ostringstream text;
            text << context << "converting from 0x" << std::hex << firstBits << " left " << after << ", set " << asSet;
            return text.str();
          });
        }
        compareChunk(firstBits, halves, expected[r], context, mismatches);
      }
    };
  });
  mismatches.expectNone();
}

#endif

HALF_INSTANTIATE_FOR_EVERY_KERNEL(EveryFloat);

// The single-value functions give the reference's result for every float.
TEST(SingleValues, EveryFloatMatchesReference) {
  Mismatches mismatches;
  forEveryChunk([&] {
    return [&](std::uint32_t firstBits, const std::vector<float> &floats, const ExpectedHalves &expected) {
      for (std::size_t r = 0; r < std::size(kRoundings); ++r) {
        for (std::uint32_t i = 0; i < kChunk; ++i) {
          const HalfBits got = kRoundings[r].single(floats[i]);
          if (got != expected[r][i]) {
            mismatches.add([&] {
              std::ostringstream text;
              text << kRoundings[r].name << std::hex << ": float 0x" << firstBits + i << " gave 0x" << got
                   << ", expected 0x" << expected[r][i];
              return text.str();
            });
          }
        }
      }
    };
  });
  mismatches.expectNone();
}

}  // namespace
