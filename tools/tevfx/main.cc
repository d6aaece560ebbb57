// tevfx: the command-line tool of the tevfx library. It makes and shows keys,
// decodes address texts and record bytes, signs transaction bytes and asks an
// extension whether a spend verifies, using the library's public API only.
//
// This file starts the app: its own flags, the commands (each adds itself
// and binds its options, commands.h), the check for a misspelt command and
// the handling of errors and of standard output; the exit statuses are those
// of status.h.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "tev/crypto/keystore/process.h"
#include "tev/version.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

// The command line parser's message with every argument it may quote that
// reads as a secret key or is too long put as `QuoteArgument` puts it.
std::string QuoteArguments(std::string message, int argc, char** argv) {
  // The texts to look for are views into `argv`, which outlives them, so gathering them makes no
  // further copy of an argument that may be a secret key.
  std::vector<std::string_view> quoted;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    quoted.push_back(arg);
    // "--name=value" is quoted by its value.
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      quoted.push_back(arg.substr(arg.find('=') + 1));
    }
  }
  // Longer first, so that an argument within another is not replaced inside it.
  std::ranges::sort(quoted,
                    [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  for (const std::string_view arg : quoted) {
    // An empty argument names nothing to replace, and `find` would match it at every position.
    if (arg.empty()) continue;
    const std::string shown = QuoteArgument(arg);
    // Where both functions give the same text there is nothing to hide or shorten, and the message
    // keeps the argument as the parser put it.
    if (shown == ForPeople(arg)) continue;
    // The search goes on after the inserted text, not within it, so a replacement that contains
    // the argument again is not replaced a second time and the loop comes to an end.
    for (std::size_t at = message.find(arg); at != std::string::npos;
         at = message.find(arg, at + shown.size())) {
      message.replace(at, arg.size(), shown);
    }
  }
  return message;
}

// The app's own flags, then each command, in the order --help lists them.
void AddCommands(CLI::App& app, CommandLine& line) {
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tevfx ") + TEV_VERSION_STRING,
                       "print the version and exit");
  AddJSONFlag(app, line.output);
  AddKeyCommand(app, line);
  AddAddressCommand(app, line);
  AddDecodeCommand(app, line);
  AddEncodeCommand(app, line);
  AddOutputCommand(app, line);
  AddSignCommand(app, line);
  AddVerifyCommand(app, line);
  AddVerifyBatchCommand(app, line);
  AddSpendCommand(app, line);
  AddAgentCommand(app, line);
}

// CLI11 reports a misspelt command as a missing one; this names it instead:
// the first word before a command, or between a group ("key") and its
// command, that names none. Only flags may stand there.
std::optional<std::string_view> UnknownCommand(CLI::App& app, int argc, char** argv) {
  const std::function<bool(CLI::App*)> named = [](CLI::App* a) { return !a->get_name().empty(); };
  CLI::App* level = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-")) continue;
    const std::vector<CLI::App*> commands = level->get_subcommands(named);
    if (commands.empty()) break;
    CLI::App* next = nullptr;
    for (CLI::App* sub : commands) {
      if (sub->check_name(std::string(arg))) next = sub;
    }
    if (next == nullptr) return arg;
    level = next;
  }
  return std::nullopt;
}

int Main(int argc, char** argv) {
  CLI::App app("Keys, addresses, records and verification for the tevfx feature extensions.",
               "tevfx");
  CommandLine line;
  AddCommands(app, line);
  if (const auto unknown = UnknownCommand(app, argc, argv)) {
    return UsageError("unknown command: " + QuoteArgument(*unknown));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are answered here, on standard output, with status 0.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    return UsageError(QuoteArguments(e.what(), argc, argv));
  }
  if (!line.run) return UsageError("no command given");
  return line.run();
}

}  // namespace
}  // namespace tev::tevfx

// Runs Main between a preparation and a cleanup whose order counts. The signal setting and the
// `--json` scan come first, since how a later failure is handled and told depends on them. The
// scrub comes after Main has returned or thrown, and only then is the output checked, whose
// failure replaces whatever status Main gave.
int main(int argc, char** argv) {
  // A write beyond the file size limit fails (EFBIG) instead of killing the
  // process, so that a partial key file is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  // Under --json every failure, a wrong command line included, is also told
  // on standard output as JSON.
  for (int i = 1; i < argc; ++i) {
    // After `--` the rest are plain arguments: in `tevfx address -- --json` the last word is no
    // option and does not switch JSON on.
    if (std::string_view(argv[i]) == "--") break;
    if (std::string_view(argv[i]) == "--json") tev::tevfx::SetJSONFailures(true);
  }
  int status = tev::tevfx::kRefused;
  bool thrown = false;
  try {
    status = tev::tevfx::Main(argc, argv);
  } catch (const std::exception& e) {
    // The exception is noted and the function not left here, so that the scrub below also runs on
    // this path.
    tev::tevfx::Refuse(std::string("internal error: ") + e.what());
    thrown = true;
  }
  // Whatever a command did with a secret key or a passphrase, the frames it
  // left below this one and the registers are overwritten before the process
  // ends (the objects that held them are wiped already).
  tev::keystore::ScrubAfterSecret();
  // The failure has been told already; going on to the output check could tell a second one.
  if (thrown) return tev::tevfx::kRefused;
  // A result that could not be written is no result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    // `fflush` meets a failure of the bytes still in the buffer, and `ferror` remembers one of an
    // earlier write. With standard output on a full disk, a command that printed its result and
    // returned 0 therefore ends in `kRefused`.
    tev::tevfx::PrintError(tev::tevfx::OutputFailureText());
    return tev::tevfx::kRefused;
  }
  return status;
}
