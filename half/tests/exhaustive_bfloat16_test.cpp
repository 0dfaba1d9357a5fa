// SPDX-License-Identifier: MIT
// Every one of the 2^32 float patterns to bfloat16 against the reference,
// by every mode (in rotation under an emulator or where
// HALF_TEST_SWEEP_MODES=rotate, see sweep_modes.h), spread over all cores,
// in one sweep that computes the reference once per float and mode:
// through each kernel that runs here with bfloat16 blocks of its own, once
// in order, each slice under the next floating-point environment of the
// environment tests (the state checked after each call), and once with
// each pattern alone in a block of ordinary values, by one mode in
// rotation (every 31st pattern under an emulator, prime to every block of
// a power of two); and through the single-value functions. The kernels'
// bfloat16 blocks decide per block whether a block needs the whole rule:
// there is no per-chunk decision, so no chunk-per-call pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fp_environments.h"
#include "kernel_params.h"
#include "modes.h"
#include "placement.h"
#include "reference/reference.h"
#include "streaming.h"
#include "sweep.h"
#include "sweep_modes.h"

namespace {

constexpr std::int32_t kLoneBatch = 1024;
// Where the streaming threshold is forced to one byte (the streaming test
// programs) every call streams: there the sweep is about the streaming
// blocks only, whose per-block decision is that of the ordinary blocks,
// swept alone at every pattern by the ordinary test program.
bool streamingForced() { return half::detail::streamingThreshold() == 1; }

// Every pattern alone, or every 31st.
std::uint32_t loneStride() { return kUnderEmulator || streamingForced() ? 31 : 1; }
constexpr Bfloat16Bits kOrdinaryBfloat16 = 0x3F80;  // 1.0

struct Slice {
  std::uint32_t firstBits = 0;
  std::vector<float> floats = std::vector<float>(sweep::kSlice);
  std::array<std::vector<Bfloat16Bits>, kModeCount> expected;

  void fill(std::uint32_t first, const std::vector<std::size_t> &modes) {
    firstBits = first;
    for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
      const std::uint32_t bits = first + i;
      std::memcpy(&floats[i], &bits, sizeof bits);
    }
    for (const std::size_t m : modes) {
      expected[m].resize(sweep::kSlice);
      for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
        expected[m][i] = reference::floatToBfloat16(first + i, kModes[m].bits);
      }
    }
  }

  void compare(std::size_t m, const std::vector<Bfloat16Bits> &got, const std::string &context,
               sweep::Mismatches &mismatches) const {
    if (std::memcmp(got.data(), expected[m].data(), sweep::kSlice * sizeof(Bfloat16Bits)) == 0) {
      return;
    }
    for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
      if (got[i] != expected[m][i]) {
        mismatches.add([&] {
          std::ostringstream text;
          text << context << kModes[m].name() << ": float 0x" << std::hex << firstBits + i << " gave 0x" << got[i]
               << ", expected 0x" << expected[m][i];
          return text.str();
        });
      }
    }
  }
};

void expectNone(sweep::Mismatches &mismatches) {
  for (const auto &text : mismatches.texts()) {
    ADD_FAILURE() << text;
  }
  EXPECT_EQ(mismatches.count(), 0U);
}

auto toBfloat16Through(const half::detail::Kernel &kernel, unsigned mode) {
  return [&kernel, mode](const float *source, Bfloat16Bits *destination, std::size_t count) {
    half::detail::floatToBfloat16With(kernel, mode, source, destination, count);
  };
}

// On 32-bit x86 a float passed by value may arrive with a signalling NaN
// quieted (half.h): there the by-value function may give the quieted NaN's
// bfloat16.
bool byValueAsDocumented(std::uint32_t bits, Bfloat16Bits got, Bfloat16Bits expected, unsigned mode) {
#if defined(__i386__) || defined(_M_IX86)
  const bool signalling = (bits & 0x7F800000U) == 0x7F800000U && (bits & 0x007FFFFFU) != 0 && (bits & 0x00400000U) == 0;
  if (signalling && got == reference::floatToBfloat16(bits | 0x00400000U, mode)) {
    return true;
  }
#else
  static_cast<void>(bits);
  static_cast<void>(mode);
#endif
  return got == expected;
}

