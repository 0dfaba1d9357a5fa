// Every one of the 2^32 float patterns against the reference, spread over
// all cores: once in order, and once with each pattern alone in a block of
// ordinary values (where a kernel decides per block, a rare value among
// ordinary neighbours is the case it can get wrong). Under an emulator the
// second pass takes every 31st pattern only; see kLoneStride.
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

class EveryFloat : public KernelTest {};

TEST_P(EveryFloat, MatchesReference) {
  const half::detail::Kernel &kernel = this->kernel();
  const auto convert = [&kernel](const float *source, HalfBits *destination, std::int32_t count) {
    half::detail::floatToHalfWith(kernel, source, destination, count);
  };
  // With one element per block the lone pass would repeat the ordered one.
  const bool lonePass = kernel.block > 1;

  std::atomic<std::uint64_t> nextChunk{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex reportLock;
  std::vector<std::string> reports;
  // Counts every mismatch; keeps the text of the first few only, since
  // a broken kernel may give millions.
  const auto report = [&](const auto &describe) {
    if (mismatches.fetch_add(1) < kReportedMismatches) {
      const std::string text = describe();
      const std::lock_guard<std::mutex> lock(reportLock);
      reports.push_back(text);
    }
  };

  auto sweep = [&] {
    std::vector<float> floats(kChunk);
    std::vector<HalfBits> halves(kChunk);
    std::vector<HalfBits> expected(kChunk);
    placement::LoneValues<float, HalfBits> lone(kLoneBatch * kernel.block, placement::ordinaryFloat(),
                                                placement::kOrdinaryHalf);
    std::vector<float> loneFloats(kChunk);
    std::vector<HalfBits> loneExpected(kChunk);
    std::vector<std::int32_t> positions;  // the same for every batch of its size that starts at the same lane
    std::uint32_t positionsFirstLane = 0;
    for (;;) {
      const std::uint64_t first = nextChunk.fetch_add(kChunk);
      if (first >= kPatternCount) {
        return;
      }
      const auto firstBits = static_cast<std::uint32_t>(first);
      for (std::uint32_t i = 0; i < kChunk; ++i) {
        const std::uint32_t bits = firstBits + i;
        std::memcpy(&floats[i], &bits, sizeof bits);
        expected[i] = reference::floatToHalf(bits);
      }
      convert(floats.data(), halves.data(), kChunk);
      for (std::uint32_t i = 0; i < kChunk; ++i) {
        if (halves[i] != expected[i]) {
          report([&] {
            std::ostringstream text;
            text << std::hex << "float 0x" << firstBits + i << " gave 0x" << halves[i] << ", expected 0x"
                 << expected[i];
            return text.str();
          });
        }
      }
      if (!lonePass) {
        continue;
      }
      // The chunk's patterns that are multiples of kLoneStride.
      const std::uint32_t firstTaken = (kLoneStride - firstBits % kLoneStride) % kLoneStride;
      std::uint32_t taken = 0;
      for (std::uint32_t i = firstTaken; i < kChunk; i += kLoneStride) {
        loneFloats[taken] = floats[i];
        loneExpected[taken] = expected[i];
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
          report([&] {
            std::ostringstream text;
            text << "one pattern per block from 0x" << std::hex << firstPattern << ": " << mismatch;
            return text.str();
          });
        }
      }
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
  std::sort(reports.begin(), reports.end());
  for (const auto &text : reports) {
    ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches.load(), 0U);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(EveryFloat);

}  // namespace
