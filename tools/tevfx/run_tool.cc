/*
 * Starts child processes and collects what they print and how they end, over three pipes or on a
 * pseudo-terminal. RunTool and RunShell build an argument list for Spawn, which forks, moves bytes
 * in a poll loop until its pipe ends are closed, and only then reaps the child. RunOnTerminal
 * forks on its own, since it must search the output for prompts while the child still runs.
 * TempDir is independent of them and supplies scratch files. A failed fork throws, while a child
 * that cannot enter its directory or execute shows as status 126 or 127.
 */
#include "tools/tevfx/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tev::tevfx::testing {
namespace {

// Runs `argv[0]` with `argv` and, unless `path_prefix` is empty, that
// directory first on PATH.
Outcome Spawn(const std::vector<std::string>& argv, const std::string& cwd, std::string_view input,
              const std::string& path_prefix) {
  std::array<int, 2> in{}, out{}, err{};
  // Close-on-exec drops the child's original descriptors at execv, while the dup2 copies stay
  // open. Without it the child would keep a write end of its own standard input and never see end
  // of file there.
  if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0 ||
      ::pipe2(err.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The pointers refer to the strings in argv, which must stay unchanged until the fork; execv
  // needs the closing null.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string path_value;
  if (!path_prefix.empty()) {
    const char* old = std::getenv("PATH");
    // With prefix /b and PATH=/usr/bin this gives /b:/usr/bin.
    path_value = path_prefix + ":" + (old != nullptr ? old : "/usr/bin:/bin");
  }

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Done before execv, so a relative argv[0] containing a slash is resolved in cwd.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (!path_value.empty()) ::setenv("PATH", path_value.c_str(), 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Feed the input and drain both outputs together, so that neither side
  // waits on a full pipe.
  ::signal(SIGPIPE, SIG_IGN);
  Outcome outcome;
  std::size_t fed = 0;
  int in_fd = in[1];
  // With nothing to feed, closing at once lets a child that reads standard input see end of file.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out[0];
  int err_fd = err[0];
  // A descriptor set to -1 is finished, and poll ignores negative ones. The loop therefore also
  // waits for a grandchild that still holds an output pipe.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    std::array<pollfd, 3> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0},
                                 pollfd{in_fd, POLLOUT, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_fd : err_fd;
      // Any event counts, not just POLLIN: a hangup without data must reach read, whose 0 then
      // closes the descriptor.
      if (fd < 0 || fds[i].revents == 0) continue;
      std::array<char, 4096> chunk{};
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(in_fd, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // A child that exits without reading all its input gives EPIPE here, which ends the feeding
      // but not the run; its output is still collected.
      if ((n < 0 && errno != EINTR) || fed == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // An exit with 2 gives 2; a death by SIGKILL (9) gives 137.
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return outcome;
}

}  // namespace

// TEVFX_TOOL runs the tests against another copy of the tool (an installed
// one); by default they run the one of this build.
std::string ToolPath() {
  // A variable that is set but empty counts as unset.
  const char* other = std::getenv("TEVFX_TOOL");
  return other != nullptr && *other != '\0' ? other : TEVFX_BINARY;
}

// Standard error goes to the same terminal, so its text lands in `out` and `err` stays empty.
// Typed lines appear in `out` too while the terminal echoes.
Outcome RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<TerminalTurn>& turns) {
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  cargs.reserve(argv.size() + 1);
  for (const std::string& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
  cargs.push_back(nullptr);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(cargs[0], cargs.data());
    ::_exit(127);
  }
  Outcome outcome;
  std::size_t turn = 0;
  std::size_t seen = 0;  // where the next prompt is looked for
  bool stuck = false;
  for (;;) {
    if (turn < turns.size()) {
      // The search starts after the last prompt answered, so a prompt asked twice has to appear
      // twice. With "PIN: " found at 0, seen becomes 5 and the next turn is looked for from there.
      // An empty prompt matches at once.
      const std::size_t at = outcome.out.find(turns[turn].prompt, seen);
      if (at != std::string::npos) {
        const std::string line = turns[turn].line + "\n";
        if (::write(master, line.data(), line.size()) < 0) break;
        seen = at + turns[turn].prompt.size();
        ++turn;
        // The next prompt may already be in the output, so look again before waiting for more.
        continue;
      }
    }
    pollfd fd{master, POLLIN, 0};
    // The limit is ten seconds of silence, not of total running time: each new piece of output
    // starts it afresh. It also holds after the last turn.
    const int ready = ::poll(&fd, 1, 10000);
    if (ready == 0) {
      stuck = true;
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    std::array<char, 4096> chunk{};
    const ssize_t n = ::read(master, chunk.data(), chunk.size());
    if (n <= 0) break;  // EIO once the child has gone
    outcome.out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  // The kill must come before waitpid, which would otherwise block on a child still waiting for an
  // answer.
  if (stuck) ::kill(pid, SIGKILL);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  ::close(master);
  outcome.status = stuck ? -1 : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return outcome;
}

Outcome RunTool(const std::vector<std::string>& args, const std::string& cwd,
                std::string_view input) {
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, cwd, input, {});
}

// The command gets an empty standard input.
Outcome RunShell(const std::string& command, const std::string& cwd) {
  const std::string dir = std::filesystem::path(ToolPath()).parent_path().string();
  return Spawn({"/bin/sh", "-c", command}, cwd, {}, dir);
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds the
  // real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tevfx-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const {
  return (std::filesystem::path(path_) / name).string();
}

void TempDir::Write(std::string_view name, std::string_view content) const {
  std::ofstream f(File(name), std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the stream state tested next also covers write errors that show
  // up only then.
  f.close();
  // The owner's alone, as a key file must be.
  if (!f || ::chmod(File(name).c_str(), 0600) != 0)
    throw std::runtime_error("cannot write test file");
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string TempDir::Read(std::string_view name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace tev::tevfx::testing
