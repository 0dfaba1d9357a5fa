// SPDX-License-Identifier: MIT
// Windows x64: XMM6 to XMM15 belong to the caller (their low 128 bits; the
// upper YMM halves do not), so every array conversion must leave them as it
// found them, vector kernels included. A probe in assembly loads a known
// pattern into them, calls the function, and stores what they hold after the
// call; the compiler cannot save them around the call for us, since it does
// not see them used. Each public array function of floats, halves and
// bfloat16 and each kernel's block functions for them are called on arrays
// long enough to reach the kernel, with rare values that send chunks through
// the patch, and their results are checked too, to show that the call went
// through.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "half/half.h"
#include "kernels.h"
#include "reference/reference.h"
#include "tables.h"

#if defined(_WIN64) && (defined(__GNUC__) || defined(__clang__))

// halfTestCallWithXmm(function, a, b, c, d, pattern, after): loads
// pattern[0..159] into XMM6..XMM15, calls function(a, b, c, d), stores
// XMM6..XMM15 into after[0..159], and restores the caller's XMM6..XMM15.
// Windows x64 convention: function, a, b, c in RCX, RDX, R8, R9; d, pattern
// and after on the stack above the return address and 32 bytes of shadow
// space, at 40, 48 and 56. RBX and RSI, callee-saved, keep pattern and
// after across the call. Frame: 2 pushes and 200 bytes (32 of shadow space,
// 160 for the caller's registers, 8 to align RSP to 16 at the call), so the
// stack arguments sit 216 bytes further up.
__asm__(
    ".text\n"
    ".globl halfTestCallWithXmm\n"
    ".def halfTestCallWithXmm; .scl 2; .type 32; .endef\n"
    "halfTestCallWithXmm:\n"
    "  pushq %rbx\n"
    "  pushq %rsi\n"
    "  subq $200, %rsp\n"
    "  movdqu %xmm6, 32(%rsp)\n"
    "  movdqu %xmm7, 48(%rsp)\n"
    "  movdqu %xmm8, 64(%rsp)\n"
    "  movdqu %xmm9, 80(%rsp)\n"
    "  movdqu %xmm10, 96(%rsp)\n"
    "  movdqu %xmm11, 112(%rsp)\n"
    "  movdqu %xmm12, 128(%rsp)\n"
    "  movdqu %xmm13, 144(%rsp)\n"
    "  movdqu %xmm14, 160(%rsp)\n"
    "  movdqu %xmm15, 176(%rsp)\n"
    "  movq 264(%rsp), %rbx\n"  // pattern: 216 + 48
    "  movq 272(%rsp), %rsi\n"  // after: 216 + 56
    "  movdqu 0(%rbx), %xmm6\n"
    "  movdqu 16(%rbx), %xmm7\n"
    "  movdqu 32(%rbx), %xmm8\n"
    "  movdqu 48(%rbx), %xmm9\n"
    "  movdqu 64(%rbx), %xmm10\n"
    "  movdqu 80(%rbx), %xmm11\n"
    "  movdqu 96(%rbx), %xmm12\n"
    "  movdqu 112(%rbx), %xmm13\n"
    "  movdqu 128(%rbx), %xmm14\n"
    "  movdqu 144(%rbx), %xmm15\n"
    "  movq %rcx, %rax\n"
    "  movq %rdx, %rcx\n"
    "  movq %r8, %rdx\n"
    "  movq %r9, %r8\n"
    "  movq 256(%rsp), %r9\n"  // d: 216 + 40
    "  callq *%rax\n"
    "  movdqu %xmm6, 0(%rsi)\n"
    "  movdqu %xmm7, 16(%rsi)\n"
    "  movdqu %xmm8, 32(%rsi)\n"
    "  movdqu %xmm9, 48(%rsi)\n"
    "  movdqu %xmm10, 64(%rsi)\n"
    "  movdqu %xmm11, 80(%rsi)\n"
    "  movdqu %xmm12, 96(%rsi)\n"
    "  movdqu %xmm13, 112(%rsi)\n"
    "  movdqu %xmm14, 128(%rsi)\n"
    "  movdqu %xmm15, 144(%rsi)\n"
    "  movdqu 32(%rsp), %xmm6\n"
    "  movdqu 48(%rsp), %xmm7\n"
    "  movdqu 64(%rsp), %xmm8\n"
    "  movdqu 80(%rsp), %xmm9\n"
    "  movdqu 96(%rsp), %xmm10\n"
    "  movdqu 112(%rsp), %xmm11\n"
    "  movdqu 128(%rsp), %xmm12\n"
    "  movdqu 144(%rsp), %xmm13\n"
    "  movdqu 160(%rsp), %xmm14\n"
    "  movdqu 176(%rsp), %xmm15\n"
    "  addq $200, %rsp\n"
    "  popq %rsi\n"
    "  popq %rbx\n"
    "  ret\n");

