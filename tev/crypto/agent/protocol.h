// SPDX-License-Identifier: MIT
// The signing agent's message protocol, "tevfx-agent" version 2
// (docs/agent-protocol.md): what a client and the agent say to each other
// over the agent's Unix-domain socket.
//
// Every message is one frame: a 4-byte big-endian length, then that many
// bytes of body: the protocol version (2), the message type and its payload.
// A body is at least 2 and at most `kMaxBody` bytes, so a reader never holds
// more than `kMaxFrame` bytes for one message. A client sends requests (add a
// key, list, remove, lock, stop, sign) and the agent answers each with one
// reply (ok, failure, added, keys, signature), in order.
//
// Reading is strict: each payload has exactly the length and form its type
// gives; a failure's detail is printable ASCII. Each refusal is its own error
// value: `ErrFrameTooLarge`, `ErrFrameTooSmall`, `ErrTruncated`,
// `ErrWrongVersion`, `ErrUnknownMessage`, `ErrMalformedMessage`,
// `ErrOutOfOrder` (a reply sent to the agent, or a reply that does not
// answer the request), `ErrLifetimeOutOfBounds`. A request's secret is
// borrowed from the body it was read from: the caller keeps that body in
// locked memory and wipes it. Functions are pure and safe from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::agent {

inline constexpr std::uint8_t kProtocolVersion = 2;
inline constexpr std::size_t kHeaderLen = 4;
// The largest body: a list of `kMaxKeys` keys fits with room to spare.
inline constexpr std::size_t kMaxBody = 8192;
inline constexpr std::size_t kMaxFrame = kHeaderLen + kMaxBody;
// The most keys one agent holds.
inline constexpr std::size_t kMaxKeys = 256;
// The longest detail of a failure, in bytes.
inline constexpr std::size_t kMaxDetail = 200;
inline constexpr std::size_t kSecretLen = 32;
inline constexpr std::size_t kHashLen = 32;
inline constexpr std::size_t kSignatureLen = 65;
// The flags of an added (and a listed) key: bit 0, every signature with it
// is confirmed on the agent's terminal first. No other bit is defined.
inline constexpr std::uint8_t kFlagConfirm = 0x01;

// A key's lifetime: one hour unless asked otherwise, at most thirty days.
inline constexpr std::chrono::seconds kDefaultLifetime{3600};
inline constexpr std::chrono::seconds kMinLifetime{1};
inline constexpr std::chrono::seconds kMaxLifetime{30L * 24 * 3600};

inline constinit const errors::Sentinel ErrFrameTooLarge{"agent message larger than 8192 bytes"};
inline constinit const errors::Sentinel ErrFrameTooSmall{"agent message shorter than its header"};
inline constinit const errors::Sentinel ErrTruncated{"agent message cut short"};
inline constinit const errors::Sentinel ErrWrongVersion{
    "agent message of another protocol version"};
inline constinit const errors::Sentinel ErrUnknownMessage{"unknown agent message type"};
inline constinit const errors::Sentinel ErrMalformedMessage{"malformed agent message"};
inline constinit const errors::Sentinel ErrOutOfOrder{"agent message out of order"};
inline constinit const errors::Sentinel ErrLifetimeOutOfBounds{
    "key lifetime out of bounds (1 s to 30 days)"};
// Failures the agent reports in a reply.
inline constinit const errors::Sentinel ErrNoSuchKey{"the agent holds no key for this address"};
inline constinit const errors::Sentinel ErrTooManyKeys{"the agent holds 256 keys already"};
inline constinit const errors::Sentinel ErrBadKey{"not a valid secret key"};
inline constinit const errors::Sentinel ErrReadTimeout{"agent message not received in time"};
inline constinit const errors::Sentinel ErrPeerRefused{
    "the agent refuses connections of other users"};
inline constinit const errors::Sentinel ErrBusy{"the agent serves too many connections"};
inline constinit const errors::Sentinel ErrAgentFailed{"the agent failed"};
inline constinit const errors::Sentinel ErrNoConfirmation{
    "the agent has no terminal to confirm signatures on"};
inline constinit const errors::Sentinel ErrNotConfirmed{"the signature was not confirmed"};

enum class Type : std::uint8_t {
  // Requests.
  kAddKey = 0x01,  // secret (32) | lifetime in seconds (u32) | flags (u8)
  kList = 0x02,    // (empty)
  kRemove = 0x03,  // address (20)
  kLock = 0x04,    // (empty)
  kStop = 0x05,    // (empty)
  kSign = 0x06,    // address (20) | hash (32)
  // Replies.
  kOk = 0x80,         // (empty)
  kFailure = 0x81,    // code (u16) | detail (printable ASCII, at most 200)
  kAdded = 0x82,      // address (20)
  kKeys = 0x83,       // count (u16) | count x (address (20) | remaining seconds (u64) | flags)
  kSignature = 0x84,  // signature (65)
};

struct Request {
  Type type = Type::kList;
  ids::ShortID address{};                            // kRemove, kSign
  std::array<std::uint8_t, kHashLen> hash{};         // kSign
  std::span<const std::uint8_t> secret{};            // kAddKey: borrowed from the body read
  std::chrono::seconds lifetime = kDefaultLifetime;  // kAddKey
  bool confirm = false;                              // kAddKey: confirm each signature
};

struct KeyInfo {
  ids::ShortID address{};
  std::chrono::seconds remaining{0};
  bool confirm = false;  // each signature with it is confirmed first
  bool operator==(const KeyInfo&) const = default;
};

struct Reply {
  Type type = Type::kOk;
  ids::ShortID address{};                               // kAdded
  std::vector<KeyInfo> keys{};                          // kKeys
  std::array<std::uint8_t, kSignatureLen> signature{};  // kSignature
  std::uint16_t code = 0;                               // kFailure
  std::string detail{};                                 // kFailure
};

// The body length a frame's header announces; refuses lengths outside
// 2..kMaxBody.
Result<std::size_t> ReadHeader(std::span<const std::uint8_t, kHeaderLen> header);

// Writes the whole frame of `request` into `out` (at least `kMaxFrame`
// bytes) and returns its length. A secret is copied into `out` only: give a
// locked buffer for kAddKey.
Result<std::size_t> EncodeRequest(const Request& request, std::span<std::uint8_t> out);
Result<std::size_t> EncodeReply(const Reply& reply, std::span<std::uint8_t> out);

// Reads one body (without its header).
Result<Request> DecodeRequest(std::span<const std::uint8_t> body);
Result<Reply> DecodeReply(std::span<const std::uint8_t> body);

// The failure reply for `err`: its code is that of the first failure value
// `err` is (through its wrapping), or that of `ErrAgentFailed`; the detail is
// `detail` cut to printable ASCII of at most `kMaxDetail` bytes.
Reply FailureReply(const Error& err, std::string_view detail);
// The error a failure reply stands for: its value, with the detail after it.
Error FailureError(const Reply& reply);

}  // namespace tev::agent
#pragma GCC visibility pop
