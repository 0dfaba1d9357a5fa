// SPDX-License-Identifier: MIT
// Many threads make the process's first conversion at nearly the same
// moment; each must see complete tables. Its own executable, so that the
// tables are unbuilt when the race starts; CI also runs it under
// ThreadSanitizer. A build that let a thread convert with half-filled
// tables loses only some races, so the race is also run in fresh processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "half/half.h"
#include "kernels.h"
#include "modes.h"
#include "reference/reference.h"
#include "tables.h"

#ifdef __linux__
#include <sys/wait.h>

#include <filesystem>

#include "spawn_program.h"

extern char **environ;
#endif

namespace {

constexpr const char *kRaceTest = "FirstConversion.RacingThreadsAllSeeCompleteTables";

TEST(FirstConversion, RacingThreadsAllSeeCompleteTables) {
  ASSERT_FALSE(half::detail::halfTablesBuilt.load()) << "tables were built before the race";

  // Every class of value, reading the far ends of every table: zeros, float
  // subnormals, half subnormals, normals, the largest half, overflows,
  // infinities and NaNs, of both signs.
  const std::uint32_t patterns[] = {0x00000000, 0x00000001, 0x33800000, 0x387FFFFF, 0x38800000, 0x40490FDA,
                                    0x477FFFFF, 0x47800000, 0x7F7FFFFF, 0x7F800000, 0x7F800001, 0x7FC00000,
                                    0x80000000, 0x807FFFFF, 0xC32D3C6A, 0xFF800000, 0xFFC00000};
  const HalfBits halves[] = {0x0000, 0x0001, 0x03FF, 0x0400, 0x3C00, 0x7BFF, 0x7C00, 0x7C01,
                             0x7E00, 0x8000, 0x8001, 0xFBFF, 0xFC00, 0xFD55, 0xFFFF};
  // Two chunks of every kernel and then its longest tail, so that the table
  // loop converts every class of value above after the kernel's blocks.
  std::size_t longestChunk = 1;
  std::size_t longestBlock = 1;
  const half::detail::KernelList kernels = half::detail::allKernels();
  for (std::size_t i = 0; i < kernels.size; ++i) {
    longestChunk = std::max(longestChunk, kernels.begin[i].chunk);
    longestBlock = std::max(longestBlock, kernels.begin[i].block);
  }
  // And at least 4096: threads that convert through the table loop read the
  // tables for every element, for longer than the build takes.
  const std::size_t length = std::max<std::size_t>(2 * longestChunk + longestBlock - 1, 4096);
  const half::detail::Kernel &tableLoop = kernels.begin[kernels.size - 1];
  static_assert(std::size(patterns) < 32 && std::size(halves) < 32);
  std::vector<float> floats(length);
  std::vector<HalfBits> halfInputs(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::memcpy(&floats[i], &patterns[i % std::size(patterns)], sizeof(float));
    halfInputs[i] = halves[i % std::size(halves)];
  }

  // Threads of each kind of first conversion, every mode and half to float,
  // through the public functions (the chosen kernel, whose blocks read no
  // table) and through the table loop alone, start at every point of the
  // stagger.
  constexpr int kConversions = static_cast<int>(kModeCount) + 1;
  constexpr int kKinds = 2 * kConversions;
  constexpr int kThreads = 2 * kKinds;
  // Starts spread over about twice the time the build takes, so that some
  // threads arrive while another one is filling the tables.
  constexpr auto kStagger = std::chrono::microseconds(2);
  std::atomic<int> waiting{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<HalfBits> halfOutputs(length);
      std::vector<float> floatOutputs(length);
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
        std::this_thread::yield();
      }
      const auto start = std::chrono::steady_clock::now() + (t / kKinds) * kStagger;
      while (std::chrono::steady_clock::now() < start) {
      }
      const bool throughTableLoop = t % kKinds >= kConversions;
      const int conversion = t % kConversions;
      if (conversion < static_cast<int>(kModeCount)) {
        const FloatToHalfMode &mode = kModes[static_cast<std::size_t>(conversion)];
        if (throughTableLoop) {
          mode.throughKernel(tableLoop, floats.data(), halfOutputs.data(), length);
        } else {
          mode.array(floats.data(), halfOutputs.data(), length);
        }
        for (std::size_t i = 0; i < length; ++i) {
          wrong.fetch_add(halfOutputs[i] != mode.reference(patterns[i % std::size(patterns)]) ? 1 : 0);
        }
      } else {
        if (throughTableLoop) {
          half::detail::halfToFloatWith(tableLoop, halfInputs.data(), floatOutputs.data(), length);
        } else {
          halfToFloatArray(halfInputs.data(), floatOutputs.data(), static_cast<std::int32_t>(length));
        }
        for (std::size_t i = 0; i < length; ++i) {
          std::uint32_t bits;
          std::memcpy(&bits, &floatOutputs[i], sizeof bits);
          wrong.fetch_add(bits != reference::halfToFloat(halfInputs[i]) ? 1 : 0);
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

#ifdef __linux__

// The race above, each time in a new process of this program.
TEST(FirstConversion, RaceRepeatedInFreshProcesses) {
  constexpr int kRounds = 24;
#ifdef HALF_TEST_EMULATOR
  // The emulator, a program of its own, needs this program's real path.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
#else
  const std::string self = "/proc/self/exe";
#endif
  const std::vector<std::string> command = {self, std::string("--gtest_filter=") + kRaceTest, "--gtest_brief=1"};
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    pid_t pid = 0;
    ASSERT_EQ(spawnProgram(&pid, command, nullptr, nullptr, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    lost += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
  }
  EXPECT_EQ(lost, 0) << lost << " of " << kRounds << " races saw incomplete tables";
}

#endif

}  // namespace
