/*
 * Runs a real agent on its own thread and talks to it over a Unix socket in a temporary directory,
 * through the ordinary client or through raw bytes. The fixture owns the directory, the server,
 * its thread and the captured log, and gives the agent a clock that a test can move forward
 * without waiting. That clock governs key lifetimes only; read timeouts pass in real time, so
 * tests of slow clients do wait. State that the server thread also touches is atomic or under a
 * mutex, and what `Run` leaves behind is read only after the thread is joined.
 */
#include "tev/crypto/agent/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tev/crypto/agent/client.h"
#include "tev/crypto/agent/socket_path.h"
#include "tev/crypto/agent/spend_signing.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::agent {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A repeatable key of 32 equal bytes, so a test can rebuild it from its seed. Seed 0 would not do:
// zero is no valid secp256k1 key, and `value()` would throw.
secp256k1::PrivateKey Key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> b{};
  b.fill(seed);
  return secp256k1::ToPrivateKey(b).value();
}

std::array<std::uint8_t, 32> HashOf(std::string_view text) {
  return hashing::ComputeHash256Array(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Whether `sig` is `key`'s signature of `hash`, by recovery.
bool SignedBy(const Signature& sig, std::span<const std::uint8_t> hash,
              const ids::ShortID& address) {
  // The signature carries no signer; recovering a public key and comparing its address ties it to
  // the key. Recovery may also fail, which counts as not signed.
  auto pub = secp256k1::RecoverPublicKeyFromHash(hash, sig);
  return pub.has_value() && (*pub)->Address() == address;
}

// A connection that sends raw bytes, for what a client never would.
class RawConnection {
 public:
  // A failed connect is only recorded, since a constructor cannot use ASSERT; tests check
  // `connected()` before going on. The path must fit in `sun_path`.
  explicit RawConnection(const std::string& path)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  bool connected() const { return connected_; }
  bool Send(const Bytes& bytes) {
    // A partial send counts as failure, and MSG_NOSIGNAL keeps a connection the agent has closed
    // from ending the test process.
    return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Closes one direction only: the agent reads end of input, while this side can still watch for
  // the agent's own close.
  void ShutWrite() { ::shutdown(fd_.get(), SHUT_WR); }
  // The next reply, or nothing when the agent closes first (or 5 s pass).
  std::optional<Reply> Read() {
    Bytes frame;
    std::size_t want = kHeaderLen;
    std::array<std::uint8_t, kMaxFrame> buf{};
    // Runs in two stages: `want` is first the header's length, then grows by the body length found
    // there.
    while (frame.size() < want) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
      // Never asks for more than the current frame lacks, so bytes of a following reply stay in
      // the socket.
      const ssize_t n = ::recv(fd_.get(), buf.data(), want - frame.size(), 0);
      if (n <= 0) return std::nullopt;
      frame.insert(frame.end(), buf.begin(), buf.begin() + n);
      // The second condition keeps the header from being decoded twice.
      if (frame.size() == kHeaderLen && want == kHeaderLen) {
        auto len = ReadHeader(std::span<const std::uint8_t>(frame).first<kHeaderLen>());
        if (!len) return std::nullopt;
        want += *len;
      }
    }
    auto reply = DecodeReply(std::span<const std::uint8_t>(frame).subspan(kHeaderLen));
    if (!reply) return std::nullopt;
    return *reply;
  }
  // True when the agent closed the connection (within 5 s).
  bool Closed() {
    // Discards what still arrives before the end. A receive error such as a reset counts as closed
    // too; only five quiet seconds count as still open.
    std::array<std::uint8_t, 64> buf{};
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
      if (n <= 0) return true;
    }
  }

 private:
  UniqueFd fd_;
  bool connected_ = false;
};

Bytes FrameOf(const Request& r) {
  Bytes out(kMaxFrame);
  // A test's request is expected to encode; if it does not, `value()` throws and the test fails
  // there.
  out.resize(EncodeRequest(r, out).value());
  return out;
}

// Each test gets a fresh directory and starts its own server, so tests can change the options
// before listening.
class AgentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tev-agent-test-XXXXXX";
    // mkdtemp creates the directory with mode 0700, which the agent's directory check accepts
    // without `allow_shared_directory`.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/agent.sock";
  }
  void TearDown() override {
    // The server goes first, so that it removes its socket while the directory still exists.
    StopServer();
    std::filesystem::remove_all(dir_);
  }

  ServerOptions Options() {
    ServerOptions o;
    o.socket_path = path_;
    // Short, so that a test which waits for a timeout stays quick; tests that need idle
    // connections to survive raise it.
    o.read_timeout = 300ms;
    // Real time plus an offset in whole seconds. It is called on the server thread, hence the
    // atomic `skew_`.
    o.clock = [this] {
      return std::chrono::steady_clock::now() + std::chrono::seconds(skew_.load());
    };
    // Called on the server thread while a test may be reading `log_`.
    o.log = [this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    };
    return o;
  }

  void StartServer(ServerOptions options) {
    // Listening happens on the test's thread, so clients can connect as soon as this returns, even
    // if `Run` has not begun to poll.
    auto server = Server::Listen(std::move(options));
    ASSERT_TRUE(server.has_value()) << server.error().Text();
    server_ = std::move(*server);
    thread_ = std::thread([this] { run_error_ = server_->Run(); });
  }
  void StartServer() { StartServer(Options()); }

  void StopServer() {
    // Does nothing once `server_` is reset. A test that joins `thread_` itself must reset
    // `server_` before it ends, or the second join here would throw.
    if (!server_) return;
    server_->Stop();
    thread_.join();
    EXPECT_FALSE(run_error_) << run_error_.Text();
    server_.reset();
  }

  Client Connect() {
    auto c = Client::Connect(path_);
    // Only reports the failure; `value()` below then throws and ends the test.
    EXPECT_TRUE(c.has_value()) << c.error().Text();
    return std::move(c.value());
  }

  std::vector<std::string> Log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  std::string dir_;
  std::string path_;
  std::atomic<std::int64_t> skew_{0};
  std::unique_ptr<Server> server_;
  std::thread thread_;
  // Written by the server thread, so read it only after joining.
  Error run_error_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(AgentServerTest, AddListSignRemoveLock) {
  StartServer();
  struct stat st{};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Checks the result of the umask and chmod in `Listen`, whatever mask the test runs under.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Client c = Connect();
  const auto k1 = Key(1), k2 = Key(2);
  ASSERT_EQ(c.AddKey(k1, 120s).value(), k1.Address());
  ASSERT_EQ(c.AddKey(k2).value(), k2.Address());
  auto list = c.List().value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].address, k1.Address());
  // Exact despite the time already passed, because the agent rounds up: 119.99 s left is listed as
  // 120 s.
  EXPECT_EQ(list[0].remaining, 120s);
  EXPECT_EQ(list[1].remaining, kDefaultLifetime);

  const auto hash = HashOf("pay 1000");
  auto sig = c.SignHash(k2.Address(), hash);
  ASSERT_TRUE(sig.has_value()) << sig.error().Text();
  EXPECT_EQ(*sig, k2.SignHash(hash).value());  // deterministic: the same bytes as signing here
  EXPECT_TRUE(SignedBy(*sig, hash, k2.Address()));

  // `Remove` and `Lock` return an Error that converts to true on failure, so false is success.
  ASSERT_FALSE(c.Remove(k2.Address()));
  EXPECT_TRUE(errors::Is(c.SignHash(k2.Address(), hash).error(), ErrNoSuchKey));
  // Removing an absent key is a failure, not a silent success.
  EXPECT_TRUE(errors::Is(c.Remove(k2.Address()), ErrNoSuchKey));
  // Adding a held key again renews its lifetime; it is not held twice.
  ASSERT_TRUE(c.AddKey(k1, 600s).has_value());
  list = c.List().value();
  ASSERT_EQ(list.size(), 1u);
  // The lifetime counts from the second add and replaces the first; 120 s and 600 s are not added
  // together.
  EXPECT_EQ(list[0].remaining, 600s);
  ASSERT_FALSE(c.Lock());
  EXPECT_TRUE(c.List().value().empty());
  // A secret that is not a key is refused; the connection goes on.
  EXPECT_TRUE(errors::Is(c.AddKey(secp256k1::PrivateKey()).error(), ErrBadKey));
  EXPECT_TRUE(c.List().has_value());
}

