#include "tev/utils/scrub.h"

#include <string.h>  // explicit_bzero

#include <array>

namespace tev::utils {
namespace {

#if defined(__x86_64__)
// The registers AVX-512 adds (16 to 31) are used by the C library's memory
// functions on processors that have them; VZEROALL clears only 0 to 15.
__attribute__((target("avx512f"))) void ZeroUpperVectorBank() noexcept {
  asm volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t"
      "vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\t"
      "vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\t"
      "vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\t"
      "vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\t"
      "vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\t"
      "vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\t"
      "vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\t"
      "vpxord %%zmm31, %%zmm31, %%zmm31\n\t" ::
          : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
            "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

__attribute__((target("avx"))) void ZeroAVXBank() noexcept {
  // Zeroes YMM0-15 (ZMM0-15 on AVX-512 processors) in full.
  asm volatile("vzeroall" ::
                   : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                     "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

void ZeroSSEBank() noexcept {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15\n\t" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

void ZeroScratchRegisters() noexcept {
  asm volatile(
      "xorl %%eax, %%eax\n\txorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\t"
      "xorl %%esi, %%esi\n\txorl %%edi, %%edi\n\txorl %%r8d, %%r8d\n\t"
      "xorl %%r9d, %%r9d\n\txorl %%r10d, %%r10d\n\txorl %%r11d, %%r11d\n\t" ::
          : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "cc");
}
#elif defined(__i386__)
__attribute__((target("sse2"))) void ZeroSSEBank() noexcept {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}
#endif

// A frame of `kScrubStackBytes` below the caller's, overwritten. Not inlined,
// so the frame really lies below the caller's.
[[gnu::noinline]] void ScrubStack() noexcept {
  std::array<unsigned char, kScrubStackBytes> area;  // NOLINT: overwritten at once
  explicit_bzero(area.data(), area.size());
  // The compiler may not drop the store, nor shrink the frame.
  asm volatile("" : : "r"(area.data()) : "memory");
}

}  // namespace

void ScrubRegisters() noexcept {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) {
    ZeroAVXBank();
  } else {
    ZeroSSEBank();
  }
  if (__builtin_cpu_supports("avx512f")) ZeroUpperVectorBank();
  ZeroScratchRegisters();
#elif defined(__i386__)
  if (__builtin_cpu_supports("sse2")) ZeroSSEBank();
#endif
}

void ScrubAfterSecret() noexcept {
  // Registers first: the first call through a lazily bound symbol (the
  // wipe below, on its first use) stores every vector register on the stack
  // below the caller, which must then hold zeros only.
  ScrubRegisters();
  ScrubStack();
  ScrubRegisters();
}

}  // namespace tev::utils
