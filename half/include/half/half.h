/* SPDX-License-Identifier: MIT */
/*
 * half: conversion of arrays between IEEE 754 binary32 (float), binary64
 * (double) and binary16 (half), and between float and bfloat16.
 *
 * The conversions never depend on the processor's floating-point
 * environment: the rounding mode, flush-to-zero and denormals-are-zero
 * settings (on Arm64 also default NaN and alternative half precision) and
 * the exception masks change no result, nothing traps, and the status flags
 * and control bits are as they were when a call returns.
 * Nothing is allocated, thrown or printed, and every function is safe to
 * call from many threads at once, the first call of the process included.
 * Arrays larger than the last-level cache are written with streaming
 * stores, fenced before the call returns: other threads see the results as
 * after any other store of the calling thread.
 * Callable from C and C++.
 *
 * This file is the contract; the inline code of the single-value functions
 * is in half_inline.h, which it includes at its end.
 */
#ifndef HALF_HALF_H
#define HALF_HALF_H

#include <stddef.h>
#include <stdint.h>

/*
 * The version of this header. HALF_VERSION is MAJOR * 10000 + MINOR * 100 +
 * PATCH; halfVersion() gives the library's. The build checks these against
 * the project's version.
 */
#define HALF_VERSION_MAJOR 0
#define HALF_VERSION_MINOR 4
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

/*
 * The single-value functions: static inline, defined in half_inline.h.
 * Before C99, GCC and Clang take __inline__ and MSVC __inline; any other
 * compiler plain static, with every function referred to once
 * (half_inline.h), so that a file which calls only some of them gets no
 * unused-function warning.
 */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define HALF_INLINE static inline
#elif defined(__GNUC__)
#define HALF_INLINE static __inline__
#elif defined(_MSC_VER)
#define HALF_INLINE static __inline
#else
#define HALF_INLINE static
#define HALF_PRIVATE_PLAIN_STATIC 1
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
 * How float to half rounds, for floatToHalfArrayRounded and
 * floatToHalfRounded: one rounding, or'ed with HALF_SATURATE for finite
 * results only. Every rounding starts from the float's exact value.
 *
 * HALF_TOWARD_ZERO: the bits that do not fit are dropped, so the result is
 *   the half of largest magnitude not above the input's; finite magnitudes
 *   from 65536 up give infinity (65504 up to 65536 give 65504). This is the
 *   library's own rule, that of floatToHalfArray; IEEE 754's roundTowardZero
 *   never overflows to infinity, and is HALF_TOWARD_ZERO | HALF_SATURATE.
 * HALF_NEAREST_EVEN: to the nearest half, ties to even (roundTiesToEven);
 *   finite magnitudes from 65520 up give infinity.
 * HALF_UPWARD: toward +infinity (roundTowardPositive): the smallest half not
 *   below the input. Finite values above 65504 give +infinity, those below
 *   -65504 give -65504; positive values below 2^-24 give 2^-24, negative
 *   ones -0.
 * HALF_DOWNWARD: toward -infinity (roundTowardNegative), the mirror: below
 *   -65504 -infinity, above 65504 65504; below 2^-24 in magnitude, +0 for
 *   positive values and -2^-24 for negative ones.
 * HALF_SATURATE: wherever the rounding gives an infinity for a finite
 *   input, the result is 65504 of the same sign (0x7BFF or 0xFBFF).
 *
 * Under every mode, signed zeros stay signed, values that are halves stay
 * as they are, infinities stay infinities, and a NaN stays a NaN of the
 * same sign whose mantissa is the float's top 10 mantissa bits, never
 * rounded (the quiet bit is kept, not forced on); when those 10 bits are
 * all zero the mantissa is 1, so no NaN turns into an infinity.
 */
typedef enum HalfRounding {
  HALF_TOWARD_ZERO = 0,
  HALF_NEAREST_EVEN = 1,
  HALF_UPWARD = 2,
  HALF_DOWNWARD = 3
} HalfRounding;
#define HALF_SATURATE 0x100u

