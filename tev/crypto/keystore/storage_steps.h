// The steps of `ReplaceKeyFile`, a hook that runs after each of them, and the
// call that makes a descriptor durable: a test stops the process after a step
// to show that an interruption at any step leaves a complete key file and no
// copy beside it, and records which descriptors are synced and when.
// Internal to the key store.
#pragma once

#include <functional>
#include <string_view>

#include "tev/errors/error.h"

namespace tev::keystore {

enum class ReplaceStep {
  kCreated,      // the new file exists, empty and without a name (or, where
                 // the file system has no unnamed files, beside the old one)
  kHalfWritten,  // half of the content is written
  kWritten,      // all of it, not yet synced
  kSynced,       // synced
  kLinked,       // given a temporary name beside the old file
  kRenamed,      // renamed over the old file
  kDirSynced,    // the directory synced
};
inline constexpr int kReplaceSteps = 7;

struct StorageSeams {
  // Runs after each step of a replacement (none for a creation).
  std::function<void(ReplaceStep)> after;
  // Makes what `fd` refers to durable; fsync when empty. Returns 0 or -1
  // with errno set, as fsync does.
  std::function<int(int fd)> sync;
};

// `ReplaceKeyFile` and `CreateKeyFile` through `seams`.
[[nodiscard]] Error ReplaceKeyFileObserved(std::string_view path, std::string_view content,
                                           const StorageSeams& seams);
[[nodiscard]] Error CreateKeyFileObserved(std::string_view path, std::string_view content,
                                          const StorageSeams& seams);

}  // namespace tev::keystore
