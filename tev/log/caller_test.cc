/*
 * Checks which stack frames count as logging code and what a wrapping sink does with a record's
 * caller. Table tests feed file and function texts to IsInternalFrame and IsSkippedFrame, and
 * another test runs FirstExternalCaller over hand-built frame lists. The fixture sends records
 * straight into a callerCore and reads back what reached the CaptureSink behind it, so no spdlog
 * logger takes part.
 */
#include "tev/log/caller.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/logger.h>

#include "tev/log/test_sink.h"

namespace tev::log {
namespace {

struct FrameCase {
  const char* why;
  std::string_view file;
  std::string_view function;
  // The expected answer of the function under test; in the SkippedFrames table it means skipped,
  // which is wider than internal.
  bool internal;
};

TEST(CallerTest, InternalFrames) {
  // The rows pin down how loose the match is. /src/tev/logic.cc counts because tev/log occurs
  // inside it, while /app/blog/post.cc does not, since log there is only the end of a longer
  // directory name.
  const FrameCase cases[] = {
      {"facade with a version suffix", "/mod/example.com/log@v1.2.0/logger.go", "", true},
      {"function in an internal package", "", "spdlog::logger::log_it_", true},
      {"function named by the facade path", "", "tev/log.Debug", true},
      {"spdlog header", "/usr/include/spdlog/logger.h", "", true},
      {"spdlog sink header", "/usr/include/spdlog/sinks/base_sink-inl.h", "", true},
      {"versioned spdlog", "/deps/spdlog@1.10/src/spdlog.cpp", "", true},
      {"facade source", "/work/main/tev/log/structured_logger.cc", "", true},
      {"last element with a version", "/mod/sinks@v2/file.cc", "", true},
      {"relative file under the last element", "sinks/file.cc", "", true},
      {"relative file in a log directory", "log/file.cc", "", true},
      {"facade path anywhere in the file", "/src/tev/logic.cc", "", true},
      {"host source", "/work/main/tev/vms/secp256k1fx/fx.cc", "void tev::secp256k1fx::Fx::Init()",
       false},
      {"host main", "/app/main.cc", "int main()", false},
      {"a directory that only ends in log", "/app/blog/post.cc", "", false},
      {"relative file in a blog directory", "blog/post.cc", "", false},
      {"C++ library header", "/usr/include/c++/12/bits/std_function.h", "", false},
      {"function that only mentions spdlog", "", "void host::use_spdlog()", false},
      {"nothing known", "", "", false},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsInternalFrame(c.file, c.function), c.internal);
  }
}

TEST(CallerTest, SkippedFrames) {
  // Run-time and test-runner frames are skipped as well as logging frames; the /x.go row shows
  // that the function name alone can decide.
  const FrameCase cases[] = {
      {"run time file", "/usr/lib/go/src/runtime/proc.go", "", true},
      {"run time function", "/x.go", "runtime.goexit", true},
      {"test runner", "/usr/lib/go/src/testing/testing.go", "", true},
      {"logging code", "/work/main/tev/log/caller.cc", "", true},
      {"gtest is not the runner meant", "/usr/src/googletest/src/gtest.cc", "", false},
      {"host", "/app/main.cc", "int main()", false},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsSkippedFrame(c.file, c.function), c.internal);
  }
}

TEST(CallerTest, FirstExternalCallerWalksAtMost64Frames) {
  const Frame internal{"/work/main/tev/log/structured_logger.cc", ""};
  const Frame runtime{"/go/src/runtime/panic.go", ""};
  const Frame testing{"/go/src/testing/testing.go", ""};
  const Frame host{"/app/main.cc", "int main()"};

  EXPECT_EQ(FirstExternalCaller({}), std::nullopt);
  // Indexes 0 to 2 are passed over, so the answer is 3; the second host frame shows that the
  // nearest one wins.
  const std::vector<Frame> mixed = {internal, runtime, testing, host, host};
  EXPECT_EQ(FirstExternalCaller(mixed), 3u);
  const std::vector<Frame> none = {internal, runtime, testing};
  EXPECT_EQ(FirstExternalCaller(none), std::nullopt);

  // A host frame in the last permitted slot, index kMaxCallerFrames - 1, is found. Once that slot
  // is internal and the host sits at index kMaxCallerFrames, the walk ends before reaching it.
  std::vector<Frame> deep(kMaxCallerFrames, internal);
  deep.back() = host;
  EXPECT_EQ(FirstExternalCaller(deep), kMaxCallerFrames - 1);
  deep.back() = internal;
  deep.push_back(host);
  EXPECT_EQ(FirstExternalCaller(deep), std::nullopt);
}

class CallerCoreTest : public testing::Test {
 protected:
  // core_ is built from wrapped_, so wrapped_ has to stay declared first: members are initialised
  // in declaration order.
  CallerCoreTest()
      : wrapped_(std::make_shared<CaptureSink>()), core_(std::make_shared<callerCore>(wrapped_)) {}

  CapturedRecord LogThrough(spdlog::source_loc source) {
    const spdlog::details::log_msg record(source, "", spdlog::level::info, "entry");
    core_->log(record);
    const std::vector<CapturedRecord> records = wrapped_->records();
    EXPECT_FALSE(records.empty());
    // EXPECT_FALSE does not end the function, so back() needs its own guard against an empty list.
    return records.empty() ? CapturedRecord{} : records.back();
  }

  std::shared_ptr<CaptureSink> wrapped_;
  std::shared_ptr<callerCore> core_;
};

TEST_F(CallerCoreTest, ExternalCallerLosesOnlyItsFunctionName) {
  const CapturedRecord got = LogThrough({"/app/main.cc", 12, "int main()"});
  EXPECT_EQ(got.file, "/app/main.cc");
  EXPECT_EQ(got.line, 12);
  EXPECT_EQ(got.function, "");
  EXPECT_EQ(got.text, "entry");
}

TEST_F(CallerCoreTest, InternalOrMissingCallerIsKeptAsGiven) {
  const CapturedRecord internal = LogThrough({"/work/main/tev/log/x.cc", 3, "void f()"});
  EXPECT_EQ(internal.file, "/work/main/tev/log/x.cc");
  EXPECT_EQ(internal.line, 3);
  EXPECT_EQ(internal.function, "void f()");

  const CapturedRecord missing = LogThrough({});
  EXPECT_EQ(missing.line, 0);
  EXPECT_EQ(missing.function, std::nullopt);
}

TEST_F(CallerCoreTest, WrappedSinkDecidesLevelAndFormat) {
  wrapped_->set_level(spdlog::level::warn);
  core_->log(spdlog::details::log_msg({"/app/main.cc", 1, "f"}, "", spdlog::level::info, "low"));
  EXPECT_TRUE(wrapped_->records().empty());

  // The pattern is given to core_ but must show in the wrapped sink's text, with the line end
  // added after it.
  core_->set_pattern("%v!");
  core_->log(spdlog::details::log_msg({"/app/main.cc", 1, "f"}, "", spdlog::level::warn, "high"));
  const std::vector<CapturedRecord> records = wrapped_->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].formatted, "high!\n");

  core_->flush();
  EXPECT_EQ(wrapped_->flushes(), 1);
}

TEST(CallerCoreNullTest, NullWrappedSinkWritesNothing) {
  // Nothing is compared here; the test passes if these three calls return without a crash.
  callerCore core(nullptr);
  core.log(spdlog::details::log_msg({"/app/main.cc", 1, "f"}, "", spdlog::level::warn, "x"));
  core.flush();
  core.set_pattern("%v");
}

}  // namespace
}  // namespace tev::log
