// SPDX-License-Identifier: MIT
// The streaming path, with the threshold at one byte (streaming_forced.cpp):
// every destination offset against the cache line, guards on both sides,
// calls long enough for the order of pieces across regions, and results
// that another thread sees once the call has returned; and the threshold's
// own rule and source.
#include "streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "cpu_features.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"

namespace {

using half::detail::kStreamingAlignment;

// Puts back the threshold a test found when it ends.
class ThresholdKept {
 public:
  ThresholdKept() : saved_(half::detail::streamingThreshold()) {}
  ~ThresholdKept() { half::detail::setStreamingThreshold(saved_); }
  ThresholdKept(const ThresholdKept &) = delete;
  ThresholdKept &operator=(const ThresholdKept &) = delete;

 private:
  std::size_t saved_;
};

// A call streams when its bytes read and written pass the threshold, not
// when they only reach it.
TEST(StreamingThreshold, StreamsOnlyPastIt) {
  struct Case {
    std::size_t threshold;
    std::size_t count;
    std::size_t bytesPerElement;
    bool streams;
    const char *why;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const Case kCases[] = {
      {1, 0, 6, false, "no elements"},
      {1, 1, 6, true, "one element past one byte"},
      {32 * kMiB, 32 * kMiB / 6, 6, false, "the largest count that fits"},
      {32 * kMiB, 32 * kMiB / 6 + 1, 6, true, "one element more"},
      {24, 4, 6, false, "exactly the threshold"},
      {24, 5, 6, true, "one element past it"},
      {SIZE_MAX, SIZE_MAX / 6, 6, false, "the largest threshold: no product overflows"},
  };
  const ThresholdKept kept;
  for (const Case &c : kCases) {
    half::detail::setStreamingThreshold(c.threshold);
    EXPECT_EQ(half::detail::streams(c.count, c.bytesPerElement), c.streams) << c.why;
  }
}

// Where the system describes the caches too, CPUID gives the size of the
// highest level it lists for cpu0.
TEST(StreamingThreshold, CpuidAgreesWithTheSystem) {
  const std::size_t fromCpuid = half::detail::cpuidLastLevelCacheBytes();
  if (fromCpuid == 0) {
    GTEST_SKIP() << "CPUID describes no cache here";
  }
  int bestLevel = 0;
  std::size_t bestBytes = 0;
  for (int index = 0;; ++index) {
    const std::string directory = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
    std::ifstream levelFile(directory + "level");
    std::ifstream sizeFile(directory + "size");
    int level = 0;
    std::size_t kib = 0;
    std::string unit;
    if (!(levelFile >> level) || !(sizeFile >> kib >> unit)) {
      break;
    }
    ASSERT_EQ(unit, "K") << directory << "size";
    if (level > bestLevel || (level == bestLevel && kib * 1024 > bestBytes)) {
      bestLevel = level;
      bestBytes = kib * 1024;
    }
  }
  if (bestBytes == 0) {
    GTEST_SKIP() << "no /sys/devices/system/cpu/cpu0/cache here";
  }
  EXPECT_EQ(fromCpuid, bestBytes);
  EXPECT_EQ(half::detail::lastLevelCacheBytes(), bestBytes);
}

// The AMD family that picks the streaming order is the one Linux reports
// for cpu0 (decimal in /proc/cpuinfo; 0x19 is 25, 0x1A 26).
TEST(StreamingRegions, AmdFamilyAgreesWithTheSystem) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string vendor;
  long family = -1;
  while (std::getline(cpuinfo, line) && (vendor.empty() || family < 0)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (line.rfind("vendor_id", 0) == 0) {
      vendor = value;
    } else if (line.rfind("cpu family", 0) == 0) {
      family = std::stol(value);
    }
  }
  if (vendor.empty() || family < 0) {
    GTEST_SKIP() << "no x86 /proc/cpuinfo here";
  }
  EXPECT_EQ(half::detail::amdCpuFamily(), vendor == "AuthenticAMD" ? static_cast<std::uint32_t>(family) : 0U);
}

// Buffers aligned to the cache line, with room for every offset and a line
// of guards on both sides.
template <typename T>
class LinedBuffer {
 public:
  explicit LinedBuffer(std::size_t count, T guard) : storage_(count + 4 * kLine, guard), guard_(guard) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    start_ = (kStreamingAlignment - address % kStreamingAlignment) % kStreamingAlignment / sizeof(T) + kLine;
  }
  // The element `offset` bytes past the first aligned line after the
  // leading guards.
  T *at(std::size_t offset) { return storage_.data() + start_ + offset / sizeof(T); }
  void reset() { std::fill(storage_.begin(), storage_.end(), guard_); }
  const std::vector<T> &all() const { return storage_; }
  std::size_t indexOf(const T *element) const { return static_cast<std::size_t>(element - storage_.data()); }

