// Output files of the tevfx tool that hold no secret (spend files): written
// whole or not at all. The text goes to a new temporary file beside the
// target, which is synced and then renamed over it, so a reader never sees
// a part of a file and a failed write leaves the old file as it was.
#pragma once

#include <string_view>

#include "tev/errors/error.h"

namespace tev::tevfx {

// Writes `text` to `path`, replacing what was there.
[[nodiscard]] Error WriteFileReplacing(std::string_view path, std::string_view text);

}  // namespace tev::tevfx
