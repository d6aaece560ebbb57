// A small program on the scenario runner, for runner_test: its first argument
// picks a scenario list that passes, one whose first case fails, or one that
// names a scenario it does not define.
#include <array>
#include <cstdio>
#include <string_view>

#include "tev/vms/secp256k1fx/suite/runner.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  tev::suite::ScenarioTable table;
  table.Add("TestFirst", [] {
    tev::suite::Case("failing case", [] { ASSERT_TRUE(false) << "stops this case only"; });
    tev::suite::Case("later case", [] { std::printf("later case ran\n"); });
  });
  table.Add("TestSecond", [] { std::printf("second scenario ran\n"); });
  table.Add("TestPassing", [] { tev::suite::Case("passing case", [] { SUCCEED(); }); });

  static constexpr std::array<std::string_view, 1> kPassing = {"TestPassing"};
  static constexpr std::array<std::string_view, 3> kFailing = {"TestFirst", "TestSecond",
                                                               "TestPassing"};
  static constexpr std::array<std::string_view, 4> kUndefined = {"TestFirst", "TestSecond",
                                                                 "TestMissing", "TestPassing"};
  // The probe's own argument is not GoogleTest's.
  int rest = 1;
  char* args[] = {argv[0], nullptr};
  if (mode == "failing") return tev::suite::RunScenarios(rest, args, "probe", kFailing, table);
  if (mode == "undefined") return tev::suite::RunScenarios(rest, args, "probe", kUndefined, table);
  tev::suite::ScenarioTable passing;
  passing.Add("TestPassing", [] { tev::suite::Case("passing case", [] { SUCCEED(); }); });
  return tev::suite::RunScenarios(rest, args, "probe", kPassing, passing);
}
