// The `--time` option of the commands that verify: the host clock, read by
// `ParseTime` up to `kMaxUnixTime`, refused at parse time with its text.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace tev::tevfx {

// Adds `--time` to `cmd`, its text kept in `text`.
CLI::Option* AddTimeOption(CLI::App& cmd, std::string& text);

}  // namespace tev::tevfx
