// SPDX-License-Identifier: MIT
// The floating-point environments that the tests set before conversions,
// one table per architecture, and how to read and write them: MXCSR on
// x86-64 (and 32-bit x86 built with SSE), FPCR and FPSR on Arm64, and
// elsewhere the rounding modes and status flags of <cfenv>.
// HALF_TEST_HAS_FP_ENVIRONMENT is defined where there is a table.
#ifndef HALF_TESTS_FP_ENVIRONMENTS_H
#define HALF_TESTS_FP_ENVIRONMENTS_H

#include <cstdint>
#include <ostream>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE__))
#include <xmmintrin.h>
#define HALF_TEST_HAS_FP_ENVIRONMENT 1
#define HALF_TEST_MXCSR 1
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define HALF_TEST_HAS_FP_ENVIRONMENT 1
#define HALF_TEST_FPCR 1
#else
#include <cfenv>
#if defined(FE_ALL_EXCEPT) && defined(FE_TONEAREST)
#define HALF_TEST_HAS_FP_ENVIRONMENT 1
#define HALF_TEST_CFENV 1
#endif
#endif

#ifdef HALF_TEST_HAS_FP_ENVIRONMENT

namespace fp_environment {

#if defined(HALF_TEST_MXCSR)

// MXCSR holds both the controls and the status flags.
struct FpState {
  unsigned mxcsr;
  bool operator==(const FpState &other) const { return mxcsr == other.mxcsr; }
};

inline std::ostream &operator<<(std::ostream &out, const FpState &state) {
  return out << "MXCSR 0x" << std::hex << state.mxcsr << std::dec;
}

inline FpState readFpState() { return {_mm_getcsr()}; }
inline void writeFpState(const FpState &state) { _mm_setcsr(state.mxcsr); }

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kAllMasked = 0x1F80;
constexpr unsigned kAllFlags = 0x003F;
constexpr unsigned kInvalid = 0x0001;
constexpr unsigned kOverflow = 0x0008;
constexpr unsigned kUnderflow = 0x0010;
constexpr unsigned kInexact = 0x0020;

constexpr FpState kDefaultFpState = {kAllMasked};

#elif defined(HALF_TEST_FPCR)

// FPCR holds the controls, FPSR the cumulative flags.
struct FpState {
  std::uint64_t fpcr;
  std::uint64_t fpsr;
  bool operator==(const FpState &other) const { return fpcr == other.fpcr && fpsr == other.fpsr; }
};

inline std::ostream &operator<<(std::ostream &out, const FpState &state) {
  return out << "FPCR 0x" << std::hex << state.fpcr << ", FPSR 0x" << state.fpsr << std::dec;
}

inline FpState readFpState() {
  FpState state;
  __asm__ volatile("mrs %0, fpcr" : "=r"(state.fpcr)::"memory");
  __asm__ volatile("mrs %0, fpsr" : "=r"(state.fpsr)::"memory");
  return state;
}

inline void writeFpState(const FpState &state) {
  __asm__ volatile("msr fpcr, %0" ::"r"(state.fpcr) : "memory");
  __asm__ volatile("msr fpsr, %0" ::"r"(state.fpsr) : "memory");
}

// FPCR: RMode (bits 23:22), FZ16 (19), FZ (24), DN (25), AHP (26) and the
// trap enables IOE, DZE, OFE, UFE, IXE (8-12) and IDE (15), which CPUs
// without trapping keep at zero.
constexpr std::uint64_t kRoundUp = std::uint64_t{1} << 22;
constexpr std::uint64_t kRoundDown = std::uint64_t{2} << 22;
constexpr std::uint64_t kRoundTowardZero = std::uint64_t{3} << 22;
constexpr std::uint64_t kFlushToZero16 = std::uint64_t{1} << 19;
constexpr std::uint64_t kFlushToZero = std::uint64_t{1} << 24;
constexpr std::uint64_t kDefaultNan = std::uint64_t{1} << 25;
constexpr std::uint64_t kAlternativeHalf = std::uint64_t{1} << 26;
constexpr std::uint64_t kAllTraps = 0x9F00;
constexpr std::uint64_t kEveryBit = kFlushToZero | kFlushToZero16 | kDefaultNan | kAlternativeHalf;
// FPSR: IOC, DZC, OFC, UFC, IXC (0-4), IDC (7) and QC (27).
constexpr std::uint64_t kAllFlags = 0x0800009F;

constexpr FpState kDefaultFpState = {0, 0};

#else

// The rounding mode and the status flags, as far as <cfenv> reaches them
// (on 32-bit x86 without SSE the x87 control and status words).
struct FpState {
  int rounding;
  int flags;
  bool operator==(const FpState &other) const { return rounding == other.rounding && flags == other.flags; }
};

inline std::ostream &operator<<(std::ostream &out, const FpState &state) {
  return out << "rounding mode " << state.rounding << ", flags 0x" << std::hex << state.flags << std::dec;
}

inline FpState readFpState() { return {std::fegetround(), std::fetestexcept(FE_ALL_EXCEPT)}; }
inline void writeFpState(const FpState &state) {
  std::fesetround(state.rounding);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(state.flags);
}

constexpr FpState kDefaultFpState = {FE_TONEAREST, 0};

#endif

// A caller's state, set before each call; one table per architecture below.
struct Environment {
  const char *name;
  FpState state;
};

#if defined(HALF_TEST_MXCSR)
constexpr Environment kEnvironments[] = {
    {"default", {kAllMasked}},
    {"flush-to-zero and denormals-are-zero", {kAllMasked | kFlushToZero | kDenormalsAreZero}},
    {"round down", {kAllMasked | 0x2000}},
    {"round up", {kAllMasked | 0x4000}},
    {"round toward zero", {kAllMasked | 0x6000}},
    // Flags the caller set must neither send a chunk to the patch nor hide
    // one that needs it.
    {"overflow flag already set", {kAllMasked | kOverflow}},
    {"invalid flag already set", {kAllMasked | kInvalid}},
    {"inexact and underflow flags already set", {kAllMasked | kInexact | kUnderflow}},
    {"overflow and invalid flags already set", {kAllMasked | kOverflow | kInvalid}},
    {"every status flag already set", {kAllMasked | kAllFlags}},
    {"every exception unmasked", {0x0000}},
    {"unmasked, with the overflow and invalid flags set", {kOverflow | kInvalid}},
    {"unmasked, flush-to-zero, denormals-are-zero, round up", {kFlushToZero | kDenormalsAreZero | 0x4000}},
};
#elif defined(HALF_TEST_FPCR)
constexpr Environment kEnvironments[] = {
    {"default", {0, 0}},
    {"round up", {kRoundUp, 0}},
    {"round down", {kRoundDown, 0}},
    {"round toward zero", {kRoundTowardZero, 0}},
    {"flush-to-zero (FZ)", {kFlushToZero, 0}},
    {"half-precision flush-to-zero (FZ16)", {kFlushToZero16, 0}},
    {"default NaN (DN)", {kDefaultNan, 0}},
    {"alternative half precision (AHP)", {kAlternativeHalf, 0}},
    {"every trap enabled", {kAllTraps, 0}},
    {"every cumulative flag already set", {0, kAllFlags}},
    {"FZ, FZ16, DN and AHP", {kEveryBit, 0}},
    {"FZ, FZ16, DN, AHP, round up, every flag set", {kEveryBit | kRoundUp, kAllFlags}},
    {"FZ, FZ16, DN, AHP, round down", {kEveryBit | kRoundDown, 0}},
    {"FZ, FZ16, DN, AHP, round toward zero, traps", {kEveryBit | kRoundTowardZero | kAllTraps, 0}},
};
#else
// Each rounding mode the target has, and every status flag already set.
constexpr Environment kEnvironments[] = {
    {"default", {FE_TONEAREST, 0}},
#ifdef FE_UPWARD
    {"round up", {FE_UPWARD, 0}},
#endif
#ifdef FE_DOWNWARD
    {"round down", {FE_DOWNWARD, 0}},
#endif
#ifdef FE_TOWARDZERO
    {"round toward zero", {FE_TOWARDZERO, 0}},
    {"round toward zero, every status flag already set", {FE_TOWARDZERO, FE_ALL_EXCEPT}},
#endif
    {"every status flag already set", {FE_TONEAREST, FE_ALL_EXCEPT}},
};
#endif

}  // namespace fp_environment

#endif  // HALF_TEST_HAS_FP_ENVIRONMENT

#endif  // HALF_TESTS_FP_ENVIRONMENTS_H
