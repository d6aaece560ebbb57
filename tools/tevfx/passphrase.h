// Passphrases of the tevfx tool: from the terminal with echo off, or from
// the first line of a file for scripts; never from the command line or the
// environment. Each passphrase is held in locked memory that is wiped.
//
// The terminal is /dev/tty (the controlling terminal, whatever standard
// input and output are); without one, a passphrase must come from a file
// (`ErrNoTerminal`). A new passphrase is asked twice and must be the same
// both times. A passphrase file's first line is the passphrase, without its
// line break (a CR before it is dropped too); it may not be empty.
#pragma once

#include <string_view>

#include "tev/crypto/keystore/locked.h"
#include "tev/errors/error.h"

namespace tev::tevfx {

// The longest passphrase accepted, in bytes.
inline constexpr std::size_t kMaxPassphraseBytes = 1024;

inline constinit const errors::Sentinel ErrNoTerminal{
    "no terminal to ask the passphrase on; give --passphrase-file FILE"};

// The passphrase of `file`'s first line, or asked on the terminal under
// `prompt` when `file` is empty (twice when `confirm`).
Result<keystore::SecretBuffer> ReadPassphrase(std::string_view file, std::string_view prompt,
                                              bool confirm);

// A line read on the terminal with echo off (for a secret key typed in);
// `ErrNoTerminal` without one.
Result<keystore::SecretBuffer> ReadHiddenLine(std::string_view prompt, std::size_t max_bytes);

// Whether the process has a terminal to ask on.
bool HaveTerminal();

}  // namespace tev::tevfx
