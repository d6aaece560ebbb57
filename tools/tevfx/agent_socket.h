// Which signing agent a tevfx command talks to.
//
// The agent commands take `--socket PATH`; without it the socket is the one
// `TEVFX_AGENT` names, else the default ($XDG_RUNTIME_DIR/tevfx/agent.sock).
// `sign` and `spend sign` use an agent with `--agent PATH`, or when they are
// given no `--key` and `TEVFX_AGENT` names one. The variable names a path,
// never a secret.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "tev/crypto/agent/client.h"
#include "tev/errors/error.h"

namespace tev::tevfx {

inline constexpr const char* kAgentVariable = "TEVFX_AGENT";

// How long a foreground agent waits for the user to confirm a signature, and
// how long a signing command waits for the agent: longer, so that a question
// answered in time is not given up on.
inline constexpr std::chrono::seconds kConfirmTimeout{30};
inline constexpr std::chrono::seconds kSigningTimeout{45};

// The socket of an agent command.
Result<std::string> AgentSocket(std::string_view given);

// The agent a signing command uses; none: it signs with its key file.
std::optional<std::string> SigningAgent(std::string_view agent_option, std::string_view key_option);

// --agent PATH on a signing command.
void AddAgentOption(CLI::App& command, std::string& agent);

}  // namespace tev::tevfx
