// Every one of the 2^32 float patterns against the reference, spread over
// all cores.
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
#include "reference/reference.h"

namespace {

constexpr std::uint64_t kPatternCount = std::uint64_t{1} << 32;
constexpr std::uint32_t kChunk = 1U << 16;
constexpr int kReportedMismatches = 16;

class EveryFloat : public KernelTest {};

TEST_P(EveryFloat, MatchesReference) {
  std::atomic<std::uint64_t> nextChunk{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex reportLock;
  std::vector<std::string> reports;

  auto sweep = [&] {
    std::vector<float> floats(kChunk);
    std::vector<HalfBits> halves(kChunk);
    for (;;) {
      const std::uint64_t first = nextChunk.fetch_add(kChunk);
      if (first >= kPatternCount) {
        return;
      }
      for (std::uint32_t i = 0; i < kChunk; ++i) {
        const auto bits = static_cast<std::uint32_t>(first + i);
        std::memcpy(&floats[i], &bits, sizeof bits);
      }
      half::detail::floatToHalfWith(kernel(), floats.data(), halves.data(), kChunk);
      for (std::uint32_t i = 0; i < kChunk; ++i) {
        const auto bits = static_cast<std::uint32_t>(first + i);
        const HalfBits expected = reference::floatToHalf(bits);
        if (halves[i] != expected && mismatches.fetch_add(1) < kReportedMismatches) {
          std::ostringstream report;
          report << std::hex << "float 0x" << bits << " gave 0x" << halves[i] << ", expected 0x" << expected;
          const std::lock_guard<std::mutex> lock(reportLock);
          reports.push_back(report.str());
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
  for (const auto &report : reports) {
    ADD_FAILURE() << report;
  }
  EXPECT_EQ(mismatches.load(), 0U);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(EveryFloat);

}  // namespace
