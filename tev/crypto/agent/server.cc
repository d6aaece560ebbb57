// SPDX-License-Identifier: MIT
#include "tev/crypto/agent/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tev/crypto/agent/protocol.h"
#include "tev/crypto/agent/socket_path.h"
#include "tev/crypto/agent/unique_fd.h"
#include "tev/crypto/keystore/locked.h"
#include "tev/crypto/keystore/process.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/errorf.h"

namespace tev::agent {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Reads errno as it stands, so call it right after the failed system call, before anything else
// can change the value.
Error SystemError(std::string_view what) {
  return errors::Errorf("{}: {}", what, std::strerror(errno));
}

// The path is copied without a length check, so the caller must pass one shorter than sun_path.
// The zeroed struct then supplies the terminating NUL.
sockaddr_un Address(std::string_view path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

// Whether something answers on the socket at `path`.
bool Answers(std::string_view path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  // A socket file whose process has ended refuses the connection; a listening one completes it,
  // even before its owner accepts.
  const sockaddr_un addr = Address(path);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

// A key with the terms it was added under. There is at most one per address, because adding a held
// address renews its entry.
struct Held {
  ids::ShortID address;
  keystore::Locked<secp256k1::PrivateKey> key;
  // Measured by `Now()`, which may be an injected clock, unlike a connection's deadline.
  SteadyTime expires;
  bool confirm = false;
};

// One client, which is either reading or writing: while `out` is empty the agent collects a
// request, and while it holds bytes no further input is read.
struct Connection {
  UniqueFd fd;
  keystore::SecretBuffer in;  // the frame being read: it may hold a secret
  // Counts the header bytes too, so it is also the offset in `in` where the next received bytes
  // go.
  std::size_t have = 0;
  std::size_t body = 0;  // the body's length once the header is read
  std::vector<std::uint8_t> out;
  std::size_t sent = 0;
  // Kept in real steady time, so moving an injected clock cannot cut a client off.
  SteadyTime deadline;
  bool close_after_write = false;
  bool stop_after_write = false;
  int uid = -1;
  int pid = -1;
};

}  // namespace

struct Server::Impl {
  ServerOptions options;
  UniqueFd listen_fd;
  UniqueFd wake_fd;
  // Stays invalid unless `stop_on_signals` was set.
  UniqueFd signal_fd;
  std::vector<Held> keys;
  std::vector<Connection> connections;
  bool stopping = false;

  // The time for key lifetimes only. Connection deadlines read the steady clock directly, and the
  // two must not be mixed.
  SteadyTime Now() const {
    return options.clock ? options.clock() : std::chrono::steady_clock::now();
  }

  void Log(std::string_view line) const {
    if (options.log) options.log(line);
  }

  // A valid `listen_fd` stands for a path this server bound; `Listen` resets it when bind fails,
  // so another file at that path is not removed here.
  ~Impl() {
    keys.clear();
    connections.clear();
    if (listen_fd.valid()) ::unlink(options.socket_path.c_str());
  }

  // The end of a lifetime is exclusive: a key added at t for 60 s is still held at t+59 and gone
  // at exactly t+60.
  void Expire(SteadyTime now) {
    std::erase_if(keys, [now](const Held& h) { return h.expires <= now; });
  }

  // The pointer goes into the `keys` vector, so it must not be used after keys are added or
  // erased.
  Held* Find(const ids::ShortID& address) {
    auto it = std::ranges::find(keys, address, &Held::address);
    return it == keys.end() ? nullptr : &*it;
  }

  Reply Handle(const Request& req, Connection& conn) {
    // One reading of the time serves the whole request. Expiring first means each case below sees
    // only keys that are live at `now`.
    const SteadyTime now = Now();
    Expire(now);
    Reply reply;
    switch (req.type) {
      case Type::kAddKey: {
        // Checked before the secret is turned into a key, and for renewals too, so a key that must
        // ask is not held by an agent that cannot.
        if (req.confirm && !options.confirm) return FailureReply(ErrNoConfirmation, "");
        auto key = secp256k1::ToPrivateKey(req.secret);
        if (!key) return FailureReply(ErrBadKey, "");
        const ids::ShortID address = key->Address();
        Held* held = Find(address);
        if (held == nullptr) {
          // The limit applies to new addresses only; a held key can be renewed even when the agent
          // is full.
          if (keys.size() >= kMaxKeys) return FailureReply(ErrTooManyKeys, "");
          auto locked = keystore::Locked<secp256k1::PrivateKey>::New();
          if (!locked) return FailureReply(locked.error(), "no locked memory");
          **locked = std::move(*key);
          // The entry is added only after its locked memory was obtained and filled, so a failure
          // above leaves `keys` as it was.
          keys.push_back(Held{address, std::move(*locked), now + req.lifetime, req.confirm});
        } else {
          // Renewed: the latest add says whether it asks.
          held->expires = now + req.lifetime;
          held->confirm = req.confirm;
        }
        keystore::ScrubAfterSecret();
        reply.type = Type::kAdded;
        reply.address = address;
        return reply;
      }
      case Type::kList: {
        reply.type = Type::kKeys;
        for (const Held& h : keys) {
          // Whole seconds left, rounded up: a key that is listed is not expired.
          const auto left = std::chrono::ceil<std::chrono::seconds>(h.expires - now);
          // A key with 59.2 s left is reported as 60 s, one with 0.3 s as 1 s. Keys appear in the
          // order they were first added, since a renewal changes its entry in place.
          reply.keys.push_back({h.address, left, h.confirm});
        }
        return reply;
      }
      case Type::kRemove:
        if (std::erase_if(keys, [&](const Held& h) { return h.address == req.address; }) == 0) {
          return FailureReply(ErrNoSuchKey, req.address.String());
        }
        reply.type = Type::kOk;
        return reply;
      case Type::kLock:
        keys.clear();
        reply.type = Type::kOk;
        return reply;
      case Type::kStop:
        // Only marks the connection. `Write` sets `stopping` once the whole reply is sent, so the
        // client hears kOk before the agent ends.
        conn.stop_after_write = true;
        reply.type = Type::kOk;
        return reply;
      case Type::kSign: {
        Held* held = Find(req.address);
        if (held == nullptr) return FailureReply(ErrNoSuchKey, req.address.String());
        if (held->confirm) {
          // The returned text is both the reason for refusing and the detail the client receives.
          if (const char* refused = Confirm(*held, conn)) {
            return FailureReply(ErrNotConfirmed, refused);
          }
          // The key may have ended while the user was asked.
          Expire(Now());
          // Expiring may erase or shift entries, which leaves the old pointer on another key or
          // past the end, so the key is looked up afresh.
          held = Find(req.address);
          if (held == nullptr) return FailureReply(ErrNoSuchKey, req.address.String());
        }
        auto sig = held->key->SignHash(req.hash);
        keystore::ScrubAfterSecret();
        if (!sig) return FailureReply(sig.error(), "signing failed");
        reply.type = Type::kSignature;
        reply.signature = *sig;
        return reply;
      }
      default:
        return FailureReply(ErrOutOfOrder, "");
    }
  }

  // Asks whether `conn` may sign with `held`: null when it may, else why not.
  const char* Confirm(const Held& held, Connection& conn) {
    // Real time, not `Now()`, because the span is added to connection deadlines, which are in real
    // time.
    const SteadyTime asked = std::chrono::steady_clock::now();
    const ConfirmAnswer answer =
        options.confirm ? options.confirm({held.address, conn.pid, conn.uid}) : ConfirmAnswer::kNo;
    // Nobody else was served meanwhile: their time to send starts again.
    const auto spent = std::chrono::steady_clock::now() - asked;
    // Covers the asking connection as well. A client with 200 ms left when the question began has
    // about 200 ms left after it, however long the answer took.
    for (Connection& c : connections) c.deadline += spent;
    const char* said = answer == ConfirmAnswer::kYes  ? "confirmed"
                       : answer == ConfirmAnswer::kNo ? "refused"
                                                      : "not answered in time";
    Log(fmt::format("signature with {} for pid {} {}", held.address.String(), conn.pid, said));
    return answer == ConfirmAnswer::kYes ? nullptr : said;
  }

  // Queues `reply` on `conn`; a reply that cannot be encoded becomes a failure.
  void Queue(Connection& conn, const Reply& reply) {
    // Room for the largest frame, cut to the encoded length below. A non-empty `out` is what turns
    // the connection from reading to writing.
    conn.out.assign(kMaxFrame, 0);
    auto n = EncodeReply(reply, conn.out);
    if (!n) n = EncodeReply(FailureReply(n.error(), ""), conn.out);
    conn.out.resize(n ? *n : 0);
    conn.sent = 0;
  }

  // Refuses what `conn` sent and closes it once the refusal is written.
  void Refuse(Connection& conn, const Error& err) {
    Log(fmt::format("connection of pid {} closed: {}", conn.pid, err.Text()));
    Queue(conn, FailureReply(err, ""));
    conn.close_after_write = true;
    // Whatever part of the frame had arrived is abandoned; with `close_after_write` set, `Read`
    // takes no more from this client.
    WipeInput(conn);
  }

  static void WipeInput(Connection& conn) {
    // Received bytes are written through `storage()` and do not move the buffer's size. Growing to
    // full capacity first brings them all within the size before it drops to zero.
    conn.in.Resize(conn.in.capacity());
    conn.in.Resize(0);
    conn.have = 0;
    conn.body = 0;
  }

  // Reads what is there; false when the connection is to be dropped now.
  bool Read(Connection& conn) {
    // Ends as soon as a reply is queued, so a client that sends several requests at once has one
    // handled per turn and the rest wait in the socket.
    while (conn.out.empty() && !conn.close_after_write) {
      // A zero `body` means the header is not complete yet. Asking for no more than the current
      // frame keeps the next request's bytes out of this buffer.
      const std::size_t want = conn.body == 0 ? kHeaderLen : kHeaderLen + conn.body;
      const ssize_t n = ::recv(conn.fd.get(), conn.in.storage().data() + conn.have,
                               want - conn.have, MSG_DONTWAIT);
      if (n == 0) {
        // Closing between requests is a normal end and goes unlogged; closing partway through a
        // frame is reported.
        if (conn.have != 0)
          Log(fmt::format("connection of pid {} closed: {}", conn.pid, ErrTruncated.Text()));
        WipeInput(conn);
        return false;
      }
      if (n < 0) {
        // The partial frame stays in `in`, and the next poll turn continues from `have`.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        WipeInput(conn);
        return false;
      }
      conn.have += static_cast<std::size_t>(n);
      if (conn.have < want) continue;
      if (conn.body == 0) {
        auto len = ReadHeader(conn.in.storage().first<kHeaderLen>());
        if (!len) {
          Refuse(conn, len.error());
          return true;
        }
        conn.body = *len;
        // Goes round again so that `want` grows from the header to the header plus the body.
        continue;
      }
      auto req = DecodeRequest(conn.in.storage().subspan(kHeaderLen, conn.body));
      if (!req) {
        Refuse(conn, req.error());
        return true;
      }
      // A failure returned by `Handle`, such as an unknown key, leaves the connection open; only a
      // frame that cannot be read or decoded goes through `Refuse`. The input is wiped after the
      // request has been used.
      Queue(conn, Handle(*req, conn));
      WipeInput(conn);
    }
    return true;
  }

  // Writes what is queued; false when the connection is to be dropped now.
  bool Write(Connection& conn) {
    while (conn.sent < conn.out.size()) {
      // MSG_NOSIGNAL turns a vanished client into an error here instead of a SIGPIPE, which would
      // by default end the process.
      const ssize_t n = ::send(conn.fd.get(), conn.out.data() + conn.sent,
                               conn.out.size() - conn.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        return false;
      }
      conn.sent += static_cast<std::size_t>(n);
    }
    // Returns the connection to reading.
    conn.out.clear();
    conn.sent = 0;
    if (conn.stop_after_write) stopping = true;
    if (conn.close_after_write) return false;
    // The next request gets a full `read_timeout` counted from the end of this reply.
    conn.deadline = std::chrono::steady_clock::now() + options.read_timeout;
    return true;
  }

  void Accept() {
    for (;;) {
      // The listening socket does not block, so the loop takes all waiting connections and ends
      // when accept has none left.
      UniqueFd fd(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!fd.valid()) return;
      ucred cred{};
      socklen_t len = sizeof(cred);
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
          len != sizeof(cred)) {
        Log("connection refused: its peer's credentials cannot be read");
        continue;
      }
      // For connections not yet in the list: a single send that does not wait, after which `fd`
      // closes at the end of the iteration.
      auto refuse_now = [&](const Error& err) {
        std::vector<std::uint8_t> out(kMaxFrame);
        if (auto n = EncodeReply(FailureReply(err, ""), out)) {
          (void)!::send(fd.get(), out.data(), *n, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
      };
      // The effective user must match exactly; root gets no exception when the agent runs as
      // someone else.
      if (cred.uid != ::geteuid()) {
        Log(fmt::format("connection refused: uid {} (pid {}) is not the agent's user", cred.uid,
                        cred.pid));
        refuse_now(ErrPeerRefused);
        continue;
      }
      if (connections.size() >= options.max_connections) {
        Log(fmt::format("connection of pid {} refused: {}", cred.pid, ErrBusy.Text()));
        refuse_now(ErrBusy);
        continue;
      }
      // Input memory is reserved for the largest frame at accept, so a secret never has to move to
      // a bigger buffer while it is being read.
      auto in = keystore::SecretBuffer::New(kMaxFrame);
      if (!in) {
        Log("connection refused: no locked memory for it");
        refuse_now(ErrAgentFailed);
        continue;
      }
      Connection conn;
      conn.fd = std::move(fd);
      conn.in = std::move(*in);
      conn.deadline = std::chrono::steady_clock::now() + options.read_timeout;
      conn.uid = static_cast<int>(cred.uid);
      conn.pid = static_cast<int>(cred.pid);
      connections.push_back(std::move(conn));
    }
  }

  // How long poll may wait: until the nearest read deadline or key expiry,
  // and at most a second (an injected clock does not move with the real one).
  int PollTimeout() const {
    auto wait = std::chrono::milliseconds(1000);
    const SteadyTime real_now = std::chrono::steady_clock::now();
    for (const Connection& c : connections) {
      // Rounding up avoids waking early: with 299.4 ms left, a wait of 299 ms would find nothing
      // due yet.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(c.deadline - real_now));
    }
    const SteadyTime now = Now();
    for (const Held& h : keys) {
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(h.expires - now));
    }
    // Something already due gives a negative wait, which poll would take as no time limit at all,
    // so it becomes zero.
    return static_cast<int>(std::max<std::int64_t>(0, wait.count()));
  }

  Error Serve() {
    std::vector<pollfd> fds;
    while (!stopping) {
      Expire(Now());
      const SteadyTime real_now = std::chrono::steady_clock::now();
      // A client that sends too slowly is refused; one that does not take
      // its reply within another period is dropped.
      std::erase_if(connections, [&](const Connection& c) {
        return !c.out.empty() && c.deadline + options.read_timeout <= real_now;
      });
      for (Connection& c : connections) {
        if (c.out.empty() && !c.close_after_write && c.deadline <= real_now) {
          Refuse(c, ErrReadTimeout);
        }
      }
      fds.clear();
      // The first three slots are fixed and `connections[i]` sits at slot i + 3. Poll ignores a
      // negative descriptor, so the signal slot can stay in place when unused.
      fds.push_back({listen_fd.get(), POLLIN, 0});
      fds.push_back({wake_fd.get(), POLLIN, 0});
      fds.push_back({signal_fd.valid() ? signal_fd.get() : -1, POLLIN, 0});
      for (const Connection& c : connections) {
        fds.push_back({c.fd.get(), static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
      }
      const int ready = ::poll(fds.data(), fds.size(), PollTimeout());
      if (ready < 0) {
        if (errno == EINTR) continue;
        return SystemError("poll");
      }
      // A stop ends the loop at once, without serving what else became ready in this turn.
      if (fds[1].revents != 0 || fds[2].revents != 0) {
        stopping = true;
        break;
      }
      // Connections first, by their index in `fds`; then new ones.
      std::vector<bool> drop(connections.size(), false);
      for (std::size_t i = 0; i < connections.size(); ++i) {
        const short ev = fds[i + 3].revents;
        if (ev == 0) continue;
        Connection& c = connections[i];
        bool keep = true;
        if (!c.out.empty()) {
          keep = (ev & (POLLERR | POLLNVAL)) == 0 && Write(c);
        } else if ((ev & (POLLIN | POLLHUP | POLLERR)) != 0) {
          // Hang-ups and errors go to `Read` too: recv first hands over data still waiting, then
          // reports the end or the error.
          keep = Read(c);
        }
        // Tries the reply at once instead of waiting for another poll; what the socket does not
        // take stays queued for POLLOUT.
        if (keep && !c.out.empty()) keep = Write(c);
        drop[i] = !keep;
      }
      std::size_t kept = 0;
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (drop[i]) continue;
        // Closes the gaps in order. Erasing inside the loop above would have shifted later
        // connections away from their slots in `fds`.
        if (kept != i) connections[kept] = std::move(connections[i]);
        ++kept;
      }
      connections.resize(kept);
      // Accepting comes last because it appends to `connections`, and the new entries have no slot
      // in this turn's `fds`.
      if ((fds[0].revents & POLLIN) != 0) Accept();
    }
    return {};
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where `Impl` is complete, since deleting it through the unique_ptr needs the full
// type.
Server::~Server() = default;

Result<std::unique_ptr<Server>> Server::Listen(ServerOptions options) {
  if (Error err = keystore::SodiumReady()) return std::unexpected(err);
  if (Error err = PrepareSocketDirectory(options.socket_path, options.allow_shared_directory)) {
    return std::unexpected(err);
  }
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  const std::string& path = impl->options.socket_path;
  struct stat st{};
  // lstat looks at the name itself, so a symbolic link is rejected as not a socket even when it
  // points to one.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode))
      return std::unexpected(errors::Errorf("{}: {}", ErrNotASocket, path));
    if (Answers(path)) return std::unexpected(errors::Errorf("{}: {}", ErrAgentRunning, path));
    ::unlink(path.c_str());
  }
  impl->listen_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!impl->listen_fd.valid()) return std::unexpected(SystemError("socket"));
  const sockaddr_un addr = Address(path);
  // The socket is made with mode 0600: no moment at which others may connect.
  const mode_t old_mask = ::umask(0177);
  const int bound =
      ::bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  ::umask(old_mask);
  if (bound != 0) {
    // The error is built before the descriptor is closed, as closing may change errno.
    Error err = SystemError(path);
    impl->listen_fd.Reset();
    return std::unexpected(err);
  }
  // Listening starts only after the mode is set; until then a connect is refused.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(impl->listen_fd.get(), 128) != 0) {
    return std::unexpected(SystemError(path));
  }
  // The eventfd exists before the caller gets the server, so a `Stop` made before `Run` is
  // remembered and ends it on its first poll.
  impl->wake_fd = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!impl->wake_fd.valid()) return std::unexpected(SystemError("eventfd"));
  // Signals must be blocked to be read from a signalfd; otherwise their default action would end
  // the process.
  if (impl->options.stop_on_signals) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
      return std::unexpected(SystemError("sigmask"));
    impl->signal_fd = UniqueFd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!impl->signal_fd.valid()) return std::unexpected(SystemError("signalfd"));
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Error Server::Run() {
  Error err = impl_->Serve();
  // Also done when poll failed. The socket file remains until the server is destroyed.
  impl_->keys.clear();
  impl_->connections.clear();
  return err;
}

// A single write to the eventfd takes no lock and touches no state of the serving thread.
void Server::Stop() noexcept {
  const std::uint64_t one = 1;
  (void)!::write(impl_->wake_fd.get(), &one, sizeof(one));
}

const std::string& Server::SocketPath() const { return impl_->options.socket_path; }

std::size_t Server::KeyCount() const { return impl_->keys.size(); }

}  // namespace tev::agent
