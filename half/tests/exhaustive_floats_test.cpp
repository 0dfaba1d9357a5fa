// SPDX-License-Identifier: MIT
// Every one of the 2^32 float patterns against the reference, by every
// mode, spread over all cores: through each kernel once in order (and once
// more as doubles, which must give the float's half), once with each
// pattern alone in a block of ordinary values (where a kernel decides per
// block, a rare value among ordinary neighbours is the case it can get
// wrong), and, for a kernel that decides per chunk, once more in
// chunk-long calls that each start trusting the status flags; and through
// the single-value functions. Under an emulator the lone pass takes every
// 31st pattern only (see kLoneStride), the doubles every 17th slice (see
// doubleSliceStride), and there, or where HALF_TEST_SWEEP_MODES=rotate,
// each slice goes by one mode, the next for each slice (see modesOfSlice);
// HALF_TEST_SWEEP_MODES=all takes every mode and every slice of doubles
// there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "float_values.h"
#include "fp_environments.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"
#include "sweep.h"
#include "sweep_modes.h"

namespace {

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

// Whether a slice goes through the double functions too (each float as a
// double must give the float's half, by each mode the slice goes by):
// natively every slice; under an emulator, unless HALF_TEST_SWEEP_MODES=all,
// one slice in 17, which is prime to the mode count so that every mode
// still meets slices of every class, at a seventeenth of the time a double
// costs there.
std::uint32_t doubleSliceStride() { return doublesSubsampled() ? 17 : 1; }
// Doubles per call by several modes: 32 KiB, in L1 with their halves.
constexpr std::uint32_t kDoublePiece = 4096;
static_assert(sweep::kSlice % kDoublePiece == 0);
bool slicesDoubles(std::uint32_t firstBits) { return (firstBits / sweep::kSlice) % doubleSliceStride() == 0; }

// One slice of consecutive patterns as floats, and the reference's halves
// for them by each mode of kModes.
struct Slice {
  std::uint32_t firstBits = 0;
  std::vector<float> floats = std::vector<float>(sweep::kSlice);
  // The same values as doubles: each float's half is the double's.
  std::vector<std::uint64_t> doubleBits = std::vector<std::uint64_t>(sweep::kSlice);
  std::vector<double> doubles = std::vector<double>(sweep::kSlice);
  bool withDoubles = false;  // slicesDoubles(): doubleBits and doubles filled
  std::array<std::vector<HalfBits>, kModeCount> expected;

  Slice() {
    for (auto &halves : expected) {
      halves.resize(sweep::kSlice);
    }
  }

  // The floats from `first` on, and the reference's halves for them by the
  // given modes.
  void fill(std::uint32_t first, const std::vector<std::size_t> &modes) {
    firstBits = first;
    withDoubles = slicesDoubles(first);
    const bool everyMode = modes.size() == kModeCount;
    for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
      const std::uint32_t bits = first + i;
      std::memcpy(&floats[i], &bits, sizeof bits);
      if (withDoubles) {
        doubleBits[i] = reference::doubleOfFloat(bits);
        std::memcpy(&doubles[i], &doubleBits[i], sizeof(double));
      }
      const reference::Placed placed = reference::placeFloat(bits);
      if (!everyMode) {
        for (const std::size_t m : modes) {
          expected[m][i] = reference::round(placed, kModes[m].bits);
        }
        continue;
      }
      // Placed once, rounded by every rounding, then saturated (the
      // saturating modes follow the others in the registry).
      for (std::size_t m = 0; m < kModeCount; ++m) {
        expected[m][i] =
            (kModes[m].bits & HALF_SATURATE) == 0
                ? reference::roundUnsaturated(placed, kModes[m].bits)
                : reference::saturated(placed, expected[half::detail::modeIndex(kModes[m].bits & ~HALF_SATURATE)][i]);
      }
    }
  }
};

