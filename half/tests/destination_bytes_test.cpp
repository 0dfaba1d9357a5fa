// SPDX-License-Identifier: MIT
// Destinations at every byte offset from a cache line, every direction of
// every format, through every kernel: a destination that is not aligned to
// its own element (x86-64 allows it) must keep ordinary stores, and the
// bytes around the results stay as they were. Built into the streaming test
// program too, where every call takes the streaming path if it may.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "double_values.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"
#include "streaming.h"

namespace {

using KernelAtEveryByte = KernelTest;

constexpr unsigned char kGuardByte = 0xA5;
// Every byte offset from a streaming line, and one element's width past it.
constexpr std::size_t kByteOffsets = half::detail::kStreamingAlignment + sizeof(double);
// Counts below a block, around one and two, and past the lead to a line.
constexpr std::size_t kCounts[] = {0, 1, 2, 31, 32, 33, 64, 65, 97, 200};
constexpr std::size_t kLongest = 200;

// Inputs of every class: random bits, with the rare ones of each format
// (NaNs signalling and quiet, infinities, overflows, subnormals, ties)
// every seventh element.
std::vector<std::uint32_t> floatPatterns() {
  constexpr std::uint32_t kRare[] = {0x7FA00000, 0xFF800000, 0x477FF000, 0x47800000, 0x33000000,
                                     0x00000001, 0x7F7FFFFF, 0xFF800001, 0x3F808000, 0x80000000};
  double_values::Random random(7);
  std::vector<std::uint32_t> patterns(kLongest);
  for (std::size_t i = 0; i < kLongest; ++i) {
    patterns[i] = i % 7 == 3 ? kRare[(i / 7) % std::size(kRare)] : static_cast<std::uint32_t>(random.next());
  }
  return patterns;
}

// Sixteen-bit patterns of every class: the top halves of the floats above
// and of random bits.
std::vector<std::uint16_t> sixteenBitPatterns() {
  const std::vector<std::uint32_t> floats = floatPatterns();
  std::vector<std::uint16_t> patterns(kLongest);
  for (std::size_t i = 0; i < kLongest; ++i) {
    patterns[i] = static_cast<std::uint16_t>(i % 2 == 0 ? floats[i] >> 16 : floats[i] >> 8);
  }
  return patterns;
}

// Doubles near the halves' range with low bits no float holds, and the
// hand-picked boundaries of the double tests.
std::vector<std::uint64_t> doublePatterns() {
  const std::vector<std::uint32_t> floats = floatPatterns();
  const std::vector<std::uint64_t> picked = double_values::handPicked();
  double_values::Random random(11);
  std::vector<std::uint64_t> patterns(kLongest);
  for (std::size_t i = 0; i < kLongest; ++i) {
    patterns[i] = i % 3 == 0 ? picked[(i / 3) % picked.size()]
                             : reference::doubleOfFloat(floats[i]) ^ (random.next() & 0x1FFFFFFF);
  }
  return patterns;
}

// Converts `count` of the sources to a destination `offset` bytes into a
// guard-filled buffer that starts a streaming line, and checks each result
// (read back with memcpy) and every guard byte.
template <typename Source, typename Destination, typename Convert, typename Expected>
void expectAtEveryByteOffset(const std::string &what, const std::vector<Source> &sources, const Convert &convert,
                             const Expected &expected) {
  static_assert(sizeof(Source) == sizeof(sources[0]));
  constexpr std::size_t kLine = half::detail::kStreamingAlignment;
  std::vector<unsigned char> storage(2 * kLine + kByteOffsets + kLongest * sizeof(Destination));
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) % kLine;
  unsigned char *const line = storage.data() + (kLine - misalignment) % kLine;
  for (std::size_t offset = 0; offset < kByteOffsets; ++offset) {
    for (const std::size_t count : kCounts) {
      std::memset(storage.data(), kGuardByte, storage.size());
      convert(sources.data(), reinterpret_cast<Destination *>(line + offset), count);
      for (std::size_t i = 0; i < count; ++i) {
        Destination got;
        std::memcpy(&got, line + offset + i * sizeof(Destination), sizeof got);
        const Destination want = expected(sources[i]);
        ASSERT_TRUE(placement::sameBits(got, want))
            << what << ", " << count << " elements " << offset << " bytes into a line, element " << i << ": "
            << placement::hexBits(sources[i]) << " gave " << placement::hexBits(got) << ", expected "
            << placement::hexBits(want);
      }
      const std::size_t first = static_cast<std::size_t>(line - storage.data()) + offset;
      const std::size_t end = first + count * sizeof(Destination);
      for (std::size_t at = 0; at < storage.size(); ++at) {
        ASSERT_TRUE(at >= first && at < end ? true : storage[at] == kGuardByte)
            << what << ", " << count << " elements " << offset << " bytes into a line: byte " << at
            << " outside the results was written";
      }
    }
  }
}

