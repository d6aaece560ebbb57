// `tevfx agent`: start the signing agent, and add, list, remove and lock its
// keys or stop it (tev/crypto/agent, docs/key-custody.md).
#include <fcntl.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/agent/client.h"
#include "tev/crypto/agent/confirm.h"
#include "tev/crypto/agent/server.h"
#include "tev/crypto/keystore/process.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/address.h"
#include "tools/tevfx/agent_socket.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

struct AgentStartOptions {
  std::string socket;
  bool foreground = false;
};

struct AgentAddOptions {
  std::string socket;
  std::string file;
  KeyFileOptions key_file;
  // Goes through `ParseLifetime` like a text the user gives, so it has to stay in that form.
  std::string lifetime = "1h";
  bool confirm = false;
};

// Shared by list, remove, lock and stop; `address` is bound by remove alone and stays empty for
// the others.
struct AgentKeyOptions {
  std::string socket;
  std::string address;
};

// "90", "90s", "30m", "1h" or "2d": a lifetime in whole seconds.
Result<std::chrono::seconds> ParseLifetime(std::string_view text) {
  std::uint64_t n = 0;
  const char* begin = text.begin();
  const char* end = text.end();
  // An unsigned parse takes no sign and no leading blank, so "-5" stops at its first character and
  // is refused below through `rest == begin`.
  auto [rest, ec] = std::from_chars(begin, end, n);
  // The unit is everything after the digits, so "1h30m" has the unit "h30m", matches none of the
  // cases, and leaves `scale` at 0.
  const std::string_view unit(rest, static_cast<std::size_t>(end - rest));
  std::uint64_t scale = 0;
  if (unit.empty() || unit == "s") scale = 1;
  if (unit == "m") scale = 60;
  if (unit == "h") scale = 3600;
  if (unit == "d") scale = 86400;
  const auto max = static_cast<std::uint64_t>(agent::kMaxLifetime.count());
  // The order matters: `scale == 0` is tested before the division by it. Dividing the maximum
  // instead of multiplying `n` keeps a huge number from wrapping round. With a maximum of 30 days,
  // 2592000 / 86400 is 30, so "30d" passes and "31d" is refused. Digits too large for 64 bits are
  // caught by `ec`.
  if (ec != std::errc() || rest == begin || scale == 0 || n == 0 || n > max / scale) {
    return std::unexpected(errors::Errorf("{}: {}", agent::ErrLifetimeOutOfBounds,
                                          "give seconds, or a number with s, m, h or d"));
  }
  if (n * scale > max) return std::unexpected(Error(agent::ErrLifetimeOutOfBounds));
  return std::chrono::seconds(static_cast<std::int64_t>(n * scale));
}

// Settles the socket path first, so a failure to find one is returned before any connection is
// tried. The errors come back unprinted, for the caller to refuse with.
Result<agent::Client> Connect(std::string_view given) {
  auto path = AgentSocket(given);
  if (!path) return std::unexpected(path.error());
  return agent::Client::Connect(*path);
}

// The whole report of a command whose result is a single value: remove, lock and stop.
void PrintDone(std::string_view key, std::string_view label, std::string_view value,
               const Output& output) {
  Report report;
  report.Add(key, label, value);
  report.Print(output.json);
}

// The server's options; events go to standard error in the foreground and
// to the system log once detached. `terminal`, when open, is where each
// signature by a key that asks is confirmed.
agent::ServerOptions ServerOptionsFor(const std::string& path, bool foreground, int terminal = -1) {
  agent::ServerOptions options;
  options.socket_path = path;
  options.stop_on_signals = true;
  // Without a terminal `confirm` stays unset. The descriptor is passed as a plain number, so the
  // caller has to keep it open for as long as the server may ask.
  if (terminal >= 0)
    options.confirm = agent::TerminalConfirmer(terminal, terminal, kConfirmTimeout);
  if (foreground) {
    options.log = [](std::string_view line) { PrintError(fmt::format("agent: {}", line)); };
  } else {
    // The view need not end in a zero byte, so its length is passed as the precision. Going
    // through "%.*s" also keeps a percent sign in the line from being read as a format.
    options.log = [](std::string_view line) {
      ::syslog(LOG_AUTHPRIV | LOG_WARNING, "%.*s", static_cast<int>(line.size()), line.data());
    };
  }
  return options;
}

