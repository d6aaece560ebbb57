// SPDX-License-Identifier: MIT
// A client of the signing agent (server.h): one connection to its socket,
// one request at a time, each answered before the next is sent.
//
// `AddKey` sends a key's 32 secret bytes from locked memory (the buffer is
// wiped once sent); the agent never sends a secret back. Each call waits at
// most `timeout` for the agent (`ErrReadTimeout`), and returns the failure
// the agent reports as its own error value (protocol.h: `ErrNoSuchKey`,
// `ErrPeerRefused`, ...), or `ErrAgentUnreachable` when nothing answers on
// the socket. A client is used by one thread at a time; many clients may talk
// to one agent at once.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tev/crypto/agent/protocol.h"
#include "tev/crypto/agent/unique_fd.h"
#include "tev/crypto/keystore/locked.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::agent {

inline constinit const errors::Sentinel ErrAgentUnreachable{"no agent answers on this socket"};
inline constinit const errors::Sentinel ErrAgentClosed{"the agent closed the connection"};

using Signature = std::array<std::uint8_t, kSignatureLen>;

class Client {
 public:
  static Result<Client> Connect(std::string_view socket_path,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Adds (or renews) a key for `lifetime`; gives its address. With
  // `confirm`, the agent asks before each signature with it (refused with
  // `ErrNoConfirmation` by an agent that cannot ask).
  Result<ids::ShortID> AddKey(const secp256k1::PrivateKey& key,
                              std::chrono::seconds lifetime = kDefaultLifetime,
                              bool confirm = false);
  // The keys held and their remaining lifetimes.
  Result<std::vector<KeyInfo>> List();
  [[nodiscard]] Error Remove(const ids::ShortID& address);
  // Drops every key.
  [[nodiscard]] Error Lock();
  // Stops the agent (which wipes its keys).
  [[nodiscard]] Error Stop();
  // The recoverable signature [r, s, recovery id] of `hash` by the key of
  // `address`. For a key that asks, `ErrNotConfirmed` unless the user says
  // yes; give the client a `timeout` longer than the agent's question.
  Result<Signature> SignHash(const ids::ShortID& address,
                             std::span<const std::uint8_t, kHashLen> hash);

 private:
  Client(UniqueFd fd, keystore::SecretBuffer buffer, std::chrono::milliseconds timeout)
      : fd_(std::move(fd)), buffer_(std::move(buffer)), timeout_(timeout) {}
  // Sends `request` and reads its reply, which must be of type `expected`.
  Result<Reply> Call(const Request& request, Type expected);
  [[nodiscard]] Error Send(std::size_t length);
  [[nodiscard]] Error Receive(std::span<std::uint8_t> into,
                              std::chrono::steady_clock::time_point deadline);

  UniqueFd fd_;
  keystore::SecretBuffer buffer_;  // one frame; locked, as a request may hold a secret
  std::chrono::milliseconds timeout_;
};

}  // namespace tev::agent
#pragma GCC visibility pop
