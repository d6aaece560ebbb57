/*
 * Maps levels between the facade and spdlog and keeps a per-thread pointer to the entry being
 * written. ScopedEntry sets and restores that pointer, and CurrentEntry returns it when the record
 * matches.
 */
#include "tev/log/entry.h"

namespace tev::log {
namespace {

thread_local const Entry* current_entry = nullptr;

}  // namespace

spdlog::level::level_enum ToPlatformLevel(level::Level level) {
  // The range tests must come first, so that unnamed numbers below Debug or Info find a level.
  if (level < level::Debug) return spdlog::level::trace;
  if (level < level::Info) return spdlog::level::debug;
  if (level == level::Info) return spdlog::level::info;
  if (level == level::Warn) return spdlog::level::warn;
  if (level == level::Error) return spdlog::level::err;
  if (level == level::Fatal) return spdlog::level::critical;
  return spdlog::level::off;
}

level::Level FromPlatformLevel(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return level::Verbo;
    case spdlog::level::debug:
      return level::Debug;
    case spdlog::level::info:
      return level::Info;
    case spdlog::level::warn:
      return level::Warn;
    case spdlog::level::err:
      return level::Error;
    case spdlog::level::critical:
      return level::Fatal;
    default:
      return level::Off;
  }
}

// Keeping the earlier pointer lets entries nest: when an inner one ends, the outer is current
// again.
ScopedEntry::ScopedEntry(const Entry& entry) : previous_(current_entry) { current_entry = &entry; }

ScopedEntry::~ScopedEntry() { current_entry = previous_; }

const Entry* CurrentEntry(const spdlog::details::log_msg& record) {
  const Entry* entry = current_entry;
  if (entry == nullptr) return nullptr;
  // Compares address and length, not characters, so equal text in another buffer does not match.
  if (record.payload.data() != entry->text.data() || record.payload.size() != entry->text.size()) {
    return nullptr;
  }
  return entry;
}

}  // namespace tev::log