// Compares halves[first, first + count) with the reference's, by default
// the whole slice.
void compareSlice(const Slice &slice, std::size_t rounding, const std::vector<HalfBits> &halves,
                  const std::string &context, sweep::Mismatches &mismatches, std::uint32_t first = 0,
                  std::uint32_t count = sweep::kSlice) {
  const std::vector<HalfBits> &expected = slice.expected[rounding];
  if (std::memcmp(&halves[first], &expected[first], count * sizeof(HalfBits)) == 0) {
    return;
  }
  for (std::uint32_t i = first; i < first + count; ++i) {
    if (halves[i] != expected[i]) {
      mismatches.add([&] {
        std::ostringstream text;
        text << context << std::hex << "the float 0x" << slice.firstBits + i << " gave 0x" << halves[i]
             << ", expected 0x" << expected[i];
        return text.str();
      });
    }
  }
}

void expectNone(sweep::Mismatches &mismatches) {
  for (const auto &text : mismatches.texts()) {
    ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches.count(), 0U);
}

class EveryFloat : public KernelTest {};

TEST_P(EveryFloat, MatchesReference) {
  const half::detail::Kernel &kernel = this->kernel();
  // With one element per block the lone pass would repeat the ordered one.
  const bool lonePass = kernel.block > 1;
  const float ordinary = placement::ordinaryFloat();
  const auto makeChecker = [&] {
    return [&, slice = Slice(), halves = std::vector<HalfBits>(sweep::kSlice),
            lone = placement::LoneValues<float, HalfBits>(kLoneBatch * kernel.block, placement::ordinaryFloat(),
                                                          placement::kOrdinaryHalf),
            fresh = placement::FreshChunks<float, HalfBits>(kernel, ordinary, placement::kOrdinaryHalf),
            loneFloats = std::vector<float>(sweep::kSlice), loneExpected = std::vector<HalfBits>(sweep::kSlice),
            // the same for every batch of its size that starts at the same lane
            positions = std::vector<std::int32_t>(),
            positionsFirstLane = std::uint64_t{0}](std::uint32_t firstBits, sweep::Mismatches &mismatches) mutable {
      const std::vector<std::size_t> modes = modesOfSlice(firstBits);
      slice.fill(firstBits, modes);
      // As doubles: by several modes a piece at a time, so that the piece's
      // doubles stay in cache; by one the whole slice in one call (where
      // streaming is forced, regions in turn).
      if (slice.withDoubles) {
        const std::uint32_t piece = modes.size() > 1 ? kDoublePiece : sweep::kSlice;
        for (std::uint32_t first = 0; first < sweep::kSlice; first += piece) {
          for (const std::size_t r : modes) {
            half::detail::doubleToHalfWith(kernel, kModes[r].bits, &slice.doubles[first], &halves[first], piece);
            compareSlice(slice, r, halves, kModes[r].name() + ": as a double: ", mismatches, first, piece);
          }
        }
      }
      for (const std::size_t r : modes) {
        const auto convert = convertThrough(kModes[r], kernel);
        const std::string context = kModes[r].name() + ": ";
        convert(slice.floats.data(), halves.data(), sweep::kSlice);
        compareSlice(slice, r, halves, context, mismatches);
        if (fresh.applies()) {
          for (const std::string &mismatch :
               fresh.run(convert, slice.floats.data(), slice.expected[r].data(), sweep::kSlice)) {
            mismatches.add([&] {
              std::ostringstream text;
              text << context << "a chunk per call from 0x" << std::hex << firstBits << ": " << mismatch;
              return text.str();
            });
          }
        }
        if (!lonePass) {
          continue;
        }
        // The slice's patterns that are multiples of kLoneStride.
        const std::uint32_t firstTaken = (kLoneStride - firstBits % kLoneStride) % kLoneStride;
        std::uint32_t taken = 0;
        for (std::uint32_t i = firstTaken; i < sweep::kSlice; i += kLoneStride) {
          std::memcpy(&loneFloats[taken], &slice.floats[i], sizeof(float));  // as bits: see placement.h
          loneExpected[taken] = slice.expected[r][i];
          ++taken;
        }
        for (std::uint32_t t = 0; t < taken; t += kLoneBatch) {
          const std::uint32_t firstPattern = firstBits + firstTaken + t * kLoneStride;
          const auto batch = static_cast<std::int32_t>(std::min<std::uint32_t>(kLoneBatch, taken - t));
          const std::uint64_t firstLane = std::uint64_t{firstPattern} % std::uint64_t{kernel.block};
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
  };
  sweep::Mismatches mismatches;
  sweep::everyFloat(makeChecker, mismatches);
  expectNone(mismatches);
}

#if defined(__aarch64__) && defined(HALF_TEST_HAS_FP_ENVIRONMENT)

// Every float in order once more, each slice under the next environment of
// the table (so each meets thousands of slices, of every class), with FPCR
// and FPSR checked after each call. Arm64 only: there the conversion
// instructions take their rounding, NaN and half format from FPCR for
// every element.
TEST_P(EveryFloat, MatchesReferenceUnderEveryEnvironment) {
  using namespace fp_environment;
  const auto makeChecker = [&] {
    return [&, slice = Slice(), halves = std::vector<HalfBits>(sweep::kSlice)](std::uint32_t firstBits,
                                                                               sweep::Mismatches &mismatches) mutable {
      // Rotating, every pair of environment and mode meets slices of every
      // class.
      const std::vector<std::size_t> modes = modesOfSlice(firstBits, std::size(kEnvironments));
      slice.fill(firstBits, modes);
      const Environment &environment = kEnvironments[(firstBits / sweep::kSlice) % std::size(kEnvironments)];
      for (const std::size_t r : modes) {
        const FpState saved = readFpState();
        writeFpState(environment.state);
        const FpState asSet = readFpState();
        convertThrough(kModes[r], kernel())(slice.floats.data(), halves.data(), sweep::kSlice);
        const FpState after = readFpState();
        writeFpState(saved);
        const std::string context = std::string(environment.name) + ", " + kModes[r].name() + ": ";
        if (!(after == asSet)) {
          mismatches.add([&] {
            std::ostringstream text;
            text << context << "converting from 0x" << std::hex << firstBits << " left " << after << ", set " << asSet;
            return text.str();
          });
        }
        compareSlice(slice, r, halves, context, mismatches);
      }
    };
  };
  sweep::Mismatches mismatches;
  sweep::everyFloat(makeChecker, mismatches);
  expectNone(mismatches);
}

#endif

HALF_INSTANTIATE_FOR_KERNELS_WITH_THEIR_OWN(EveryFloat, halfAndDoubleBlocksOf);

// The single-value functions give the reference's result for every float.
TEST(SingleValues, EveryFloatMatchesReference) {
  const auto makeChecker = [] {
    return [slice = Slice(), halves = std::vector<HalfBits>(sweep::kSlice)](std::uint32_t firstBits,
                                                                            sweep::Mismatches &mismatches) mutable {
      const std::vector<std::size_t> modes = modesOfSlice(firstBits);
      slice.fill(firstBits, modes);
      for (const std::size_t r : modes) {
        const FloatToHalfMode &mode = kModes[r];
        // On bit patterns exactly; on floats counted as the reference's
        // where float_values.h allows it (on 32-bit x86 a signalling NaN
        // may arrive quieted).
        const auto byValue = [&](HalfBits got, std::uint32_t i) {
          const HalfBits expected = slice.expected[r][i];
          return float_values::halfFromFloatValueAsDocumented(firstBits + i, got, expected, mode.bits) ? expected : got;
        };
        for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
          halves[i] = mode.singleBits(firstBits + i);
        }
        compareSlice(slice, r, halves, mode.name() + ", one at a time on bits: ", mismatches);
        if (slice.withDoubles) {
          for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
            halves[i] = static_cast<HalfBits>(doubleBitsToHalfRounded(slice.doubleBits[i], mode.bits));
          }
          compareSlice(slice, r, halves, mode.name() + ", one at a time as a double's bits: ", mismatches);
        }
        for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
          halves[i] = byValue(mode.single(slice.floats[i]), i);
        }
        compareSlice(slice, r, halves, mode.name() + ", one at a time: ", mismatches);
        if (mode.namedSingle != nullptr) {
          for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
            halves[i] = byValue(mode.namedSingle(slice.floats[i]), i);
          }
          compareSlice(slice, r, halves, mode.name() + ", by its own name: ", mismatches);
          for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
            halves[i] = mode.namedSingleBits(firstBits + i);
          }
          compareSlice(slice, r, halves, mode.name() + ", by its own name on bits: ", mismatches);
        }
      }
    };
  };
  sweep::Mismatches mismatches;
  sweep::everyFloat(makeChecker, mismatches);
  expectNone(mismatches);
}

}  // namespace
