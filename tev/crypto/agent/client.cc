// SPDX-License-Identifier: MIT
#include "tev/crypto/agent/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "tev/crypto/agent/socket_path.h"
#include "tev/crypto/keystore/process.h"
#include "tev/errors/errorf.h"

namespace tev::agent {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Rounds up, so 0.4 ms left becomes a wait of 1 ms and not a zero wait that would report a timeout
// early. The floor of 0 matters as well: `poll` takes a negative timeout as waiting without end.
int MillisecondsLeft(SteadyTime deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

}  // namespace

Result<Client> Client::Connect(std::string_view socket_path, std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  // The path must be shorter than `sun_path`, which leaves at least one byte of the zeroed address
  // as its terminator. An empty path gets the same error.
  if (socket_path.empty() || socket_path.size() >= sizeof(addr.sun_path)) {
    return std::unexpected(Error(ErrSocketPathTooLong));
  }
  auto buffer = keystore::SecretBuffer::New(kMaxFrame);
  if (!buffer) return std::unexpected(buffer.error());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(errors::Errorf("socket: {}", std::strerror(errno)));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    return std::unexpected(
        errors::Errorf("{}: {}: {}", ErrAgentUnreachable, socket_path, std::strerror(errno)));
  }
  return Client(std::move(fd), std::move(*buffer), timeout);
}

// Writes the first `length` bytes of the buffer, going on after partial writes. The socket is
// tried first, and `poll` is called only when it can take no more.
Error Client::Send(std::size_t length) {
  std::size_t sent = 0;
  const SteadyTime deadline = std::chrono::steady_clock::now() + timeout_;
  while (sent < length) {
    // `MSG_NOSIGNAL` turns a write to a closed peer into an error return instead of a SIGPIPE that
    // could end the process; `MSG_DONTWAIT` leaves the waiting to `poll`, which knows the
    // deadline.
    const ssize_t n = ::send(fd_.get(), buffer_.storage().data() + sent, length - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ErrAgentClosed;
    pollfd p{fd_.get(), POLLOUT, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) == 0) return ErrReadTimeout;
  }
  return {};
}

// Fills `into` completely or fails; an empty span succeeds at once without touching the socket.
// The caller passes the deadline, so the header and body of one reply share it.
Error Client::Receive(std::span<std::uint8_t> into, SteadyTime deadline) {
  std::size_t have = 0;
  while (have < into.size()) {
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A `poll` failure other than an interruption is reported as a timeout too.
    if (ready <= 0) return ErrReadTimeout;
    const ssize_t n = ::recv(fd_.get(), into.data() + have, into.size() - have, MSG_DONTWAIT);
    // A close before the first byte is a closed connection; a close after some bytes means the
    // part being read was cut short.
    if (n == 0) return have == 0 ? Error(ErrAgentClosed) : Error(ErrTruncated);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return ErrAgentClosed;
    }
    have += static_cast<std::size_t>(n);
  }
  return {};
}

// One buffer serves both directions: the request is encoded into it and sent, then the reply is
// read over it. The header is read first because it gives the length of the body.
Result<Reply> Client::Call(const Request& request, Type expected) {
  auto length = EncodeRequest(request, buffer_.storage());
  if (!length) return std::unexpected(length.error());
  buffer_.Resize(*length);
  // A refused connection is closed at once, perhaps before the request is
  // written; its reply is read all the same.
  Error sent = Send(*length);
  buffer_.Resize(0);  // wipes the request
  const SteadyTime deadline = std::chrono::steady_clock::now() + timeout_;
  auto frame = buffer_.storage();
  Error got = Receive(frame.first(kHeaderLen), deadline);
  // When sending failed and the agent closed without a reply, the send error is returned, as it
  // came first. Any other receive error stands.
  if (got) return std::unexpected(sent && errors::Is(got, ErrAgentClosed) ? sent : got);
  auto body = ReadHeader(frame.first<kHeaderLen>());
  if (!body) return std::unexpected(body.error());
  if (Error err = Receive(frame.subspan(kHeaderLen, *body), deadline)) return std::unexpected(err);
  auto reply = DecodeReply(frame.subspan(kHeaderLen, *body));
  if (!reply) return std::unexpected(reply.error());
  // Tested before the expected type, or each failure the agent reports would come back as
  // `ErrOutOfOrder`.
  if (reply->type == Type::kFailure) return std::unexpected(FailureError(*reply));
  if (reply->type != expected) {
    return std::unexpected(errors::Errorf("{}: not the reply to the request", ErrOutOfOrder));
  }
  return reply;
}

Result<ids::ShortID> Client::AddKey(const secp256k1::PrivateKey& key, std::chrono::seconds lifetime,
                                    bool confirm) {
  Request req;
  req.type = Type::kAddKey;
  req.secret = key.Bytes();
  req.lifetime = lifetime;
  req.confirm = confirm;
  auto reply = Call(req, Type::kAdded);
  // Runs before the reply is examined, so failed calls pass through it as well.
  keystore::ScrubAfterSecret();
  if (!reply) return std::unexpected(reply.error());
  return reply->address;
}

Result<std::vector<KeyInfo>> Client::List() {
  auto reply = Call(Request{.type = Type::kList}, Type::kKeys);
  if (!reply) return std::unexpected(reply.error());
  // Moves the list out of the reply, which is about to go away, instead of copying it.
  return std::move(reply->keys);
}

Error Client::Remove(const ids::ShortID& address) {
  auto reply = Call(Request{.type = Type::kRemove, .address = address}, Type::kOk);
  return reply ? Error() : reply.error();
}

Error Client::Lock() {
  auto reply = Call(Request{.type = Type::kLock}, Type::kOk);
  return reply ? Error() : reply.error();
}

Error Client::Stop() {
  auto reply = Call(Request{.type = Type::kStop}, Type::kOk);
  return reply ? Error() : reply.error();
}

Result<Signature> Client::SignHash(const ids::ShortID& address,
                                   std::span<const std::uint8_t, kHashLen> hash) {
  Request req{.type = Type::kSign, .address = address};
  // The span's fixed extent makes the hash length a compile-time matter, so no check is needed
  // here.
  std::ranges::copy(hash, req.hash.begin());
  auto reply = Call(req, Type::kSignature);
  if (!reply) return std::unexpected(reply.error());
  return reply->signature;
}

}  // namespace tev::agent
