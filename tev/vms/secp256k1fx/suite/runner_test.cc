// The runner's contract, seen from outside the process: exit status, a case
// that fails ends only itself, and a listed name without a scenario fails the
// program before anything runs.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Outcome {
  // Stays -1 if the probe cannot be started, which matches none of the expected statuses.
  int status = -1;
  std::string output;
};

Outcome RunProbe(const std::string& mode) {
  // Standard error is merged into the captured output, because the runner prints its mismatch
  // messages there.
  const std::string command = std::string(TEV_RUNNER_PROBE) + " " + mode + " 2>&1";
  Outcome out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf{};
  // Reads until end of file before pclose, so the probe is not cut off while still writing.
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) {
    out.output.append(buf.data(), n);
  }
  const int raw = pclose(pipe);
  // An end by signal has no exit status and is reported as -1.
  out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(RunnerTest, AllPassingExitsZero) {
  const Outcome out = RunProbe("passing");
  EXPECT_EQ(out.status, 0) << out.output;
  EXPECT_NE(out.output.find("--- PASS: passing case"), std::string::npos) << out.output;
}

// Both levels are checked: the later case of the same scenario still runs, and so do the scenarios
// after it, while the exit status is 1.
TEST(RunnerTest, AFailingCaseEndsOnlyItself) {
  const Outcome out = RunProbe("failing");
  EXPECT_EQ(out.status, 1) << out.output;
  EXPECT_NE(out.output.find("--- FAIL: failing case"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("later case ran"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("--- PASS: later case"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("second scenario ran"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("[  FAILED  ] probe.TestFirst"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("[       OK ] probe.TestPassing"), std::string::npos) << out.output;
}

TEST(RunnerTest, AListedNameWithoutAScenarioFailsTheProgram) {
  const Outcome out = RunProbe("undefined");
  EXPECT_EQ(out.status, 2) << out.output;
  EXPECT_NE(out.output.find("not defined: TestMissing"), std::string::npos) << out.output;
  // TestSecond stands before the undefined name in the list, so its absence shows that the whole
  // list is checked before any test starts.
  EXPECT_EQ(out.output.find("second scenario ran"), std::string::npos) << out.output;
}

}  // namespace
