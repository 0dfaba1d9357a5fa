// Every one of the 2^32 float patterns against the reference, spread over
// all cores: once in order, and once with each pattern alone in a block of
// ordinary values (where a kernel decides per block, a rare value among
// ordinary neighbours is the case it can get wrong).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_params.h"
#include "placement.h"
#include "reference/reference.h"
#include "sweep.h"

namespace {

// Patterns per lone run: small enough that its arrays stay in L2.
constexpr std::int32_t kLoneBatch = 1024;

class EveryFloat : public KernelTest {};

TEST_P(EveryFloat, MatchesReference) {
  const half::detail::Kernel &kernel = this->kernel();
  const auto convert = [&kernel](const float *source, HalfBits *destination, std::int32_t count) {
    half::detail::floatToHalfWith(kernel, source, destination, count);
  };
  // With one element per block the lone pass would repeat the ordered one.
  const bool lonePass = kernel.block > 1;

  const auto makeChecker = [&] {
    return [&, floats = std::vector<float>(sweep::kSlice), halves = std::vector<HalfBits>(sweep::kSlice),
            expected = std::vector<HalfBits>(sweep::kSlice),
            lone = placement::LoneValues<float, HalfBits>(kLoneBatch * kernel.block, placement::ordinaryFloat(),
                                                          placement::kOrdinaryHalf),
            positions = std::vector<std::int32_t>(),  // the same for every batch that starts at the same lane
            positionsFirstLane = std::uint32_t{0}](std::uint32_t firstBits, sweep::Mismatches &mismatches) mutable {
      for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
        const std::uint32_t bits = firstBits + i;
        std::memcpy(&floats[i], &bits, sizeof bits);
        expected[i] = reference::floatToHalf(bits);
      }
      convert(floats.data(), halves.data(), sweep::kSlice);
      for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
        if (halves[i] != expected[i]) {
          mismatches.add([&] {
            std::ostringstream text;
            text << std::hex << "float 0x" << firstBits + i << " gave 0x" << halves[i] << ", expected 0x"
                 << expected[i];
            return text.str();
          });
        }
      }
      if (!lonePass) {
        return;
      }
      for (std::uint32_t i = 0; i < sweep::kSlice; i += kLoneBatch) {
        const std::uint32_t firstLane = (firstBits + i) % static_cast<std::uint32_t>(kernel.block);
        if (positions.empty() || firstLane != positionsFirstLane) {
          positions = placement::onePerBlock(firstBits + i, kLoneBatch, kernel.block);
          positionsFirstLane = firstLane;
        }
        for (const std::string &mismatch : lone.run(convert, &floats[i], &expected[i], positions.data(), kLoneBatch)) {
          mismatches.add([&] {
            std::ostringstream text;
            text << "one pattern per block from 0x" << std::hex << firstBits + i << ": " << mismatch;
            return text.str();
          });
        }
      }
    };
  };

  sweep::Mismatches mismatches;
  sweep::everyFloat(makeChecker, mismatches);
  for (const auto &text : mismatches.texts()) {
    ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches.count(), 0U);
}

HALF_INSTANTIATE_FOR_EVERY_KERNEL(EveryFloat);

}  // namespace
