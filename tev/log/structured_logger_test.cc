/*
 * Drives the structured logger through its public interface and checks what arrives at a capturing
 * spdlog sink: text, fields, levels and call site. The fixture stacks the facade on a platform
 * logger on the sink, so a test makes its calls and then inspects a snapshot of the records. The
 * last tests build their own stacks for a null platform logger, for a sink and error handler that
 * throw, and for threads sharing one logger.
 */
#include "tev/log/structured_logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "tev/log/test_sink.h"

namespace tev::log {
namespace {

// A view, not a copy: the text must outlive the call that receives the span.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A structured logger over an spdlog logger that takes every level and keeps
// what reaches it.
class StructuredLoggerTest : public testing::Test {
 protected:
  StructuredLoggerTest()
      : sink_(std::make_shared<CaptureSink>()),
        platform_(std::make_shared<spdlog::logger>("", sink_)),
        logger_(NewStructuredLogger(platform_)) {
    // spdlog loggers start at info; without this the platform logger would drop the Debug, Trace
    // and Verbo entries before they reach the sink.
    platform_->set_level(spdlog::level::trace);
  }

  std::vector<CapturedRecord> Records() { return sink_->records(); }

  // The declaration order matters: members are initialised in this order, and `platform_` is built
  // from `sink_`, then `logger_` from `platform_`.
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<spdlog::logger> platform_;
  std::shared_ptr<Logger> logger_;
};

TEST_F(StructuredLoggerTest, WriteDropsOneTrailingNewlineAndCountsEveryByte) {
  struct Case {
    std::string_view given;
    std::string_view logged;
  };
  // Only the last newline goes: "a\n\n" keeps one, "a\r\n" keeps its "\r", and a leading newline
  // stays.
  const Case cases[] = {
      {"hello\n", "hello"}, {"a\n\n", "a\n"},     {"", ""}, {"\n", ""}, {"x", "x"},
      {"a\r\n", "a\r"},     {"\nlead", "\nlead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.given)));
    const std::size_t before = Records().size();
    const errors::Result<std::size_t> written = logger_->Write(Bytes(c.given));
    ASSERT_TRUE(written.has_value());
    // The count covers the dropped newline too: "hello\n" logs five characters but reports 6, so a
    // caller does not take it for a short write.
    EXPECT_EQ(*written, c.given.size());
    const std::vector<CapturedRecord> records = Records();
    // An empty text still makes a record, so "" and "\n" each add one. The check is fatal because
    // `back()` on an empty vector is undefined.
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().text, c.logged);
    EXPECT_EQ(records.back().platform_level, spdlog::level::info);
    EXPECT_EQ(records.back().fields, std::vector<Field>{});
  }
}

TEST_F(StructuredLoggerTest, DebugPassesMessageAndContextFields) {
  // "b" is a key without a value, so it is left out of both the text and the fields.
  logger_->Debug("initializing", {"a", 1, "b"});
  logger_->Debug("initializing secp256k1 fx");
  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].platform_level, spdlog::level::debug);
  EXPECT_EQ(records[0].text, "initializing\t{\"a\":1}");
  EXPECT_EQ(records[0].fields, (std::vector<Field>{{"a", 1}}));
  // The facade's own level travels with the record beside spdlog's.
  EXPECT_EQ(records[0].level, level::Debug);
  // Without context the message is passed as it is.
  EXPECT_EQ(records[1].text, "initializing secp256k1 fx");
  EXPECT_EQ(records[1].fields, std::vector<Field>{});
}

TEST_F(StructuredLoggerTest, EachOperationWritesAtItsLevel) {
  struct Case {
    const char* name;
    std::function<void(const Logger&)> call;
    spdlog::level::level_enum platform;
    level::Level facade;
  };
  // The two scales do not map one to one: Debug and Trace both become spdlog's debug, while Verbo
  // becomes its trace. That is why each case states both levels.
  const Case cases[] = {
      {"Crit", [](const Logger& l) { l.Crit("m"); }, spdlog::level::critical, level::Fatal},
      {"Debug", [](const Logger& l) { l.Debug("m"); }, spdlog::level::debug, level::Debug},
      {"Error", [](const Logger& l) { l.Error("m"); }, spdlog::level::err, level::Error},
      {"Fatal", [](const Logger& l) { l.Fatal("m"); }, spdlog::level::critical, level::Fatal},
      {"Info", [](const Logger& l) { l.Info("m"); }, spdlog::level::info, level::Info},
      {"Trace", [](const Logger& l) { l.Trace("m"); }, spdlog::level::debug, level::Trace},
      {"Verbo", [](const Logger& l) { l.Verbo("m"); }, spdlog::level::trace, level::Verbo},
      {"Warn", [](const Logger& l) { l.Warn("m"); }, spdlog::level::warn, level::Warn},
      {"Log", [](const Logger& l) { l.Log(level::Warn, "m"); }, spdlog::level::warn, level::Warn},
      {"WriteLog", [](const Logger& l) { l.WriteLog(level::Error, "m"); }, spdlog::level::err,
       level::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one sink and records pile up in it, so each case checks that the count grew
    // by exactly one.
    const std::size_t before = Records().size();
    c.call(*logger_);
    const std::vector<CapturedRecord> records = Records();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().text, "m");
    EXPECT_EQ(records.back().platform_level, c.platform);
    EXPECT_EQ(records.back().level, c.facade);
  }
}

