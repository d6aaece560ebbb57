/*
 * Turns a table of named functions into GoogleTest tests and runs them in a given order. Names and
 * functions are first collected in a map; RunScenarios then checks the order list against that map
 * and registers one test per name. While a test runs, Case compares the number of failures
 * recorded before and after a sub-run to decide its printed outcome. That count belongs to
 * GoogleTest's current test, so no state is kept here between cases.
 */
#include "tev/vms/secp256k1fx/suite/runner.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

namespace tev::suite {
namespace {

// Adapts a stored function to a GoogleTest fixture, whose body is simply a call to that function.
class Scenario final : public ::testing::Test {
 public:
  explicit Scenario(ScenarioFn fn) : fn_(std::move(fn)) {}
  void TestBody() override { fn_(); }

 private:
  ScenarioFn fn_;
};

// Counts only failed assertions of the running test, and gives 0 when no test is running.
int FailedParts() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return 0;
  const ::testing::TestResult* result = info->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).failed()) ++failed;
  }
  return failed;
}

}  // namespace

void ScenarioTable::Add(std::string_view name, ScenarioFn fn) {
  // emplace leaves an existing entry in place and reports false, which is how a repeated name is
  // noticed.
  if (!scenarios_.emplace(std::string(name), std::move(fn)).second) {
    std::fprintf(stderr, "scenario registered twice: %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
}

// The pointer refers into the map and stays valid while the table lives, even if more scenarios
// are added. Null means the name is unknown.
const ScenarioFn* ScenarioTable::Find(std::string_view name) const {
  auto it = scenarios_.find(name);
  return it == scenarios_.end() ? nullptr : &it->second;
}

int RunScenarios(int argc, char** argv, std::string_view package_path,
                 std::span<const std::string_view> order, const ScenarioTable& table) {
  ::testing::InitGoogleTest(&argc, argv);
  // The order and the table must name the same scenarios, each once: a
  // listed name without a scenario would otherwise be skipped in silence.
  std::set<std::string_view> seen;
  bool complete = true;
  for (std::string_view name : order) {
    if (!seen.insert(name).second) {
      std::fprintf(stderr, "scenario listed twice in the program's fixed order: %.*s\n",
                   static_cast<int>(name.size()), name.data());
      complete = false;
    }
    if (table.Find(name) == nullptr) {
      std::fprintf(stderr, "scenario listed in the program's fixed order but not defined: %.*s\n",
                   static_cast<int>(name.size()), name.data());
      complete = false;
    }
  }
  // When every listed name was found, equal sizes mean equal sets. An order of A and B against a
  // table of A, B and C gives 2 and 3.
  if (seen.size() != table.size()) {
    std::fprintf(stderr, "a scenario is missing from the program's fixed order\n");
    complete = false;
  }
  // Returning only now lets one run report all mismatches.
  if (!complete) return 2;

  const std::string suite(package_path);
  for (std::string_view name : order) {
    // Cannot be null, since the check above has already found every name.
    const ScenarioFn* fn = table.Find(name);
    ::testing::RegisterTest(suite.c_str(), std::string(name).c_str(), nullptr, nullptr, __FILE__,
                            __LINE__, [fn = *fn]() -> ::testing::Test* {
                              return new Scenario(fn);  // owned by GoogleTest
                            });
  }
  return RUN_ALL_TESTS();
}

void Case(std::string_view name, const std::function<void()>& fn) {
  const int before = FailedParts();
  {
    // The extra braces end the trace with the case, so its name is not attached to later failures.
    SCOPED_TRACE(std::string(name));
    fn();
  }
  // Comparing with the earlier count keeps an old failure from marking later cases: 0 to 1 is
  // FAIL, then 1 to 1 is PASS.
  const bool failed = FailedParts() != before;
  std::printf("    --- %s: %.*s\n", failed ? "FAIL" : "PASS", static_cast<int>(name.size()),
              name.data());
}

::testing::AssertionResult ErrorIs(const Error& got, const Error& want) {
  if (errors::Is(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "error is: got \"" << (got ? got.Text() : "<no error>") << "\", want \""
         << (want ? want.Text() : "<no error>") << "\"";
}

::testing::AssertionResult NoError(const Error& got) {
  if (!got) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "unexpected error: \"" << got.Text() << "\"";
}

::testing::AssertionResult JsonEqual(std::string_view got, std::string_view want) {
  // With exceptions turned off, malformed text yields a discarded value, which is tested below.
  const auto g = nlohmann::json::parse(got, nullptr, /*allow_exceptions=*/false);
  const auto w = nlohmann::json::parse(want, nullptr, /*allow_exceptions=*/false);
  if (g.is_discarded()) return ::testing::AssertionFailure() << "not JSON: " << got;
  if (w.is_discarded()) return ::testing::AssertionFailure() << "not JSON: " << want;
  // Compares values, so spacing and the order of object keys do not matter, while array order
  // does.
  if (g == w) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "JSON differs:\n  got:  " << got << "\n  want: " << want;
}

}  // namespace tev::suite
