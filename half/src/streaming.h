// SPDX-License-Identifier: MIT
// When the kernels write with streaming (non-temporal) stores. An array
// whose traffic, bytes read plus bytes written, passes the last-level cache
// would only evict the cache's contents on its way to memory; written there
// with ordinary stores, every destination line is read from memory before
// it is written over. Streaming stores skip that read: measured here, half
// to float over 64 Mi elements took 0.6x the time. Below the cache size
// they lose (1.8x the time at 2 Mi elements): the results are not in the
// cache when the caller reads them, so smaller calls keep ordinary stores.
#ifndef HALF_SRC_STREAMING_H
#define HALF_SRC_STREAMING_H

#include <cstddef>

namespace half::detail {

// Streaming stores write whole cache lines: the kernels stream from the
// first destination byte at a multiple of this, ordinary stores before it.
constexpr std::size_t kStreamingAlignment = 64;

// Where neither CPUID nor the system says how large the last-level cache
// is: the largest such cache of the x86-64 and Arm64 CPUs of recent years'
// desktops and servers per core complex, so that no call that fits streams.
constexpr std::size_t kFallbackCacheBytes = std::size_t{32} << 20;

// The size of the last-level cache, by CPUID on x86-64, else by
// /sys/devices/system/cpu/cpu0/cache on Linux; 0 where neither answers.
std::size_t lastLevelCacheBytes();

// The traffic in bytes above which a call streams: the last-level cache's
// size (kFallbackCacheBytes where it is unknown), read on the first call
// that asks.
std::size_t streamingThreshold();

// Whether a call of `count` elements, each moving `bytesPerElement`
// between source and destination, streams.
bool streams(std::size_t count, std::size_t bytesPerElement);

// For the tests and the benchmark program only (the library never calls
// it): sets the threshold, so that small arrays take the streaming path or
// large ones do not; 0 puts back the one from the cache size.
void setStreamingThreshold(std::size_t bytes);

}  // namespace half::detail

#endif  // HALF_SRC_STREAMING_H
