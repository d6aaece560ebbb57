// Scrubbing what a computation on a secret leaves behind outside the objects
// that hold it: the dead stack below the caller's frame and the processor's
// vector and scratch registers.
//
// Code that parses or decrypts a secret copies its bytes through temporaries
// (decoder buffers, big-integer limbs, registers used by `memcpy`). Wiping
// the objects is not enough: their copies stay in dead stack frames until a
// later call overwrites them, and in vector registers until a later call
// spills them (a variadic call such as `snprintf("%f")` stores them on the
// stack). `ScrubAfterSecret` is called right after such a computation
// returns: it overwrites the `kScrubStackBytes` of stack below the caller's
// frame and zeroes every vector register (and the call-clobbered general
// registers) the processor has. Safe from any thread; it touches only the
// calling thread's stack and registers.
#pragma once

#include <cstddef>

#pragma GCC visibility push(default)  // used by other libraries: exported, not installed
namespace tev::utils {

// Bytes of dead stack `ScrubAfterSecret` overwrites; more than the deepest
// parsing or decryption of a key in this library uses.
inline constexpr std::size_t kScrubStackBytes = std::size_t{32} * 1024;

// Overwrites the dead stack below the caller and zeroes the registers.
void ScrubAfterSecret() noexcept;

// Zeroes the vector registers (all of them the processor has: XMM, YMM, ZMM)
// and the call-clobbered general registers only.
void ScrubRegisters() noexcept;

}  // namespace tev::utils
#pragma GCC visibility pop
