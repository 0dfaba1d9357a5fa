/* SPDX-License-Identifier: MIT */
/*
 * half: conversion of arrays between IEEE 754 binary32 (float) and binary16.
 *
 * The conversions never depend on the processor's floating-point
 * environment: the rounding mode, flush-to-zero and denormals-are-zero
 * settings (on Arm64 also default NaN and alternative half precision) and
 * the exception masks change no result, nothing traps, and the status flags
 * and control bits are as they were when a call returns.
 * Nothing is allocated, thrown or printed, and every function is safe to
 * call from many threads at once, the first call of the process included.
 * Callable from C and C++.
 */
#ifndef HALF_HALF_H
#define HALF_HALF_H

#include <stdint.h>
#include <string.h>

/*
 * The version of this header. HALF_VERSION is MAJOR * 10000 + MINOR * 100 +
 * PATCH; halfVersion() gives the library's. The build checks these against
 * the project's version.
 */
#define HALF_VERSION_MAJOR 0
#define HALF_VERSION_MINOR 3
#define HALF_VERSION_PATCH 0
#define HALF_VERSION (HALF_VERSION_MAJOR * 10000 + HALF_VERSION_MINOR * 100 + HALF_VERSION_PATCH)

/*
 * Marks the functions the shared library exports; everything else in it is
 * hidden. Elsewhere than on Windows empty for users and for the static
 * library. On Windows a DLL exports exactly these (dllexport) and its users
 * import them (dllimport); users of the static library define HALF_STATIC,
 * which the CMake package and half.pc of a static install do for them.
 */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(HALF_SHARED_BUILD)
#define HALF_API __declspec(dllexport)
#elif defined(HALF_STATIC)
#define HALF_API
#else
#define HALF_API __declspec(dllimport)
#endif
#elif defined(HALF_SHARED_BUILD) && (defined(__GNUC__) || defined(__clang__))
#define HALF_API __attribute__((visibility("default")))
#else
#define HALF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * An IEEE 754 binary16 value held as its bit pattern: sign bit 15, 5-bit
 * exponent with bias 15 in bits 14..10, 10-bit mantissa in bits 9..0.
 */
typedef uint16_t HalfBits;

/*
 * Converts source[0 .. count-1] to destination[0 .. count-1].
 *
 * Rounds toward zero: the mantissa bits that do not fit are dropped, so each
 * result is the half of largest magnitude not above the input's magnitude,
 * with the input's sign (signed zeros stay signed). Magnitudes below 2^-24
 * give a signed zero; 65504 up to, not including, 65536 give 65504 (0x7BFF);
 * finite magnitudes of 65536 and above give infinity, as do infinities.
 * A NaN stays a NaN of the same sign whose mantissa is the float's top 10
 * mantissa bits (the quiet bit is kept, not forced on); when those 10 bits
 * are all zero the mantissa is 1, so no NaN turns into an infinity.
 *
 * A count of zero or less converts nothing. Both arrays must hold at least
 * count elements and must not overlap.
 */
HALF_API void floatToHalfArray(const float *source, HalfBits *destination, int32_t count);

/*
 * As floatToHalfArray, but rounds to the nearest half, ties to even (IEEE 754
 * roundTiesToEven): 65504 up to, not including, 65520 give 65504 (0x7BFF);
 * finite magnitudes from 65520 up give infinity. In the subnormal range
 * 2^-25 (a tie) gives zero, anything above it 2^-24; magnitudes below 2^-25
 * give a signed zero. A mantissa that rounds up carries into the exponent
 * (the largest subnormal up to 2^-14, 2047/1024 * 2^k up to 2^(k+1)).
 * Infinities and NaNs are treated exactly as floatToHalfArray treats them.
 */
HALF_API void floatToHalfArrayNearest(const float *source, HalfBits *destination, int32_t count);

/*
 * Converts source[0 .. count-1] to destination[0 .. count-1], exactly: every
 * half value, subnormals and signed zeros included, is a float value.
 * Infinities stay infinities; a NaN keeps its sign and its 10-bit mantissa
 * in the top 10 float mantissa bits (not quieted).
 *
 * A count of zero or less converts nothing. Both arrays must hold at least
 * count elements and must not overlap.
 */
HALF_API void halfToFloatArray(const HalfBits *source, float *destination, int32_t count);

/*
 * The name of the kernel that converts the bulk of each array in this
 * process: "avx2" on x86-64 CPUs with AVX2 and F16C (and an OS that saves
 * their registers), "neon" on Arm64, "table" elsewhere (and in a build
 * without vector kernels). The choice is made once, on the first
 * call of any function here, and every kernel gives the same results; this
 * is only for logging which path ran. The string is static.
 */
HALF_API const char *halfKernelName(void);

/*
 * HALF_VERSION of the library this program runs with, which may be newer
 * than the header it was compiled against.
 */
HALF_API uint32_t halfVersion(void);

/*
 * Single values, with the same results as the array functions of the same
 * rounding for every input (signalling NaNs included: the float returned by
 * halfToFloat keeps its bit pattern; on 32-bit x86 see below). Inline, so that a loop of calls pays
 * no call and may be vectorised; no set-up and no shared state. They work on
 * the bit patterns with integer operations; the one floating-point step
 * (an integer below 2^15 converted to float, for half subnormals in
 * halfToFloat) is exact, so no rounding mode, flush-to-zero setting or
 * exception mask changes a result and no flag is raised.
 *
 * floatBitsToHalf, floatBitsToHalfNearest and halfToFloatBits take and give
 * the float as its bit pattern (uint32_t), with the same results; floatToHalf,
 * floatToHalfNearest and halfToFloat call them. On 32-bit x86 (i386) a float
 * argument or result may pass through the x87 registers, and loading a
 * signalling NaN there quiets it (sets its quiet bit, float bit 22):
 * halfToFloat returns every signalling NaN quieted wherever its result is
 * returned on the x87 stack (where it is not inlined, and at -O0), and
 * floatToHalf can be given one already quieted by the caller. On i386 use
 * the bit-pattern functions to keep signalling NaNs, or the array functions,
 * which move values through memory only. Every other value is the same
 * either way, and on other targets the float functions keep them too.
 */