// Forks the agent and learns through a pipe how its start went. The child writes a single zero
// byte once it listens, or the text of its error; the parent reads until the pipe closes and turns
// that into its own report. The socket is therefore printed only after the child has said that it
// is listening.
int ServeDetached(const std::string& path, const Output& output) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return Refuse(fmt::format("pipe: {}", std::strerror(errno)));
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child < 0) return Refuse(fmt::format("fork: {}", std::strerror(errno)));
  if (child == 0) {
    ::close(ready[0]);
    ::setsid();
    ::openlog("tevfx-agent", LOG_PID, LOG_AUTHPRIV);
    // Listening comes before the ready byte and before the standard streams are replaced, so a
    // failure can still be told to the waiting parent.
    auto server = agent::Server::Listen(ServerOptionsFor(path, false));
    if (!server) {
      // The error text itself is the message to the parent. `_exit` then ends the child without
      // running the exit handlers or flushing the buffers it has inherited.
      const std::string text(server.error().Text());
      (void)!::write(ready[1], text.data(), text.size());
      ::_exit(kRefused);
    }
    // Closing the pipe right after this byte is what lets the parent finish, since it reads to the
    // end and not just one byte.
    const char ok = '\0';
    (void)!::write(ready[1], &ok, 1);
    ::close(ready[1]);
    // The child gives up the caller's streams. If it kept standard output, a script capturing the
    // output of `agent start` would wait for as long as the agent lives.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
    (void)!::chdir("/");
    // Blocks while the agent serves. Standard error may lead to /dev/null by now, so a failure
    // goes to the system log.
    const Error err = (*server)->Run();
    if (err) ::syslog(LOG_ERR, "%.*s", static_cast<int>(err.Text().size()), err.Text().data());
    // Still the child: this goes back through `RunAgentStart` as the agent's exit status, and the
    // code below runs in the parent alone.
    return err ? kRefused : kSuccess;
  }
  ::close(ready[1]);
  std::string said;
  char buf[256];
  for (;;) {
    // The end of the pipe is seen only when no write end is open, which is why the parent has
    // closed its own copy above. An interrupted read is tried again; another error ends the loop
    // like the end of the pipe.
    const ssize_t n = ::read(ready[0], buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(ready[0]);
  // Nothing was written: the child ended before it could report either success or an error.
  if (said.empty()) return Refuse("the agent ended before it was ready");
  // The length is given because a bare "\0" literal would convert to an empty view. Whatever
  // differs from the one zero byte is the child's error text.
  if (said != std::string_view("\0", 1)) return Refuse(said);
  Report report;
  report.Add("socket", "socket", path);
  report.Add("pid", "pid", std::to_string(child));
  report.Print(output.json);
  return kSuccess;
}

int RunAgentStart(const AgentStartOptions& options, const Output& output) {
  // Comes before the fork and before the server exists, so no agent starts when hardening fails.
  if (Error err = keystore::HardenProcess()) return Refuse("", err);
  auto path = AgentSocket(options.socket);
  if (!path) return Refuse("", path.error());
  if (!options.foreground) return ServeDetached(*path, output);
  // In the foreground on a terminal, the agent asks there before each
  // signature by a key added with --confirm; without one, such keys are
  // refused.
  agent::UniqueFd terminal;
  // If /dev/tty cannot be opened the descriptor is negative, and `ServerOptionsFor` treats that as
  // having no terminal.
  if (::isatty(STDIN_FILENO) == 1)
    terminal = agent::UniqueFd(::open("/dev/tty", O_RDWR | O_CLOEXEC));
  // `terminal` is declared before `server` and so is destroyed after it, which keeps the
  // descriptor open for the server's whole life.
  auto server = agent::Server::Listen(ServerOptionsFor(*path, true, terminal.get()));
  if (!server) return Refuse("", server.error());
  Report report;
  report.Add("socket", "socket", *path);
  report.Add("pid", "pid", std::to_string(::getpid()));
  report.Print(output.json);
  // `Run` blocks until the agent stops, so without the flush a reader behind a pipe could wait
  // that long for the socket and pid.
  std::fflush(stdout);
  if (Error err = (*server)->Run()) return Refuse("agent", err);
  return kSuccess;
}

int RunAgentAdd(const AgentAddOptions& options, const Output& output) {
  // Checked first, so that a mistyped lifetime is refused before the key file is unlocked.
  auto lifetime = ParseLifetime(options.lifetime);
  if (!lifetime) return Refuse("--lifetime", lifetime.error());
  auto key = LoadKey(options.file, options.key_file);
  if (!key) return Refuse("", key.error());
  auto client = Connect(options.socket);
  if (!client) return Refuse("", client.error());
  auto address = client->AddKey(**key, *lifetime, options.confirm);
  if (!address) {
    // This refusal has a remedy the user can apply, so it is added to the agent's own error; other
    // errors pass unchanged.
    if (errors::Is(address.error(), agent::ErrNoConfirmation)) {
      return Refuse("agent", errors::Errorf("{} (start it with --foreground on a terminal to "
                                            "use --confirm)",
                                            address.error()));
    }
    return Refuse("agent", address.error());
  }
  Report report;
  report.Add("address", "address", address->String());
  // Shows the parsed value, not the text given: "1h" is reported as "3600 s".
  report.Add("lifetime", "lifetime", fmt::format("{} s", lifetime->count()));
  if (options.confirm) report.Add("confirm", "confirm", "each signature");
  report.Print(output.json);
  return kSuccess;
}

int RunAgentList(const AgentKeyOptions& options, const Output& output) {
  auto client = Connect(options.socket);
  if (!client) return Refuse("", client.error());
  auto keys = client->List();
  if (!keys) return Refuse("agent", keys.error());
  if (output.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const agent::KeyInfo& k : *keys) {
      list.push_back({{"address", k.address.String()},
                      {"remaining", k.remaining.count()},
                      {"confirm", k.confirm}});
    }
    // The array is wrapped in an object, so an agent without keys gives an empty "keys" array,
    // where the plain form says "no keys".
    WriteOut(nlohmann::json{{"keys", std::move(list)}}.dump() + "\n");
    return kSuccess;
  }
  if (keys->empty()) WriteOut("no keys\n");
  for (const agent::KeyInfo& k : *keys) {
    WriteOut(fmt::format("{}  {} s left{}\n", k.address.String(), k.remaining.count(),
                         k.confirm ? "  confirm" : ""));
  }
  return kSuccess;
}

