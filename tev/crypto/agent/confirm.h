// SPDX-License-Identifier: MIT
// Confirming a signature before the agent makes it.
//
// A key added with its confirm flag (protocol.h, `kFlagConfirm`) signs only
// after the agent's `Confirmer` answers `kYes` for that very request; any
// other answer refuses the signature (`ErrNotConfirmed`). The server asks
// with the key's address and the requesting process's pid and uid (from
// SO_PEERCRED). A server without a confirmer refuses to add such a key
// (`ErrNoConfirmation`).
//
// `TerminalConfirmer` asks on a terminal: it writes
// "sign with ADDRESS for client pid N? [y/N] " to `out`, discards what was
// typed before the question, and reads one line from `in`. Only "y" or "yes"
// (any case, surrounding blanks ignored) is yes; anything else, the end of
// input, or no whole line within `timeout`, is a refusal. The agent is one
// thread: while it asks, it serves nobody else.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::agent {

struct ConfirmQuestion {
  ids::ShortID address{};
  int pid = -1;  // the client's
  int uid = -1;
};

enum class ConfirmAnswer { kYes, kNo, kTimedOut };

using Confirmer = std::function<ConfirmAnswer(const ConfirmQuestion&)>;

// A confirmer on the terminal open at `in` and `out` (often one descriptor);
// it does not own them, and they must outlive it.
Confirmer TerminalConfirmer(int in, int out, std::chrono::milliseconds timeout);

// The prompt `TerminalConfirmer` writes for `question`.
std::string ConfirmPrompt(const ConfirmQuestion& question);

}  // namespace tev::agent
#pragma GCC visibility pop
