/* SPDX-License-Identifier: MIT */
/*
 * Every public array function, by every mode, on arrays of every length up
 * to a few blocks and on one far past the last-level cache (the streaming
 * path), each element checked against the header's single-value function
 * of the same mode. A C program, for MemorySanitizer: with no C++ runtime
 * to instrument, every byte the library reads or writes is seen.
 * Exits 0 when every element matched.
 */
#include <half/half.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Past any last-level cache: 64 Mi floats and as many halves. */
#define HUGE_COUNT ((size_t)1 << 24)
/* Inclusive: lengths 0 through 200 are run, so empty arrays are covered too. */
#define SMALL_MAX 200

/* Unsigned arithmetic wraps modulo 2^32, so a given starting state yields the same sequence on
   every run. */
static uint32_t next(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state;
}

/* Returns 0 if everything matched, or 1 at the first mismatch or refused mode. Each buffer needs
   room for count elements and is overwritten. */
static int check(size_t count, float *floats, HalfBits *halves, double *doubles, float *back, double *backDoubles) {
  static const unsigned roundings[] = {HALF_TOWARD_ZERO, HALF_NEAREST_EVEN, HALF_UPWARD, HALF_DOWNWARD};
  /* Seeding with the length makes a failure at that length repeat with the same inputs. */
  uint32_t state = (uint32_t)count;
  size_t i;
  unsigned r;
  for (i = 0; i < count; ++i) {
    const uint32_t bits = next(&state);
    /* Two statements fix the order of the draws: the first becomes the upper 32 bits. Within one
       expression C leaves the order of the two calls open. */
    uint64_t wide = next(&state);
    wide = (wide << 32) | next(&state);
    /* Copying the bits, not converting the number, lets NaNs, infinities and subnormals turn up
       among the inputs. */
    memcpy(&floats[i], &bits, sizeof bits);
    memcpy(&doubles[i], &wide, sizeof wide);
  }
  for (r = 0; r < 8; ++r) {
    /* Passes 0 to 3 use the plain roundings and 4 to 7 repeat them saturating: r = 6 gives
       HALF_UPWARD | HALF_SATURATE. */
    const unsigned mode = roundings[r % 4] | (r >= 4 ? HALF_SATURATE : 0u);
    if (floatToHalfArrayRounded(floats, halves, count, mode) != 0) {
      return 1;
    }
    for (i = 0; i < count; ++i) {
      if (halves[i] != floatToHalfRounded(floats[i], mode)) {
        fprintf(stderr, "float to half, mode %#x, element %lu of %lu\n", mode, (unsigned long)i, (unsigned long)count);
        return 1;
      }
    }
    if (doubleToHalfArrayRounded(doubles, halves, count, mode) != 0) {
      return 1;
    }
    for (i = 0; i < count; ++i) {
      if (halves[i] != doubleToHalfRounded(doubles[i], mode)) {
        fprintf(stderr, "double to half, mode %#x, element %lu of %lu\n", mode, (unsigned long)i, (unsigned long)count);
        return 1;
      }
    }
    /* From here halves holds bfloat16 codes, which the widening below reads before the next pass
       overwrites them. */
    if (floatToBfloat16ArrayRounded(floats, halves, count, mode) != 0) {
      return 1;
    }
    for (i = 0; i < count; ++i) {
      if (halves[i] != floatToBfloat16Rounded(floats[i], mode)) {
        fprintf(stderr, "float to bfloat16, mode %#x, element %lu of %lu\n", mode, (unsigned long)i,
                (unsigned long)count);
        return 1;
      }
    }
    bfloat16ToFloatArrayExact(halves, back, count);
    for (i = 0; i < count; ++i) {
      uint32_t bits;
      memcpy(&bits, &back[i], sizeof bits);
      /* Compared as integers, since a NaN never equals itself as a float. */
      if (bits != bfloat16ToFloatBits(halves[i])) {
        fprintf(stderr, "bfloat16 to float, element %lu of %lu\n", (unsigned long)i, (unsigned long)count);
        return 1;
      }
    }
  }
  floatToHalfArray(floats, halves, (int32_t)count);
  /* Replaces the previous call's output, so these are the halves widened below. */
  floatToHalfArrayNearest(floats, halves, (int32_t)count);
  halfToFloatArray(halves, back, (int32_t)count);
  halfToFloatArrayExact(halves, back, count);
  halfToDoubleArrayExact(halves, backDoubles, count);
  for (i = 0; i < count; ++i) {
    uint32_t bits;
    uint64_t wide;
    memcpy(&bits, &back[i], sizeof bits);
    memcpy(&wide, &backDoubles[i], sizeof wide);
    if (bits != halfToFloatBits(halves[i]) || wide != halfToDoubleBits(halves[i])) {
      fprintf(stderr, "half to float or double, element %lu of %lu\n", (unsigned long)i, (unsigned long)count);
      return 1;
    }
  }
  return 0;
}

int main(void) {
  float *floats = malloc(HUGE_COUNT * sizeof *floats);
  HalfBits *halves = malloc(HUGE_COUNT * sizeof *halves);
  double *doubles = malloc(HUGE_COUNT * sizeof *doubles);
  float *back = malloc(HUGE_COUNT * sizeof *back);
  double *backDoubles = malloc(HUGE_COUNT * sizeof *backDoubles);
  size_t count;
  /* One failed allocation skips all the checks, yet the frees still run, as free accepts NULL. */
  int failed = floats == NULL || halves == NULL || doubles == NULL || back == NULL || backDoubles == NULL;
  if (failed) {
    fprintf(stderr, "arrays: cannot allocate the arrays\n");
  }
  /* With lengths ascending, elements from count onwards are still uninitialised malloc memory, so
     MemorySanitizer can report a result that depends on reading past the end. */
  for (count = 0; !failed && count <= SMALL_MAX; ++count) {
    failed = check(count, floats, halves, doubles, back, backDoubles);
  }
  if (!failed) {
    failed = check(HUGE_COUNT, floats, halves, doubles, back, backDoubles);
  }
  free(floats);
  free(halves);
  free(doubles);
  free(back);
  free(backDoubles);
  if (!failed) {
    printf("arrays: every array function matched the single values, kernel %s\n", halfKernelName());
  }
  return failed;
}
