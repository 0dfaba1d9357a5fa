// SPDX-License-Identifier: MIT
// The NEON kernel's doubles (neon_double.cpp): blocks as the float kernels
// of neon.h, with the same results as the table loop, FPCR and FPSR as the
// caller left them; double to half by modeIndex(), and in place as float
// to half.
#ifndef HALF_SRC_NEON_DOUBLE_H
#define HALF_SRC_NEON_DOUBLE_H

#include <array>

#include "kernels.h"
#include "neon.h"

namespace half::detail {

#ifdef HALF_HAVE_NEON_KERNEL
extern const std::array<DoubleToHalfBlocks, kModeCount> doubleToHalfNeon;
std::size_t halfToDoubleNeon(const HalfBits *source, double *destination, std::size_t count);
#endif

}  // namespace half::detail

#endif  // HALF_SRC_NEON_DOUBLE_H
