// SPDX-License-Identifier: MIT
#include "streaming.h"

#include <atomic>
#include <cstdint>

#include "cpu_features.h"

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace half::detail {

namespace {

#ifdef __linux__

// The file's first line as a number with an optional K or M suffix (the
// kernel writes cache sizes as "32768K"); 0 where it is missing or not
// that. Through read(2): the library allocates nothing.
std::size_t readSize(const char *path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return 0;
  }
  char text[32] = {};
  const ssize_t length = read(file, text, sizeof text - 1);
  close(file);
  if (length <= 0) {
    return 0;
  }
  std::size_t value = 0;
  const char *at = text;
  for (; *at >= '0' && *at <= '9'; ++at) {
    value = value * 10 + static_cast<std::size_t>(*at - '0');
  }
  if (at == text) {
    return 0;
  }
  return *at == 'K' ? value << 10 : *at == 'M' ? value << 20 : value;
}

// The size of the highest-level cache cpu0 lists (index0, index1, ...).
std::size_t sysfsLastLevelCacheBytes() {
  char path[] = "/sys/devices/system/cpu/cpu0/cache/index0/level";
  constexpr std::size_t kDigit = sizeof "/sys/devices/system/cpu/cpu0/cache/index" - 1;
  constexpr std::size_t kLeaf = kDigit + 2;  // past the digit and the '/'
  std::size_t bestLevel = 0;
  std::size_t bestBytes = 0;
  for (char index = '0'; index <= '9'; ++index) {
    path[kDigit] = index;
    const char level[] = "level";
    for (std::size_t i = 0; i < sizeof level; ++i) {
      path[kLeaf + i] = level[i];
    }
    const std::size_t thisLevel = readSize(path);
    if (thisLevel == 0) {
      break;
    }
    const char size[] = "size";
    for (std::size_t i = 0; i < sizeof size; ++i) {
      path[kLeaf + i] = size[i];
    }
    const std::size_t bytes = readSize(path);
    if (thisLevel > bestLevel || (thisLevel == bestLevel && bytes > bestBytes)) {
      bestLevel = thisLevel;
      bestBytes = bytes;
    }
  }
  return bestBytes;
}

#else

std::size_t sysfsLastLevelCacheBytes() { return 0; }

#endif

// 0 until the first call that asks; threads that race to it each compute
// the same value.
std::atomic<std::size_t> threshold{0};
std::atomic<std::size_t> regions{0};

}  // namespace

std::size_t lastLevelCacheBytes() {
  const std::size_t bytes = cpuidLastLevelCacheBytes();
  return bytes != 0 ? bytes : sysfsLastLevelCacheBytes();
}

std::size_t streamingThreshold() {
  std::size_t bytes = threshold.load(std::memory_order_relaxed);
  if (bytes == 0) {
    bytes = lastLevelCacheBytes();
    bytes = bytes != 0 ? bytes : kFallbackCacheBytes;
    threshold.store(bytes, std::memory_order_relaxed);
  }
  return bytes;
}

bool streams(std::size_t count, std::size_t bytesPerElement) {
  // count * bytesPerElement > threshold, without the product overflowing.
  return count > streamingThreshold() / bytesPerElement;
}

void setStreamingThreshold(std::size_t bytes) { threshold.store(bytes, std::memory_order_relaxed); }

std::size_t streamingRegions() {
  std::size_t inTurn = regions.load(std::memory_order_relaxed);
  if (inTurn == 0) {
    inTurn = amdCpuFamily() == 0x19 ? kStreamingRegionsInTurn : 1;
    regions.store(inTurn, std::memory_order_relaxed);
  }
  return inTurn;
}

void setStreamingRegions(std::size_t inTurn) { regions.store(inTurn, std::memory_order_relaxed); }

}  // namespace half::detail