// The kernels that run here, each with bfloat16 blocks of its own (the
// AVX2 kernels share theirs: the first of them stands for both).
std::vector<const half::detail::Kernel *> kernelsToSweep() {
  std::vector<const half::detail::Kernel *> kernels;
  for (const half::detail::Kernel *kernel : everyKernel()) {
    const bool shared = std::any_of(kernels.begin(), kernels.end(), [&](const half::detail::Kernel *earlier) {
      return earlier->bfloat16.fromFloat == kernel->bfloat16.fromFloat &&
             earlier->bfloat16.fromFloatStreaming == kernel->bfloat16.fromFloatStreaming;
    });
    if (half::detail::runsHere(*kernel) && !shared &&
        (!streamingForced() || kernel->bfloat16.fromFloatStreaming != nullptr)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

// One slice through one kernel by one mode, under the environment the
// slice's number picks, the state checked after the call.
template <typename Convert>
void convertUnderEnvironment(const Convert &convert, const Slice &slice, std::vector<Bfloat16Bits> &got,
                             std::string &context, sweep::Mismatches &mismatches) {
#ifdef HALF_TEST_HAS_FP_ENVIRONMENT
  using namespace fp_environment;
  const Environment &environment = kEnvironments[(slice.firstBits / sweep::kSlice) % std::size(kEnvironments)];
  const FpState saved = readFpState();
  writeFpState(environment.state);
  const FpState asSet = readFpState();
  convert(slice.floats.data(), got.data(), sweep::kSlice);
  const FpState after = readFpState();
  writeFpState(saved);
  context += std::string(environment.name) + ", ";
  if (!(after == asSet)) {
    mismatches.add([&] {
      std::ostringstream text;
      text << context << "converting from 0x" << std::hex << slice.firstBits << " left " << after << ", set "
           << asSet;
      return text.str();
    });
  }
#else
  static_cast<void>(context);
  static_cast<void>(mismatches);
  convert(slice.floats.data(), got.data(), sweep::kSlice);
#endif
}

// Each pattern of the slice that is a multiple of kLoneStride alone in a
// block of ordinary floats.
template <typename Convert>
void convertAlone(const Convert &convert, const half::detail::Kernel &kernel, const Slice &slice, std::size_t m,
                  placement::LoneValues<float, Bfloat16Bits> &lone, std::vector<float> &loneFloats,
                  std::vector<Bfloat16Bits> &loneExpected, const std::string &context,
                  sweep::Mismatches &mismatches) {
  static const std::uint32_t kLoneStride = loneStride();
  const std::uint32_t firstTaken = (kLoneStride - slice.firstBits % kLoneStride) % kLoneStride;
  std::uint32_t taken = 0;
  for (std::uint32_t i = firstTaken; i < sweep::kSlice; i += kLoneStride) {
    std::memcpy(&loneFloats[taken], &slice.floats[i], sizeof(float));  // as bits: see placement.h
    loneExpected[taken] = slice.expected[m][i];
    ++taken;
  }
  for (std::uint32_t t = 0; t < taken; t += kLoneBatch) {
    const std::uint32_t firstPattern = slice.firstBits + firstTaken + t * kLoneStride;
    const auto batch = static_cast<std::int32_t>(std::min<std::uint32_t>(kLoneBatch, taken - t));
    const std::vector<std::int32_t> positions = placement::onePerBlock(firstPattern, batch, kernel.block, kLoneStride);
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

// One sweep for every kernel and the single values, so that the reference
// is computed once per float and mode (under qemu-aarch64 it is most of the
// time).
TEST(EveryFloatToBfloat16, MatchesReferenceThroughEveryKernelAndTheSingleValues) {
  const std::vector<const half::detail::Kernel *> kernels = kernelsToSweep();
  std::string names;
  for (const half::detail::Kernel *kernel : kernels) {
    names += (names.empty() ? "" : " ") + std::string(kernel->name);
  }
  RecordProperty("kernels", names);
  std::printf("kernels swept: %s\n", names.c_str());
  const auto makeChecker = [&] {
    std::vector<placement::LoneValues<float, Bfloat16Bits>> lones;
    for (const half::detail::Kernel *kernel : kernels) {
      lones.emplace_back(kLoneBatch * kernel->block, placement::ordinaryFloat(), kOrdinaryBfloat16);
    }
    return [&, lones = std::move(lones), slice = Slice(), got = std::vector<Bfloat16Bits>(sweep::kSlice),
            loneFloats = std::vector<float>(sweep::kSlice), loneExpected = std::vector<Bfloat16Bits>(sweep::kSlice)](
               std::uint32_t firstBits, sweep::Mismatches &mismatches) mutable {
      const std::vector<std::size_t> modes = modesOfSlice(firstBits);
      slice.fill(firstBits, modes);
      for (const std::size_t m : modes) {
        const unsigned mode = kModes[m].bits;
        for (std::size_t k = 0; k < kernels.size(); ++k) {
          const half::detail::Kernel &kernel = *kernels[k];
          const auto convert = toBfloat16Through(kernel, mode);
          std::string context = std::string(kernel.name) + ", ";
          convertUnderEnvironment(convert, slice, got, context, mismatches);
          slice.compare(m, got, context, mismatches);
          // Alone in a block of one would be the ordered pass again. Alone,
          // each pattern goes by the slice's mode of the rotation only (the
          // block's decision differs by mode only in its sure magnitude,
          // and each mode meets slices of every exponent and sign): by
          // every mode the lone pass would take minutes more on two cores.
          if (kernel.block > 1 && m == (firstBits / sweep::kSlice) % kModeCount) {
            convertAlone(convert, kernel, slice, m, lones[k], loneFloats, loneExpected,
                         std::string(kernel.name) + ", " + kModes[m].name() + ": ", mismatches);
          }
        }
        if (streamingForced()) {
          continue;  // the single values stream nothing
        }
        for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
          got[i] = static_cast<Bfloat16Bits>(floatBitsToBfloat16Rounded(firstBits + i, mode));
        }
        slice.compare(m, got, "one at a time on bits, ", mismatches);
        for (std::uint32_t i = 0; i < sweep::kSlice; ++i) {
          const auto value = static_cast<Bfloat16Bits>(floatToBfloat16Rounded(slice.floats[i], mode));
          got[i] = byValueAsDocumented(firstBits + i, value, slice.expected[m][i], mode) ? slice.expected[m][i] : value;
        }
        slice.compare(m, got, "one at a time, ", mismatches);
      }
    };
  };
  sweep::Mismatches mismatches;
  sweep::everyFloat(makeChecker, mismatches);
  expectNone(mismatches);
}

}  // namespace
