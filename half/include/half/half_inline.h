/* SPDX-License-Identifier: MIT */
/*
 * The inline single-value functions of half/half.h and the rounding rules
 * they share with the library's table loop and vector kernels, which read
 * them from here so that each rule is written once. Not part of the
 * interface: include half/half.h, which includes this at its end.
 */
#ifndef HALF_HALF_INLINE_H
#define HALF_HALF_INLINE_H

#include <string.h>

#include "half.h"

/* Casts that strict C++ flag sets (-Wold-style-cast) accept. */
#ifdef __cplusplus
#define HALF_PRIVATE_CAST(type, value) static_cast<type>(value)
#else
#define HALF_PRIVATE_CAST(type, value) ((type)(value))
#endif

/* The rules are constant expressions in C++, for the library's kernels. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define HALF_PRIVATE_CONSTEXPR constexpr
#else
#define HALF_PRIVATE_CONSTEXPR
#endif

/* Float bit patterns and fields the conversions are written from. */
#define HALF_PRIVATE_FLOAT_MANTISSA_BITS 23u
#define HALF_PRIVATE_HALF_MANTISSA_BITS 10u
/* The float mantissa bits a normal half drops. */
#define HALF_PRIVATE_DROPPED_BITS (HALF_PRIVATE_FLOAT_MANTISSA_BITS - HALF_PRIVATE_HALF_MANTISSA_BITS)
/* The float exponent field of 2^-14, the smallest normal half. */
#define HALF_PRIVATE_SMALLEST_NORMAL_EXPONENT 113u
/* The float exponent bias less the half's, in the float's exponent field. */
#define HALF_PRIVATE_REBIAS ((127u - 15u) << HALF_PRIVATE_FLOAT_MANTISSA_BITS)
#define HALF_PRIVATE_FLOAT_SMALLEST_NORMAL_HALF (HALF_PRIVATE_SMALLEST_NORMAL_EXPONENT << HALF_PRIVATE_FLOAT_MANTISSA_BITS)
#define HALF_PRIVATE_FLOAT_65536 0x47800000u         /* 2^16, past the largest half, 65504 */
#define HALF_PRIVATE_FLOAT_INFINITY 0x7F800000u
#define HALF_PRIVATE_FLOAT_HALF_SMALLEST 0x33000000u /* 2^-25, half the smallest half subnormal */
#define HALF_PRIVATE_IMPLICIT_BIT 0x00800000u
#define HALF_PRIVATE_HALF_INFINITY 0x7C00u
#define HALF_PRIVATE_HALF_LARGEST 0x7BFFu /* 65504 */
#define HALF_PRIVATE_ROUNDING_BITS 0xFFu

/* Double fields, for double to half through a float (see
 * halfPrivateFloatBitsOfDouble). */
#define HALF_PRIVATE_DOUBLE_MANTISSA_BITS 52u
#define HALF_PRIVATE_DOUBLE_DROPPED_BITS (HALF_PRIVATE_DOUBLE_MANTISSA_BITS - HALF_PRIVATE_FLOAT_MANTISSA_BITS)
#define HALF_PRIVATE_DOUBLE_DROPPED_MASK ((HALF_PRIVATE_CAST(uint64_t, 1u) << HALF_PRIVATE_DOUBLE_DROPPED_BITS) - 1u)
/* The double exponent bias less the float's. */
#define HALF_PRIVATE_DOUBLE_REBIAS (1023u - 127u)
#define HALF_PRIVATE_DOUBLE_EXPONENT_65536 (1023u + 16u)
#define HALF_PRIVATE_DOUBLE_EXPONENT_HALF_SMALLEST (1023u - 25u) /* 2^-25 */

/* How a rounding treats the magnitude of a value of one sign. */
#define HALF_PRIVATE_TRUNCATE 0u /* drops the bits that do not fit */
#define HALF_PRIVATE_NEAREST 1u  /* to nearest, ties to even */
#define HALF_PRIVATE_AWAY 2u     /* up to the next half where any bit is dropped */