TEST_F(StructuredLoggerTest, FieldsTakeFieldListsAndFatalFlushes) {
  logger_->Verbo("v", {{"k", "x"}, {"n", 2}});
  logger_->Fatal("f", {{"reason", "disk"}});
  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "v\t{\"k\":\"x\",\"n\":2}");
  EXPECT_EQ(records[1].text, "f\t{\"reason\":\"disk\"}");
  // At least one flush is required; the exact number is left open.
  EXPECT_GE(sink_->flushes(), 1);
}

TEST_F(StructuredLoggerTest, CallerIsTheCallSiteNotTheFacade) {
  // Derived loggers are included because they must report the call site just as the original does.
  const std::shared_ptr<Logger> child = logger_->With({"c", 1});
  const std::shared_ptr<Logger> optioned = logger_->WithOptions({});
  const Logger& by_reference = *logger_;
  // Each `__LINE__` has to stay on the same source line as its logging call; moving it to the next
  // line would make the expected number one too high.
  std::vector<int> lines;
  // clang-format off
  logger_->Info("direct"); lines.push_back(__LINE__);
  by_reference.Debug("through a reference"); lines.push_back(__LINE__);
  ASSERT_TRUE(logger_->Write(Bytes("written\n"))); lines.push_back(__LINE__);
  child->Warn("child"); lines.push_back(__LINE__);
  optioned->Error("optioned"); lines.push_back(__LINE__);
  // The facade itself writes this entry after catching the exception, yet it must carry the line
  // of the `RecoverAndExit` call.
  logger_->RecoverAndExit([] { throw std::runtime_error("x"); }, [] {}); lines.push_back(__LINE__);
  // clang-format on
  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), lines.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].text);
    EXPECT_EQ(records[i].file, __FILE__);
    EXPECT_EQ(records[i].line, lines[i]);
    ASSERT_TRUE(records[i].function.has_value());
    // The function text differs between compilers, so the test looks only for its own name, which
    // GoogleTest builds into the generated class name.
    EXPECT_NE(records[i].function->find("CallerIsTheCallSiteNotTheFacade"), std::string::npos)
        << *records[i].function;
  }
}

TEST_F(StructuredLoggerTest, LevelGatesEntriesAndIsShared) {
  EXPECT_EQ(logger_->GetLevel(), level::Verbo);
  EXPECT_TRUE(logger_->EnabledLevel(level::Verbo));
  EXPECT_TRUE(logger_->Enabled(nullptr, level::Fatal));

  const std::shared_ptr<Logger> child = logger_->With({"c", 1});
  // The level is shared in both directions: setting it on the child changes what the parent lets
  // through.
  child->SetLevel(level::Warn);
  EXPECT_EQ(logger_->GetLevel(), level::Warn);
  EXPECT_FALSE(logger_->EnabledLevel(level::Info));
  EXPECT_TRUE(logger_->EnabledLevel(level::Warn));
  logger_->Info("dropped");
  logger_->Trace("dropped");
  logger_->Warn("kept");
  child->Info("dropped");

  // Trace ranks above Debug: a logger at Trace drops Debug.
  logger_->SetLevel(level::Trace);
  // Debug is -8 and Trace is -7, so Debug falls below the level just set.
  logger_->Debug("dropped");
  logger_->Trace("kept");

  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "kept");
  EXPECT_EQ(records[1].text, "kept");
  EXPECT_EQ(records[1].level, level::Trace);
}

TEST_F(StructuredLoggerTest, OffAndUnnamedHighLevelsAreNeverWritten) {
  // These numbers all lie above Verbo (-9), so a check against the logger's level alone would let
  // them pass; the upper bound at Off (-2) is what stops them.
  for (const level::Level level :
       {level::Off, level::Level{-1}, level::Level{0}, level::Level{100}}) {
    SCOPED_TRACE(static_cast<int>(level.Value()));
    EXPECT_FALSE(logger_->EnabledLevel(level));
    logger_->Log(level, "never");
  }
  EXPECT_TRUE(Records().empty());
}

