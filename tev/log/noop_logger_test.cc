// The logger that discards everything writes nothing anywhere: not to the
// process's standard output or error, and not to spdlog's default logger.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include "tev/log/structured_logger.h"
#include "tev/log/test_sink.h"

namespace tev::log {
namespace {

// Sends file descriptors 1 and 2 to temporary files until `Finish`.
class OutputCapture {
 public:
  OutputCapture() {
    std::fflush(nullptr);
    for (int i = 0; i < 2; ++i) {
      files_[i] = std::tmpfile();
      saved_[i] = dup(kFds[i]);
      dup2(fileno(files_[i]), kFds[i]);
    }
  }

  // Restores the descriptors and returns everything written to them.
  std::string Finish() {
    std::fflush(nullptr);
    std::string out;
    for (int i = 0; i < 2; ++i) {
      dup2(saved_[i], kFds[i]);
      close(saved_[i]);
      if (std::fseek(files_[i], 0, SEEK_SET) != 0)
        ADD_FAILURE() << "cannot read back fd " << kFds[i];
      char buffer[256];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, files_[i])) > 0) out.append(buffer, n);
      std::fclose(files_[i]);
    }
    return out;
  }

 private:
  static constexpr int kFds[2] = {STDOUT_FILENO, STDERR_FILENO};
  std::FILE* files_[2] = {};
  int saved_[2] = {};
};

TEST(NoOpLoggerTest, EveryOperationWritesNothing) {
  // spdlog's default logger takes everything into a sink of ours meanwhile.
  const std::shared_ptr<spdlog::logger> fallback = spdlog::default_logger();
  const auto fallback_sink = std::make_shared<CaptureSink>();
  fallback->sinks().push_back(fallback_sink);
  const spdlog::level::level_enum fallback_level = fallback->level();
  fallback->set_level(spdlog::level::trace);

  const std::shared_ptr<Logger> logger = NewNoOpLogger();
  const std::string_view text = "hello\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  int exits = 0;
  bool rethrown = false;
  errors::Result<std::size_t> written;
  bool enabled_any = false;

  OutputCapture capture;
  logger->Crit("crit", {"k", 1});
  logger->Debug("initializing secp256k1 fx");
  enabled_any |= logger->Enabled(nullptr, level::Fatal);
  enabled_any |= logger->EnabledLevel(level::Verbo);
  logger->Error("error", {"k", 1});
  logger->Fatal("fatal", {{"k", 1}});
  const level::Level got_level = logger->GetLevel();
  const RecordHandler handler = logger->Handler();
  logger->Info("info");
  logger->Log(level::Warn, "log");
  logger->New({"k", 1})->Info("new");
  logger->RecoverAndExit([] { throw std::runtime_error("x"); }, [&] { ++exits; });
  try {
    logger->RecoverAndPanic([] { throw std::runtime_error("x"); });
  } catch (const std::runtime_error&) {
    rethrown = true;
  }
  logger->SetLevel(level::Verbo);
  logger->Trace("trace");
  logger->Verbo("verbo", {{"k", 1}});
  logger->Warn("warn");
  logger->With({"k", 1})->Error("with");
  logger->WithFields({{"k", 1}})->Info("with fields");
  logger->WithOptions({[](spdlog::logger&) {}})->Info("with options");
  written = logger->Write(bytes);
  logger->WriteLog(level::Error, "write log");
  try {
    throw std::runtime_error("x");
  } catch (...) {
    logger->StopOnPanic();
  }
  logger->Stop();
  const std::string output = capture.Finish();

  fallback->sinks().pop_back();
  fallback->set_level(fallback_level);

  EXPECT_EQ(output, "");
  EXPECT_TRUE(fallback_sink->records().empty());
  EXPECT_FALSE(enabled_any);
  EXPECT_EQ(got_level, level::Verbo);
  EXPECT_EQ(handler, nullptr);
  // The host's callbacks and exceptions are still its own.
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(rethrown);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, 6u);
}

// The capture itself sees output, so an empty capture above means something.
TEST(NoOpLoggerTest, CaptureSeesOutput) {
  OutputCapture capture;
  std::fputs("out", stdout);
  std::fputs("err", stderr);
  EXPECT_EQ(capture.Finish(), "outerr");
}

}  // namespace
}  // namespace tev::log
