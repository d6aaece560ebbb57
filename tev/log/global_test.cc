#include "tev/log/global.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "tev/log/caller.h"
#include "tev/log/structured_logger.h"
#include "tev/log/test_sink.h"

namespace tev::log {
namespace {

// Logs from what looks like a host's own source file (defined at the end).
void LogFromHost(const Logger& logger);

// Sends standard error to a temporary file until `Finish`.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  std::string Finish() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::string out;
    if (std::fseek(file_, 0, SEEK_SET) != 0) ADD_FAILURE() << "cannot read back standard error";
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    std::fclose(file_);
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

TEST(GlobalTest, TwoDistinctLoggersMadeOnce) {
  ASSERT_NE(globalLogger(), nullptr);
  ASSERT_NE(root(), nullptr);
  EXPECT_NE(globalLogger(), root());
  EXPECT_EQ(globalLogger().get(), globalLogger().get());
  EXPECT_EQ(root().get(), root().get());
}

TEST(GlobalTest, RootWritesConsoleLinesToStderrFromInfoUp) {
  EXPECT_FALSE(root()->EnabledLevel(level::Debug));
  EXPECT_TRUE(root()->EnabledLevel(level::Info));

  StderrCapture capture;
  root()->Debug("hidden");
  const int line = __LINE__ + 1;
  root()->Info("hello", {"k", 1});
  globalLogger()->Verbo("hidden too");
  const std::string output = capture.Finish();

  const std::regex want(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4})\tINFO\t)"
                        R"(log/global_test\.cc:)" +
                        std::to_string(line) + R"(\thello\t\{"k":1\}\n)");
  EXPECT_TRUE(std::regex_match(output, want)) << output;
}

TEST(GlobalTest, ConsolePlatformLoggerCorrectsTheCaller) {
  auto sink = std::make_shared<CaptureSink>();
  const std::shared_ptr<spdlog::logger> platform = NewConsolePlatformLogger(sink);
  ASSERT_EQ(platform->sinks().size(), 1u);
  EXPECT_NE(dynamic_cast<callerCore*>(platform->sinks()[0].get()), nullptr);
  const std::shared_ptr<Logger> logger = NewStructuredLogger(platform);

  // A call from this file is logging code's own (it lives under tev/log), so
  // the entry keeps the site spdlog was given, function name included.
  logger->Info("from the facade's tests");
  LogFromHost(*logger);

  const std::vector<CapturedRecord> records = sink->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].file, __FILE__);
  ASSERT_TRUE(records[0].function.has_value());
  EXPECT_NE(*records[0].function, "");

  EXPECT_EQ(records[1].file, "/host/app/main.cc");
  EXPECT_EQ(records[1].line, 6);
  EXPECT_EQ(records[1].function, "");
  EXPECT_TRUE(records[1].formatted.find("\tINFO\tapp/main.cc:6\tfrom the host\n") !=
              std::string::npos)
      << records[1].formatted;
}

TEST(GlobalTest, NullSinkWritesNowhere) {
  const std::shared_ptr<spdlog::logger> platform = NewConsolePlatformLogger(nullptr);
  EXPECT_TRUE(platform->sinks().empty());
  NewStructuredLogger(platform)->Error("nowhere");
}

}  // namespace
}  // namespace tev::log

// Nothing follows this but the host-like function: its calls carry the file
// name and lines given here.
#line 1 "/host/app/main.cc"
namespace tev::log {
namespace {

void LogFromHost(const Logger& logger) {
  // The call below is line 6 of the host file.
  logger.Info("from the host");
}

}  // namespace
}  // namespace tev::log
