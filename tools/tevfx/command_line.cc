/*
 * Defines the options that several commands share, each bound to storage the caller must keep
 * alive until parsing and the run are over.
 */
#include "tools/tevfx/command_line.h"

#include <string_view>
#include <vector>

#include "tev/spendfile/spend_file.h"

namespace tev::tevfx {

void AddJSONFlag(CLI::App& command, Output& output) {
  command.add_flag("--json", output.json, "print one JSON object (for scripts)");
}

CLI::Option* AddFxOption(CLI::App& command, std::string& fx) {
  const std::vector<std::string> names(spendfile::kFxNames.begin(), spendfile::kFxNames.end());
  // The help text indexes the first two names, so the list needs at least two.
  return command.add_option("--fx", fx, "the feature extension: " + names[0] + " or " + names[1])
      ->check(CLI::IsMember(names));
}

void AddFormOptions(CLI::App& command, FormOptions& forms) {
  // `default_str` only sets what the help shows; the value used without --hrp is whatever
  // `forms.hrp` already holds.
  command.add_option("--hrp", forms.hrp, "human-readable part of the bech32 address")
      ->default_str(std::string(kDefaultHRP))
      ->check([](const std::string& hrp) { return CheckHRP(hrp); }, "");
  command
      .add_option("--chain", forms.chain,
                  "also print the chain-prefixed address <ALIAS>-<bech32> for this chain alias")
      ->type_name("ALIAS")
      ->check([](const std::string& alias) { return CheckChainAlias(alias); }, "");
}

}  // namespace tev::tevfx
