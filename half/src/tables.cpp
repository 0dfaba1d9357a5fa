// SPDX-License-Identifier: MIT
#include "tables.h"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <intrin.h>
#endif

namespace half::detail {

std::uint32_t halfToFloatMantissa[2048];
std::uint16_t halfToFloatOffset[64];
std::uint32_t halfToFloatExponent[64];
std::uint16_t floatToHalfBase[512];
std::uint8_t floatToHalfShift[512];
std::uint16_t floatToHalfRoundedBase[512];
std::uint8_t floatToHalfRoundedShift[512];

// Every conversion after the first pays one load of it. Int-sized, a width
// that every target loads, stores and compares-and-exchanges natively: a
// one-byte compare-exchange needs libatomic on some (riscv64 with GCC 12).
std::atomic<unsigned> halfTablesBuilt{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

namespace {

// Set by the one thread that fills the tables.
std::atomic<unsigned> tableBuildClaimed{0};

void spinPause() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__ volatile("yield");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_pause();
#endif
}

// Float bit pattern of i * 2^-24 (the subnormal half with mantissa i), for i
// in 1..1023: the mantissa is shifted up until its leading one becomes the
// implicit bit. Never called with 0, for which the loop would not end.
std::uint32_t normalizeHalfSubnormal(std::uint32_t i) {
  std::uint32_t mantissa = i << 13;
  std::uint32_t exponent = 0;
  while ((mantissa & 0x00800000U) == 0) {
    exponent -= 0x00800000U;
    mantissa <<= 1;
  }
  mantissa &= ~0x00800000U;
  exponent += 0x38800000U;  // 113 << 23, wrapping past the subtractions above
  return mantissa | exponent;
}

void fillHalfTables() {
  halfToFloatMantissa[0] = 0;
  for (std::uint32_t i = 1; i < 1024; ++i) {
    halfToFloatMantissa[i] = normalizeHalfSubnormal(i);
  }
  // A normal half's mantissa in the top 10 float mantissa bits, over the float
  // exponent field 112; halfToFloatExponent supplies the rest.
  for (std::uint32_t i = 1024; i < 2048; ++i) {
    halfToFloatMantissa[i] = 0x38000000U + ((i - 1024) << 13);
  }

  halfToFloatExponent[0] = 0;
  halfToFloatExponent[32] = 0x80000000U;
  for (std::uint32_t k = 1; k < 31; ++k) {
    halfToFloatExponent[k] = k << 23;
    halfToFloatExponent[k + 32] = 0x80000000U + (k << 23);
  }
  // 143 << 23: over a mantissa entry's 112 it gives the float exponent 255,
  // so half infinities and NaNs stay infinities and NaNs.
  halfToFloatExponent[31] = 0x47800000U;
  halfToFloatExponent[63] = 0xC7800000U;

  for (std::uint32_t k = 0; k < 64; ++k) {
    halfToFloatOffset[k] = 1024;
  }
  halfToFloatOffset[0] = 0;   // positive zeros and subnormals
  halfToFloatOffset[32] = 0;  // negative zeros and subnormals

  // Toward zero the float's 23 mantissa bits go under a base that holds the
  // implicit one; to round otherwise the whole 24-bit significand goes under
  // a base without it, so that the bits below the shift are the whole
  // remainder.
  for (int i = 0; i < 256; ++i) {
    const int e = i - 127;  // the float's unbiased exponent
    std::uint16_t base;
    std::uint8_t shift;
    std::uint16_t roundedBase;
    std::uint8_t roundedShift;
    if (e < -24) {  // below the smallest half subnormal: zero
      base = 0x0000;
      shift = 24;
      // From 2^-25 up the significand reaches half a step (a tie at 2^-25
      // itself); below it shift 25 drops everything, to nearest with no
      // rounding up, and away from zero any nonzero remainder carries to
      // 2^-24.
      roundedBase = 0x0000;
      roundedShift = e == -25 ? 24 : 25;
    } else if (e < -14) {  // half subnormal: the implicit one at its place
      base = static_cast<std::uint16_t>(0x0400 >> (-e - 14));
      shift = static_cast<std::uint8_t>(-e - 1);
      roundedBase = 0x0000;
      roundedShift = shift;
    } else if (e <= 15) {  // half normal: exponent rebiased from 127 to 15
      base = static_cast<std::uint16_t>((e + 15) << 10);
      shift = 13;
      roundedBase = static_cast<std::uint16_t>(base - 0x0400);
      roundedShift = 13;
    } else if (e < 128) {  // finite overflow: shift 24 drops the mantissa
      base = 0x7C00;
      shift = 24;
      roundedBase = 0x7C00;  // the table loop gives the mode's overflow instead
      roundedShift = 25;
    } else {  // infinity and NaN: the top 10 mantissa bits reach the half
      base = 0x7C00;
      shift = 13;
      roundedBase = 0x7800;
      roundedShift = 13;
    }
    floatToHalfBase[i] = base;
    floatToHalfBase[i | 0x100] = static_cast<std::uint16_t>(base | 0x8000);
    floatToHalfShift[i] = shift;
    floatToHalfShift[i | 0x100] = shift;
    floatToHalfRoundedBase[i] = roundedBase;
    floatToHalfRoundedBase[i | 0x100] = static_cast<std::uint16_t>(roundedBase | 0x8000);
    floatToHalfRoundedShift[i] = roundedShift;
    floatToHalfRoundedShift[i | 0x100] = roundedShift;
  }
}

}  // namespace

void buildHalfTables() {
  if (halfTablesBuilt.load(std::memory_order_acquire) != 0) {
    return;
  }
  // Unbuilt (claim clear), building (claim set), built (halfTablesBuilt set).
  // Atomics only, so the library needs no threads library and no C++ runtime.
  unsigned unclaimed = 0;
  if (tableBuildClaimed.compare_exchange_strong(unclaimed, 1, std::memory_order_relaxed)) {
    fillHalfTables();
    halfTablesBuilt.store(1, std::memory_order_release);
    return;
  }
  // The build takes microseconds: spinning is cheaper than sleeping.
  while (halfTablesBuilt.load(std::memory_order_acquire) == 0) {
    spinPause();
  }
}

}  // namespace half::detail