template <typename Bits, typename Value>
Value asValue(Bits bits) {
  static_assert(sizeof(Bits) == sizeof(Value));
  Value value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST_P(KernelAtEveryByte, FloatToHalfAndBack) {
  const half::detail::Kernel &k = kernel();
  const std::vector<std::uint32_t> floats = floatPatterns();
  for (const FloatToHalfMode &mode : kModes) {
    expectAtEveryByteOffset<std::uint32_t, HalfBits>(
        "float to half, " + mode.name(), floats,
        [&](const std::uint32_t *source, HalfBits *destination, std::size_t count) {
          half::detail::floatToHalfWith(k, mode.bits, reinterpret_cast<const float *>(source), destination, count);
        },
        [&](std::uint32_t bits) { return mode.reference(bits); });
  }
  expectAtEveryByteOffset<std::uint16_t, std::uint32_t>(
      "half to float", sixteenBitPatterns(),
      [&](const std::uint16_t *source, std::uint32_t *destination, std::size_t count) {
        half::detail::halfToFloatWith(k, source, reinterpret_cast<float *>(destination), count);
      },
      [](std::uint16_t half) { return reference::halfToFloat(half); });
}

TEST_P(KernelAtEveryByte, FloatToBfloat16AndBack) {
  const half::detail::Kernel &k = kernel();
  const std::vector<std::uint32_t> floats = floatPatterns();
  for (const FloatToHalfMode &mode : kModes) {
    expectAtEveryByteOffset<std::uint32_t, Bfloat16Bits>(
        "float to bfloat16, " + mode.name(), floats,
        [&](const std::uint32_t *source, Bfloat16Bits *destination, std::size_t count) {
          half::detail::floatToBfloat16With(k, mode.bits, reinterpret_cast<const float *>(source), destination,
                                            count);
        },
        [&](std::uint32_t bits) { return reference::floatToBfloat16(bits, mode.bits); });
  }
  expectAtEveryByteOffset<std::uint16_t, std::uint32_t>(
      "bfloat16 to float", sixteenBitPatterns(),
      [&](const std::uint16_t *source, std::uint32_t *destination, std::size_t count) {
        half::detail::bfloat16ToFloatWith(k, source, reinterpret_cast<float *>(destination), count);
      },
      [](std::uint16_t bfloat16) { return reference::bfloat16ToFloat(bfloat16); });
}

TEST_P(KernelAtEveryByte, DoubleToHalfAndBack) {
  const half::detail::Kernel &k = kernel();
  const std::vector<std::uint64_t> doubles = doublePatterns();
  for (const FloatToHalfMode &mode : kModes) {
    expectAtEveryByteOffset<std::uint64_t, HalfBits>(
        "double to half, " + mode.name(), doubles,
        [&](const std::uint64_t *source, HalfBits *destination, std::size_t count) {
          half::detail::doubleToHalfWith(k, mode.bits, reinterpret_cast<const double *>(source), destination, count);
        },
        [&](std::uint64_t bits) { return reference::doubleToHalf(bits, mode.bits); });
  }
  expectAtEveryByteOffset<std::uint16_t, std::uint64_t>(
      "half to double", sixteenBitPatterns(),
      [&](const std::uint16_t *source, std::uint64_t *destination, std::size_t count) {
        half::detail::halfToDoubleWith(k, source, reinterpret_cast<double *>(destination), count);
      },
      [](std::uint16_t half) { return reference::halfToDouble(half); });
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(KernelAtEveryByte);

}  // namespace