int RunAgentRemove(const AgentKeyOptions& options, const Output& output) {
  // Parsed before connecting, so a malformed address is refused whether or not an agent runs. Only
  // its `addr` part is sent to the agent.
  auto address = address::ParseFormatted(options.address);
  if (!address) return Refuse("ADDRESS", address.error());
  auto client = Connect(options.socket);
  if (!client) return Refuse("", client.error());
  if (Error err = client->Remove(address->addr)) return Refuse("agent", err);
  PrintDone("removed", "removed", address->addr.String(), output);
  return kSuccess;
}

int RunAgentLock(const AgentKeyOptions& options, const Output& output) {
  auto client = Connect(options.socket);
  if (!client) return Refuse("", client.error());
  if (Error err = client->Lock()) return Refuse("agent", err);
  PrintDone("locked", "locked", "every key dropped", output);
  return kSuccess;
}

int RunAgentStop(const AgentKeyOptions& options, const Output& output) {
  auto client = Connect(options.socket);
  if (!client) return Refuse("", client.error());
  if (Error err = client->Stop()) return Refuse("agent", err);
  PrintDone("stopped", "stopped", "the agent wiped its keys and ended", output);
  return kSuccess;
}

// An option left out keeps `socket` empty, which is what makes `AgentSocket` fall back to the
// variable and then the default.
void AddSocketOption(CLI::App& cmd, std::string& socket) {
  cmd.add_option("--socket", socket,
                 "the agent's socket (default: TEVFX_AGENT, else "
                 "$XDG_RUNTIME_DIR/tevfx/agent.sock)")
      ->type_name("PATH");
}

}  // namespace

