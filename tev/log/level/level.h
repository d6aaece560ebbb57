// SPDX-License-Identifier: MIT
// The log level scale: a signed 8-bit number with eight named values.
//
// From the most to the least verbose: Verbo (-9), Debug (-8), Trace (-7),
// Info (-6), Warn (-5), Error (-4), Fatal (-3) and Off (-2). Any other number
// is a legal `Level` without a name; it prints as "UNKNO" / "unkno". Parsing a
// text that names no level fails with `ErrUnknownLevel`, the one value that
// both the logging facade and this directory report. Levels are plain values:
// every operation is pure and safe from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::level {

inline constinit const errors::Sentinel ErrUnknownLevel{"unknown log level"};

class Level {
 public:
  constexpr Level() = default;
  constexpr explicit Level(std::int8_t value) : value_(value) {}

  constexpr std::int8_t Value() const { return value_; }
  constexpr auto operator<=>(const Level&) const = default;

  // The upper-case name ("INFO"), "UNKNO" for a number without a name.
  std::string_view String() const;
  // The lower-case name ("info"), "unkno" for a number without a name.
  std::string_view LowerString() const;

  // The JSON text of the lower-case name, e.g. "\"info\"".
  errors::Result<std::string> MarshalJSON() const;
  // Reads a JSON text naming a level (any letter case). On failure the level
  // is left unchanged.
  errors::Error UnmarshalJSON(std::string_view json);

 private:
  std::int8_t value_ = 0;
};

inline constexpr Level Verbo{-9};
inline constexpr Level Debug{-8};
inline constexpr Level Trace{-7};
inline constexpr Level Info{-6};
inline constexpr Level Warn{-5};
inline constexpr Level Error{-4};
inline constexpr Level Fatal{-3};
inline constexpr Level Off{-2};

// The level named by `text` in any letter case ("info", "INFO", "Info").
// Fails with a wrapped `ErrUnknownLevel` for anything else, "unkno" included.
errors::Result<Level> ToLevel(std::string_view text);

}  // namespace tev::level

// A level prints as its upper-case name ("INFO", "UNKNO").
template <>
struct fmt::formatter<tev::level::Level> : fmt::formatter<std::string_view> {
  auto format(tev::level::Level level, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(level.String(), ctx);
  }
};
#pragma GCC visibility pop