TEST_F(AgentServerTest, StopRequestEndsTheAgentAndWipesItsKeys) {
  StartServer();
  Client c = Connect();
  ASSERT_TRUE(c.AddKey(Key(3)).has_value());
  ASSERT_FALSE(c.Stop());
  // Joins without calling `StopServer`, which shows that the client's request alone made `Run`
  // return.
  thread_.join();
  EXPECT_FALSE(run_error_);
  EXPECT_EQ(server_->KeyCount(), 0u);
  // `Run` leaves the socket file in place; destroying the server removes it. The reset also tells
  // TearDown that there is nothing left to join.
  server_.reset();
  struct stat st{};
  EXPECT_NE(::stat(path_.c_str(), &st), 0) << "the socket is removed";
  EXPECT_TRUE(errors::Is(Client::Connect(path_).error(), ErrAgentUnreachable));
}

TEST_F(AgentServerTest, KeysExpireAtTheEndOfTheirLifetime) {
  StartServer();
  Client c = Connect();
  const auto k = Key(4);
  ASSERT_TRUE(c.AddKey(k, 60s).has_value());
  ASSERT_TRUE(c.AddKey(Key(5), 3600s).has_value());
  // With 59 of 60 s gone, a little under one second is left, which is listed as 1 s.
  skew_ = 59;
  auto list = c.List().value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].remaining, 1s);
  // At 60 s the first key has reached its end and is dropped, while the one added for 3600 s
  // stays.
  skew_ = 60;
  list = c.List().value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].address, Key(5).Address());
  EXPECT_TRUE(errors::Is(c.SignHash(k.Address(), HashOf("x")).error(), ErrNoSuchKey));
  skew_ = 3600;
  EXPECT_TRUE(c.List().value().empty());
}

