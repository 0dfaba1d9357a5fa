// SPDX-License-Identifier: MIT
// The two roundings of float to half. Every kernel takes the rounding as a
// template argument; the rules themselves are in the public header's
// single-value functions, and the tests check every path against them and
// against the independent reference.
#ifndef HALF_SRC_ROUNDING_H
#define HALF_SRC_ROUNDING_H

namespace half::detail {

enum class Rounding {
  towardZero,  // drops the bits that do not fit; infinity from 65536 up
  nearestEven  // to nearest, ties to even; infinity from 65520 up
};

}  // namespace half::detail

#endif  // HALF_SRC_ROUNDING_H
