/*
 * Checks the text that the formatters and FormatTime produce. Most tests build a Formatted, which
 * joins a structured logger, an spdlog logger and a CaptureSink that holds the formatter under
 * test, then log one entry and inspect the last formatted line. JSON output is parsed back rather
 * than compared as text, and console output is matched by pattern or by its ends. Tests that
 * expect a caller compute the line number just before the logging call, so those two statements
 * must stay adjacent.
 */
#include "tev/log/encoder.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "tev/log/structured_logger.h"
#include "tev/log/test_sink.h"

namespace tev::log {
namespace {

// 2024-03-14T15:09:26.535Z
const std::chrono::system_clock::time_point kInstant =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1'710'428'966'535));

// Sets the local time zone for one test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied because setenv may change or release the text that getenv points at.
    if (const char* old = std::getenv("TZ"); old != nullptr) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r is not required to look at TZ again by itself, so tzset makes the new zone take
    // effect.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_.has_value()) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set before; the destructor then removes the variable instead of setting
  // it to an empty text.
  std::optional<std::string> old_;
};

TEST(EncoderTest, TimeEncodings) {
  {
    // The guard needs a name: an unnamed temporary would restore the old zone before the checks
    // ran.
    const ScopedTimeZone utc("UTC");
    EXPECT_EQ(FormatTime(kInstant, TimeEncoding::kTerminal), "[03-14|15:09:26.535]");
    EXPECT_EQ(FormatTime(kInstant, TimeEncoding::kISO8601), "2024-03-14T15:09:26.535Z");
    EXPECT_EQ(FormatTime(kInstant, TimeEncoding::kEpochSeconds), "1710428966.535000000");
  }
  {
    // POSIX zones count west as positive: this is UTC+01:30.
    const ScopedTimeZone east("XYZ-01:30");
    // 15:09 plus one hour and thirty minutes is 16:39, and the offset has no colon.
    EXPECT_EQ(FormatTime(kInstant, TimeEncoding::kISO8601), "2024-03-14T16:39:26.535+0130");
    EXPECT_EQ(FormatTime(kInstant, TimeEncoding::kTerminal), "[03-14|16:39:26.535]");
  }
  {
    // Five hours west of UTC, which turns 15:09 into 10:09 and covers the negative sign.
    const ScopedTimeZone west("XYZ+05");
    EXPECT_EQ(FormatTime(kInstant, TimeEncoding::kISO8601), "2024-03-14T10:09:26.535-0500");
  }
}

TEST(EncoderTest, JSONSettings) {
  EXPECT_EQ(kJSONEncoderConfig.message_key, "msg");
  EXPECT_EQ(kJSONEncoderConfig.level_key, "level");
  EXPECT_EQ(kJSONEncoderConfig.time_key, "timestamp");
  EXPECT_EQ(kJSONEncoderConfig.name_key, "logger");
  EXPECT_EQ(kJSONEncoderConfig.caller_key, "caller");
  EXPECT_EQ(kJSONEncoderConfig.function_key, "");
  EXPECT_EQ(kJSONEncoderConfig.stacktrace_key, "stacktrace");
  EXPECT_EQ(kJSONEncoderConfig.encode_level, LevelEncoding::kLowerString);
  EXPECT_EQ(kJSONEncoderConfig.encode_time, TimeEncoding::kISO8601);
  EXPECT_EQ(kJSONEncoderConfig.encode_duration, DurationEncoding::kNanoseconds);
  EXPECT_EQ(kJSONEncoderConfig.encode_caller, CallerEncoding::kShort);
}

// A structured logger whose sink formats with the formatter under test.
struct Formatted {
  // Members are initialised in declaration order: the sink goes into the platform logger, which
  // goes into the facade logger.
  explicit Formatted(std::unique_ptr<spdlog::formatter> formatter, std::string name = "")
      : sink(std::make_shared<CaptureSink>()),
        platform(std::make_shared<spdlog::logger>(std::move(name), sink)),
        logger(NewStructuredLogger(platform)) {
    sink->set_formatter(std::move(formatter));
    // spdlog's default level is info, which would drop the trace and debug records these tests
    // write.
    platform->set_level(spdlog::level::trace);
  }
  std::string Last() {
    const std::vector<CapturedRecord> records = sink->records();
    // An empty result means that nothing reached the sink; calling back() on an empty vector would
    // be undefined.
    return records.empty() ? "" : records.back().formatted;
  }

  std::shared_ptr<CaptureSink> sink;
  std::shared_ptr<spdlog::logger> platform;
  std::shared_ptr<Logger> logger;
};

// Both endings are accepted because entries are stamped in whatever time zone the machine uses.
const std::regex kISO8601(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4}))");