TEST_F(AgentServerTest, KeysExpireWithoutBeingAsked) {
  // A real short lifetime: the agent wipes the key on its own, no request in between.
  StartServer();
  {
    // The client is gone before the wait begins, so no request can prompt the expiry.
    Client c = Connect();
    ASSERT_TRUE(c.AddKey(Key(6), 1s).has_value());
  }
  std::this_thread::sleep_for(1200ms);
  server_->Stop();
  thread_.join();
  // The key went when its lifetime ended, not when the agent stopped.
  EXPECT_EQ(server_->KeyCount(), 0u);
  server_.reset();
}

TEST_F(AgentServerTest, HostileMessagesRefusedAndTheAgentServesOn) {
  StartServer();
  {
    Client c = Connect();
    ASSERT_TRUE(c.AddKey(Key(7)).has_value());
  }
  const auto address = Key(7).Address();
  Bytes list = FrameOf(Request{.type = Type::kList});
  // Makes a copy of a valid list frame with a single byte changed, so each case differs from a
  // good request in one respect.
  auto change = [&](std::size_t at, std::uint8_t v) {
    Bytes b = list;
    b[at] = v;
    return b;
  };
  Bytes sign_short = FrameOf(Request{.type = Type::kSign, .address = address});
  sign_short.pop_back();
  // Lowering the length along with the dropped byte keeps the frame whole. The agent therefore
  // decodes a body that is too short instead of waiting for the missing byte.
  sign_short[3] = static_cast<std::uint8_t>(sign_short[3] - 1);
  Bytes reply_sent = list;
  reply_sent[5] = 0x80;
  struct Case {
    const char* name;
    Bytes bytes;
    const errors::Sentinel* want;  // null: the agent just closes
    bool close_write = false;
  };
  // Frames with a bad length are refused from the header alone, before any body is awaited. The
  // plain HTTP text falls there too, since its first four bytes read as a huge length.
  const Case cases[] = {
      {"oversized", {0x7f, 0xff, 0xff, 0xff, 1, 2}, &ErrFrameTooLarge},
      {"just above the bound", {0, 0, 0x20, 0x01}, &ErrFrameTooLarge},
      {"too small", {0, 0, 0, 1, 1}, &ErrFrameTooSmall},
      {"older version", change(4, 1), &ErrWrongVersion},
      {"unknown type", change(5, 0x42), &ErrUnknownMessage},
      {"out of order: a reply sent to the agent", reply_sent, &ErrOutOfOrder},
      {"malformed sign", sign_short, &ErrMalformedMessage},
      {"truncated, then closed", {0, 0, 0, 54, 1, 6, 0, 0}, nullptr, true},
      {"garbage", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}, &ErrFrameTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own connection, as the agent closes the one that sent the bad message.
    RawConnection raw(path_);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.Send(c.bytes));
    // Without this the agent would wait for the rest of the frame until its read timeout, and
    // answer with that failure instead of just closing.
    if (c.close_write) raw.ShutWrite();
    if (c.want != nullptr) {
      auto reply = raw.Read();
      ASSERT_TRUE(reply.has_value());
      ASSERT_EQ(reply->type, Type::kFailure);
      EXPECT_TRUE(errors::Is(FailureError(*reply), *c.want)) << FailureError(*reply).Text();
    }
    // After the refusal the agent must also hang up, not merely answer.
    EXPECT_TRUE(raw.Closed());
    // The agent still serves, and still holds the key.
    Client after = Connect();
    const auto hash = HashOf(c.name);
    auto sig = after.SignHash(address, hash);
    ASSERT_TRUE(sig.has_value()) << sig.error().Text();
    EXPECT_TRUE(SignedBy(*sig, hash, address));
  }
}