#ifdef __cplusplus
extern "C" {
#endif

#ifdef HALF_PRIVATE_PLAIN_STATIC
/* Plain static functions that a file does not call would be reported
 * unused: this table refers to every public one, and
 * halfPrivateModeIsValid, which they call, to the table. */
static const struct HalfPrivateEveryFunction {
  HalfBits (*floatToHalf)(float);
  HalfBits (*floatBitsToHalf)(uint32_t);
  HalfBits (*floatToHalfNearest)(float);
  HalfBits (*floatBitsToHalfNearest)(uint32_t);
  int32_t (*floatToHalfRounded)(float, unsigned);
  int32_t (*floatBitsToHalfRounded)(uint32_t, unsigned);
  float (*halfToFloat)(HalfBits);
  uint32_t (*halfToFloatBits)(HalfBits);
  int32_t (*floatToBfloat16Rounded)(float, unsigned);
  int32_t (*floatBitsToBfloat16Rounded)(uint32_t, unsigned);
  float (*bfloat16ToFloat)(Bfloat16Bits);
  uint32_t (*bfloat16ToFloatBits)(Bfloat16Bits);
  int32_t (*doubleToHalfRounded)(double, unsigned);
  int32_t (*doubleBitsToHalfRounded)(uint64_t, unsigned);
  double (*halfToDouble)(HalfBits);
  uint64_t (*halfToDoubleBits)(HalfBits);
} halfPrivateEveryFunction = {floatToHalf,
                              floatBitsToHalf,
                              floatToHalfNearest,
                              floatBitsToHalfNearest,
                              floatToHalfRounded,
                              floatBitsToHalfRounded,
                              halfToFloat,
                              halfToFloatBits,
                              floatToBfloat16Rounded,
                              floatBitsToBfloat16Rounded,
                              bfloat16ToFloat,
                              bfloat16ToFloatBits,
                              doubleToHalfRounded,
                              doubleBitsToHalfRounded,
                              halfToDouble,
                              halfToDoubleBits};
#endif

/* Whether mode is one rounding, with HALF_SATURATE or without. */
HALF_INLINE HALF_PRIVATE_CONSTEXPR int halfPrivateModeIsValid(unsigned mode) {
#ifdef HALF_PRIVATE_PLAIN_STATIC
  (void)halfPrivateEveryFunction;
#endif
  return (mode & ~(HALF_SATURATE | HALF_PRIVATE_ROUNDING_BITS)) == 0 &&
         (mode & HALF_PRIVATE_ROUNDING_BITS) <= HALF_DOWNWARD;
}

/* The magnitude rounding of a valid mode for a value of this sign: toward
 * +infinity rounds positive magnitudes away from zero and truncates
 * negative ones, toward -infinity the mirror. */
HALF_INLINE HALF_PRIVATE_CONSTEXPR uint32_t halfPrivateMagnitudeRounding(unsigned mode, uint32_t negative) {
  return (mode & HALF_PRIVATE_ROUNDING_BITS) == HALF_NEAREST_EVEN ? HALF_PRIVATE_NEAREST
         : (mode & HALF_PRIVATE_ROUNDING_BITS) == (negative ? HALF_PRIVATE_CAST(unsigned, HALF_DOWNWARD)
                                                            : HALF_PRIVATE_CAST(unsigned, HALF_UPWARD))
             ? HALF_PRIVATE_AWAY
             : HALF_PRIVATE_TRUNCATE;
}

/*
 * What a magnitude rounding adds to a significand before `shift` bits are
 * shifted out (1 to 25 of them): nothing to truncate; every dropped bit set
 * to round away from zero, so that any bit dropped carries; just under half
 * a step plus the lowest kept bit to round to nearest, ties to even. A
 * carry moves up into the exponent, from 65504 to infinity included.
 */
HALF_INLINE HALF_PRIVATE_CONSTEXPR uint32_t halfPrivateRoundingBias(uint32_t magnitudeRounding, uint32_t shift,
                                                                   uint32_t significand) {
  return magnitudeRounding == HALF_PRIVATE_AWAY ? (1u << shift) - 1u
         : magnitudeRounding == HALF_PRIVATE_NEAREST ? ((1u << shift) - 1u) / 2u + ((significand >> shift) & 1u)
                                                     : 0u;
}

/*
 * The half magnitude that a finite value of 65536 or more gives by a valid
 * mode: infinity, or 65504 with saturation and wherever the rounding
 * truncates (IEEE 754's directed roundings never overflow toward zero) but
 * for the library's own toward zero, which gives infinity from 65536 up.
 */
HALF_INLINE HALF_PRIVATE_CONSTEXPR uint32_t halfPrivateOverflowMagnitude(unsigned mode, uint32_t negative) {
  return (mode & HALF_SATURATE) != 0u ? HALF_PRIVATE_HALF_LARGEST
         : (mode & HALF_PRIVATE_ROUNDING_BITS) == HALF_TOWARD_ZERO ? HALF_PRIVATE_HALF_INFINITY
         : halfPrivateMagnitudeRounding(mode, negative) == HALF_PRIVATE_TRUNCATE ? HALF_PRIVATE_HALF_LARGEST
                                                                                 : HALF_PRIVATE_HALF_INFINITY;
}

HALF_INLINE uint32_t halfPrivateBitsOfFloat(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

/*
 * Float bits to half bits by a valid mode. Written so that a loop of calls
 * with a constant mode can be vectorised where the target has per-lane
 * shifts (AVX2, for example).
 */
HALF_INLINE uint32_t halfPrivateFromFloatBits(uint32_t bits, unsigned mode) {
  const uint32_t negative = bits >> 31;
  const uint32_t sign = negative << 15;
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  const uint32_t rounding = halfPrivateMagnitudeRounding(mode, negative);
  uint32_t result;
  if ((bits << 1) - (HALF_PRIVATE_FLOAT_SMALLEST_NORMAL_HALF << 1) <
      (HALF_PRIVATE_FLOAT_65536 << 1) - (HALF_PRIVATE_FLOAT_SMALLEST_NORMAL_HALF << 1)) {
    /*
     * 2^-14 up to 65536 (twice the magnitude, the sign shifted out), the
     * common case: the float's exponent rebiased over its top 10 mantissa
     * bits. The sign, moved to bit 18 by the shift, falls outside the 16
     * bits kept. A carry out of 0x7BFF reaches infinity, which saturation
     * takes back to 65504.
     */
    result = (bits + halfPrivateRoundingBias(rounding, HALF_PRIVATE_DROPPED_BITS, bits) - HALF_PRIVATE_REBIAS) >>
             HALF_PRIVATE_DROPPED_BITS;
    result -= HALF_PRIVATE_CAST(uint32_t, (mode & HALF_SATURATE) != 0u &&
                                              (result & 0x7FFFu) == HALF_PRIVATE_HALF_INFINITY);
  } else if (magnitude >= HALF_PRIVATE_FLOAT_65536) {
    /* Past the halves: infinity or 65504 for finite values, as the mode
     * says; a NaN keeps its top 10 payload bits, and is given 1 where they
     * are all 0. */
    const uint32_t payload = (magnitude >> HALF_PRIVATE_DROPPED_BITS) & 0x3FFu;
    const uint32_t nan = 0u - HALF_PRIVATE_CAST(uint32_t, magnitude > HALF_PRIVATE_FLOAT_INFINITY);
    const uint32_t finite = 0u - HALF_PRIVATE_CAST(uint32_t, magnitude < HALF_PRIVATE_FLOAT_INFINITY);
    result = (finite & halfPrivateOverflowMagnitude(mode, negative)) |
             (~finite & (HALF_PRIVATE_HALF_INFINITY | (nan & (payload | HALF_PRIVATE_CAST(uint32_t, payload == 0)))));
  } else if (magnitude >= HALF_PRIVATE_FLOAT_HALF_SMALLEST) {
    /* 2^-25 up to 2^-14: a count of 2^-24, the significand shifted 14 to
     * 24 places (13 and one more for each exponent below 2^-14's); 0x3FF
     * carries to 0x400, 2^-14. */
    const uint32_t shift = HALF_PRIVATE_DROPPED_BITS + HALF_PRIVATE_SMALLEST_NORMAL_EXPONENT -
                           (magnitude >> HALF_PRIVATE_FLOAT_MANTISSA_BITS);
    const uint32_t significand = (magnitude & 0x7FFFFFu) | HALF_PRIVATE_IMPLICIT_BIT;
    result = (significand + halfPrivateRoundingBias(rounding, shift, significand)) >> shift;
  } else {
    /* Below 2^-25, float subnormals included: zero, or 2^-24 rounding a
     * nonzero magnitude away from zero. */
    result = HALF_PRIVATE_CAST(uint32_t, rounding == HALF_PRIVATE_AWAY && magnitude != 0u);
  }
  return (sign | result) & 0xFFFFu;
}

/*
 * A float that every mode rounds to the same half as the double `bits`:
 * the double narrowed by round to odd, its top 23 mantissa bits with any
 * bit dropped below them or'ed into the lowest. The float keeps at least 13
 * bits below a half's lowest (2 are enough to round once), the lowest of
 * them set exactly where the double's value lies strictly between two such
 * floats, so no rounding can tell the two apart. Only the float range the
 * halves need is kept: below 2^-25 every nonzero magnitude becomes the
 * smallest float subnormal (zero, or 2^-24 away from zero, by any mode);
 * from 65536 up every finite one becomes 65536 (the mode's overflow). A NaN
 * keeps its top 23 payload bits, the quiet bit included, and its lowest set
 * where any other bit was, so that it stays a NaN.
 */
HALF_INLINE uint32_t halfPrivateFloatBitsOfDouble(uint64_t bits) {
  /* Without a 64-bit constant, which C89 lacks where long has 32 bits. */
  const uint64_t magnitude = bits & ~(HALF_PRIVATE_CAST(uint64_t, 1u) << 63);
  const uint32_t sign = HALF_PRIVATE_CAST(uint32_t, bits >> 32) & 0x80000000u;
  const uint32_t exponent = HALF_PRIVATE_CAST(uint32_t, magnitude >> HALF_PRIVATE_DOUBLE_MANTISSA_BITS);
  /* The 52 - 23 mantissa bits a float drops, or'ed into its lowest bit. */
  const uint32_t kept = HALF_PRIVATE_CAST(uint32_t, (magnitude >> HALF_PRIVATE_DOUBLE_DROPPED_BITS) & 0x7FFFFFu) |
                        HALF_PRIVATE_CAST(uint32_t, (magnitude & HALF_PRIVATE_DOUBLE_DROPPED_MASK) != 0u);
  return sign | (exponent == 0x7FFu ? HALF_PRIVATE_FLOAT_INFINITY | kept
                 : exponent >= HALF_PRIVATE_DOUBLE_EXPONENT_65536 ? HALF_PRIVATE_FLOAT_65536
                 : exponent >= HALF_PRIVATE_DOUBLE_EXPONENT_HALF_SMALLEST
                     ? ((exponent - HALF_PRIVATE_DOUBLE_REBIAS) << HALF_PRIVATE_FLOAT_MANTISSA_BITS) | kept
                     : HALF_PRIVATE_CAST(uint32_t, magnitude != 0u));
}

/*
 * Half bits to double bits, exactly: the half's float (halfToFloatBits)
 * widened, its exponent rebiased and its mantissa moved to the top, zero
 * kept and infinities and NaNs (payload kept) rebiased once more up to the
 * exponent 2047. Every half's float is normal or zero.
 */
HALF_INLINE uint64_t halfPrivateDoubleBitsOfFloatBits(uint32_t floatBits) {
  const uint64_t sign = HALF_PRIVATE_CAST(uint64_t, floatBits & 0x80000000u) << 32;
  const uint32_t magnitude = floatBits & 0x7FFFFFFFu;
  const uint64_t rebias = HALF_PRIVATE_CAST(uint64_t, HALF_PRIVATE_DOUBLE_REBIAS) << HALF_PRIVATE_DOUBLE_MANTISSA_BITS;
  const uint64_t nonzero = 0u - HALF_PRIVATE_CAST(uint64_t, magnitude != 0u);
  const uint64_t special = 0u - HALF_PRIVATE_CAST(uint64_t, magnitude >= HALF_PRIVATE_FLOAT_INFINITY);
  return sign | ((HALF_PRIVATE_CAST(uint64_t, magnitude) << HALF_PRIVATE_DOUBLE_DROPPED_BITS) + (nonzero & rebias) +
                 (special & rebias));
}

HALF_INLINE HalfBits floatBitsToHalf(uint32_t floatBits) {
  return HALF_PRIVATE_CAST(HalfBits, halfPrivateFromFloatBits(floatBits, HALF_TOWARD_ZERO));
}

HALF_INLINE HalfBits floatBitsToHalfNearest(uint32_t floatBits) {
  return HALF_PRIVATE_CAST(HalfBits, halfPrivateFromFloatBits(floatBits, HALF_NEAREST_EVEN));
}

HALF_INLINE int32_t floatBitsToHalfRounded(uint32_t floatBits, unsigned mode) {
  return halfPrivateModeIsValid(mode) ? HALF_PRIVATE_CAST(int32_t, halfPrivateFromFloatBits(floatBits, mode))
                                      : HALF_ERROR_INVALID_MODE;
}

HALF_INLINE HalfBits floatToHalf(float value) { return floatBitsToHalf(halfPrivateBitsOfFloat(value)); }

HALF_INLINE HalfBits floatToHalfNearest(float value) { return floatBitsToHalfNearest(halfPrivateBitsOfFloat(value)); }

HALF_INLINE int32_t floatToHalfRounded(float value, unsigned mode) {
  return floatBitsToHalfRounded(halfPrivateBitsOfFloat(value), mode);
}

HALF_INLINE uint64_t halfPrivateBitsOfDouble(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

HALF_INLINE int32_t doubleBitsToHalfRounded(uint64_t doubleBits, unsigned mode) {
  return floatBitsToHalfRounded(halfPrivateFloatBitsOfDouble(doubleBits), mode);
}

HALF_INLINE int32_t doubleToHalfRounded(double value, unsigned mode) {
  return doubleBitsToHalfRounded(halfPrivateBitsOfDouble(value), mode);
}

HALF_INLINE uint32_t halfToFloatBits(HalfBits halfBits) {
  const uint32_t sign = (HALF_PRIVATE_CAST(uint32_t, halfBits) & 0x8000u) << 16;
  const uint32_t magnitude = HALF_PRIVATE_CAST(uint32_t, halfBits) & 0x7FFFu;
  /* Selected with masks rather than branches, so that loops vectorise. */
  const uint32_t special = 0u - HALF_PRIVATE_CAST(uint32_t, magnitude >= HALF_PRIVATE_HALF_INFINITY);
  const uint32_t subnormal = 0u - HALF_PRIVATE_CAST(uint32_t, magnitude < 0x400u);
  /* Normal: exponent rebiased, mantissa at the top; infinities and NaNs,
   * payload kept, rebiased once more up to the exponent 255. */
  const uint32_t normal =
      (magnitude << HALF_PRIVATE_DROPPED_BITS) + HALF_PRIVATE_REBIAS + (special & HALF_PRIVATE_REBIAS);
  /* Subnormal: the mantissa as a float (exact below 2^24), its exponent
   * then lowered by 24 for the factor 2^-24; zero stays zero. */
  const uint32_t zero = 0u - HALF_PRIVATE_CAST(uint32_t, magnitude == 0);
  const float mantissa = HALF_PRIVATE_CAST(float, HALF_PRIVATE_CAST(int32_t, magnitude));
  uint32_t scaled;
  memcpy(&scaled, &mantissa, sizeof scaled);
  scaled = (scaled - (24u << HALF_PRIVATE_FLOAT_MANTISSA_BITS)) & ~zero;
  return sign | (subnormal & scaled) | (~subnormal & normal);
}

HALF_INLINE float halfToFloat(HalfBits halfBits) {
  const uint32_t bits = halfToFloatBits(halfBits);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* bfloat16 is the float's top 16 bits: the same exponent, 16 bits fewer
 * of mantissa. */
#define HALF_PRIVATE_BFLOAT16_DROPPED_BITS 16u
#define HALF_PRIVATE_BFLOAT16_INFINITY 0x7F80u

/*
 * Float bits to bfloat16 bits by a valid mode: the rounding's bias added
 * over the 16 dropped bits, then those shifted out; subnormals and the
 * carry from one exponent to the next need nothing more, the formats'
 * exponents being the same. Toward zero adds nothing, so no finite float
 * overflows it; elsewhere a carry out of the largest bfloat16 reaches
 * infinity, which saturation takes back (infinities themselves stay). A
 * NaN is not rounded: its top 16 bits, mantissa 1 where its top 7 payload
 * bits are 0. Selected with masks, so that loops vectorise.
 */
HALF_INLINE uint32_t halfPrivateBfloat16FromFloatBits(uint32_t bits, unsigned mode) {
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  const uint32_t rounding = halfPrivateMagnitudeRounding(mode, bits >> 31);
  const uint32_t nan = 0u - HALF_PRIVATE_CAST(uint32_t, magnitude > HALF_PRIVATE_FLOAT_INFINITY);
  const uint32_t nanBits = (bits >> HALF_PRIVATE_BFLOAT16_DROPPED_BITS) |
                           HALF_PRIVATE_CAST(uint32_t, (bits & 0x007F0000u) == 0u);
  uint32_t rounded = (bits + halfPrivateRoundingBias(rounding, HALF_PRIVATE_BFLOAT16_DROPPED_BITS, bits)) >>
                     HALF_PRIVATE_BFLOAT16_DROPPED_BITS;
  rounded -= HALF_PRIVATE_CAST(uint32_t, (mode & HALF_SATURATE) != 0u && magnitude < HALF_PRIVATE_FLOAT_INFINITY &&
                                             (rounded & 0x7FFFu) == HALF_PRIVATE_BFLOAT16_INFINITY);
  return (nan & nanBits) | (~nan & rounded);
}

HALF_INLINE int32_t floatBitsToBfloat16Rounded(uint32_t floatBits, unsigned mode) {
  return halfPrivateModeIsValid(mode) ? HALF_PRIVATE_CAST(int32_t, halfPrivateBfloat16FromFloatBits(floatBits, mode))
                                      : HALF_ERROR_INVALID_MODE;
}

HALF_INLINE int32_t floatToBfloat16Rounded(float value, unsigned mode) {
  return floatBitsToBfloat16Rounded(halfPrivateBitsOfFloat(value), mode);
}

HALF_INLINE uint32_t bfloat16ToFloatBits(Bfloat16Bits bfloat16Bits) {
  return HALF_PRIVATE_CAST(uint32_t, bfloat16Bits) << HALF_PRIVATE_BFLOAT16_DROPPED_BITS;
}

HALF_INLINE float bfloat16ToFloat(Bfloat16Bits bfloat16Bits) {
  const uint32_t bits = bfloat16ToFloatBits(bfloat16Bits);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

HALF_INLINE uint64_t halfToDoubleBits(HalfBits halfBits) {
  return halfPrivateDoubleBitsOfFloatBits(halfToFloatBits(halfBits));
}

HALF_INLINE double halfToDouble(HalfBits halfBits) {
  const uint64_t bits = halfToDoubleBits(halfBits);
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALF_HALF_INLINE_H */
