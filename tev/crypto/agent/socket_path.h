// SPDX-License-Identifier: MIT
// Where the signing agent's socket lives, and the checks on its directory.
//
// The default is "$XDG_RUNTIME_DIR/tevfx/agent.sock". The socket's directory
// must be one only its user can enter: `PrepareSocketDirectory` makes a
// missing directory with mode 0700, and refuses an existing one that another
// user owns or whose group or others have any access
// (`ErrUnsafeSocketDirectory`), unless `allow_shared` (tests that connect as
// another user need a path others can reach). A path longer than a socket
// address holds is refused (`ErrSocketPathTooLong`).
#pragma once

#include <string>
#include <string_view>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::agent {

inline constexpr std::string_view kSocketName = "agent.sock";
inline constexpr std::string_view kSocketDirectory = "tevfx";

inline constinit const errors::Sentinel ErrNoRuntimeDirectory{
    "XDG_RUNTIME_DIR is not set; give the socket's path"};
inline constinit const errors::Sentinel ErrUnsafeSocketDirectory{
    "the agent socket's directory is not private to its user (mode 0700, owned by the user)"};
inline constinit const errors::Sentinel ErrSocketPathTooLong{"agent socket path too long"};

// "$XDG_RUNTIME_DIR/tevfx/agent.sock".
Result<std::string> DefaultSocketPath();

// Makes or checks the directory that holds `socket_path`.
[[nodiscard]] Error PrepareSocketDirectory(std::string_view socket_path, bool allow_shared);

}  // namespace tev::agent
#pragma GCC visibility pop
