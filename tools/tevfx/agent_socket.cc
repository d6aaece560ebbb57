/*
 * Resolves which agent socket a command uses, from its options and then the environment.
 */
#include "tools/tevfx/agent_socket.h"

#include <cstdlib>

#include "tev/crypto/agent/socket_path.h"

namespace tev::tevfx {

Result<std::string> AgentSocket(std::string_view given) {
  if (!given.empty()) return std::string(given);
  const char* named = std::getenv(kAgentVariable);
  // A variable set to an empty text counts as unset.
  if (named != nullptr && *named != '\0') return std::string(named);
  // Agent commands fall back to the default path, while `SigningAgent` below returns none instead.
  return agent::DefaultSocketPath();
}

std::optional<std::string> SigningAgent(std::string_view agent_option,
                                        std::string_view key_option) {
  if (!agent_option.empty()) return std::string(agent_option);
  // Has to come before the variable is read, or a set `TEVFX_AGENT` would override an explicit
  // --key.
  if (!key_option.empty()) return std::nullopt;
  const char* named = std::getenv(kAgentVariable);
  if (named != nullptr && *named != '\0') return std::string(named);
  return std::nullopt;
}

void AddAgentOption(CLI::App& command, std::string& agent) {
  command
      .add_option("--agent", agent,
                  "sign through the signing agent on this socket (default without --key: the "
                  "socket TEVFX_AGENT names)")
      ->type_name("PATH");
}

}  // namespace tev::tevfx
