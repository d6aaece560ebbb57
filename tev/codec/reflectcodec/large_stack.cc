/*
 * Hands a function and its context to one pthread with an enlarged stack, blocking the caller
 * until it finishes.
 */
#include "tev/codec/reflectcodec/large_stack.h"

#include <pthread.h>

namespace tev::reflectcodec::detail {
namespace {

struct Job {
  void (*fn)(void*);
  void* ctx;
};

void* Run(void* arg) {
  const Job& job = *static_cast<const Job*>(arg);
  job.fn(job.ctx);
  return nullptr;
}

}  // namespace

bool RunOnLargeStack(void (*fn)(void*), void* ctx) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // Lives in this frame, which the new thread reads by pointer; the join keeps it valid.
  Job job{fn, ctx};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kLargeStack) == 0 &&
                       pthread_create(&thread, &attr, &Run, &job) == 0;
  // Needed on both outcomes; a started thread no longer uses the attributes.
  pthread_attr_destroy(&attr);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace tev::reflectcodec::detail