TEST_F(StructuredLoggerTest, PlatformLevelStillDecides) {
  // The facade stays at Verbo here, so the platform logger alone refuses Debug. An entry has to
  // pass both gates.
  platform_->set_level(spdlog::level::info);
  EXPECT_FALSE(logger_->EnabledLevel(level::Debug));
  EXPECT_TRUE(logger_->EnabledLevel(level::Info));
  logger_->Debug("dropped by spdlog");
  logger_->Info("kept");
  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "kept");
}

TEST_F(StructuredLoggerTest, DerivedLoggersAddFieldsBeforeTheEntrysOwn) {
  // Each derivation appends to the fields it inherits, giving a, b, c and then the entry's own d.
  // "dangling" has no value and is dropped, and the parent logger gains nothing.
  const std::shared_ptr<Logger> derived =
      logger_->With({"a", 1})->WithFields({{"b", "x"}})->New({"c", true, "dangling"});
  derived->Info("m", {"d", 2.5});
  logger_->Info("parent");
  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "m\t{\"a\":1,\"b\":\"x\",\"c\":true,\"d\":2.5}");
  EXPECT_EQ(records[1].text, "parent");
}

TEST_F(StructuredLoggerTest, WithOptionsEditsACopyOfThePlatformLogger) {
  // The trailing `Option{}` holds no function; calling it would throw `std::bad_function_call`, so
  // it must be skipped.
  const std::shared_ptr<Logger> quiet =
      logger_->WithOptions({[](spdlog::logger& l) { l.set_level(spdlog::level::warn); }, Option{}});
  // The copy writes to the same sink, so this entry would show up in `Records()` if the option had
  // not taken effect.
  quiet->Info("dropped by the copy");
  logger_->Info("kept by the original");
  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "kept by the original");
  EXPECT_EQ(platform_->level(), spdlog::level::trace);
  EXPECT_EQ(logger_->Handler(), nullptr);
}

TEST_F(StructuredLoggerTest, RecoverOperations) {
  int exits = 0;
  logger_->RecoverAndExit([] {}, [&] { ++exits; });
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(Records().empty());

  logger_->RecoverAndExit([] { throw std::runtime_error("disk gone"); }, [&] { ++exits; });
  EXPECT_EQ(exits, 1);
  // Empty functions are nothing to run or to call.
  logger_->RecoverAndExit(nullptr, nullptr);
  // An `int` has no `what()`, so the reason becomes "unknown exception"; the null exit function is
  // skipped.
  logger_->RecoverAndExit([] { throw 42; }, nullptr);

  // The inner handler checks that the original exception arrives with its text intact, then
  // rethrows it so that `EXPECT_THROW` can check the type.
  EXPECT_THROW(
      {
        try {
          logger_->RecoverAndPanic([] { throw std::invalid_argument("bad"); });
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "bad");
          throw;
        }
      },
      std::invalid_argument);

  logger_->StopOnPanic();  // no exception is being handled: nothing happens
  try {
    throw std::runtime_error("late");
  } catch (...) {
    // This has to run inside the handler, because the exception counts as being handled only
    // there.
    logger_->StopOnPanic();
  }

  const std::vector<CapturedRecord> records = Records();
  // Two records come from `RecoverAndExit`, one from `RecoverAndPanic` and one from `StopOnPanic`.
  // The calls with nothing thrown add none.
  ASSERT_EQ(records.size(), 4u);
  const std::string_view want[] = {
      "exiting after an exception\t{\"reason\":\"disk gone\"}",
      "exiting after an exception\t{\"reason\":\"unknown exception\"}",
      "rethrowing an exception\t{\"reason\":\"bad\"}",
      "stopping after an exception\t{\"reason\":\"late\"}",
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].text, want[i]);
    EXPECT_EQ(records[i].platform_level, spdlog::level::critical);
  }
}

