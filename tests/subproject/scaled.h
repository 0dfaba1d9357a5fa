/* SPDX-License-Identifier: MIT */
#ifndef SCALED_H
#define SCALED_H

/* Halves x in half precision and gives it back as a float. */
float halvedInHalfPrecision(float x);

#endif