/* What floatToHalfArrayRounded and floatToHalfRounded give for a mode that
 * holds anything but one rounding and HALF_SATURATE. */
#define HALF_ERROR_INVALID_MODE (-1)

/*
 * Converts source[0 .. count-1] to destination[0 .. count-1], rounding
 * toward zero (HALF_TOWARD_ZERO above): magnitudes below 2^-24 give a signed
 * zero, 65504 up to, not including, 65536 give 65504 (0x7BFF), finite
 * magnitudes of 65536 and above give infinity.
 *
 * A count of zero or less converts nothing. Both arrays must hold at least
 * count elements. The destination may be the start of the source's own
 * buffer (destination == (HalfBits *)source, converting in place); any
 * other overlap gives undefined results.
 */
HALF_API void floatToHalfArray(const float *source, HalfBits *destination, int32_t count);

/*
 * As floatToHalfArray, but rounds to the nearest half, ties to even
 * (HALF_NEAREST_EVEN above): 65504 up to, not including, 65520 give 65504
 * (0x7BFF); finite magnitudes from 65520 up give infinity. In the subnormal
 * range 2^-25 (a tie) gives zero, anything above it 2^-24. A mantissa that
 * rounds up carries into the exponent (the largest subnormal up to 2^-14,
 * 2047/1024 * 2^k up to 2^(k+1)). Counts and converting in place are as
 * for floatToHalfArray.
 */
HALF_API void floatToHalfArrayNearest(const float *source, HalfBits *destination, int32_t count);

/*
 * Converts source[0 .. count-1] to destination[0 .. count-1] by `mode`, a
 * HalfRounding or'ed with HALF_SATURATE or not; floatToHalfArray and
 * floatToHalfArrayNearest are HALF_TOWARD_ZERO and HALF_NEAREST_EVEN.
 * Returns 0; or HALF_ERROR_INVALID_MODE, having written nothing, when mode
 * holds any other bit or rounding. Both arrays must hold at least count
 * elements; in place as for floatToHalfArray.
 */
HALF_API int floatToHalfArrayRounded(const float *source, HalfBits *destination, size_t count, unsigned mode);

/*
 * Converts source[0 .. count-1] to destination[0 .. count-1], exactly: every
 * half value, subnormals and signed zeros included, is a float value.
 * Infinities stay infinities; a NaN keeps its sign and its 10-bit mantissa
 * in the top 10 float mantissa bits (not quieted).
 *
 * A count of zero or less converts nothing. Both arrays must hold at least
 * count elements and must not overlap (the floats need twice the room, so
 * this direction cannot work in place).
 */
HALF_API void halfToFloatArray(const HalfBits *source, float *destination, int32_t count);

/*
 * halfToFloatArray for any count a size_t holds, 2^31 and more included:
 * the same results; a count of zero converts nothing. The array functions
 * whose count is a size_t are named for how they give their results:
 * floatToHalfArrayRounded by a mode, halfToFloatArrayExact exactly.
 */
HALF_API void halfToFloatArrayExact(const HalfBits *source, float *destination, size_t count);

/*
 * Doubles to halves by `mode`, as floatToHalfArrayRounded: each double is
 * rounded once, from its exact value, under the float rules above (each
 * rounding's overflow and subnormal range, the library's toward zero
 * included), never through a float first (double -> float -> half rounds
 * twice: the largest double below 2047.5 would give 2048, not 2047). A NaN
 * keeps its sign and the top 10 of its 52 mantissa bits (the quiet bit as it
 * is), mantissa 1 where those are all zero. Magnitudes below 2^-25, double
 * subnormals among them, give zero, or 2^-24 where the rounding goes away
 * from zero; from 2^-25 up they round to the half subnormals as floats do
 * (to nearest, 2^-25 itself, a tie, gives zero and anything above it
 * 2^-24). Returns 0; or HALF_ERROR_INVALID_MODE, having written nothing,
 * for an invalid mode. Both arrays must hold at least count elements; the
 * destination may be the start of the source's own buffer, as for
 * floatToHalfArray.
 */
