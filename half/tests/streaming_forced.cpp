// SPDX-License-Identifier: MIT
// Linked into the test programs that run the conversion tests and the
// sweeps again through the streaming path: before the first test, the
// streaming threshold is one byte, so that every call with at least one
// element goes to a kernel's streaming blocks where it has them.
#include <gtest/gtest.h>

#include "streaming.h"

namespace {

class ForceStreaming : public testing::Environment {
 public:
  void SetUp() override { half::detail::setStreamingThreshold(1); }
};

// gtest takes ownership.
[[maybe_unused]] const testing::Environment *const forceStreaming =
    testing::AddGlobalTestEnvironment(new ForceStreaming);

}  // namespace
