// What the facade hands to spdlog for one entry, and how spdlog's levels and
// the facade's correspond.
//
// spdlog's record carries a level, a time, a caller and one text. The facade
// writes the message followed by its fields' text into that one text, so any
// spdlog formatter shows them. While the facade writes an entry it also
// publishes the entry's parts (message, fields, facade level) to the current
// thread; this facade's formatters pick them up by matching the record's text
// with `CurrentEntry`, and a formatter running elsewhere (an asynchronous
// logger, a backtrace dump) simply sees the plain text. Only the writing
// thread ever reads what it published.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>

#include "tev/log/field.h"
#include "tev/log/level/level.h"

namespace tev::log {

// spdlog's level for a facade level. Verbo is spdlog's trace; Debug and Trace
// are both spdlog's debug; Fatal is spdlog's critical. Numbers below Verbo
// are trace, numbers from Off up are off.
spdlog::level::level_enum ToPlatformLevel(level::Level level);
// The facade level for an spdlog level (trace is Verbo, debug is Debug).
level::Level FromPlatformLevel(spdlog::level::level_enum level);

struct Entry {
  // The exact text handed to spdlog: the message, then a tab and the fields
  // as a JSON object when there are fields.
  std::string_view text;
  // The length of the message at the front of `text`.
  std::size_t message_size = 0;
  std::span<const Field> fields;
  level::Level level;

  std::string_view message() const { return text.substr(0, message_size); }
};

// Publishes an entry to the current thread for as long as it lives.
class ScopedEntry {
 public:
  explicit ScopedEntry(const Entry& entry);
  ~ScopedEntry();
  ScopedEntry(const ScopedEntry&) = delete;
  ScopedEntry& operator=(const ScopedEntry&) = delete;

 private:
  const Entry* previous_;
};

// The entry this thread is writing, if `record` is its spdlog record (same
// text, not a copy); null otherwise.
const Entry* CurrentEntry(const spdlog::details::log_msg& record);

}  // namespace tev::log
