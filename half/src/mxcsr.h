// SPDX-License-Identifier: MIT
// The SSE control and status register (MXCSR) around the x86-64 kernels:
// the one place that reads or writes it.
#ifndef HALF_SRC_MXCSR_H
#define HALF_SRC_MXCSR_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HALF_HAVE_MXCSR 1

// MemorySanitizer does not see what an asm statement writes to memory
// (clang 14 does not, for one).
#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define HALF_UNDER_MSAN 1
#endif
#endif

namespace half::detail {

// Status flags: invalid operation (IE) and overflow (OE).
constexpr unsigned kMxcsrInvalid = 0x0001;
constexpr unsigned kMxcsrOverflow = 0x0008;
// Every exception masked, every flag clear, round to nearest, no
// flush-to-zero or denormals-are-zero.
constexpr unsigned kQuietMxcsr = 0x1F80;
// The same, rounding as the F16C immediate does (for the doubles'
// narrowing): MXCSR's RC field, bits 13 and 14, and the immediate's low two
// bits name the four directions alike.
constexpr unsigned quietMxcsrRounding(int f16cImmediate) {
  return kQuietMxcsr | (static_cast<unsigned>(f16cImmediate & 3) << 13);
}

// Holds MXCSR at kQuietMxcsr (or the value given) while a kernel runs, and restores the
// caller's value exactly, flags included. The conversions raise inexact,
// underflow, overflow and invalid: masked, none of them traps, and the
// caller's flags neither see them nor show through to the kernel, which
// reads OE and IE to find the elements F16C got wrong. F16C takes its
// rounding from the instruction and honours neither flush-to-zero nor
// denormals-are-zero; the one conversion that reads MXCSR, double to
// float, needs both off and the rounding it is given.
class QuietMxcsr {
 public:
  explicit QuietMxcsr(unsigned quiet = kQuietMxcsr) : saved_(read()), quiet_(quiet) { write(quiet_); }
  ~QuietMxcsr() { write(saved_); }
  QuietMxcsr(const QuietMxcsr &) = delete;
  QuietMxcsr &operator=(const QuietMxcsr &) = delete;

  // Whether any of `flags` was raised since the guard was made or since
  // the last call that returned true; a true return clears every flag.
  bool raisedSinceLastCheck(unsigned flags) {
    if ((read() & flags) == 0) {
      return false;
    }
    write(quiet_);
    return true;
  }

 private:
  // The compilers do not know that the conversions write the flags; the
  // memory clobbers keep every conversion whose result is stored on its
  // own side of a read or write.
  static unsigned read() {
    unsigned value;
    __asm__ volatile("stmxcsr %0" : "=m"(value) : : "memory");
#ifdef HALF_UNDER_MSAN
    __msan_unpoison(&value, sizeof value);
#endif
    return value;
  }
  static void write(unsigned value) { __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory"); }

  unsigned saved_;
  unsigned quiet_;
};

}  // namespace half::detail

#endif

#endif  // HALF_SRC_MXCSR_H
