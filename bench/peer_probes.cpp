// SPDX-License-Identifier: MIT
// Converts a few telling patterns through every converter and prints what
// each gives as Markdown tables; a cell marked * differs from this library's
// function of the same direction and rounding.
// Each pattern sits alone among ordinary values in an array of the size the
// benchmark calls L1, so that vector kernels and loops convert it in their
// vector code, as they would in a user's array, and not in a scalar tail.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "converters.h"

namespace {

struct FloatProbe {
  std::uint32_t bits;
  const char *what;
};

constexpr FloatProbe kFloatProbes[] = {
    {0x3F801000, "1 + 2^-11, halfway between two halves"},
    {0x3F801001, "just above that halfway point"},
    {0xC32D3C6A, "-173.236"},
    {0x33C00000, "1.5 * 2^-24, between subnormals"},
    {0x33000000, "2^-25, half the smallest subnormal"},
    {0x00000001, "smallest float subnormal"},
    {0x477FEF00, "65519"},
    {0x477FF000, "65520"},
    {0x47800000, "65536"},
    {0x49742400, "1e6"},
    {0x7F800000, "infinity"},
    {0x7FC00000, "quiet NaN"},
    {0x7FA00000, "signalling NaN"},
    {0x7F800001, "NaN, payload only in the low 13 bits"},
    {0xFFC00001, "negative quiet NaN, low payload bit"},
};

struct HalfProbe {
  HalfBits bits;
  const char *what;
};

constexpr HalfProbe kHalfProbes[] = {
    {0x0001, "smallest subnormal"}, {0x7BFF, "65504"},          {0x7C00, "infinity"},
    {0x7E00, "quiet NaN"},          {0x7C01, "signalling NaN"}, {0xFD55, "negative signalling NaN, payload 0x155"},
};

constexpr std::int32_t kProbeLength = 4096;
// Past the first block and away from the edges of blocks and chunks.
constexpr std::int32_t kProbeAt = 1000;

// What `convert` gives for `value` at kProbeAt among copies of `ordinary`.
template <typename Input, typename Output>
Output convertAlone(void (*convert)(const Input *, Output *, std::int32_t), Input value, Input ordinary) {
  std::vector<Input> inputs(kProbeLength, ordinary);
  std::vector<Output> outputs(kProbeLength);
  inputs[kProbeAt] = value;
  convert(inputs.data(), outputs.data(), kProbeLength);
  return outputs[kProbeAt];
}

bool converts(const bench::Converter &converter) { return converter.role != bench::Role::memoryFloor; }

void printHeader(const std::vector<bench::Converter> &converters, const char *first) {
  std::printf("| %s |", first);
  for (const auto &converter : converters) {
    std::printf(" %s |", converter.name.c_str());
  }
  std::printf("\n|---|");
  for (std::size_t i = 0; i < converters.size(); ++i) {
    std::printf("---|");
  }
  std::printf("\n");
}

// One table of float probes: every converter that has the mode, each cell
// marked where it differs from this library's public function.
void printFloatTable(std::size_t mode) {
  std::vector<bench::Converter> converters;
  bench::FloatToHalf ours = nullptr;
  for (const auto &converter : bench::availableConverters()) {
    if (converts(converter) && converter.floatToHalf[mode] != nullptr) {
      converters.push_back(converter);
      ours = ours != nullptr ? ours : converter.floatToHalf[mode];  // "half" comes first
    }
  }
  std::printf("Float to half, %s:\n\n", bench::modeKey(mode).c_str());
  printHeader(converters, "float");
  for (const auto &probe : kFloatProbes) {
    float input;
    std::memcpy(&input, &probe.bits, sizeof input);
    std::printf("| 0x%08X %s |", probe.bits, probe.what);
    const HalfBits expected = convertAlone(ours, input, 1.0F);
    for (const auto &converter : converters) {
      const HalfBits result = convertAlone(converter.floatToHalf[mode], input, 1.0F);
      std::printf(" 0x%04X%s |", result, result != expected ? " *" : "");
    }
    std::printf("\n");
  }
}

}  // namespace

int main() {
  for (std::size_t mode = 0; mode < bench::kModeCount; ++mode) {
    printFloatTable(mode);
    std::printf("\n");
  }

  std::vector<bench::Converter> halfToFloat;
  for (const auto &converter : bench::availableConverters()) {
    if (converts(converter) && converter.halfToFloat != nullptr) {
      halfToFloat.push_back(converter);
    }
  }
  std::printf("\nHalf to float:\n\n");
  printHeader(halfToFloat, "half");
  for (const auto &probe : kHalfProbes) {
    std::printf("| 0x%04X %s |", probe.bits, probe.what);
    const float ours = convertAlone(halfToFloatArray, probe.bits, HalfBits{0x3C00});
    std::uint32_t oursBits;
    std::memcpy(&oursBits, &ours, sizeof oursBits);
    for (const auto &converter : halfToFloat) {
      const float result = convertAlone(converter.halfToFloat, probe.bits, HalfBits{0x3C00});
      std::uint32_t bits;
      std::memcpy(&bits, &result, sizeof bits);
      std::printf(" 0x%08X%s |", bits, bits != oursBits ? " *" : "");
    }
    std::printf("\n");
  }
  return 0;
}
