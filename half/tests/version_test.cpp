// SPDX-License-Identifier: MIT
// The version in the header, the library and the build agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "half/half.h"

namespace {

TEST(Version, LibraryReportsTheHeadersVersion) { EXPECT_EQ(halfVersion(), static_cast<std::uint32_t>(HALF_VERSION)); }

TEST(Version, HeaderStatesTheProjectVersion) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d", HALF_VERSION_MAJOR, HALF_VERSION_MINOR, HALF_VERSION_PATCH);
  EXPECT_EQ(std::string(text), HALF_PROJECT_VERSION);
  // Two decimal digits each keep the one number unambiguous.
  EXPECT_LT(HALF_VERSION_MINOR, 100);
  EXPECT_LT(HALF_VERSION_PATCH, 100);
}

}  // namespace
