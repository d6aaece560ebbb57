// `sign --agent`: a message signed by a key the signing agent holds.
//
// The signer is named by `--signer ADDRESS`, or by the address of the
// `--key` file (read without its passphrase), or is the agent's only key.
#pragma once

#include <span>
#include <string_view>

#include "tev/crypto/agent/client.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

namespace tev::tevfx {

struct AgentSignature {
  agent::Signature signature{};
  ids::ShortID signer;
};

// The signature of SHA-256(message) by the agent on `socket`.
Result<AgentSignature> SignWithAgent(std::string_view socket, std::string_view signer,
                                     std::string_view key_file,
                                     std::span<const std::uint8_t> message);

}  // namespace tev::tevfx
