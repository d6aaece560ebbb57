// SPDX-License-Identifier: MIT
// The signing agent: holds unlocked secp256k1 keys for a while and signs
// 32-byte hashes with them for the processes of its own user, over a
// Unix-domain socket (protocol.h).
//
// `Server::Listen` checks the socket's directory (socket_path.h), refuses a
// path where another agent answers (`ErrAgentRunning`), removes a stale
// socket and binds a new one of mode 0600. `Run` serves until a stop request,
// `Stop()` (from any thread) or, with `stop_on_signals`, SIGTERM, SIGINT or
// SIGHUP;
// it is one thread that polls every connection, so a request is never held
// up by another client's slow one. Every connection's peer is checked with
// SO_PEERCRED: one of another user is refused (with `ErrPeerRefused`) and
// reported to `log` with its uid and pid only. Each request must arrive
// whole within `read_timeout` of the connection or of the previous reply,
// else the connection is closed (`ErrReadTimeout`); a malformed, oversized,
// truncated, out-of-order or wrong-version message is answered with its
// failure and its connection closed; the agent serves on.
//
// Keys live in locked memory (keystore's `Locked`), each until its lifetime
// ends by `clock` (then wiped, whether or not anyone asks), until removed or
// locked, and at most until the server is destroyed or `Run` returns, which
// wipes them all. Nothing is written to disk but the socket. A server is run
// by one thread; `Stop` may be called from any other.
//
// A key added with its confirm flag signs only after `confirm` (confirm.h)
// says yes to that request; without a `confirm`, such a key is refused when
// it is added (`ErrNoConfirmation`). While it asks, the agent serves nobody
// else; the time asked is not counted against the other connections' read
// deadlines.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tev/crypto/agent/confirm.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::agent {

inline constinit const errors::Sentinel ErrAgentRunning{"an agent already answers on this socket"};
inline constinit const errors::Sentinel ErrNotASocket{
    "the agent's socket path names something that is not a socket"};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct ServerOptions {
  std::string socket_path;
  // How long a client has to send a whole request.
  std::chrono::milliseconds read_timeout{5000};
  // Connections served at once; one beyond is answered `ErrBusy` and closed.
  std::size_t max_connections = 64;
  // Accept a socket directory others may enter (tests only).
  bool allow_shared_directory = false;
  // Stop on SIGTERM, SIGINT or SIGHUP: they are blocked in the thread that calls
  // `Listen` (make no other thread before it) and read from a signalfd.
  bool stop_on_signals = false;
  // The time keys expire by; the steady clock when empty.
  Clock clock;
  // Asks before each signature by a key added with its confirm flag; none:
  // such keys are refused.
  Confirmer confirm;
  // One line per event worth keeping (refused peers, closed connections);
  // never holds key material. Nothing when empty.
  std::function<void(std::string_view)> log;
};

class Server {
 public:
  static Result<std::unique_ptr<Server>> Listen(ServerOptions options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Wipes every key, closes every connection and removes the socket.
  ~Server();

  // Serves until stopped; the keys are wiped when it returns.
  [[nodiscard]] Error Run();
  // Makes `Run` return soon; safe from any thread and from a signal handler.
  void Stop() noexcept;

  const std::string& SocketPath() const;
  // The number of keys held (for tests; from the thread that runs the server
  // or after `Run` returned).
  std::size_t KeyCount() const;

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tev::agent
#pragma GCC visibility pop
