/*
 * Turns one spdlog record into one line of JSON or tab-separated console text. EntryFormatter
 * first asks PartsOf for the level, message and fields, which come from the entry published on
 * this thread or, failing that, from the record itself. It then writes the parts in a fixed order,
 * leaving out those whose key is empty, and visits each field value with JSONValueWriter. The
 * settings live in an OwnedConfig, whose views point at its own strings, so copying one takes
 * special care.
 */
#include "tev/log/encoder.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <variant>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <nlohmann/json.hpp>

#include "tev/log/entry.h"
#include "tev/log/level/color.h"
#include "tev/log/level/level.h"

namespace tev::log {
namespace {

// Adds the surrounding quotes too, so callers must not write their own.
void AppendJSONString(std::string& out, std::string_view text) {
  // dump() with the replacing handler escapes everything JSON requires and
  // turns invalid UTF-8 into U+FFFD instead of failing.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Visitor for a field value's storage, with one overload for each kind of value. It holds a
// reference to the output, so it is made on the spot for each visit.
struct JSONValueWriter {
  std::string& out;
  DurationEncoding durations;

  void operator()(std::monostate) const { out += "null"; }
  void operator()(const std::string& text) const { AppendJSONString(out, text); }
  void operator()(std::int64_t v) const { out += std::to_string(v); }
  void operator()(std::uint64_t v) const { out += std::to_string(v); }
  void operator()(double v) const {
    // JSON has no number for NaN or the infinities, so they become strings and the line still
    // parses.
    if (std::isnan(v)) {
      out += "\"NaN\"";
    } else if (std::isinf(v)) {
      out += v > 0 ? "\"+Inf\"" : "\"-Inf\"";
    } else {
      out += fmt::format("{}", v);
    }
  }
  void operator()(bool v) const { out += v ? "true" : "false"; }
  void operator()(std::chrono::nanoseconds v) const {
    // Three milliseconds become the bare number 3000000 here, and the quoted text "3ms" in the
    // other encoding.
    if (durations == DurationEncoding::kNanoseconds) {
      out += std::to_string(v.count());
    } else {
      AppendJSONString(out, Value(v).Format());
    }
  }
  void operator()(const Value::Printed& v) const { AppendJSONString(out, v.text); }
};

void AppendLevel(std::string& out, level::Level level, LevelEncoding encoding) {
  switch (encoding) {
    case LevelEncoding::kLowerString:
      out += level.LowerString();
      return;
    case LevelEncoding::kCapitalColor:
      // A level without a coloured name gives an empty string; the break then falls through to the
      // plain capital name below.
      if (const std::string_view coloured = level::levelToCapitalColorString(level);
          !coloured.empty()) {
        out += coloured;
        return;
      }
      break;
    case LevelEncoding::kCapital:
      break;
  }
  out += level.String();
}

// "file:line" with the whole file name, or only its last directory and name.
std::string FormatCaller(const spdlog::source_loc& source, CallerEncoding encoding) {
  // A std::string_view must not be built from a null pointer, so a missing file name becomes empty
  // text.
  std::string_view file = source.filename != nullptr ? source.filename : "";
  if (encoding == CallerEncoding::kShort) {
    // For /src/tev/log/logger.cc the last slash is at 12 and the one before at 8, so nine
    // characters go and log/logger.cc remains. With log/x.cc there is no second slash and the name
    // stays whole. The test for last > 0 keeps last - 1 from wrapping round when the only slash
    // comes first, as in /main.cc.
    const std::size_t last = file.rfind('/');
    if (last != std::string_view::npos && last > 0) {
      const std::size_t before = file.rfind('/', last - 1);
      if (before != std::string_view::npos) file.remove_prefix(before + 1);
    }
  }
  return fmt::format("{}:{}", file, source.line);
}

std::tm LocalTime(std::time_t seconds) {
  std::tm tm{};
  // localtime_r fills this local struct instead of a static one shared between threads.
  localtime_r(&seconds, &tm);
  return tm;
}

// The parts of one entry, whether or not the facade wrote it.
struct Parts {
  level::Level level;
  // Borrowed, like the fields, from the record or the published entry, so a Parts must not outlive
  // the format call that made it.
  std::string_view message;
  std::span<const Field> fields;
};

Parts PartsOf(const spdlog::details::log_msg& record) {
  const std::string_view text(record.payload.data(), record.payload.size());
  if (const Entry* entry = CurrentEntry(record); entry != nullptr) {
    return {entry->level, entry->message(), entry->fields};
  }
  // With no matching entry the whole payload is the message, even if it ends in something that
  // looks like fields.
  return {FromPlatformLevel(record.level), text, {}};
}

// An EncoderConfig whose keys the formatter owns, so a config built from
// short-lived texts can be dropped after the formatter is made.
struct OwnedConfig {
  explicit OwnedConfig(const EncoderConfig& config)
      : message_key(config.message_key),
        level_key(config.level_key),
        time_key(config.time_key),
        name_key(config.name_key),
        caller_key(config.caller_key),
        function_key(config.function_key),
        stacktrace_key(config.stacktrace_key),
        view(config) {
    // The view was copied from the caller's config, which brings the encodings along but leaves
    // its keys pointing at the caller's texts. Each key is therefore pointed at the string owned
    // here. A new key needs a string, an initialiser and a line in this list.
    view.message_key = message_key;
    view.level_key = level_key;
    view.time_key = time_key;
    view.name_key = name_key;
    view.caller_key = caller_key;
    view.function_key = function_key;
    view.stacktrace_key = stacktrace_key;
  }
  // A memberwise copy would leave the new view pointing into the other object's strings; going
  // through the first constructor copies the texts and sets the views again. Assignment is deleted
  // because it would have the same effect.
  OwnedConfig(const OwnedConfig& other) : OwnedConfig(other.view) {}
  OwnedConfig& operator=(const OwnedConfig&) = delete;

  std::string message_key, level_key, time_key, name_key, caller_key, function_key, stacktrace_key;
  EncoderConfig view;
};

class EntryFormatter final : public spdlog::formatter {
 public:
  EntryFormatter(const EncoderConfig& config, bool json) : owned_(config), json_(json) {}

  void format(const spdlog::details::log_msg& record, spdlog::memory_buf_t& dest) override {
    const std::string line = json_ ? EncodeJSON(record) : EncodeConsole(record);
    // spdlog's buffer may already hold text, so the line is appended to it.
    dest.append(line.data(), line.data() + line.size());
  }

  std::unique_ptr<spdlog::formatter> clone() const override {
    // The clone copies the keys out of this formatter's view, so either one can be destroyed
    // first.
    return std::make_unique<EntryFormatter>(config(), json_);
  }

 private:
  std::string EncodeJSON(const spdlog::details::log_msg& record) const {
    const Parts parts = PartsOf(record);
    std::string out = "{";
    bool first = true;
    // Writes the comma before every member except the first, so any leading part can be left out
    // without a stray comma.
    const auto key = [&](std::string_view name) {
      if (!first) out += ',';
      first = false;
      AppendJSONString(out, name);
      out += ':';
    };
    if (!config().level_key.empty()) {
      key(config().level_key);
      // The level goes through a temporary because a coloured name holds escape bytes, which have
      // to be escaped inside a JSON string.
      std::string level;
      AppendLevel(level, parts.level, config().encode_level);
      AppendJSONString(out, level);
    }
    if (!config().time_key.empty()) {
      key(config().time_key);
      const std::string time = FormatTime(record.time, config().encode_time);
      // Epoch seconds are already a valid JSON number and stay unquoted; the other encodings are
      // text.
      if (config().encode_time == TimeEncoding::kEpochSeconds) {
        out += time;
      } else {
        AppendJSONString(out, time);
      }
    }
    if (!config().name_key.empty() && record.logger_name.size() > 0) {
      key(config().name_key);
      AppendJSONString(out, std::string_view(record.logger_name.data(), record.logger_name.size()));
    }
    if (!config().caller_key.empty() && !record.source.empty()) {
      key(config().caller_key);
      AppendJSONString(out, FormatCaller(record.source, config().encode_caller));
    }
    if (const std::string_view function = FunctionOf(record); !function.empty()) {
      key(config().function_key);
      AppendJSONString(out, function);
    }
    if (!config().message_key.empty()) {
      key(config().message_key);
      AppendJSONString(out, parts.message);
    }
    // Field keys are not compared with each other or with the keys above; repeated names are
    // written again, in order.
    for (const Field& field : parts.fields) {
      key(field.key);
      std::visit(JSONValueWriter{out, config().encode_duration}, field.value.storage());
    }
    // The formatter ends the line itself, as no spdlog pattern formatter runs after it.
    out += "}\n";
    return out;
  }

  std::string EncodeConsole(const spdlog::details::log_msg& record) const {
    const Parts parts = PartsOf(record);
    std::string out;
    bool first = true;
    const auto separate = [&] {
      if (!first) out += '\t';
      first = false;
    };
    if (!config().time_key.empty()) {
      separate();
      out += FormatTime(record.time, config().encode_time);
    }
    if (!config().level_key.empty()) {
      separate();
      AppendLevel(out, parts.level, config().encode_level);
    }
    if (!config().name_key.empty() && record.logger_name.size() > 0) {
      separate();
      out.append(record.logger_name.data(), record.logger_name.size());
    }
    if (!config().caller_key.empty() && !record.source.empty()) {
      separate();
      out += FormatCaller(record.source, config().encode_caller);
    }
    if (const std::string_view function = FunctionOf(record); !function.empty()) {
      separate();
      out += function;
    }
    if (!config().message_key.empty()) {
      separate();
      out += parts.message;
    }
    // Without fields neither the tab nor an empty {} is written, so the line ends with the
    // message.
    if (!parts.fields.empty()) {
      separate();
      AppendFieldsJSON(out, parts.fields, config().encode_duration);
    }
    out += '\n';
    return out;
  }

  // Gives an empty view when the function is switched off or unknown, which both encoders take as
  // leaving the part out. The view points into the record's own C string.
  std::string_view FunctionOf(const spdlog::details::log_msg& record) const {
    if (config().function_key.empty() || record.source.empty() ||
        record.source.funcname == nullptr) {
      return {};
    }
    return record.source.funcname;
  }

  const EncoderConfig& config() const { return owned_.view; }

  OwnedConfig owned_;
  bool json_;
};

}  // namespace

std::string FormatTime(std::chrono::system_clock::time_point time, TimeEncoding encoding) {
  using std::chrono::duration_cast;
  const auto since_epoch = time.time_since_epoch();
  // Rounding down, not towards zero, keeps the fraction from going negative: a quarter second
  // before the epoch is second -1 plus 750000000 ns, which the calendar formats show as .750.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const std::int64_t nanos = duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  if (encoding == TimeEncoding::kEpochSeconds) {
    // Nine padded digits keep the fraction's place value: 5 ms is written as .005000000, not
    // .5000000.
    return fmt::format("{}.{:09}", seconds.count(), nanos);
  }
  const std::tm tm = LocalTime(static_cast<std::time_t>(seconds.count()));
  // Truncates, so 535999999 ns is still 535 and can never round up to a four-digit 1000.
  const std::int64_t millis = nanos / 1'000'000;
  if (encoding == TimeEncoding::kTerminal) {
    return fmt::format("[{:02}-{:02}|{:02}:{:02}:{:02}.{:03}]", tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  }
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  // tm_gmtoff counts seconds east of UTC. An offset of 5400 gives 90 minutes and +0130; -18000
  // gives -300 and -0500. The sign is written apart from the magnitude so that hours and minutes
  // both stay two plain digits.
  const long offset_minutes = tm.tm_gmtoff / 60;
  if (offset_minutes == 0) {
    out += 'Z';
  } else {
    const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    out +=
        fmt::format("{}{:02}{:02}", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return out;
}

// An empty span gives {}; the caller decides whether that should appear.
void AppendFieldsJSON(std::string& out, std::span<const Field> fields, DurationEncoding durations) {
  out += '{';
  bool first = true;
  for (const Field& field : fields) {
    if (!first) out += ',';
    first = false;
    AppendJSONString(out, field.key);
    out += ':';
    std::visit(JSONValueWriter{out, durations}, field.value.storage());
  }
  out += '}';
}

std::unique_ptr<spdlog::formatter> NewJSONFormatter(const EncoderConfig& config) {
  return std::make_unique<EntryFormatter>(config, /*json=*/true);
}

std::unique_ptr<spdlog::formatter> NewConsoleFormatter(const EncoderConfig& config) {
  return std::make_unique<EntryFormatter>(config, /*json=*/false);
}

}  // namespace tev::log
