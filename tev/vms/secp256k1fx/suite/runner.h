// The scenario runner shared by the conformance programs.
//
// A program builds a `ScenarioTable` (name -> function), then calls
// `RunScenarios` with its package path and the fixed order of names. Each
// scenario becomes one GoogleTest test, registered in that order under the
// package path, so `--gtest_list_tests` prints the list in order and the exit
// status is 0 only when every scenario passed. Scenarios use GoogleTest's
// stopping assertions (`ASSERT_*`), `Case` for named sub-runs and `ErrorIs`
// for identity checks of error values. Scenarios run one at a time.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tev/errors/error.h"

namespace tev::suite {

using ScenarioFn = std::function<void()>;

class ScenarioTable {
 public:
  // Adds a scenario; adding a name twice is a programming error and stops the
  // program.
  void Add(std::string_view name, ScenarioFn fn);
  const ScenarioFn* Find(std::string_view name) const;
  std::size_t size() const { return scenarios_.size(); }

 private:
  std::map<std::string, ScenarioFn, std::less<>> scenarios_;
};

// Registers the scenarios of `table` in the order of `order` under the test
// suite `package_path` and runs them. `order` must name every scenario of
// `table` exactly once and nothing else; otherwise nothing runs, the mismatch
// is reported on standard error and the result is 2. Returns the process exit
// status: 0 only when every scenario passed.
int RunScenarios(int argc, char** argv, std::string_view package_path,
                 std::span<const std::string_view> order, const ScenarioTable& table);

// Runs one named case of a table-driven scenario. A failing `ASSERT_*` inside
// `fn` ends only this case; the scenario fails if any of its cases failed.
// Prints the case name with its outcome.
void Case(std::string_view name, const std::function<void()>& fn);

// Passes when `got` is `want` or wraps it (by identity); an empty `want`
// passes only for no error. Prints both texts on failure.
::testing::AssertionResult ErrorIs(const Error& got, const Error& want);

// Passes when `got` is no error.
::testing::AssertionResult NoError(const Error& got);

// Passes when the two JSON texts denote the same JSON value.
::testing::AssertionResult JsonEqual(std::string_view got, std::string_view want);

}  // namespace tev::suite