HALF_API int doubleToHalfArrayRounded(const double *source, HalfBits *destination, size_t count, unsigned mode);

/*
 * Halves to doubles, exactly; a NaN keeps its sign and its mantissa in the
 * top 10 double mantissa bits (not quieted). A count of zero converts
 * nothing; the arrays must not overlap.
 */
HALF_API void halfToDoubleArrayExact(const HalfBits *source, double *destination, size_t count);

/*
 * The name of the kernel that converts the bulk of each array, of every
 * format, in this process: "avx512" on x86-64 CPUs with AVX2, F16C and
 * AVX-512 F and BW (and an OS that saves their registers); "avx2" on those
 * with AVX2 and F16C but not the AVX-512 ones; "avx2-noflags" on such CPUs
 * where the conversion instructions raise no status flags, as under
 * valgrind and some other emulators (the same results, every block tested
 * instead of every chunk); "neon" on Arm64; "table" elsewhere (and in a
 * build without vector kernels). The choice is made once, on the first call of any function
 * here, and every kernel gives the same results; this is only for logging
 * which path ran. The string is static.
 */
HALF_API const char *halfKernelName(void);

/*
 * HALF_VERSION of the library this program runs with, which may be newer
 * than the header it was compiled against.
 */
HALF_API uint32_t halfVersion(void);

/*
 * Single values, with the same results as the array functions of the same
 * mode for every input (signalling NaNs included: the float returned by
 * halfToFloat keeps its bit pattern; on 32-bit x86 see below). Inline, so that a loop of calls pays
 * no call and may be vectorised; no set-up and no shared state. They work on
 * the bit patterns with integer operations; the one floating-point step
 * (an integer below 2^15 converted to float, for half subnormals in
 * halfToFloat) is exact, so no rounding mode, flush-to-zero setting or
 * exception mask changes a result and no flag is raised.
 */

/*
 * The functions named ...Bits take or give the float as its bit pattern
 * (uint32_t), with the same results; the float ones call them. On 32-bit
 * x86 (i386) a float argument or result may pass through the x87
 * registers, and loading a signalling NaN there quiets it (sets its quiet
 * bit, float bit 22): halfToFloat returns every signalling NaN quieted
 * wherever its result is returned on the x87 stack (where it is not
 * inlined, and at -O0), and floatToHalf can be given one already quieted by
 * the caller. On i386 use the bit-pattern functions to keep signalling
 * NaNs, or the array functions, which move values through memory only.
 * Every other value is the same either way, and on other targets the float
 * functions keep them too.
 */

/* floatToHalfArray for one value: toward zero. */
HALF_INLINE HalfBits floatToHalf(float value);
HALF_INLINE HalfBits floatBitsToHalf(uint32_t floatBits);

/* floatToHalfArrayNearest for one value: to nearest, ties to even. */
HALF_INLINE HalfBits floatToHalfNearest(float value);
HALF_INLINE HalfBits floatBitsToHalfNearest(uint32_t floatBits);

/* floatToHalfArrayRounded for one value: the half's bits (0 .. 0xFFFF), or
 * HALF_ERROR_INVALID_MODE, which no half is, for an invalid mode. */
HALF_INLINE int32_t floatToHalfRounded(float value, unsigned mode);
HALF_INLINE int32_t floatBitsToHalfRounded(uint32_t floatBits, unsigned mode);

/* halfToFloatArray for one value: exact. */
HALF_INLINE float halfToFloat(HalfBits halfBits);
HALF_INLINE uint32_t halfToFloatBits(HalfBits halfBits);

