/*
 * Signs a message through the agent without loading the private key here. `SignWithAgent`
 * connects, lets `ChooseSigner` settle the address, hashes the message and asks the agent for a
 * signature of the hash. The connection comes first because choosing may need the agent's key
 * list.
 */
#include "tools/tevfx/agent_signing.h"

#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/address.h"
#include "tools/tevfx/agent_socket.h"
#include "tools/tevfx/key_file.h"

namespace tev::tevfx {
namespace {

// Tries the explicit signer, then the key file's address, then the agent's only key. A source that
// is given but fails ends the search with its error; the next one is not tried.
Result<ids::ShortID> ChooseSigner(agent::Client& client, std::string_view signer,
                                  std::string_view key_file) {
  if (!signer.empty()) {
    auto parsed = address::ParseFormatted(signer);
    if (!parsed) return std::unexpected(errors::Errorf("--signer: {}", parsed.error()));
    return parsed->addr;
  }
  if (!key_file.empty()) {
    auto stored = ReadStoredKeyFile(key_file);
    if (!stored) return std::unexpected(stored.error());
    return stored->file.Address();
  }
  auto keys = client.List();
  if (!keys) return std::unexpected(keys.error());
  // An agent with no keys is refused here too, with a message that starts with "0 keys".
  if (keys->size() != 1) {
    return std::unexpected(
        errors::New(std::to_string(keys->size()) +
                    " keys in the agent: name the signer with --signer or --key"));
  }
  return keys->front().address;
}

}  // namespace

Result<AgentSignature> SignWithAgent(std::string_view socket, std::string_view signer,
                                     std::string_view key_file,
                                     std::span<const std::uint8_t> message) {
  auto client = agent::Client::Connect(socket, kSigningTimeout);
  if (!client) return std::unexpected(client.error());
  auto chosen = ChooseSigner(*client, signer, key_file);
  if (!chosen) return std::unexpected(chosen.error());
  const hashing::Hash256 hash = hashing::ComputeHash256Array(message);
  auto sig = client->SignHash(*chosen, hash);
  if (!sig) return std::unexpected(errors::Errorf("agent: {}: {}", chosen->String(), sig.error()));
  return AgentSignature{*sig, *chosen};
}

}  // namespace tev::tevfx