TEST(EncoderTest, JSONEntry) {
  Formatted json(NewJSONFormatter());
  // The logging call must stay on the very next line, since its caller is compared with this
  // number.
  const int line = __LINE__ + 1;
  json.logger->Trace("hello \"there\"", {"took", std::chrono::milliseconds(3), "n", 1});
  const std::string text = json.Last();
  ASSERT_TRUE(text.ends_with("}\n")) << text;
  // The ordered type keeps keys as written, where plain nlohmann::json would sort them. Passing
  // false turns a parse error into a discarded value, which the is_object check then reports.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << text;

  std::vector<std::string> keys;
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  // There is no logger key because the logger has an empty name, and no function key because the
  // JSON settings leave it empty.
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "timestamp", "caller", "msg", "took", "n"}));
  // The facade's own level name, though spdlog saw "debug".
  EXPECT_EQ(parsed["level"], "trace");
  EXPECT_TRUE(std::regex_match(parsed["timestamp"].get<std::string>(), kISO8601)) << text;
  EXPECT_EQ(parsed["caller"], "log/encoder_test.cc:" + std::to_string(line));
  EXPECT_EQ(parsed["msg"], "hello \"there\"");
  // 3 ms is 3000000 ns, written as a number.
  EXPECT_EQ(parsed["took"], 3'000'000);
  EXPECT_EQ(parsed["n"], 1);
}

TEST(EncoderTest, JSONEntryNamesANamedLogger) {
  Formatted json(NewJSONFormatter(), "chain");
  json.logger->Info("m");
  const nlohmann::json parsed = nlohmann::json::parse(json.Last(), nullptr, false);
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(parsed["logger"], "chain");
  EXPECT_EQ(parsed["level"], "info");
}

TEST(EncoderTest, RecordNotWrittenByTheFacadeKeepsItsWholeText) {
  Formatted json(NewJSONFormatter());
  // Goes straight to spdlog, so no entry is published. The tab and JSON at the end must stay part
  // of the message, and spdlog's trace comes out as verbo.
  json.platform->trace("direct\t{\"a\":1}");
  const nlohmann::json parsed = nlohmann::json::parse(json.Last(), nullptr, false);
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(parsed["msg"], "direct\t{\"a\":1}");
  EXPECT_EQ(parsed["level"], "verbo");
  EXPECT_FALSE(parsed.contains("a"));
  // This call passes no source location, so the caller part is left out although its key is set.
  EXPECT_FALSE(parsed.contains("caller"));
}

TEST(EncoderTest, ConsoleEntry) {
  Formatted console(NewConsoleFormatter());
  // As in the JSON test, nothing may come between this line and the logging call.
  const int line = __LINE__ + 1;
  console.logger->Warn("disk low", {"free", 12, "after", std::chrono::seconds(90)});
  const std::string text = console.Last();
  // The line number is spliced into the pattern between two raw strings. The 90 seconds appear as
  // 1m30s because the console settings write durations as text.
  const std::regex want(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4})\tWARN\t)"
                        R"(log/encoder_test\.cc:)" +
                        std::to_string(line) + R"(\tdisk low\t\{"free":12,"after":"1m30s"\}\n)");
  EXPECT_TRUE(std::regex_match(text, want)) << text;
}

TEST(EncoderTest, OptionalPartsFollowTheirKeys) {
  EncoderConfig config = kConsoleEncoderConfig;
  config.time_key = "";
  config.caller_key = "";
  config.function_key = "func";
  config.encode_level = LevelEncoding::kCapitalColor;
  config.encode_caller = CallerEncoding::kFull;
  Formatted console(NewConsoleFormatter(config));
  console.logger->Error("m");
  const std::string text = console.Last();
  // With the time switched off the level is the first part, so the line opens with its colour
  // code.
  EXPECT_TRUE(text.starts_with("\x1b[0;33mERROR\x1b[0;0m\t")) << text;
  EXPECT_NE(text.find("OptionalPartsFollowTheirKeys"), std::string::npos) << text;
  // An entry without fields ends right after its message.
  EXPECT_TRUE(text.ends_with("\tm\n")) << text;

  // Swaps the two keys to check the full caller path; a new formatter is needed because the first
  // one copied its settings.
  config.caller_key = "caller";
  config.function_key = "";
  Formatted full(NewConsoleFormatter(config));
  const int line = __LINE__ + 1;
  full.logger->Error("m");
  EXPECT_NE(full.Last().find(std::string(__FILE__) + ":" + std::to_string(line)), std::string::npos)
      << full.Last();
}

TEST(EncoderTest, FormatterOwnsItsKeys) {
  // Long enough to live on the heap, then changed in place.
  std::string key(40, 'k');
  EncoderConfig config = kJSONEncoderConfig;
  config.message_key = key;
  Formatted json(NewJSONFormatter(config));
  // The new text has the same length, so it normally overwrites the same buffer, and a formatter
  // that kept only a view would write x instead of k.
  key.assign(40, 'x');
  json.logger->Info("m");
  const nlohmann::json parsed = nlohmann::json::parse(json.Last(), nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << json.Last();
  EXPECT_EQ(parsed[std::string(40, 'k')], "m") << json.Last();
}

}  // namespace
}  // namespace tev::log