TEST_F(AgentServerTest, SlowClientIsCutOffAndHoldsNobodyUp) {
  ServerOptions o = Options();
  // Twice the 750 ms the quick clients allow, so an agent blocked on the slow one would make them
  // fail.
  o.read_timeout = 1500ms;
  StartServer(std::move(o));
  {
    Client c = Connect();
    ASSERT_TRUE(c.AddKey(Key(8)).has_value());
  }
  // Sends a byte of a request, then nothing until the read timeout has passed.
  RawConnection slow(path_);
  ASSERT_TRUE(slow.connected());
  const Bytes list = FrameOf(Request{.type = Type::kList});
  // One byte leaves the header incomplete, so the connection sits in the middle of a frame.
  ASSERT_TRUE(slow.Send({list[0]}));
  // Others are served meanwhile: each would wait out the slow client's
  // timeout (and give up after half of it) if the agent waited for it.
  for (int i = 0; i < 20; ++i) {
    auto c = Client::Connect(path_, 750ms);
    ASSERT_TRUE(c.has_value());
    auto sig = c->SignHash(Key(8).Address(), HashOf("quick"));
    ASSERT_TRUE(sig.has_value()) << sig.error().Text();
  }
  // The slow client is told why before it is closed; the 5 s wait in `Read` is well beyond the 1.5
  // s timeout.
  auto reply = slow.Read();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(errors::Is(FailureError(*reply), ErrReadTimeout));
  EXPECT_TRUE(slow.Closed());
  // So is a connection that never says anything.
  RawConnection silent(path_);
  ASSERT_TRUE(silent.connected());
  // The deadline runs from accept, so sending nothing at all does not escape it.
  reply = silent.Read();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(errors::Is(FailureError(*reply), ErrReadTimeout));
}