/*
 * bfloat16: sign bit 15, the float's 8-bit exponent (bias 127) in bits
 * 14..7, 7 mantissa bits in 6..0, the float's top 16 bits; every bfloat16
 * value is a float value. The modes are those of floatToHalfArrayRounded,
 * applied to this format's grid, from the float's exact value (float
 * subnormals included, whatever flush-to-zero and denormals-are-zero say):
 *
 * HALF_TOWARD_ZERO: the low 16 bits dropped (truncation); no finite float
 *   overflows, the largest give 0x7F7F (about 3.39e38) of their sign.
 * HALF_NEAREST_EVEN: to nearest, ties to even; finite magnitudes from the
 *   largest bfloat16 plus half its step (0x7F7F8000) up give infinity.
 * HALF_UPWARD, HALF_DOWNWARD: as IEEE 754 defines them; a positive value
 *   past the largest bfloat16 gives +infinity upward and 0x7F7F downward,
 *   the mirror for negative ones; the smallest subnormal, 2^-133, and not
 *   zero, for a nonzero value rounded away from zero.
 * HALF_SATURATE: wherever the rounding gives an infinity for a finite
 *   input, the largest bfloat16 of the same sign (0x7F7F or 0xFF7F).
 *
 * Under every mode signed zeros stay signed, infinities stay infinities,
 * and a NaN keeps its sign and top 7 payload bits, never rounded (the
 * quiet bit as it is); where those 7 bits are zero the mantissa is 1, so
 * no NaN turns into an infinity.
 */
typedef uint16_t Bfloat16Bits;

/*
 * Converts source[0 .. count-1] to destination[0 .. count-1] by `mode`, as
 * for floatToHalfArrayRounded: returns 0, or HALF_ERROR_INVALID_MODE having
 * written nothing; in place (destination == (Bfloat16Bits *)source) too.
 */
HALF_API int floatToBfloat16ArrayRounded(const float *source, Bfloat16Bits *destination, size_t count, unsigned mode);

/*
 * Converts source[0 .. count-1] to destination[0 .. count-1] exactly (the
 * bfloat16 in the float's top 16 bits, zeros below): subnormals, signed
 * zeros and infinities as they are, NaNs with their payload, signalling
 * ones not quieted. A count of zero converts nothing; the arrays must not
 * overlap.
 */
HALF_API void bfloat16ToFloatArrayExact(const Bfloat16Bits *source, float *destination, size_t count);

/* floatToBfloat16ArrayRounded for one value: the bfloat16's bits
 * (0 .. 0xFFFF), or HALF_ERROR_INVALID_MODE for an invalid mode. */
HALF_INLINE int32_t floatToBfloat16Rounded(float value, unsigned mode);
HALF_INLINE int32_t floatBitsToBfloat16Rounded(uint32_t floatBits, unsigned mode);

/* bfloat16ToFloatArrayExact for one value (on 32-bit x86 bfloat16ToFloat
 * may quiet a signalling NaN, as halfToFloat may; the ...Bits function
 * never does). */
HALF_INLINE float bfloat16ToFloat(Bfloat16Bits bfloat16Bits);
HALF_INLINE uint32_t bfloat16ToFloatBits(Bfloat16Bits bfloat16Bits);
/* doubleToHalfArrayRounded for one value; the ...Bits one takes the
 * double's bit pattern (on 32-bit x86 a double passed by value may quiet a
 * signalling NaN, as a float does). */
HALF_INLINE int32_t doubleToHalfRounded(double value, unsigned mode);
HALF_INLINE int32_t doubleBitsToHalfRounded(uint64_t doubleBits, unsigned mode);

/* halfToDoubleArrayExact for one value: exact. */
HALF_INLINE double halfToDouble(HalfBits halfBits);
HALF_INLINE uint64_t halfToDoubleBits(HalfBits halfBits);

#ifdef __cplusplus
} /* extern "C" */
#endif

#include "half_inline.h"

#endif /* HALF_HALF_H */