TEST_F(StructuredLoggerTest, FieldTextIsValidJSONForAwkwardTexts) {
  // JSON has no literal for NaN, so it is written as the string "NaN".
  logger_->Info("m", {"quote\"key", "line\nbreak\t\x01", "bad utf8", "\xff\xfe", "nan",
                      std::numeric_limits<double>::quiet_NaN()});
  const std::vector<CapturedRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const std::string& text = records[0].text;
  const std::size_t tab = text.find('\t');
  ASSERT_EQ(text.substr(0, tab), "m");
  // With exceptions turned off, malformed text yields a discarded value that is not an object, so
  // the next check fails and prints the text.
  const nlohmann::json parsed = nlohmann::json::parse(text.substr(tab + 1), nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << text;
  EXPECT_EQ(parsed["quote\"key"], "line\nbreak\t\x01");
  // Each of the two invalid bytes becomes its own U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(parsed["bad utf8"], "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(parsed["nan"], "NaN");
}

TEST(StructuredLoggerNullTest, NullPlatformLoggerDiscards) {
  const std::shared_ptr<Logger> logger = NewStructuredLogger(nullptr);
  ASSERT_NE(logger, nullptr);
  EXPECT_FALSE(logger->EnabledLevel(level::Fatal));
  logger->Info("nowhere", {"k", 1});
  // Discarded bytes still count as written, including the newline.
  EXPECT_EQ(logger->Write(Bytes("x\n")), 2u);
  logger->With({"k", 1})->Warn("nowhere");
}

// A sink that fails on every record and every flush.
class FailingSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& /*record*/) override {
    throw std::runtime_error("disk full");
  }
  void flush_() override { throw std::runtime_error("disk full"); }
};

// spdlog hands sink failures to the logger's error handler; when a host's
// handler throws too, the call still returns normally and the failure is
// reported on standard error.
TEST(StructuredLoggerFailureTest, ThrowingErrorHandlerNeverEscapes) {
  auto platform = std::make_shared<spdlog::logger>("", std::make_shared<FailingSink>());
  platform->set_level(spdlog::level::trace);
  // This handler's exception leaves spdlog's logging call, so the facade has to catch it.
  platform->set_error_handler(
      [](const std::string& /*message*/) { throw std::runtime_error("handler gave up"); });
  const std::shared_ptr<Logger> logger = NewStructuredLogger(platform);

  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(logger->Info("lost", {"k", 1}));
  EXPECT_NO_THROW(logger->Verbo("lost", {}));
  // `Write` reports the full count even though the entry was lost.
  EXPECT_EQ(logger->Write(Bytes("lost\n")), 5u);
  EXPECT_NO_THROW(logger->Stop());
  const std::string err = testing::internal::GetCapturedStderr();
  // The lines quote the handler's exception, not the sink's "disk full", since the handler's is
  // the one that reaches the facade.
  EXPECT_NE(err.find("[tevfx log] entry dropped: handler gave up\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[tevfx log] flush failed: handler gave up\n"), std::string::npos) << err;
}

TEST(StructuredLoggerThreadsTest, ConcurrentEntriesKeepTheirOwnFields) {
  auto sink = std::make_shared<CaptureSink>();
  auto platform = std::make_shared<spdlog::logger>("", sink);
  platform->set_level(spdlog::level::trace);
  const std::shared_ptr<Logger> logger = NewStructuredLogger(platform);
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread derives its own logger, while the level and the sink remain shared.
      const std::shared_ptr<Logger> mine = logger->With({"thread", t});
      for (int i = 0; i < kEntries; ++i) {
        mine->Info("entry", {"i", i});
        // Runs at i = 0, 50, 100 and 150 in each thread, racing with the logging calls. It sets
        // the value the level already has, so no entry may be lost and the total stays 8 * 200 =
        // 1600.
        if (i % 50 == 0) logger->SetLevel(level::Verbo);
        (void)logger->EnabledLevel(level::Debug);
      }
    });
  }
  // All threads must finish before the records are read, or the count would fall short.
  for (std::thread& thread : threads) thread.join();

  const std::vector<CapturedRecord> records = sink->records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kEntries));
  // `next[t]` is the entry number expected next from thread t; entries of different threads may
  // interleave freely.
  std::vector<int> next(kThreads, 0);
  for (const CapturedRecord& record : records) {
    ASSERT_TRUE(record.fields.has_value());
    ASSERT_EQ(record.fields->size(), 2u);
    // The derived logger's field comes first and the entry's own second. Integers are stored as
    // `std::int64_t`; `std::get` throws if the field holds another type.
    const auto t = std::get<std::int64_t>((*record.fields)[0].value.storage());
    const auto i = std::get<std::int64_t>((*record.fields)[1].value.storage());
    // The range is checked before `t` is used as an index into `next`.
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Each thread's entries arrive in its own order, with its own fields.
    EXPECT_EQ(i, next[t]++);
    // Doubled braces print as single ones: t = 3 and i = 7 give {"thread":3,"i":7} after the tab.
    EXPECT_EQ(record.text, fmt::format("entry\t{{\"thread\":{},\"i\":{}}}", t, i));
  }
}

}  // namespace
}  // namespace tev::log