  static constexpr std::size_t kLine = kStreamingAlignment / sizeof(T);

 private:
  std::vector<T> storage_;
  T guard_;
  std::size_t start_ = 0;
};

class Streaming : public KernelTest {};

// Every destination offset in the line (in steps of an element), counts
// from none to several chunks' worth of blocks plus a tail, so that the
// lead, the streaming blocks and the tail each meet every length; every
// element outside the destination must keep its guard.
TEST_P(Streaming, EveryOffsetAndCountLeavesGuardsUntouched) {
  const std::size_t maxCount = 3 * kernel().block + 2 * kStreamingAlignment + 1;
  constexpr HalfBits kHalfGuard = 0xA5A5;
  constexpr std::uint32_t kFloatGuardBits = 0xA5A5A5A5;
  float floatGuard;
  std::memcpy(&floatGuard, &kFloatGuardBits, sizeof floatGuard);
  // Every case of both tables, in turn.
  std::vector<float> floats(maxCount + 3);
  std::vector<HalfBits> halves(maxCount + 3);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    const std::uint32_t bits = cases::kFloatToHalfCases[i % std::size(cases::kFloatToHalfCases)].input;
    std::memcpy(&floats[i], &bits, sizeof bits);
    halves[i] = cases::kHalfToFloatCases[i % std::size(cases::kHalfToFloatCases)].input;
  }
  LinedBuffer<HalfBits> halfOut(maxCount, kHalfGuard);
  LinedBuffer<float> floatOut(maxCount, floatGuard);
  for (std::size_t offset = 0; offset < kStreamingAlignment; offset += sizeof(HalfBits)) {
    // The sources at other offsets than the destinations.
    const std::size_t from = offset % 3;
    for (std::size_t count = 0; count <= maxCount; ++count) {
      for (const FloatToHalfMode &mode : kModes) {
        halfOut.reset();
        HalfBits *destination = halfOut.at(offset);
        mode.throughKernel(kernel(), floats.data() + from, destination, count);
        const std::size_t first = halfOut.indexOf(destination);
        for (std::size_t i = 0; i < halfOut.all().size(); ++i) {
          const bool inside = i >= first && i < first + count;
          std::uint32_t input = 0;
          if (inside) {
            std::memcpy(&input, &floats[from + i - first], sizeof input);
          }
          const HalfBits expected = inside ? mode.reference(input) : kHalfGuard;
          ASSERT_EQ(halfOut.all()[i], expected)
              << mode.name() << ", offset " << offset << " bytes, count " << count << ", element " << i;
        }
      }
      if (offset % sizeof(float) != 0) {
        continue;
      }
      floatOut.reset();
      float *destination = floatOut.at(offset);
      half::detail::halfToFloatWith(kernel(), halves.data() + from, destination, count);
      const std::size_t first = floatOut.indexOf(destination);
      for (std::size_t i = 0; i < floatOut.all().size(); ++i) {
        const bool inside = i >= first && i < first + count;
        const std::uint32_t expected = inside ? reference::halfToFloat(halves[from + i - first]) : kFloatGuardBits;
        std::uint32_t bits;
        std::memcpy(&bits, &floatOut.all()[i], sizeof bits);
        ASSERT_EQ(bits, expected) << "half to float, offset " << offset << " bytes, count " << count << ", element "
                                  << i;
      }
    }
  }
}

