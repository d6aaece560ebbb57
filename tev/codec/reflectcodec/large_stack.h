// SPDX-License-Identifier: MIT
// Running a walk of a deeply nested value on a stack made for it.
//
// Values nest up to the walk's bound (1000 records), and every level takes
// stack: a few hundred bytes, several kilobytes under a sanitizer. A caller
// may run on a thread with a small stack, so the walk goes only
// `kCallerDepth` records deep on the caller's own stack; a value that nests
// deeper is walked again from the start on a thread of its own with
// `kLargeStack` bytes of stack, which the caller waits for. Values that nest
// that deep are never written by the extensions, so ordinary values never
// pay for a thread; a deep one pays for one thread and one more walk.
// Internal to the reflection codec.
#pragma once

#include <cstddef>

namespace tev::reflectcodec::detail {

// Records walked on the caller's stack.
inline constexpr int kCallerDepth = 32;
// The stack of the thread that walks deeper values (reserved address space;
// only the pages a walk touches are ever used).
inline constexpr std::size_t kLargeStack = std::size_t{16} << 20;

// Runs `fn(ctx)` on a new thread with a stack of `kLargeStack` bytes and waits
// for it to end; false, without running it, when no thread could be started.
bool RunOnLargeStack(void (*fn)(void*), void* ctx);

template <class F>
bool OnLargeStack(F& f) {
  return RunOnLargeStack([](void* ctx) { (*static_cast<F*>(ctx))(); }, &f);
}

}  // namespace tev::reflectcodec::detail
