// SPDX-License-Identifier: MIT
// How entries are written as text: the encoder settings and the spdlog
// formatters that apply them.
//
// An `EncoderConfig` names the key of each part of an entry (an empty key
// leaves the part out) and how levels, times, durations and callers are
// written. `kJSONEncoderConfig` is the setting for JSON output: keys "msg",
// "level", "timestamp", "logger", "caller" and "stacktrace", no function key,
// lower-case level names, ISO 8601 times, durations in nanoseconds and short
// callers. The formatters are spdlog formatters, used under their sink's lock
// like any other; they never throw for any entry text (invalid UTF-8 is
// replaced in JSON strings).
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>

#include "tev/log/field.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::log {

enum class LevelEncoding {
  kLowerString,   // "debug"
  kCapital,       // "DEBUG"
  kCapitalColor,  // "DEBUG" in the level's terminal colour
};

enum class TimeEncoding {
  kEpochSeconds,  // 1710429366.535000000
  kISO8601,       // 2024-03-14T15:09:26.535Z (local time with its offset)
  kTerminal,      // [03-14|15:09:26.535] (local time)
};

enum class DurationEncoding {
  kText,         // "1.5s"
  kNanoseconds,  // 1500000000
};

enum class CallerEncoding {
  kShort,  // the last directory and the file: log/logger.cc:42
  kFull,   // the file as compiled: /src/tev/log/logger.cc:42
};

struct EncoderConfig {
  std::string_view message_key;
  std::string_view level_key;
  std::string_view time_key;
  std::string_view name_key;
  std::string_view caller_key;
  std::string_view function_key;
  std::string_view stacktrace_key;
  LevelEncoding encode_level = LevelEncoding::kCapital;
  TimeEncoding encode_time = TimeEncoding::kEpochSeconds;
  DurationEncoding encode_duration = DurationEncoding::kText;
  CallerEncoding encode_caller = CallerEncoding::kShort;
};

inline constexpr EncoderConfig kDefaultEncoderConfig{
    .message_key = "msg",
    .level_key = "level",
    .time_key = "timestamp",
    .name_key = "logger",
    .caller_key = "caller",
    .function_key = "",
    .stacktrace_key = "stacktrace",
    .encode_level = LevelEncoding::kCapital,
    .encode_time = TimeEncoding::kEpochSeconds,
    .encode_duration = DurationEncoding::kText,
    .encode_caller = CallerEncoding::kShort,
};

inline constexpr EncoderConfig kJSONEncoderConfig = [] {
  EncoderConfig config = kDefaultEncoderConfig;
  config.encode_level = LevelEncoding::kLowerString;
  config.encode_time = TimeEncoding::kISO8601;
  config.encode_duration = DurationEncoding::kNanoseconds;
  return config;
}();

// The console settings of the process-wide loggers: capital level names,
// ISO 8601 times, callers, no stack traces.
inline constexpr EncoderConfig kConsoleEncoderConfig = [] {
  EncoderConfig config = kDefaultEncoderConfig;
  config.encode_level = LevelEncoding::kCapital;
  config.encode_time = TimeEncoding::kISO8601;
  config.stacktrace_key = "";
  return config;
}();

// One JSON object per entry, on one line, keys in the order level, time,
// logger, caller, function, message, then the fields.
std::unique_ptr<spdlog::formatter> NewJSONFormatter(
    const EncoderConfig& config = kJSONEncoderConfig);

// One line per entry: time, level, logger, caller, function and message
// separated by tabs, then a tab and the fields as a JSON object if any.
std::unique_ptr<spdlog::formatter> NewConsoleFormatter(
    const EncoderConfig& config = kConsoleEncoderConfig);

// `time` in the given encoding.
std::string FormatTime(std::chrono::system_clock::time_point time, TimeEncoding encoding);

// Appends the fields as one JSON object, keys in order: {"a":1,"b":"x"}.
void AppendFieldsJSON(std::string& out, std::span<const Field> fields, DurationEncoding durations);

}  // namespace tev::log
#pragma GCC visibility pop
