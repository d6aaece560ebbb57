// SPDX-License-Identifier: MIT
// Terminal colours for log levels.
//
// A `Color` is a terminal escape sequence. Each named level has one colour;
// `Off` and numbers without a name have none. `levelToCapitalColorString`
// gives the coloured upper-case name that terminal output prints, followed by
// the reset sequence. Everything here is constant: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tev/log/level/level.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::level {

class Color {
 public:
  constexpr explicit Color(std::string_view sequence) : sequence_(sequence) {}

  constexpr std::string_view Sequence() const { return sequence_; }
  constexpr bool operator==(const Color&) const = default;

  // `text` in this colour: the sequence, the text, then the reset sequence.
  std::string Wrap(std::string_view text) const;

 private:
  std::string_view sequence_;
};

inline constexpr Color LightGreen{"\x1b[1;32m"};
inline constexpr Color LightBlue{"\x1b[1;34m"};
inline constexpr Color LightPurple{"\x1b[1;35m"};
inline constexpr Color Reset{"\x1b[0;0m"};
inline constexpr Color Yellow{"\x1b[1;33m"};
inline constexpr Color Orange{"\x1b[0;33m"};
inline constexpr Color Red{"\x1b[0;31m"};

// The colour of a level; none for `Off` and for numbers without a name.
std::optional<Color> levelToColor(Level level);

// The colour, the upper-case name and the reset sequence, e.g.
// "\x1b[1;34mDEBUG\x1b[0;0m"; empty for a level without a colour.
std::string_view levelToCapitalColorString(Level level);

}  // namespace tev::level
#pragma GCC visibility pop
