// The worked example of the README's "Command line" section, run as it is
// written: every "$ " line of its console block is a command, and the lines
// after it are what the command prints (standard output and standard error
// together). A line "..." stands for any number of lines and a line ending
// in "..." for any line that begins with the rest. Every command must exit
// with status 0 (a failing one shows its status with `echo`).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

struct Step {
  std::string command;
  std::vector<std::string> expected;
};

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The steps of the first console block after the "## Command line" heading.
std::vector<Step> ReadExample() {
  std::ifstream file(ReadmePath());
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<std::string> lines = TextLines(text.str());
  std::vector<Step> steps;
  bool in_section = false;
  bool in_block = false;
  for (const std::string& line : lines) {
    if (line.starts_with("## ")) in_section = line == "## Command line";
    if (!in_section) continue;
    if (!in_block) {
      in_block = line == "```console";
      continue;
    }
    if (line == "```") break;
    if (line.starts_with("$ ")) {
      steps.push_back({line.substr(2), {}});
    } else if (!steps.empty()) {
      steps.back().expected.push_back(line);
    }
  }
  return steps;
}

bool LineMatches(const std::string& pattern, const std::string& line) {
  if (pattern.ends_with("...")) return line.starts_with(pattern.substr(0, pattern.size() - 3));
  return pattern == line;
}

// Whether `lines` from `i` match `patterns` from `p`.
bool Matches(const std::vector<std::string>& patterns, std::size_t p,
             const std::vector<std::string>& lines, std::size_t i) {
  if (p == patterns.size()) return i == lines.size();
  if (patterns[p] == "...") {
    for (std::size_t k = i; k <= lines.size(); ++k) {
      if (Matches(patterns, p + 1, lines, k)) return true;
    }
    return false;
  }
  return i < lines.size() && LineMatches(patterns[p], lines[i]) &&
         Matches(patterns, p + 1, lines, i + 1);
}

TEST(ReadmeExampleTest, RunsAsWritten) {
  const std::vector<Step> steps = ReadExample();
  ASSERT_GE(steps.size(), 6u) << "no worked example in " << ReadmePath();

  // One shell runs every step, so that variables carry over; a marker line
  // with the status ends each step's output.
  const std::string marker = "@@tevfx-readme-step-status ";
  std::string script = "exec 2>&1\n";
  for (const Step& step : steps) {
    script += step.command + "\nprintf '\\n%s%s\\n' '" + marker + "' \"$?\"\n";
  }
  TempDir dir;
  for (const char* name : {"demo.key", "holder1.key", "holder2.key", "holder3.key"}) {
    std::ifstream key(TestData(name));
    std::stringstream key_text;
    key_text << key.rdbuf();
    dir.Write(name, key_text.str());
  }

  const Outcome outcome = RunShell(script, dir.path());
  ASSERT_EQ(outcome.status, 0) << outcome.out;

  // Split the output at the markers; each marker follows a line break the
  // script adds, which is not part of the step's output.
  std::vector<std::string> outputs;
  std::vector<std::string> statuses;
  std::string rest = outcome.out;
  for (std::size_t at; (at = rest.find("\n" + marker)) != std::string::npos;) {
    outputs.push_back(rest.substr(0, at));
    const std::size_t end = rest.find('\n', at + 1);
    statuses.push_back(rest.substr(at + 1 + marker.size(), end - at - 1 - marker.size()));
    rest = rest.substr(end + 1);
  }
  ASSERT_EQ(outputs.size(), steps.size()) << outcome.out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("$ " + steps[i].command);
    EXPECT_EQ(statuses[i], "0") << outputs[i];
    const std::vector<std::string> actual = TextLines(outputs[i]);
    std::string want;
    for (const std::string& line : steps[i].expected) want += line + "\n";
    EXPECT_TRUE(Matches(steps[i].expected, 0, actual, 0)) << "expected:\n"
                                                          << want << "got:\n"
                                                          << outputs[i];
  }
  // The example's key file is an encrypted one, and no step shows a secret.
  const std::string alice = dir.Read("alice.key");
  EXPECT_TRUE(alice.starts_with("{") &&
              alice.find("\"format\": \"tevfx-key-file\"") != std::string::npos)
      << alice;
  EXPECT_EQ(alice.find("PrivateKey-"), std::string::npos);
  ExpectNoSecret(outcome, SecretForms(kDemoKeyText));
}

}  // namespace
}  // namespace tev::tevfx::testing
