// The host clock `tevfx verify --time` sets: Unix seconds written in decimal
// digits, or an RFC 3339 date and time.
//
// Unix seconds are decimal digits only: no sign, no blanks, no base prefix
// ("0100" is one hundred). A date and time is "YYYY-MM-DDTHH:MM:SS", an
// optional fraction of a second (".", then digits: dropped, since the clock
// counts whole seconds) and "Z" or an offset "+HH:MM" / "-HH:MM"; "T" and "Z"
// may be lower case. The date must exist, hours are 00 to 23, minutes and
// seconds 00 to 59 (a leap second, :60, has no Unix time). Either form must
// name a second from 1970-01-01T00:00:00Z to `max_unix`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tev/app/hosted.h"
#include "tev/errors/error.h"

namespace tev::tevfx {

// The latest second the host clock can be set to.
inline constexpr std::uint64_t kMaxUnixTime = app::kMaxTime;

// The Unix second `text` names. The error's text does not quote `text`.
Result<std::uint64_t> ParseTime(std::string_view text, std::uint64_t max_unix);

}  // namespace tev::tevfx