/* Implementation: not part of the interface. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define HALF_INLINE static inline
#elif defined(__GNUC__)
#define HALF_INLINE static __inline__
#else
#define HALF_INLINE static
#endif

HALF_INLINE uint32_t halfPrivateBitsOfFloat(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

/*
 * Both roundings; nearest is 0 (toward zero) or 1 (to nearest, ties to
 * even). Written so that a loop of calls can be vectorised where the target
 * has per-lane shifts (AVX2, for example).
 */
HALF_INLINE HalfBits halfPrivateFromFloatBits(uint32_t bits, int nearest) {
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  uint32_t result;
  if ((bits << 1) - 0x71000000u < 0x8F000000u - 0x71000000u) {
    /*
     * 2^-14 up to 65536 (twice the magnitude, the sign shifted out), the
     * common case: the float's exponent rebiased (112 << 23 less) over its
     * top 10 mantissa bits. The sign, moved to bit 18 by the shift, falls
     * outside the 16 bits kept. To nearest, adding 0xFFF and the lowest kept
     * bit before the shift rounds ties to even; a carry moves up the
     * exponent, 0x7BFF to infinity included (65520 up).
     */
    const uint32_t bias = nearest ? 0xFFFu + ((bits >> 13) & 1u) : 0u;
    result = (bits + bias - 0x38000000u) >> 13;
  } else if (magnitude >= 0x47800000u) {
    /* Infinity from 65536 up; a NaN keeps its top 10 payload bits, and is
     * given 1 where they are all 0. */
    const uint32_t payload = (magnitude >> 13) & 0x3FFu;
    const uint32_t nan = 0u - (uint32_t)(magnitude > 0x7F800000u);
    result = 0x7C00u | (nan & (payload | (uint32_t)(payload == 0)));
  } else if (magnitude >= 0x33000000u) {
    /* 2^-25 up to 2^-14: a count of 2^-24, the significand shifted 14 to
     * 24; to nearest with the same bias as above, scaled to the shift
     * (0x3FF carries to 0x400, 2^-14). */
    const uint32_t shift = 126 - (magnitude >> 23);
    const uint32_t significand = (magnitude & 0x7FFFFFu) | 0x800000u;
    const uint32_t bias = nearest ? (1u << (shift - 1)) - 1 + ((significand >> shift) & 1u) : 0u;
    result = (significand + bias) >> shift;
  } else {
    result = 0; /* below 2^-25, float subnormals and zeros: zero either way */
  }
  return (HalfBits)(sign | result);
}

/* The single-value floatToHalfArray on a float's bits: rounds toward zero. */
HALF_INLINE HalfBits floatBitsToHalf(uint32_t floatBits) { return halfPrivateFromFloatBits(floatBits, 0); }

/* The single-value floatToHalfArrayNearest on a float's bits. */
HALF_INLINE HalfBits floatBitsToHalfNearest(uint32_t floatBits) { return halfPrivateFromFloatBits(floatBits, 1); }

/* The single-value floatToHalfArray: rounds toward zero. */
HALF_INLINE HalfBits floatToHalf(float value) { return floatBitsToHalf(halfPrivateBitsOfFloat(value)); }

/* The single-value floatToHalfArrayNearest: to nearest, ties to even. */
HALF_INLINE HalfBits floatToHalfNearest(float value) { return floatBitsToHalfNearest(halfPrivateBitsOfFloat(value)); }

/* The single-value halfToFloatArray giving the float's bits: exact. */
HALF_INLINE uint32_t halfToFloatBits(HalfBits halfBits) {
  const uint32_t sign = ((uint32_t)halfBits & 0x8000u) << 16;
  const uint32_t magnitude = (uint32_t)halfBits & 0x7FFFu;
  /* Selected with masks rather than branches, so that loops vectorise. */
  const uint32_t special = 0u - (uint32_t)(magnitude >= 0x7C00u);
  const uint32_t subnormal = 0u - (uint32_t)(magnitude < 0x400u);
  /* Normal: exponent rebiased by 112 (0x38000000), mantissa at the top;
   * infinities and NaNs, payload kept, 112 more up to the exponent 255. */
  const uint32_t normal = (magnitude << 13) + 0x38000000u + (special & 0x38000000u);
  /* Subnormal: the mantissa as a float (exact below 2^24), its exponent
   * then lowered by 24 for the factor 2^-24; zero stays zero. */
  const uint32_t zero = 0u - (uint32_t)(magnitude == 0);
  const float mantissa = (float)(int32_t)magnitude;
  uint32_t scaled;
  memcpy(&scaled, &mantissa, sizeof scaled);
  scaled = (scaled - 0x0C000000u) & ~zero;
  return sign | (subnormal & scaled) | (~subnormal & normal);
}

/* The single-value halfToFloatArray: exact. */
HALF_INLINE float halfToFloat(HalfBits halfBits) {
  const uint32_t bits = halfToFloatBits(halfBits);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALF_HALF_H */
