// Many threads make the process's first conversion at the same moment; each
// must see complete tables. Its own executable, so that the tables are
// unbuilt when the test starts; CI runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "half/half.h"
#include "reference/reference.h"
#include "tables.h"

namespace {

TEST(FirstConversion, RacingThreadsAllSeeCompleteTables) {
  ASSERT_FALSE(half::detail::halfTablesBuilt.load()) << "tables were built before the race";

  // Values whose results read the far ends of every table.
  const std::uint32_t patterns[] = {0x00000001, 0x33800000, 0x387FFFFF, 0x40490FDA, 0x477FFFFF,
                                    0x47800000, 0x7F800001, 0xFFC00000, 0xC32D3C6A, 0x807FFFFF};
  const HalfBits halves[] = {0x0001, 0x03FF, 0x3C00, 0x7BFF, 0x7C00, 0x7E01, 0x8001, 0xFBFF, 0xFFFF, 0x8000};
  constexpr int kThreads = 16;
  // Long enough for the vector kernels' blocks as well as the table loop.
  constexpr std::size_t kLength = 100;

  std::atomic<int> waiting{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
        std::this_thread::yield();
      }
      if (t % 2 == 0) {
        float floats[kLength];
        for (std::size_t i = 0; i < kLength; ++i) {
          std::memcpy(&floats[i], &patterns[i % std::size(patterns)], sizeof(float));
        }
        HalfBits out[kLength];
        floatToHalfArray(floats, out, static_cast<std::int32_t>(kLength));
        for (std::size_t i = 0; i < kLength; ++i) {
          wrong.fetch_add(out[i] != reference::floatToHalf(patterns[i % std::size(patterns)]) ? 1 : 0);
        }
      } else {
        HalfBits input[kLength];
        for (std::size_t i = 0; i < kLength; ++i) {
          input[i] = halves[i % std::size(halves)];
        }
        float out[kLength];
        halfToFloatArray(input, out, static_cast<std::int32_t>(kLength));
        for (std::size_t i = 0; i < kLength; ++i) {
          std::uint32_t bits;
          std::memcpy(&bits, &out[i], sizeof bits);
          wrong.fetch_add(bits != reference::halfToFloat(input[i]) ? 1 : 0);
        }
      }
    });
  }
  for (auto &thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(half::detail::halfTablesBuilt.load());
}

}  // namespace
