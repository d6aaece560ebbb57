// tevfx.AgentClient: signing through the signing agent (tev/crypto/agent)
// from Python. One connection per client object; its calls take a lock of
// their own, since they run with the GIL released.
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include <pybind11/stl.h>

#include "python/src/common.h"
#include "tev/crypto/agent/client.h"
#include "tev/crypto/agent/spend_signing.h"
#include "tev/crypto/hashing/hashing.h"

namespace tev::python {
namespace {

// Pairs one agent connection with the mutex that guards it. The bound methods below reach the
// connection only through Call, which is what lets several Python threads share one object. The
// mutex makes the class neither copyable nor movable, so it has to be built in place.
class AgentClient {
 public:
  explicit AgentClient(agent::Client client) : client_(std::move(client)) {}

  // Runs `f` on the connection with the GIL released and the mutex held. `f` must therefore touch
  // no Python object and raise no Python exception; callers hand its result to Take or Check
  // afterwards. The plain `auto` return type gives the result by value, so no reference to the
  // guarded client leaves the lock.
  template <class F>
  auto Call(F&& f) {
    // The GIL goes before the mutex is waited for, and comes back after the mutex is unlocked,
    // since destructors run in reverse. The opposite order could deadlock: one thread holding the
    // GIL while waiting for the mutex, the other holding the mutex while waiting for the GIL.
    const py::gil_scoped_release release;
    const std::lock_guard lock(mutex_);
    return f(client_);
  }

 private:
  std::mutex mutex_;
  agent::Client client_;
};

// Builds a Python object, so it must run after Call has returned and the GIL is held again.
py::bytes Bytes(const agent::Signature& sig) {
  return {reinterpret_cast<const char*>(sig.data()), sig.size()};
}

}  // namespace

void BindAgent(py::module_& m) {
  // The lifetime bounds are the agent protocol's own.
  static const std::string kAddKeyDoc =
      "Gives `key` to the agent for `lifetime` seconds (" +
      std::to_string(agent::kMinLifetime.count()) + " to " +
      std::to_string(agent::kMaxLifetime.count()) + ", " +
      std::to_string(std::chrono::duration_cast<std::chrono::days>(agent::kMaxLifetime).count()) +
      " days); returns its Address. With `confirm`, the agent asks on its terminal before each "
      "signature with it (AgentNoConfirmation where the agent has no terminal to ask on).";
  py::class_<AgentClient>(m, "AgentClient", py::is_final(), R"(
A connection to the signing agent (`tevfx agent start`) on its socket.

The agent holds unlocked keys for their lifetimes and signs for processes of
the same user; no secret ever comes back. Calls release the GIL; one client
may be shared by threads (they take turns).)")
      .def(py::init([](const std::string& path, double timeout) {
             // Fractions of a millisecond are cut off, not rounded: 2.5 becomes 2500 ms, 0.0015
             // becomes 1 ms.
             const auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
             // Starts as a placeholder error so that it can be declared outside the GIL-free
             // block; Connect's result replaces it.
             Result<agent::Client> client = std::unexpected(Error());
             {
               // The block ends before Take runs, because Take may raise and needs the GIL.
               const py::gil_scoped_release release;
               client = agent::Client::Connect(path, ms);
             }
             return std::make_unique<AgentClient>(Take(std::move(client)));
           }),
           py::arg("path"), py::arg("timeout") = 10.0,
           "Connects to the agent's socket (else AgentUnreachable); each call waits at most "
           "`timeout` seconds for the agent.")
      .def(
          "add_key",
          [](AgentClient& c, const secp256k1::PrivateKey& key, std::int64_t lifetime,
             bool confirm) {
            // The lifetime is passed on as given; an error the client returns for it surfaces
            // through Take.
            return Take(c.Call([&](agent::Client& client) {
              return client.AddKey(key, std::chrono::seconds(lifetime), confirm);
            }));
          },
          py::arg("key"), py::arg("lifetime") = agent::kDefaultLifetime.count(), py::kw_only(),
          py::arg("confirm") = false, kAddKeyDoc.c_str())
      .def(
          "list",
          [](AgentClient& c) {
            auto keys = Take(c.Call([](agent::Client& client) { return client.List(); }));
            std::vector<std::pair<ids::ShortID, std::int64_t>> out;
            out.reserve(keys.size());
            for (const agent::KeyInfo& k : keys) out.emplace_back(k.address, k.remaining.count());
            return out;
          },
          "(Address, seconds left) for every key the agent holds.")
      .def(
          "remove",
          [](AgentClient& c, const ids::ShortID& address) {
            Check(c.Call([&](agent::Client& client) { return client.Remove(address); }));
          },
          py::arg("address"), "Drops one key (else AgentNoSuchKey).")
      .def(
          "lock",
          [](AgentClient& c) {
            Check(c.Call([](agent::Client& client) { return client.Lock(); }));
          },
          "Drops every key.")
      .def(
          "stop",
          [](AgentClient& c) {
            Check(c.Call([](agent::Client& client) { return client.Stop(); }));
          },
          "Stops the agent, which wipes its keys.")
      .def(
          "sign_hash",
          [](AgentClient& c, const ids::ShortID& address, const py::bytes& hash) {
            const auto bytes = View(hash);
            // Must precede the copy into the fixed array: a longer input would write past its end,
            // and a shorter one would be signed with zero bytes filling the rest.
            if (bytes.size() != agent::kHashLen) throw py::value_error("the hash must be 32 bytes");
            std::array<std::uint8_t, agent::kHashLen> h{};
            std::ranges::copy(bytes, h.begin());
            return Bytes(
                Take(c.Call([&](agent::Client& client) { return client.SignHash(address, h); })));
          },
          py::arg("address"), py::arg("hash"),
          "The 65-byte recoverable signature of a 32-byte hash by the key of `address`.")
      .def(
          "sign",
          [](AgentClient& c, const ids::ShortID& address, const py::bytes& message) {
            // Hashed here with the GIL still held; only the digest goes to the client, so the
            // message may have any length.
            const hashing::Hash256 h = hashing::ComputeHash256Array(View(message));
            return Bytes(
                Take(c.Call([&](agent::Client& client) { return client.SignHash(address, h); })));
          },
          py::arg("address"), py::arg("message"),
          "The 65-byte recoverable signature of SHA-256(message), as PrivateKey.sign gives.")
      .def(
          "sign_spend",
          [](AgentClient& c, const spendfile::SpendFile& spend) {
            // All of SignSpend runs inside one Call, so other threads using this client wait until
            // the whole spend is done.
            auto done = Take(
                c.Call([&](agent::Client& client) { return agent::SignSpend(client, spend); }));
            // A member of a local is not moved implicitly on return; without the move the file
            // would be copied.
            return std::move(done.file);
          },
          py::arg("spend"),
          "The Spend with a signature added to every item whose chosen signer the agent holds "
          "(else SpendNotASigner).");
}

}  // namespace tev::python