// A thread that waits for the converting thread's signal (a release store
// after the call, an acquire load before the reads) sees every element the
// call wrote, round after round with new values, both directions.
TEST_P(Streaming, AnotherThreadSeesTheResults) {
  constexpr std::size_t kCount = std::size_t{1} << 20;
  constexpr int kRounds = 16;
  std::vector<float> floats(kCount);
  std::vector<HalfBits> halves(kCount);
  std::vector<float> floatsOut(kCount);
  std::vector<HalfBits> halvesOut(kCount);
  std::atomic<int> written{-1};
  std::atomic<int> checked{-1};
  std::atomic<std::size_t> wrong{0};
  // Round r converts the finite positive halves from r * 7919 on, and
  // their floats back.
  const auto halfOf = [](int round, std::size_t i) {
    return static_cast<HalfBits>((static_cast<std::size_t>(round) * 7919 + i) % 0x7C00);
  };
  std::thread reader([&] {
    for (int round = 0; round < kRounds; ++round) {
      while (written.load(std::memory_order_acquire) < round) {
        std::this_thread::yield();
      }
      std::size_t mismatches = 0;
      for (std::size_t i = 0; i < kCount; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &floatsOut[i], sizeof bits);
        mismatches += bits != reference::halfToFloat(halfOf(round, i)) ? 1U : 0U;
        mismatches += halvesOut[i] != halfOf(round, i) ? 1U : 0U;
      }
      wrong.fetch_add(mismatches);
      checked.store(round, std::memory_order_release);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < kCount; ++i) {
      halves[i] = halfOf(round, i);
      const std::uint32_t bits = reference::halfToFloat(halves[i]);
      std::memcpy(&floats[i], &bits, sizeof bits);
    }
    half::detail::halfToFloatWith(kernel(), halves.data(), floatsOut.data(), kCount);
    half::detail::floatToHalfWith(kernel(), HALF_NEAREST_EVEN, floats.data(), halvesOut.data(), kCount);
    written.store(round, std::memory_order_release);
    while (checked.load(std::memory_order_acquire) < round) {
      std::this_thread::yield();
    }
  }
  reader.join();
  EXPECT_EQ(wrong.load(), 0U);
}

// A call long enough for the streaming order's groups (streaming.h): two
// whole groups of regions read in turn, the pieces in order after them, a
// last piece shorter than the others, and a tail for the table loop.
constexpr std::size_t kOrderedCount = 2 * half::detail::kStreamingRegionsInTurn * half::detail::kStreamingRegion +
                                      5 * half::detail::kStreamingPiece + 32 + 5;

// Where a rare value stands alone among ordinary ones: at the start of
// some pieces, at the end of others, inside others, and none in most, so
// that the kernels' per-block and per-chunk decisions meet each in every
// region of a group and in the pieces after the groups.
bool rareAt(std::size_t i) {
  const std::size_t piece = i / half::detail::kStreamingPiece;
  const std::size_t at = i % half::detail::kStreamingPiece;
  return (piece % 5 == 0 && at == 0) || (piece % 7 == 3 && at == half::detail::kStreamingPiece - 1) ||
         (piece % 11 == 6 && at == 61) || i + 3 == kOrderedCount;
}

// Ordinary values that differ from place to place (a piece converted into
// another's place shows), with low bits that each rounding treats its own
// way; the rare ones in turn from `rare`.
template <typename Bits, std::size_t n>
std::vector<Bits> orderedSource(Bits (*ordinary)(std::size_t), const Bits (&rare)[n]) {
  std::vector<Bits> bits(kOrderedCount);
  for (std::size_t i = 0; i < kOrderedCount; ++i) {
    bits[i] = rareAt(i) ? rare[i % n] : ordinary(i);
  }
  return bits;
}

