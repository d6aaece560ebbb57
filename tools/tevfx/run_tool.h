// Test support for the tevfx tool's tests: runs the built tool (or a shell
// command line) as a child process with a given standard input and working
// directory, and collects its exit status, standard output and standard
// error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tev::tevfx::testing {

struct Outcome {
  int status = -1;  // the exit status; 128 + the signal when killed by one
  std::string out;
  std::string err;
};

// The path of the tevfx binary under test.
std::string ToolPath();

// Runs tevfx with `args` in `cwd`, `input` on its standard input.
Outcome RunTool(const std::vector<std::string>& args, const std::string& cwd,
                std::string_view input = {});

// One exchange on a terminal: wait until the output so far contains
// `prompt`, then type `line` and a line break.
struct TerminalTurn {
  std::string prompt;
  std::string line;
};

// Runs tevfx with `args` in `cwd` on a new pseudo-terminal (its controlling
// terminal, standard input and output), answering the prompts in order;
// `out` is everything the terminal showed. A prompt that does not appear
// within a few seconds ends the run (the status is then -1).
Outcome RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<TerminalTurn>& turns);

// Runs `command` with /bin/sh in `cwd`, with the tool's directory first on
// PATH.
Outcome RunShell(const std::string& command, const std::string& cwd);

// A new empty directory, removed with everything in it when the holder goes.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // `path()/name`.
  std::string File(std::string_view name) const;
  // Writes `content` to `path()/name`, a file of mode 0600.
  void Write(std::string_view name, std::string_view content) const;
  // The content of `path()/name`.
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace tev::tevfx::testing
