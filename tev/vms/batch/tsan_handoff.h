// ThreadSanitizer annotations for work handed to oneTBB's threads.
//
// Debian's oneTBB is not built with ThreadSanitizer, so the synchronisation
// by which its runtime passes a task to another thread is invisible to it,
// and every read of data the caller wrote before the batch would be reported
// as a race. `Release` before a batch is handed over and `Acquire` at the
// start of each task (and the reverse at its end) state that hand-over to
// ThreadSanitizer, on a token of their own: nothing is read to reach it. In
// builds without ThreadSanitizer they are empty.
//
// Races that ThreadSanitizer still reports inside oneTBB's own inlined
// headers are suppressed (`race_top`: only reports whose innermost frame is
// in those headers), so that a race in this library's code is still found.
#pragma once

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#define TEV_BATCH_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TEV_BATCH_TSAN 1
#endif
#endif

#if defined(TEV_BATCH_TSAN)
extern "C" void __tsan_acquire(void* addr);  // NOLINT(bugprone-reserved-identifier)
extern "C" void __tsan_release(void* addr);  // NOLINT(bugprone-reserved-identifier)
#endif

namespace tev::batch::tsan {

#if defined(TEV_BATCH_TSAN)
// The token of every hand-over.
inline char token;
inline void Release() { __tsan_release(&token); }
// The fence keeps the compiler from reading the task's data before it.
inline void Acquire() {
  __tsan_acquire(&token);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
#else
inline void Release() {}
inline void Acquire() {}
#endif

}  // namespace tev::batch::tsan
