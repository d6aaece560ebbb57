// How a command of the tevfx tool joins the command line: it adds its
// subcommand, binds its options to storage of its own (kept as long as the
// parser), and, when it is the command given, leaves its run in
// `CommandLine::run` for `main` to call once the whole line is parsed.
// Also the options several commands share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "tools/tevfx/key_forms.h"

namespace tev::tevfx {

// Options every command takes.
struct Output {
  bool json = false;  // one JSON object for scripts instead of lines for people
};

struct CommandLine {
  Output output;
  std::function<int()> run;  // set by the command given; none: no command
};

// Storage for what `cmd` binds, and `run` (taking it and the output options)
// as the command line's run when `cmd` is the command given.
template <class Bound>
Bound& OnRun(CLI::App& cmd, CommandLine& line, std::function<int(Bound&, const Output&)> run) {
  auto bound = std::make_shared<Bound>();
  cmd.callback([&line, bound, run = std::move(run)] {
    line.run = [&line, bound, run] { return run(*bound, line.output); };
  });
  return *bound;
}

// --json, the same flag before or after the command.
void AddJSONFlag(CLI::App& command, Output& output);
// --fx secp256k1|property, its text in `fx` (read with `spendfile::ParseFx`).
CLI::Option* AddFxOption(CLI::App& command, std::string& fx);
// --hrp and --chain, the address forms a key is printed in.
void AddFormOptions(CLI::App& command, FormOptions& forms);

}  // namespace tev::tevfx