TEST_F(AgentServerTest, ConnectionsBeyondTheLimitAreRefused) {
  ServerOptions o = Options();
  o.max_connections = 2;
  // Long enough that the two idle clients are not timed out, which would free a place for the
  // third.
  o.read_timeout = 5s;
  StartServer(std::move(o));
  Client a = Connect();
  Client b = Connect();
  // An answer to each proves that both were accepted and counted before the third connects.
  ASSERT_TRUE(a.List().has_value());
  ASSERT_TRUE(b.List().has_value());
  // Connecting still succeeds, because the kernel completes it before the agent looks; the refusal
  // appears on the first request.
  Client c = Connect();
  EXPECT_TRUE(errors::Is(c.List().error(), ErrBusy));
  ASSERT_TRUE(a.List().has_value());
}

TEST_F(AgentServerTest, ThousandSignaturesFromEightClients) {
  StartServer();
  std::vector<secp256k1::PrivateKey> keys;
  {
    Client c = Connect();
    for (std::uint8_t i = 0; i < 4; ++i) {
      keys.push_back(Key(static_cast<std::uint8_t>(20 + i)));
      ASSERT_TRUE(c.AddKey(keys.back()).has_value());
    }
  }
  constexpr int kClients = 8;
  constexpr int kEach = 125;
  std::atomic<int> verified{0};
  std::vector<std::thread> threads;
  threads.reserve(kClients);
  // One slot for each thread, sized beforehand, so the threads write without a lock and the
  // results are read after the joins.
  std::vector<std::string> failures(kClients);
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      auto c = Client::Connect(path_);
      if (!c) {
        failures[t] = c.error().Text();
        return;
      }
      for (int i = 0; i < kEach; ++i) {
        // Each client cycles through all four keys from its own starting point: client 1 uses keys
        // 1, 2, 3, 0 and so on.
        const auto& key = keys[static_cast<std::size_t>((t + i) % 4)];
        const auto hash = HashOf(std::to_string(t) + "/" + std::to_string(i));
        auto sig = c->SignHash(key.Address(), hash);
        if (!sig) {
          failures[t] = sig.error().Text();
          return;
        }
        if (SignedBy(*sig, hash, key.Address())) verified.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  // 8 clients times 125 signatures is 1000, and each one was checked against the address it was
  // asked for.
  EXPECT_EQ(verified.load(), kClients * kEach);
}

TEST_F(AgentServerTest, OtherUsersAreRefusedByTheirCredentials) {
  // Others may reach the socket here (directory and socket opened up), so
  // what refuses them is the peer check alone.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  ServerOptions o = Options();
  o.allow_shared_directory = true;
  StartServer(std::move(o));
  {
    Client c = Connect();
    ASSERT_TRUE(c.AddKey(Key(9)).has_value());
  }
  // Done after the server has started, since `Listen` sets the socket to 0600.
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";

  // Encoded before the fork, so the child only has to send it.
  const Bytes list = FrameOf(Request{.type = Type::kList});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child changes group before user, because it loses the right to change groups once it is no
  // longer root.
  if (child == 0) {
    // Only system calls from here: the parent has threads.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) _exit(11);
    (void)!::send(fd, list.data(), list.size(), MSG_NOSIGNAL);
    std::array<std::uint8_t, 64> got{};
    std::size_t have = 0;
    for (;;) {
      // Collects until the agent closes. A full buffer leaves zero bytes to ask for, and recv then
      // returns zero, which also ends the loop.
      const ssize_t n = ::recv(fd, got.data() + have, got.size() - have, 0);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    // The one reply is a failure whose code is that of the refusal; no key list.
    const Bytes want = [] {
      Bytes out(kMaxFrame);
      out.resize(EncodeReply(FailureReply(ErrPeerRefused, ""), out).value());
      return out;
    }();
    // Byte for byte, so nothing beyond the refusal may have been sent.
    if (have != want.size() || std::memcmp(got.data(), want.data(), have) != 0) _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: cannot change user, 11: cannot connect, 12: not refused";
  // Logged with the user and process, and nothing of the key.
  const auto key_hex = Key(9).String();
  bool logged = false;
  for (const std::string& line : Log()) {
    // Applies to all the lines logged so far, not only to the refusal.
    EXPECT_EQ(line.find(key_hex), std::string::npos);
    if (line.find("uid 65534") != std::string::npos && line.find("refused") != std::string::npos)
      logged = true;
  }
  EXPECT_TRUE(logged);
  // The agent serves its own user on.
  Client c = Connect();
  // The key added before the refused connection is still held.
  EXPECT_EQ(c.List().value().size(), 1u);
}

TEST_F(AgentServerTest, SocketPlaceChecked) {
  // A directory others may enter is refused unless asked for.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // Rejected before any socket is made, so there is nothing to clean up.
  auto refused = Server::Listen(Options());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(errors::Is(refused.error(), ErrUnsafeSocketDirectory));
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  // A missing directory is made private.
  ServerOptions nested = Options();
  nested.socket_path = dir_ + "/sub/agent.sock";
  {
    // The server lives only in this block and is never run; its destructor removes the nested
    // socket.
    auto s = Server::Listen(std::move(nested));
    ASSERT_TRUE(s.has_value()) << s.error().Text();
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + "/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A second agent on a live socket is refused; a stale socket is replaced.
  StartServer();
  auto second = Server::Listen(Options());
  ASSERT_FALSE(second.has_value());
  // The first agent is found by connecting to its socket, so it must still be listening here.
  EXPECT_TRUE(errors::Is(second.error(), ErrAgentRunning));
  // A file that is not a socket is left alone.
  ServerOptions file = Options();
  file.socket_path = dir_ + "/plain";
  std::FILE* f = std::fopen(file.socket_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(errors::Is(Server::Listen(std::move(file)).error(), ErrNotASocket));
  ServerOptions longer = Options();
  // 205 characters, more than `sun_path` can hold; this must be caught before the path is copied
  // into the address.
  longer.socket_path = "/tmp/" + std::string(200, 'a');
  EXPECT_TRUE(errors::Is(Server::Listen(std::move(longer)).error(), ErrSocketPathTooLong));
}

TEST_F(AgentServerTest, KeysThatAskSignOnlyAfterYes) {
  // The confirmer answers from a script and records each question.
  std::mutex mutex;
  std::vector<ConfirmAnswer> answers;
  std::vector<ConfirmQuestion> asked;
  ServerOptions o = Options();
  o.confirm = [&](const ConfirmQuestion& q) {
    // The confirmer runs on the server thread while the test refills the script.
    std::lock_guard lock(mutex);
    asked.push_back(q);
    // An exhausted script means no, which the last signature of this test relies on.
    if (answers.empty()) return ConfirmAnswer::kNo;
    const ConfirmAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  StartServer(std::move(o));
  Client c = Connect();
  const auto asks = Key(40), plain = Key(41);
  ASSERT_TRUE(c.AddKey(asks, 120s, true).has_value());
  ASSERT_TRUE(c.AddKey(plain, 120s).has_value());
  const auto list = c.List().value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].confirm);
  EXPECT_FALSE(list[1].confirm);

  const auto hash = HashOf("pay 7");
  struct Case {
    ConfirmAnswer answer;
    const char* detail;  // null: signed
  };
  const Case cases[] = {
      {ConfirmAnswer::kNo, "refused"},
      {ConfirmAnswer::kTimedOut, "not answered in time"},
      {ConfirmAnswer::kYes, nullptr},
  };
  for (const Case& k : cases) {
    {
      std::lock_guard lock(mutex);
      // Exactly one answer for each request, so a second question within the same signature would
      // be refused.
      answers = {k.answer};
    }
    auto sig = c.SignHash(asks.Address(), hash);
    if (k.detail == nullptr) {
      ASSERT_TRUE(sig.has_value()) << sig.error().Text();
      EXPECT_TRUE(SignedBy(*sig, hash, asks.Address()));
    } else {
      ASSERT_FALSE(sig.has_value());
      EXPECT_TRUE(errors::Is(sig.error(), ErrNotConfirmed)) << sig.error().Text();
      // The agent's reason travels in the failure's detail, which lets a client tell a refusal
      // from a timeout.
      EXPECT_NE(sig.error().Text().find(k.detail), std::string::npos) << sig.error().Text();
    }
  }
  {
    std::lock_guard lock(mutex);
    // One question for each signature tried, the refused ones included; adding and listing asked
    // nothing.
    ASSERT_EQ(asked.size(), 3u);
    for (const ConfirmQuestion& q : asked) {
      EXPECT_EQ(q.address, asks.Address());
      // Client and agent share this process, so the peer's pid is the test's own.
      EXPECT_EQ(q.pid, ::getpid());
      EXPECT_EQ(q.uid, static_cast<int>(::geteuid()));
    }
  }
  // A key that does not ask signs without a question.
  ASSERT_TRUE(c.SignHash(plain.Address(), hash).has_value());
  // Re-added without the flag, the key no longer asks; with it, it asks again.
  ASSERT_TRUE(c.AddKey(asks, 120s).has_value());
  // Still at index 0, because a renewal keeps the key's place in the list.
  EXPECT_FALSE(c.List().value()[0].confirm);
  ASSERT_TRUE(c.SignHash(asks.Address(), hash).has_value());
  ASSERT_TRUE(c.AddKey(asks, 120s, true).has_value());
  EXPECT_TRUE(errors::Is(c.SignHash(asks.Address(), hash).error(), ErrNotConfirmed));
  std::lock_guard lock(mutex);
  // Three from the cases and one from the last attempt; the two signatures made without the flag
  // added none.
  EXPECT_EQ(asked.size(), 4u);
}

TEST_F(AgentServerTest, KeyEndingWhileAskedIsNotUsed) {
  // The user says yes after the key's lifetime ended: nothing is signed.
  ServerOptions o = Options();
  o.confirm = [this](const ConfirmQuestion&) {
    // Moves the clock past the 60 s lifetime while the agent waits for the answer, so the key was
    // live when the request came and has ended by the yes.
    skew_ = 61;
    return ConfirmAnswer::kYes;
  };
  StartServer(std::move(o));
  Client c = Connect();
  const auto k = Key(43);
  ASSERT_TRUE(c.AddKey(k, 60s, true).has_value());
  EXPECT_TRUE(errors::Is(c.SignHash(k.Address(), HashOf("late")).error(), ErrNoSuchKey));
  // The key is gone from the agent, not just refused for that one signature.
  EXPECT_TRUE(c.List().value().empty());
}

TEST_F(AgentServerTest, AgentThatCannotAskRefusesKeysThatWould) {
  StartServer();  // no confirmer
  Client c = Connect();
  // Refused when added, so the user learns of it before ever trying to sign.
  auto added = c.AddKey(Key(42), 60s, true);
  ASSERT_FALSE(added.has_value());
  EXPECT_TRUE(errors::Is(added.error(), ErrNoConfirmation)) << added.error().Text();
  EXPECT_TRUE(c.List().value().empty());
  // The connection goes on, and a key that does not ask is taken.
  ASSERT_TRUE(c.AddKey(Key(42), 60s).has_value());
}

TEST_F(AgentServerTest, TimeSpentAskingIsNotCountedAgainstOthers) {
  // While the user is asked (longer than the read timeout), another client
  // sends a request; it is answered afterwards, not cut off.
  std::atomic<bool> asking{false};
  ServerOptions o = Options();
  o.read_timeout = 300ms;
  o.confirm = [&](const ConfirmQuestion&) {
    asking = true;
    // Twice the read timeout: unless the deadlines are moved, the waiting connection would be
    // about 300 ms overdue by the time of the answer.
    std::this_thread::sleep_for(600ms);
    return ConfirmAnswer::kYes;
  };
  StartServer(std::move(o));
  // Opened before the question, so its deadline is already running while the agent is busy asking.
  RawConnection other(path_);
  ASSERT_TRUE(other.connected());
  Client c = Connect();
  const auto k = Key(44);
  ASSERT_TRUE(c.AddKey(k, 60s, true).has_value());
  // On its own thread, because the call blocks until the confirmer has answered.
  std::thread signer([&] { EXPECT_TRUE(c.SignHash(k.Address(), HashOf("slow")).has_value()); });
  while (!asking) std::this_thread::sleep_for(5ms);
  // The agent is not reading now; the request waits in the socket's buffer until the question is
  // over.
  ASSERT_TRUE(other.Send(FrameOf(Request{.type = Type::kList})));
  signer.join();
  auto reply = other.Read();
  ASSERT_TRUE(reply.has_value());
  // A key list, not the failure that a read timeout would have queued.
  EXPECT_EQ(reply->type, Type::kKeys);
}

TEST_F(AgentServerTest, SignsEverySpendItemOfTheSignersItHolds) {
  StartServer();
  const auto k1 = Key(31), k2 = Key(32), k3 = Key(33);
  std::vector<ids::ShortID> owners = {k1.Address(), k2.Address(), k3.Address()};
  std::ranges::sort(owners);
  // Two of the three owners must sign the first output, and k3 alone the second, so k3 is needed
  // for both.
  secp256k1fx::TransferOutput two_of_three{{.Threshold = 2, .Addrs = owners}, 5000};
  secp256k1fx::TransferOutput only_k3{{.Threshold = 1, .Addrs = {k3.Address()}}, 10};
  const std::vector<spendfile::Spending> spends = {{reflect::Any(&two_of_three)},
                                                   {reflect::Any(&only_k3)}};
  const Bytes tx = {'p', 'a', 'y'};
  // Leaves out k1, an owner whose signature could otherwise meet the first output's threshold.
  const std::vector<ids::ShortID> chosen = {k2.Address(), k3.Address()};
  auto file = spendfile::Create(spendfile::Fx::kSecp256k1, tx, spends, chosen);
  ASSERT_TRUE(file.has_value()) << file.error().Text();

  Client c = Connect();
  // The agent holds no key yet, so none of the chosen signers can be found in it.
  EXPECT_TRUE(errors::Is(SignSpend(c, *file).error(), spendfile::ErrNotASigner));
  // k1 owns the first output but is not a chosen signer: it signs nothing.
  ASSERT_TRUE(c.AddKey(k1).has_value());
  EXPECT_TRUE(errors::Is(SignSpend(c, *file).error(), spendfile::ErrNotASigner));
  ASSERT_TRUE(c.AddKey(k2).has_value());
  ASSERT_TRUE(c.AddKey(k3).has_value());
  auto done = SignSpend(c, *file);
  ASSERT_TRUE(done.has_value()) << done.error().Text();
  // Both items are signed in one call: the first by k2 and k3, the second by k3.
  EXPECT_EQ(done->items, 2u);
  EXPECT_EQ(done->signers.size(), 2u);
  // The same signatures as signing with the keys themselves.
  auto by_k2 = spendfile::Sign(*file, k2).value();
  // Builds on the file k2 has signed, so it ends with both keys' signatures. Signing is
  // deterministic, which allows an exact comparison.
  auto by_both = spendfile::Sign(by_k2.file, k3).value();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(done->file.items[i].signatures, by_both.file.items[i].signatures) << "item " << i;
  }
}

}  // namespace
}  // namespace tev::agent
