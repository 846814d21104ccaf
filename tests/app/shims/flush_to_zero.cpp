// Preloaded into the binary by the refusal tests: the process starts with subnormal results
// flushed to zero (and, on x86-64, subnormal inputs read as zero), as code built with
// -ffast-math sets it at start-up.
#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

__attribute__((constructor)) static void fFlushToZero() {
#if defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() | 0x8040u);  // flush-to-zero (bit 15), denormals-are-zero (bit 6)
#elif defined(__aarch64__)
  std::uint64_t fpcr = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= std::uint64_t{1} << 24;  // FZ
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
}