std::uint32_t ordinaryFloatBits(std::size_t i) {
  const auto half = static_cast<HalfBits>(0x0400 + (i % 0x7000) + ((i & 1) << 15));
  return reference::halfToFloat(half) | static_cast<std::uint32_t>((i * 0x9E37) & 0x1FFF);
}
HalfBits ordinaryHalf(std::size_t i) { return static_cast<HalfBits>(0x0400 + (i % 0x7000) + ((i & 2) << 14)); }
std::uint16_t anyBfloat16(std::size_t i) { return static_cast<std::uint16_t>(i * 40503); }
std::uint64_t ordinaryDoubleBits(std::size_t i) {
  return reference::doubleOfFloat(ordinaryFloatBits(i)) | ((i * 0x9E3779B97F4A7C15U) >> 35);
}

constexpr std::uint32_t kRareFloats[] = {0x7F800001, 0x477FF000, 0x47800000, 0xFF800000, 0xFFC00001, 0x7F7FFFFF};
constexpr HalfBits kRareHalves[] = {0x7C01, 0xFE01, 0x7C00};
constexpr std::uint16_t kRareBfloat16[] = {0x7F81, 0xFF80};  // a signalling NaN kept, -infinity
constexpr std::uint64_t kRareDoubles[] = {0x7FF0000000000001, 0x40F0000000000000, 0x01A56E1FC2F8F359,
                                          0xFFF0000000000000, 0x8000000000000001};

template <typename T, typename Bits>
std::vector<T> asValues(const std::vector<Bits> &bits) {
  static_assert(sizeof(T) == sizeof(Bits));
  std::vector<T> values(bits.size());
  std::memcpy(values.data(), bits.data(), bits.size() * sizeof(Bits));
  return values;
}

// The first element that differs from what `expected` gives for its
// source, or the count where none does.
template <typename Got, typename Bits, typename Expected>
std::size_t firstWrong(const Got *got, const std::vector<Bits> &source, Expected expected) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    decltype(expected(source[i])) bits;
    static_assert(sizeof bits == sizeof(Got));
    std::memcpy(&bits, &got[i], sizeof bits);
    if (bits != expected(source[i])) {
      return i;
    }
  }
  return source.size();
}

// A copy of `values` at the start of an aligned line, so that the kernel's
// pieces start at the same elements as the test's.
template <typename T>
LinedBuffer<T> alignedCopy(const std::vector<T> &values) {
  LinedBuffer<T> buffer(values.size(), T{});
  std::copy(values.begin(), values.end(), buffer.at(0));
  return buffer;
}

// Sets the regions a streaming call reads in turn, and puts back the CPU's
// when the test ends.
class RegionsSet {
 public:
  explicit RegionsSet(std::size_t regions) { half::detail::setStreamingRegions(regions); }
  ~RegionsSet() { half::detail::setStreamingRegions(0); }
  RegionsSet(const RegionsSet &) = delete;
  RegionsSet &operator=(const RegionsSet &) = delete;
};