// Any function pointer passes as void (*)(), which no warning minds.
using AnyFunction = void (*)();
extern "C" void halfTestCallWithXmm(AnyFunction function, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c,
                                    std::uintptr_t d, const unsigned char *pattern, unsigned char *after);

namespace {

constexpr int kFirstRegister = 6;
constexpr int kRegisters = 10;
constexpr std::size_t kRegisterBytes = 16;

// Three full chunks of the longest kernel and a tail; elements 100 and 2500
// are rare (an overflow and a signalling NaN), so that the first chunk and
// the third go through the patch.
constexpr std::int32_t kCount = 3 * 1024 + 37;

std::vector<std::uint32_t> floatPatterns() {
  std::vector<std::uint32_t> patterns(kCount);
  for (std::int32_t i = 0; i < kCount; ++i) {
    patterns[static_cast<std::size_t>(i)] = 0x3F800000U + static_cast<std::uint32_t>(i) * 0x1357U;
  }
  patterns[100] = 0x47800000;   // 65536: infinity, where F16C saturates toward zero
  patterns[2500] = 0x7FA00000;  // a signalling NaN, which F16C quiets
  return patterns;
}

std::vector<HalfBits> halfPatterns() {
  std::vector<HalfBits> patterns(kCount);
  for (std::int32_t i = 0; i < kCount; ++i) {
    patterns[static_cast<std::size_t>(i)] = static_cast<HalfBits>(0x3C00 + i);
  }
  patterns[2500] = 0x7C01;  // a signalling NaN
  return patterns;
}

// What a call converts, so that its results can be checked.
enum class Direction { floatToHalf, halfToFloat, floatToBfloat16, bfloat16ToFloat };

// A call of one array function with its arrays, and how to check its
// results.
struct Call {
  std::string name;
  AnyFunction function;
  Direction direction;
  unsigned mode;              // from float only
  std::uintptr_t fourth = 0;  // the mode, for the Rounded functions
};

// One distinct byte pattern per register, none of them a pattern a
// conversion would leave by chance.
std::vector<unsigned char> registerPattern() {
  std::vector<unsigned char> pattern(kRegisters * kRegisterBytes);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    pattern[i] = static_cast<unsigned char>(0xA5 ^ (i * 29 + 7));
  }
  return pattern;
}

void expectRegistersKept(const Call &call) {
  const std::vector<std::uint32_t> floatBits = floatPatterns();
  std::vector<float> floats(floatBits.size());
  std::memcpy(floats.data(), floatBits.data(), floats.size() * sizeof(float));
  // The half patterns serve as bfloat16 too (small positive values and
  // one signalling NaN, 0x7C01 as a bfloat16 is a finite value).
  const std::vector<HalfBits> halves = halfPatterns();
  std::vector<HalfBits> halfResults(kCount, 0);
  std::vector<std::uint32_t> floatResults(kCount, 0);
  const bool fromFloat = call.direction == Direction::floatToHalf || call.direction == Direction::floatToBfloat16;

  const std::vector<unsigned char> pattern = registerPattern();
  std::vector<unsigned char> after(pattern.size(), 0);
  const auto address = [](const void *pointer) { return reinterpret_cast<std::uintptr_t>(pointer); };
  if (fromFloat) {
    halfTestCallWithXmm(call.function, address(floats.data()), address(halfResults.data()),
                        static_cast<std::uintptr_t>(kCount), call.fourth, pattern.data(), after.data());
  } else {
    halfTestCallWithXmm(call.function, address(halves.data()), address(floatResults.data()),
                        static_cast<std::uintptr_t>(kCount), 0, pattern.data(), after.data());
  }

  for (int r = 0; r < kRegisters; ++r) {
    const std::size_t at = static_cast<std::size_t>(r) * kRegisterBytes;
    EXPECT_EQ(std::memcmp(&pattern[at], &after[at], kRegisterBytes), 0)
        << call.name << " changed XMM" << kFirstRegister + r;
  }
  // A block function leaves the tail to the table loop.
  int wrong = 0;
  for (std::int32_t i = 0; i < kCount - 1024 && wrong < 4; ++i) {
    const auto at = static_cast<std::size_t>(i);
    bool right = false;
    switch (call.direction) {
      case Direction::floatToHalf:
        right = halfResults[at] == reference::floatToHalf(floatBits[at], call.mode);
        break;
      case Direction::halfToFloat:
        right = floatResults[at] == reference::halfToFloat(halves[at]);
        break;
      case Direction::floatToBfloat16:
        right = halfResults[at] == reference::floatToBfloat16(floatBits[at], call.mode);
        break;
      case Direction::bfloat16ToFloat:
        right = floatResults[at] == reference::bfloat16ToFloat(halves[at]);
        break;
    }
    if (!right) {
      ADD_FAILURE() << call.name << ": element " << i << " is wrong, so the call did not run as expected";
      ++wrong;
    }
  }
}

