// A sink for tests that keeps every record it is given, with what the facade
// published for it, and its text as its formatter wrote it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "tev/log/entry.h"
#include "tev/log/field.h"
#include "tev/log/level/level.h"

namespace tev::log {

struct CapturedRecord {
  spdlog::level::level_enum platform_level;
  std::string text;
  std::string file;
  int line = 0;
  // Null when spdlog's record carries no function name.
  std::optional<std::string> function;
  // What the facade published for the record, if it did.
  std::optional<std::vector<Field>> fields;
  std::optional<level::Level> level;
  std::string formatted;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<CapturedRecord> records() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& record) override {
    CapturedRecord captured{
        .platform_level = record.level,
        .text = std::string(record.payload.data(), record.payload.size()),
        .file = record.source.filename != nullptr ? record.source.filename : "",
        .line = record.source.line,
        .function = record.source.funcname != nullptr
                        ? std::optional<std::string>(record.source.funcname)
                        : std::nullopt,
        .fields = std::nullopt,
        .level = std::nullopt,
        .formatted = {},
    };
    if (const Entry* entry = CurrentEntry(record); entry != nullptr) {
      captured.fields.emplace(entry->fields.begin(), entry->fields.end());
      captured.level = entry->level;
    }
    spdlog::memory_buf_t buffer;
    formatter_->format(record, buffer);
    captured.formatted.assign(buffer.data(), buffer.size());
    records_.push_back(std::move(captured));
  }
  void flush_() override { ++flushes_; }

 public:
  int flushes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
  }

 private:
  std::vector<CapturedRecord> records_;
  int flushes_ = 0;
};

}  // namespace tev::log