// Every element of a call past a group, in both directions of each format,
// by every mode, and narrowing in place too (which the order must keep in
// sequence: a later region's results would overwrite floats not yet read).
// The destinations are aligned: the pieces then start where rareAt() puts
// its rare values.
TEST_P(Streaming, CallsPastAGroupGiveEveryElementInItsPlace) {
  // Both orders, whichever this CPU takes.
  for (const std::size_t regions : {std::size_t{1}, half::detail::kStreamingRegionsInTurn}) {
    SCOPED_TRACE(std::to_string(regions) + " regions in turn");
    const RegionsSet set(regions);
    const std::vector<std::uint32_t> floatBits = orderedSource(ordinaryFloatBits, kRareFloats);
    const std::vector<float> floats = asValues<float>(floatBits);
    const std::vector<std::uint64_t> doubleBits = orderedSource(ordinaryDoubleBits, kRareDoubles);
    const std::vector<double> doubles = asValues<double>(doubleBits);
    LinedBuffer<HalfBits> halves(kOrderedCount, 0);
    for (const FloatToHalfMode &mode : kModes) {
      const auto toHalf = [&](std::uint32_t bits) { return mode.reference(bits); };
      const auto toBfloat16 = [&](std::uint32_t bits) { return reference::floatToBfloat16(bits, mode.bits); };
      const auto doubleToHalf = [&](std::uint64_t bits) { return reference::doubleToHalf(bits, mode.bits); };
      mode.throughKernel(kernel(), floats.data(), halves.at(0), kOrderedCount);
      EXPECT_EQ(firstWrong(halves.at(0), floatBits, toHalf), kOrderedCount) << "float to half, " << mode.name();
      LinedBuffer<float> inPlace = alignedCopy(floats);
      auto *narrowed = reinterpret_cast<HalfBits *>(inPlace.at(0));
      mode.throughKernel(kernel(), inPlace.at(0), narrowed, kOrderedCount);
      EXPECT_EQ(firstWrong(narrowed, floatBits, toHalf), kOrderedCount) << "float to half in place, " << mode.name();

      half::detail::floatToBfloat16With(kernel(), mode.bits, floats.data(), halves.at(0), kOrderedCount);
      EXPECT_EQ(firstWrong(halves.at(0), floatBits, toBfloat16), kOrderedCount) << "float to bfloat16, " << mode.name();
      inPlace = alignedCopy(floats);
      narrowed = reinterpret_cast<HalfBits *>(inPlace.at(0));
      half::detail::floatToBfloat16With(kernel(), mode.bits, inPlace.at(0), narrowed, kOrderedCount);
      EXPECT_EQ(firstWrong(narrowed, floatBits, toBfloat16), kOrderedCount)
          << "float to bfloat16 in place, " << mode.name();

      half::detail::doubleToHalfWith(kernel(), mode.bits, doubles.data(), halves.at(0), kOrderedCount);
      EXPECT_EQ(firstWrong(halves.at(0), doubleBits, doubleToHalf), kOrderedCount) << "double to half, " << mode.name();
      LinedBuffer<double> doublesInPlace = alignedCopy(doubles);
      auto *narrowedDoubles = reinterpret_cast<HalfBits *>(doublesInPlace.at(0));
      half::detail::doubleToHalfWith(kernel(), mode.bits, doublesInPlace.at(0), narrowedDoubles, kOrderedCount);
      EXPECT_EQ(firstWrong(narrowedDoubles, doubleBits, doubleToHalf), kOrderedCount)
          << "double to half in place, " << mode.name();
    }

    const std::vector<HalfBits> halfSource = orderedSource(ordinaryHalf, kRareHalves);
    LinedBuffer<float> floatsOut(kOrderedCount, 0.0F);
    half::detail::halfToFloatWith(kernel(), halfSource.data(), floatsOut.at(0), kOrderedCount);
    EXPECT_EQ(firstWrong(floatsOut.at(0), halfSource, reference::halfToFloat), kOrderedCount) << "half to float";
    LinedBuffer<double> doublesOut(kOrderedCount, 0.0);
    half::detail::halfToDoubleWith(kernel(), halfSource.data(), doublesOut.at(0), kOrderedCount);
    EXPECT_EQ(firstWrong(doublesOut.at(0), halfSource, reference::halfToDouble), kOrderedCount) << "half to double";
    const std::vector<std::uint16_t> bfloat16Source = orderedSource(anyBfloat16, kRareBfloat16);
    half::detail::bfloat16ToFloatWith(kernel(), bfloat16Source.data(), floatsOut.at(0), kOrderedCount);
    EXPECT_EQ(firstWrong(floatsOut.at(0), bfloat16Source, reference::bfloat16ToFloat), kOrderedCount)
        << "bfloat16 to float";
  }
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(Streaming);

}  // namespace
