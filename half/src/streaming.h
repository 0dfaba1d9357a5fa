// SPDX-License-Identifier: MIT
// When the kernels write with streaming (non-temporal) stores. An array
// whose traffic, bytes read plus bytes written, passes the last-level cache
// would only evict the cache's contents on its way to memory; written there
// with ordinary stores, every destination line is read from memory before
// it is written over, which streaming stores skip. Below the cache size
// they lose: the results are not in the cache when the caller reads them,
// so smaller calls keep ordinary stores.
#ifndef HALF_SRC_STREAMING_H
#define HALF_SRC_STREAMING_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

// The order in which a kernel converts its whole blocks [0, whole): pieces
// [begin(), end()), one after the other. On some CPUs a call that streams
// reads memory faster from several places at once than along one, on
// others slower (AMD family 19h and 1Ah, docs/performance.md, Measured
// choices). So on family 19h a call goes in groups of
// kStreamingRegionsInTurn regions of kStreamingRegion elements, a piece of
// kStreamingPiece elements of each region in turn, and what is left after
// the last whole group in order; on every other CPU the pieces go in
// order. Every piece starts at a multiple of kStreamingPiece
// elements, so a destination aligned for streaming stays aligned. Arrays
// that share bytes go in order: narrowing in place, a later region's
// results would overwrite floats of an earlier one not yet read.
constexpr std::size_t kStreamingRegionsInTurn = 4;
constexpr std::size_t kStreamingRegion = 16384;
constexpr std::size_t kStreamingPiece = 128;
static_assert(kStreamingRegion % kStreamingPiece == 0);

// How many regions a streaming call reads in turn on this CPU:
// kStreamingRegionsInTurn on AMD family 19h, else 1 (in order).
std::size_t streamingRegions();

class BlockOrder {
 public:
  // In order, `size` elements at a time (the last piece shorter).
  BlockOrder(std::size_t whole, std::size_t size) : BlockOrder(whole, size, 0, 1) {}

  // A streaming call's order.
  static BlockOrder streaming(std::size_t whole, bool arraysShareBytes) {
    const std::size_t regions = streamingRegions();
    const std::size_t group = regions * kStreamingRegion;
    return {whole, kStreamingPiece, arraysShareBytes ? 0 : whole / group * group, regions};
  }

  bool done() const { return begin_ == whole_; }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }

  void next() {
    if (group_ < grouped_) {
      if (++region_ == regions_) {
        region_ = 0;
        offset_ += size_;
        if (offset_ == kStreamingRegion) {
          offset_ = 0;
          group_ += regions_ * kStreamingRegion;
        }
      }
      if (group_ < grouped_) {
        begin_ = group_ + region_ * kStreamingRegion + offset_;
        end_ = begin_ + size_;
        return;
      }
      begin_ = grouped_;
    } else {
      begin_ = end_;
    }
    end_ = begin_ + std::min(size_, whole_ - begin_);
  }

 private:
  BlockOrder(std::size_t whole, std::size_t size, std::size_t grouped, std::size_t regions)
      : whole_(whole), size_(size), grouped_(grouped), regions_(regions), end_(std::min(size, whole)) {}

  std::size_t whole_;
  std::size_t size_;
  std::size_t grouped_;  // the end of the whole groups; 0 in order
  std::size_t regions_;  // per group
  std::size_t group_ = 0;
  std::size_t region_ = 0;
  std::size_t offset_ = 0;  // of the piece in its region
  std::size_t begin_ = 0;
  std::size_t end_;
};

// Whether n-element arrays share any byte.
template <typename Source, typename Destination>
bool arraysOverlap(const Source *source, const Destination *destination, std::size_t n) {
  const auto sourceStart = reinterpret_cast<std::uintptr_t>(source);
  const auto destinationStart = reinterpret_cast<std::uintptr_t>(destination);
  return destinationStart < sourceStart + n * sizeof(Source) &&
         sourceStart < destinationStart + n * sizeof(Destination);
}

// The order of a kernel's whole blocks: a streaming call's, or in order
// `chunk` elements at a time (by default all in one piece).
template <bool stream, typename Source, typename Destination>
BlockOrder blockOrder(const Source *source, const Destination *destination, std::size_t whole,
                      std::size_t chunk = SIZE_MAX) {
  if constexpr (stream) {
    return BlockOrder::streaming(whole, arraysOverlap(source, destination, whole));
  } else {
    return {whole, chunk};
  }
}

// For the tests and the benchmark program only (the library never calls
// it): sets the threshold, so that small arrays take the streaming path or
// large ones do not; 0 puts back the one from the cache size.
void setStreamingThreshold(std::size_t bytes);

// The same for the regions a streaming call reads in turn; 0 puts back
// the CPU's.
void setStreamingRegions(std::size_t regions);

}  // namespace half::detail

#endif  // HALF_SRC_STREAMING_H
