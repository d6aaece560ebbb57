// Fuzzes the signing agent's message reader (`agent::ReadHeader`,
// `DecodeRequest`, `DecodeReply`): the first input byte picks the reader
// (even: the agent's, of requests; odd: a client's, of replies), the rest is
// a body, and its first four bytes are also read as a frame header.
//
// Oracles: an accepted header announces 2 to 8192 bytes and a refused one is
// too large or too small; an accepted message is written back by the writer
// as exactly its input (one encoding per message, nothing left over), a
// request's secret lies inside the body, and a failure reply stands for an
// error the protocol names; a refusal is one of the protocol's error values
// and so is every error a failure reply stands for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/agent/protocol.h"
#include "tev/errors/error.h"

namespace {

namespace agent = tev::agent;
using tev::errors::Is;
using tev::fuzz::Require;

bool ProtocolError(const tev::Error& err) {
  for (const tev::errors::Sentinel* s :
       {&agent::ErrFrameTooLarge, &agent::ErrFrameTooSmall, &agent::ErrTruncated,
        &agent::ErrWrongVersion, &agent::ErrUnknownMessage, &agent::ErrMalformedMessage,
        &agent::ErrOutOfOrder, &agent::ErrLifetimeOutOfBounds, &agent::ErrNoSuchKey,
        &agent::ErrTooManyKeys, &agent::ErrBadKey, &agent::ErrReadTimeout, &agent::ErrPeerRefused,
        &agent::ErrBusy, &agent::ErrAgentFailed, &agent::ErrNoConfirmation,
        &agent::ErrNotConfirmed}) {
    if (Is(err, *s)) return true;
  }
  return false;
}

// Whether `frame` is the header for `body` followed by `body`.
bool FrameOf(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> body) {
  if (frame.size() != agent::kHeaderLen + body.size()) return false;
  const std::uint32_t n = (std::uint32_t{frame[0]} << 24) | (std::uint32_t{frame[1]} << 16) |
                          (std::uint32_t{frame[2]} << 8) | std::uint32_t{frame[3]};
  return n == body.size() && (body.empty() || std::memcmp(frame.data() + agent::kHeaderLen,
                                                          body.data(), body.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool replies = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> body(data + 1, size - 1);

  if (body.size() >= agent::kHeaderLen) {
    auto len = agent::ReadHeader(body.first<agent::kHeaderLen>());
    if (len) {
      Require(*len >= 2 && *len <= agent::kMaxBody, "header: a length outside the bounds");
    } else {
      Require(Is(len.error(), agent::ErrFrameTooLarge) || Is(len.error(), agent::ErrFrameTooSmall),
              "header: a refusal of another kind", len.error());
    }
  }

  std::vector<std::uint8_t> out(agent::kMaxFrame);
  if (!replies) {
    auto req = agent::DecodeRequest(body);
    if (!req) {
      Require(ProtocolError(req.error()), "request: a refusal the protocol does not name",
              req.error());
      return 0;
    }
    if (!req->secret.empty()) {
      Require(req->secret.data() >= body.data() &&
                  req->secret.data() + req->secret.size() <= body.data() + body.size(),
              "request: a secret outside the body");
    }
    auto n = agent::EncodeRequest(*req, out);
    Require(n.has_value(), "request: an accepted request the writer refuses",
            n ? tev::Error() : n.error());
    Require(FrameOf(std::span(out).first(*n), body), "request: written back otherwise");
    return 0;
  }
  auto reply = agent::DecodeReply(body);
  if (!reply) {
    Require(ProtocolError(reply.error()), "reply: a refusal the protocol does not name",
            reply.error());
    return 0;
  }
  if (reply->type == agent::Type::kFailure) {
    Require(ProtocolError(agent::FailureError(*reply)), "reply: a failure of no protocol value");
  }
  auto n = agent::EncodeReply(*reply, out);
  Require(n.has_value(), "reply: an accepted reply the writer refuses",
          n ? tev::Error() : n.error());
  Require(FrameOf(std::span(out).first(*n), body), "reply: written back otherwise");
  return 0;
}