// Each subcommand calls `OnRun` first, because its options bind by reference to the storage that
// call creates. The command's callback keeps that storage alive after this function returns.
void AddAgentCommand(CLI::App& app, CommandLine& line) {
  CLI::App& agent = *app.add_subcommand(
      "agent", "a signing agent: keys unlocked once, held for a while, signing over a socket");
  // Exactly one subcommand has to follow, so `tevfx agent` alone is refused by the parser.
  agent.require_subcommand(1);

  CLI::App& start = *agent.add_subcommand(
      "start", "start the agent; it detaches and prints its socket unless --foreground");
  AgentStartOptions& start_options = OnRun<AgentStartOptions>(start, line, RunAgentStart);
  AddSocketOption(start, start_options.socket);
  start.add_flag("--foreground", start_options.foreground,
                 "stay in the foreground until stopped (SIGTERM, SIGINT, agent stop)");
  AddJSONFlag(start, line.output);

  CLI::App& add = *agent.add_subcommand(
      "add", "unlock a key file and give its key to the agent for a lifetime");
  AgentAddOptions& add_options = OnRun<AgentAddOptions>(add, line, RunAgentAdd);
  add.add_option("KEYFILE", add_options.file, "the key file, or - for standard input")->required();
  AddKeyFileOptions(add, add_options.key_file);
  // Bound as text and parsed in `RunAgentAdd`, so a bad lifetime is reported when the command runs
  // and not by the parser.
  add.add_option("--lifetime", add_options.lifetime,
                 "how long the agent keeps the key: seconds, or with s, m, h or d (default 1h, "
                 "at most 30d)")
      ->type_name("DURATION");
  add.add_flag("--confirm", add_options.confirm,
               "the agent asks on its terminal before each signature with the key (an agent "
               "started with --foreground on a terminal)");
  AddSocketOption(add, add_options.socket);
  AddJSONFlag(add, line.output);

  CLI::App& list = *agent.add_subcommand(
      "list", "the addresses of the agent's keys, the seconds each has left, and which ask");
  AgentKeyOptions& list_options = OnRun<AgentKeyOptions>(list, line, RunAgentList);
  AddSocketOption(list, list_options.socket);
  AddJSONFlag(list, line.output);

  CLI::App& remove = *agent.add_subcommand("remove", "drop one key from the agent (wiped)");
  AgentKeyOptions& remove_options = OnRun<AgentKeyOptions>(remove, line, RunAgentRemove);
  remove.add_option("ADDRESS", remove_options.address, "the key's address")->required();
  AddSocketOption(remove, remove_options.socket);
  AddJSONFlag(remove, line.output);

  CLI::App& lock = *agent.add_subcommand("lock", "drop every key from the agent (wiped)");
  AgentKeyOptions& lock_options = OnRun<AgentKeyOptions>(lock, line, RunAgentLock);
  AddSocketOption(lock, lock_options.socket);
  AddJSONFlag(lock, line.output);

  CLI::App& stop = *agent.add_subcommand("stop", "stop the agent, which wipes its keys");
  AgentKeyOptions& stop_options = OnRun<AgentKeyOptions>(stop, line, RunAgentStop);
  AddSocketOption(stop, stop_options.socket);
  AddJSONFlag(stop, line.output);
}

}  // namespace tev::tevfx
