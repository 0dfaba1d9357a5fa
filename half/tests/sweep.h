// SPDX-License-Identifier: MIT
// Runs a check over all 2^32 float patterns, in slices of 65536 consecutive
// patterns spread over every core, and gathers the mismatches it reports.
#ifndef HALF_TESTS_SWEEP_H
#define HALF_TESTS_SWEEP_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sweep {

constexpr std::uint64_t kPatternCount = std::uint64_t{1} << 32;
constexpr std::uint32_t kSlice = 1U << 16;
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
  std::uint64_t count() const { return count_.load(); }
  // The kept texts, sorted (the threads finish in any order).
  std::vector<std::string> texts() {
    std::sort(texts_.begin(), texts_.end());
    return texts_;
  }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::mutex lock_;
  std::vector<std::string> texts_;
};

// Each thread calls makeChecker() once, for buffers of its own, and then
// checker(firstBits, mismatches) for each slice it takes.
template <typename MakeChecker>
void everyFloat(const MakeChecker &makeChecker, Mismatches &mismatches) {
  std::atomic<std::uint64_t> nextSlice{0};
  const auto work = [&] {
    auto checker = makeChecker();
    for (;;) {
      const std::uint64_t first = nextSlice.fetch_add(kSlice);
      if (first >= kPatternCount) {
        return;
      }
      checker(static_cast<std::uint32_t>(first), mismatches);
    }
  };
  const unsigned threadCount = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < threadCount; ++t) {
    threads.emplace_back(work);
  }
  for (auto &thread : threads) {
    thread.join();
  }
}

}  // namespace sweep

#endif  // HALF_TESTS_SWEEP_H
