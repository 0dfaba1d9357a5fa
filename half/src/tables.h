// SPDX-License-Identifier: MIT
// The lookup tables behind the conversions, built once per process.
#ifndef HALF_SRC_TABLES_H
#define HALF_SRC_TABLES_H

#include <atomic>
#include <cstdint>

namespace half::detail {

// Float bit pattern of a half's mantissa within its exponent class; index
// halfToFloatOffset[k] + the half's 10 mantissa bits, 2048 entries.
extern std::uint32_t halfToFloatMantissa[2048];
// Start of a half's exponent class in halfToFloatMantissa; index k = the
// half's top 6 bits (sign and exponent), 64 entries.
extern std::uint16_t halfToFloatOffset[64];
// Float sign and exponent added for a half's sign and exponent; index k as
// for halfToFloatOffset, 64 entries.
extern std::uint32_t halfToFloatExponent[64];
// Half sign, exponent and implicit bit for a float's sign and exponent;
// index j = the float's top 9 bits, 512 entries.
extern std::uint16_t floatToHalfBase[512];
// Right shift that brings the float's 23 mantissa bits under the half's
// base; index j as for floatToHalfBase, 512 entries.
extern std::uint8_t floatToHalfShift[512];
// For the roundings other than the library's toward zero: half sign and
// exponent, less the implicit bit that the float's 24-bit significand
// brings; index j, 512 entries.
extern std::uint16_t floatToHalfRoundedBase[512];
// Right shift that brings that significand under floatToHalfRoundedBase;
// the bits it drops decide the rounding. Index j, 512 entries.
extern std::uint8_t floatToHalfRoundedShift[512];

// Nonzero, stored with release order, only once all the tables are filled.
extern std::atomic<unsigned> halfTablesBuilt;

// Fills the tables on the first call of the process; any number of threads
// may race to it, and every one returns with complete tables.
void buildHalfTables();

}  // namespace half::detail

#endif  // HALF_SRC_TABLES_H
