// The steps of `ReplaceKeyFile`, and a hook that runs after each of them: a
// test stops the process there to show that an interruption at any step
// leaves a complete key file. Internal to the key store.
#pragma once

#include <functional>
#include <string_view>

#include "tev/errors/error.h"

namespace tev::keystore {

enum class ReplaceStep {
  kCreated,      // the new file exists beside the old, empty
  kHalfWritten,  // half of the content is written
  kWritten,      // all of it, not yet synced
  kSynced,       // synced and closed
  kRenamed,      // renamed over the old file
  kDirSynced,    // the directory synced
};
inline constexpr int kReplaceSteps = 6;

// `ReplaceKeyFile` with `after` called after each step.
[[nodiscard]] Error ReplaceKeyFileObserved(std::string_view path, std::string_view content,
                                           const std::function<void(ReplaceStep)>& after);

}  // namespace tev::keystore
