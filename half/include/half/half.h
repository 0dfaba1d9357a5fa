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

/*
 * The version of this header. HALF_VERSION is MAJOR * 10000 + MINOR * 100 +
 * PATCH; halfVersion() gives the library's. The build checks these against
 * the project's version.
 */
#define HALF_VERSION_MAJOR 0
#define HALF_VERSION_MINOR 2
#define HALF_VERSION_PATCH 0
#define HALF_VERSION (HALF_VERSION_MAJOR * 10000 + HALF_VERSION_MINOR * 100 + HALF_VERSION_PATCH)

/*
 * Marks the functions the shared library exports; everything else in it is
 * hidden. Empty for users and for the static library.
 */
#if defined(HALF_SHARED_BUILD) && (defined(__GNUC__) || defined(__clang__))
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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALF_HALF_H */
