// SPDX-License-Identifier: MIT
// Doubles for the tests of double to half: the boundaries of every half
// (each half and each midpoint between neighbours, the overflow and
// underflow thresholds of every rounding) with neighbours 1, 2 and a spread
// of double ulps away on both sides, low bits no float holds among them;
// and random doubles of every exponent class from a fixed seed.
#ifndef HALF_TESTS_DOUBLE_VALUES_H
#define HALF_TESTS_DOUBLE_VALUES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "half/half.h"
#include "reference/reference.h"

namespace double_values {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 52) - 1;

inline double fromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The double pattern of 2^exponent * significand / 2^52 (1 <= significand /
// 2^52 < 2), a normal double.
constexpr std::uint64_t normal(int exponent, std::uint64_t mantissa = 0) {
  return (static_cast<std::uint64_t>(exponent + 1023) << 52) | (mantissa & kMantissaMask);
}

// Hand-picked doubles: the two that double rounding through float gets
// wrong, ties and their closest neighbours, each threshold, the subnormal
// doubles, infinities and NaNs whose payload lies only below the float's
// bits or only in the top 10; both signs are added by the users.
inline std::vector<std::uint64_t> handPicked() {
  return {
      0x409FFBFFFFFFFFFFU,           // the largest double below 2047.5: 2047, not 2048
      normal(0, 0x0020000040000U),  // 1 + 2^-11 + 2^-40: 1 + 2^-10 to nearest, not 1
      normal(0, 0x0020000000000U),  // 1 + 2^-11, a tie: 1
      normal(0, 0x0020000000001U),  // just above it
      normal(0, 0x001FFFFFFFFFFU),  // just below it
      normal(0, 0x0060000000000U),  // 1 + 3 * 2^-11, a tie: up to the even 1 + 2^-9
      normal(15, 0xFFE0000000000U), normal(15, 0xFFDFFFFFFFFFFU), normal(15, 0xFFE0000000001U),  // 65520
      normal(15, 0xFFC0000000000U), normal(15, 0xFFC0000000001U), normal(15, 0xFFBFFFFFFFFFFU),  // 65504
      normal(16), normal(16) - 1, normal(16) + 1,                                                 // 65536
      normal(127, kMantissaMask), normal(128), normal(1023, kMantissaMask),  // float's largest, past it, the largest
      normal(-24), normal(-24) - 1, normal(-24) + 1,                         // 2^-24, the smallest half
      normal(-25), normal(-25) - 1, normal(-25) + 1, normal(-26),            // 2^-25, the tie below it
      normal(-25, 0x8000000000000U),                                         // 1.5 * 2^-25
      normal(-14), normal(-14) - 1, normal(-15, kMantissaMask >> 1 << 1),    // the smallest normal half
      normal(-126), normal(-126) - 1, normal(-149), normal(-150), normal(-1022), normal(-1022) - 1,
      1, 2, 0x000FFFFFFFFFFFFFU, 0x0008000000000000U,  // double subnormals
      0, 0x7FF0000000000000U,                          // zero, infinity
      0x7FF8000000000000U, 0x7FF0000000000001U,        // quiet NaN; signalling, payload in the lowest bit only
      0x7FF00000FFFFFFFFU, 0x7FF0000100000000U,        // payload below the float's 23 bits, at its lowest
      0x7FF0040000000000U, 0x7FF4000000000000U,        // the lowest of the top 10 payload bits; signalling
      0x7FFFFFFFFFFFFFFFU, 0x7FF003FFFFFFFFFFU,        // every payload bit; every one below the top 10
  };
}

// The doubles around `center`: it, and 1, 2, 3 and a spread of powers of
// two of double ulps on both sides (2^12 ulps above a tie at 1 is
// 1 + 2^-11 + 2^-40), staying on the center's side of zero. 2^28 ulps from
// a center with 29 low zeros set the top one of the 29 bits a float drops
// alone, which the round to odd must see.
inline void addAround(std::uint64_t center, std::vector<std::uint64_t> &doubles) {
  static const std::uint64_t kOffsets[] = {1,
                                           2,
                                           3,
                                           std::uint64_t{1} << 4,
                                           std::uint64_t{1} << 12,
                                           std::uint64_t{1} << 20,
                                           std::uint64_t{1} << 28,
                                           (std::uint64_t{1} << 28) + 1,
                                           (std::uint64_t{1} << 29) - 1,
                                           std::uint64_t{1} << 29,
                                           std::uint64_t{1} << 30,
                                           std::uint64_t{1} << 36,
                                           std::uint64_t{1} << 40};
  doubles.push_back(center);
  for (const std::uint64_t offset : kOffsets) {
    doubles.push_back(center + offset);
    if (center >= offset) {
      doubles.push_back(center - offset);
    }
  }
}

// Every positive finite half and every midpoint between neighbours (the
// one above 65504 included: 65520), with their neighbours, and the
// hand-picked ones with theirs; both signs.
inline std::vector<std::uint64_t> boundaries() {
  std::vector<std::uint64_t> doubles;
  for (std::uint32_t h = 0; h < 0x7C00; ++h) {
    const std::uint64_t at = reference::halfToDouble(static_cast<HalfBits>(h));
    // Past 65504 the next step would be 65536.
    const std::uint64_t next = h + 1 == 0x7C00 ? normal(16) : reference::halfToDouble(static_cast<HalfBits>(h + 1));
    // The midpoint, as a pattern: halves are exact doubles with mantissas
    // far from the double's lowest bit, so the mean of their values is the
    // mean of their patterns' values within one binade, and across a binade
    // boundary (next a power of two) the mean of the values; both exact.
    const double mid = (fromBits(at) + fromBits(next)) / 2;
    std::uint64_t midBits;
    std::memcpy(&midBits, &mid, sizeof midBits);
    addAround(at, doubles);
    addAround(midBits, doubles);
  }
  for (const std::uint64_t bits : handPicked()) {
    if ((bits & 0x7FF0000000000000U) != 0x7FF0000000000000U) {
      addAround(bits, doubles);
    } else {
      doubles.push_back(bits);
    }
  }
  const std::size_t positive = doubles.size();
  for (std::size_t i = 0; i < positive; ++i) {
    doubles.push_back(doubles[i] | kSignBit);
  }
  return doubles;
}

// A fixed sequence of 64-bit numbers (splitmix64).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15U);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Random double `index` of the reproducible test set: a random sign and
// mantissa whose lowest 0 to 63 bits are cleared or set (ties, their
// neighbours and mantissas no float holds), and an exponent that the index
// picks: for 15 in 16 one of the 48 around the halves' range (2^-30 up to
// 2^17), else any of the 2048 (subnormals, infinities and NaNs included).
inline std::uint64_t randomDouble(std::uint64_t index) {
  Random random(index * 0xD1B54A32D192ED03U + 12345);
  const std::uint64_t bits = random.next();
  const std::uint64_t choice = random.next();
  const auto lowBits = static_cast<unsigned>(choice & 63);
  std::uint64_t mantissa = bits & kMantissaMask;
  const std::uint64_t low = lowBits == 0 ? 0 : (~std::uint64_t{0} >> (64 - lowBits)) & kMantissaMask;
  mantissa = (choice & 64) != 0 ? (mantissa & ~low) : (mantissa | low);
  const std::uint64_t exponent = (choice >> 8) % 16 != 0 ? 1023 - 30 + (choice >> 12) % 48 : (choice >> 12) & 0x7FF;
  return (bits & kSignBit) | (exponent << 52) | mantissa;
}

}  // namespace double_values

#endif  // HALF_TESTS_DOUBLE_VALUES_H