TEST(CalleeSavedRegisters, XmmSixToFifteenSurviveEveryArrayCall) {
  std::vector<Call> calls = {
      {"floatToHalfArray", reinterpret_cast<AnyFunction>(&floatToHalfArray), Direction::floatToHalf,
       HALF_TOWARD_ZERO},
      {"floatToHalfArrayNearest", reinterpret_cast<AnyFunction>(&floatToHalfArrayNearest), Direction::floatToHalf,
       HALF_NEAREST_EVEN},
      {"halfToFloatArray", reinterpret_cast<AnyFunction>(&halfToFloatArray), Direction::halfToFloat, 0},
      {"bfloat16ToFloatArrayExact", reinterpret_cast<AnyFunction>(&bfloat16ToFloatArrayExact),
       Direction::bfloat16ToFloat, 0},
  };
  for (const half::detail::ModeName &mode : half::detail::kModeNames) {
    const std::string modeName = std::string(mode.rounding) + (mode.saturate ? ", saturating" : "");
    calls.push_back({"floatToHalfArrayRounded, " + modeName, reinterpret_cast<AnyFunction>(&floatToHalfArrayRounded),
                     Direction::floatToHalf, mode.bits, mode.bits});
    calls.push_back({"floatToBfloat16ArrayRounded, " + modeName,
                     reinterpret_cast<AnyFunction>(&floatToBfloat16ArrayRounded), Direction::floatToBfloat16,
                     mode.bits, mode.bits});
  }
  half::detail::buildHalfTables();
  const half::detail::KernelList kernels = half::detail::allKernels();
  for (std::size_t k = 0; k < kernels.size; ++k) {
    const half::detail::Kernel &kernel = kernels.begin[k];
    if (!half::detail::cpuRuns(kernel)) {
      continue;
    }
    const std::string name = kernel.name;
    for (const half::detail::ModeName &mode : half::detail::kModeNames) {
      const std::string modeName = std::string(mode.rounding) + (mode.saturate ? ", saturating" : "");
      const std::size_t index = half::detail::modeIndex(mode.bits);
      if (kernel.floatToHalfBlocks != nullptr) {
        calls.push_back({name + ", " + modeName, reinterpret_cast<AnyFunction>(kernel.floatToHalfBlocks[index]),
                         Direction::floatToHalf, mode.bits});
      }
      if (kernel.bfloat16.fromFloat != nullptr) {
        calls.push_back({name + " to bfloat16, " + modeName,
                         reinterpret_cast<AnyFunction>(kernel.bfloat16.fromFloat[index]), Direction::floatToBfloat16,
                         mode.bits});
      }
    }
    if (kernel.halfToFloatBlocks != nullptr) {
      calls.push_back({name + " half to float", reinterpret_cast<AnyFunction>(kernel.halfToFloatBlocks),
                       Direction::halfToFloat, 0});
    }
    if (kernel.bfloat16.toFloat != nullptr) {
      calls.push_back({name + " bfloat16 to float", reinterpret_cast<AnyFunction>(kernel.bfloat16.toFloat),
                       Direction::bfloat16ToFloat, 0});
    }
  }
  for (const Call &call : calls) {
    expectRegistersKept(call);
  }
}

}  // namespace

#endif
