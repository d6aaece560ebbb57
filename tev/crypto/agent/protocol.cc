// SPDX-License-Identifier: MIT
#include "tev/crypto/agent/protocol.h"
#include "tev/errors/errorf.h"

#include <algorithm>
#include <cstring>

namespace tev::agent {
namespace {

// The failure values a reply can carry, by code (index + 1).
const errors::Sentinel* const kFailureValues[] = {
    &ErrAgentFailed,      &ErrFrameTooLarge, &ErrFrameTooSmall,
    &ErrTruncated,        &ErrWrongVersion,  &ErrUnknownMessage,
    &ErrMalformedMessage, &ErrOutOfOrder,    &ErrLifetimeOutOfBounds,
    &ErrNoSuchKey,        &ErrTooManyKeys,   &ErrBadKey,
    &ErrReadTimeout,      &ErrPeerRefused,   &ErrBusy,
    &ErrNoConfirmation,   &ErrNotConfirmed,
};
// Codes run from 1 to 17: `ErrAgentFailed` is 1, `ErrNoSuchKey` is 10, `ErrNotConfirmed` is 17. A
// value's position in the table is its code on the wire, so inserting or reordering entries
// changes what a peer understands by every code after them.
constexpr std::size_t kFailureCount = std::size(kFailureValues);

// Writes big-endian integers and bytes into a bounded span.
class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> out) : out_(out) {}
  bool Put(std::span<const std::uint8_t> bytes) {
    // `n_` never exceeds the span's size, so the subtraction cannot wrap, whereas `n_ +
    // bytes.size()` could. A refused write copies nothing and leaves `n_` as it was.
    if (bytes.size() > out_.size() - n_) return false;
    // An empty span may have a null pointer, which `memcpy` must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(out_.data() + n_, bytes.data(), bytes.size());
    n_ += bytes.size();
    return true;
  }
  template <class T>
  bool PutInt(T value) {
    std::array<std::uint8_t, sizeof(T)> b{};
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      // Fills from the last byte backwards, so the host's byte order plays no part: 3600 as 32
      // bits puts 0x10 in b[3], then 0x0e in b[2], giving 00 00 0e 10.
      b[sizeof(T) - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return Put(b);
  }
  std::size_t size() const { return n_; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t n_ = 0;
};

// Reads big-endian integers and bytes; `ok()` false once anything is missing.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  // Returns a view into the input, not a copy. When fewer than `n` bytes are left it returns an
  // empty span, skips to the end and clears `ok_` for good, so a decoder can take several fields
  // in a row and check once afterwards.
  std::span<const std::uint8_t> Take(std::size_t n) {
    if (n > in_.size() - pos_) {
      ok_ = false;
      pos_ = in_.size();
      return {};
    }
    auto out = in_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  // Returns 0 when the bytes are missing, which looks like a real zero, so a caller must check
  // `ok()` or `Done()` before relying on the value. For 00 00 20 01 the loop builds 0x20, then
  // 0x2001, which is 8193.
  template <class T>
  T TakeInt() {
    auto b = Take(sizeof(T));
    T value = 0;
    for (std::uint8_t byte : b) value = static_cast<T>((value << 8) | byte);
    return value;
  }
  bool ok() const { return ok_; }
  std::size_t remaining() const { return in_.size() - pos_; }
  // True when everything was there and nothing is left over.
  bool Done() const { return ok_ && pos_ == in_.size(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The top bit of the type byte tells the directions apart: requests lie below 0x80, replies at or
// above it.
bool IsRequest(Type t) { return static_cast<std::uint8_t>(t) < 0x80; }

// These ranges repeat the values of `Type` and must grow with it: a new enumerator outside them
// would encode but be refused on reading. 0x07 and 0x85 are the first values past each range.
bool KnownType(std::uint8_t t) { return (t >= 0x01 && t <= 0x06) || (t >= 0x80 && t <= 0x84); }

bool PrintableAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// `ErrMalformedMessage` goes in as an argument, not as text, so `errors::Is` still finds it behind
// the added words.
Error Malformed(std::string_view what) {
  return errors::Errorf("{}: {}", ErrMalformedMessage, what);
}

// Writes the header for a body of `body` bytes that `w` holds after it.
Result<std::size_t> Finish(std::span<std::uint8_t> out, std::size_t frame_len) {
  // `frame_len` includes the header. Both encoders have checked that `out` holds at least the
  // header before they get here, so `first` stays in range and the header write cannot fail.
  const std::size_t body = frame_len - kHeaderLen;
  // The limit is tested here because a caller's buffer may be larger than a frame. The longest key
  // list stays below it: 4 + 256 * 29 = 7428 bytes.
  if (body > kMaxBody) return std::unexpected(Error(ErrFrameTooLarge));
  Writer header(out.first(kHeaderLen));
  (void)header.PutInt(static_cast<std::uint32_t>(body));
  return frame_len;
}

// The type byte of a body whose version and type are acceptable.
Result<Type> ReadPrefix(Reader& r) {
  const auto version = r.TakeInt<std::uint8_t>();
  const auto type = r.TakeInt<std::uint8_t>();
  // Both bytes are read before either is judged, so a one-byte body is too small whatever its
  // version. The version is then judged before the type: a body of 1, 7 reports the wrong version,
  // not the unknown type.
  if (!r.ok()) return std::unexpected(Error(ErrFrameTooSmall));
  if (version != kProtocolVersion) {
    return std::unexpected(errors::Errorf("{}: {}", ErrWrongVersion, version));
  }
  if (!KnownType(type)) {
    return std::unexpected(errors::Errorf("{}: 0x{:02x}", ErrUnknownMessage, type));
  }
  return static_cast<Type>(type);
}

}  // namespace

Result<std::size_t> ReadHeader(std::span<const std::uint8_t, kHeaderLen> header) {
  // The span's fixed extent guarantees four bytes, so `ok()` needs no check. The smallest length
  // accepted, 2, is the version and type bytes alone.
  Reader r(header);
  const auto len = r.TakeInt<std::uint32_t>();
  if (len > kMaxBody) return std::unexpected(Error(ErrFrameTooLarge));
  if (len < 2) return std::unexpected(Error(ErrFrameTooSmall));
  return static_cast<std::size_t>(len);
}

// Leaves room for the header, writes the body behind it, and lets `Finish` fill in the length once
// it is known. After an error `out` may already hold part of a body, so its contents count only
// when a length is returned.
Result<std::size_t> EncodeRequest(const Request& request, std::span<std::uint8_t> out) {
  if (out.size() < kHeaderLen) return std::unexpected(Error(ErrFrameTooLarge));
  Writer w(out.subspan(kHeaderLen));
  // From here on `ok` chains every write: after the first that does not fit, `&&` skips the rest,
  // so no field lands in the place of a missing one. The single check after the switch reports it.
  bool ok = w.PutInt(kProtocolVersion) && w.PutInt(static_cast<std::uint8_t>(request.type));
  switch (request.type) {
    case Type::kAddKey:
      // The payload carries no length for the secret, so one of 31 bytes would shift the lifetime
      // and flags by a byte.
      if (request.secret.size() != kSecretLen) return std::unexpected(Malformed("secret length"));
      if (request.lifetime < kMinLifetime || request.lifetime > kMaxLifetime) {
        return std::unexpected(Error(ErrLifetimeOutOfBounds));
      }
      // The bounds check above makes the cast exact: the longest lifetime is 2592000 seconds, well
      // within 32 bits. The payload comes to 32 + 4 + 1 = 37 bytes.
      ok = ok && w.Put(request.secret) &&
           w.PutInt(static_cast<std::uint32_t>(request.lifetime.count())) &&
           w.PutInt(request.confirm ? kFlagConfirm : std::uint8_t{0});
      break;
    case Type::kRemove:
      ok = ok && w.Put(request.address);
      break;
    case Type::kSign:
      ok = ok && w.Put(request.address) && w.Put(request.hash);
      break;
    case Type::kList:
    case Type::kLock:
    case Type::kStop:
      break;
    default:
      return std::unexpected(Error(ErrOutOfOrder));
  }
  if (!ok) return std::unexpected(Error(ErrFrameTooLarge));
  return Finish(out, kHeaderLen + w.size());
}

Result<std::size_t> EncodeReply(const Reply& reply, std::span<std::uint8_t> out) {
  if (out.size() < kHeaderLen) return std::unexpected(Error(ErrFrameTooLarge));
  Writer w(out.subspan(kHeaderLen));
  bool ok = w.PutInt(kProtocolVersion) && w.PutInt(static_cast<std::uint8_t>(reply.type));
  switch (reply.type) {
    case Type::kOk:
      break;
    case Type::kFailure:
      // An unfit detail is refused here, not repaired; `FailureReply` is what cuts and cleans it
      // beforehand.
      if (reply.detail.size() > kMaxDetail || !PrintableAscii(reply.detail)) {
        return std::unexpected(Malformed("failure detail"));
      }
      ok = ok && w.PutInt(reply.code) &&
           w.Put({reinterpret_cast<const std::uint8_t*>(reply.detail.data()), reply.detail.size()});
      break;
    case Type::kAdded:
      ok = ok && w.Put(reply.address);
      break;
    case Type::kKeys:
      // This bound also keeps the count within its 16-bit field.
      if (reply.keys.size() > kMaxKeys) return std::unexpected(Error(ErrTooManyKeys));
      ok = ok && w.PutInt(static_cast<std::uint16_t>(reply.keys.size()));
      // A key past its time may have a negative remainder. It is written as 0, since the cast
      // would turn -1 into a huge unsigned number that `DecodeReply` refuses.
      for (const KeyInfo& k : reply.keys) {
        ok = ok && w.Put(k.address) &&
             w.PutInt(static_cast<std::uint64_t>(std::max<std::int64_t>(0, k.remaining.count()))) &&
             w.PutInt(k.confirm ? kFlagConfirm : std::uint8_t{0});
      }
      break;
    case Type::kSignature:
      ok = ok && w.Put(reply.signature);
      break;
    default:
      return std::unexpected(Error(ErrOutOfOrder));
  }
  if (!ok) return std::unexpected(Error(ErrFrameTooLarge));
  return Finish(out, kHeaderLen + w.size());
}

// Checks run from the outside in: size, version, known type, direction, payload. The first that
// fails decides the error, and the tests rely on this order.
Result<Request> DecodeRequest(std::span<const std::uint8_t> body) {
  if (body.size() > kMaxBody) return std::unexpected(Error(ErrFrameTooLarge));
  Reader r(body);
  auto type = ReadPrefix(r);
  if (!type) return std::unexpected(type.error());
  if (!IsRequest(*type)) {
    return std::unexpected(errors::Errorf("{}: a reply sent to the agent", ErrOutOfOrder));
  }
  Request req;
  req.type = *type;
  switch (*type) {
    case Type::kAddKey: {
      // Only a view is kept, so the request's secret is valid just as long as the memory behind
      // `body`.
      req.secret = r.Take(kSecretLen);
      const auto seconds = r.TakeInt<std::uint32_t>();
      const auto flags = r.TakeInt<std::uint8_t>();
      // One `Done()` covers all three fields: a missing byte clears `ok_`, an extra one leaves the
      // position short of the end. Nothing taken above is used before it.
      if (!r.Done()) return std::unexpected(Malformed("add-key payload is not 37 bytes"));
      // Undefined bits are refused, not ignored: flags of 0x02 leave 0x02 after masking, while
      // 0x00 and 0x01 leave zero.
      if ((flags & ~kFlagConfirm) != 0) return std::unexpected(Malformed("unknown add-key flag"));
      req.confirm = (flags & kFlagConfirm) != 0;
      req.lifetime = std::chrono::seconds(seconds);
      if (req.lifetime < kMinLifetime || req.lifetime > kMaxLifetime) {
        return std::unexpected(Error(ErrLifetimeOutOfBounds));
      }
      break;
    }
    case Type::kRemove: {
      auto a = r.Take(ids::ShortIDLen);
      // The copy must wait for this check, because a short payload yields an empty span and the
      // address would silently stay zero.
      if (!r.Done()) return std::unexpected(Malformed("remove payload is not 20 bytes"));
      std::ranges::copy(a, req.address.begin());
      break;
    }
    case Type::kSign: {
      auto a = r.Take(ids::ShortIDLen);
      auto h = r.Take(kHashLen);
      if (!r.Done()) return std::unexpected(Malformed("sign payload is not 52 bytes"));
      std::ranges::copy(a, req.address.begin());
      std::ranges::copy(h, req.hash.begin());
      break;
    }
    // Only kList, kLock and kStop reach this branch, as replies and unknown types were turned away
    // above; none of them has a payload.
    default:
      if (!r.Done()) return std::unexpected(Malformed("payload where none belongs"));
      break;
  }
  return req;
}

Result<Reply> DecodeReply(std::span<const std::uint8_t> body) {
  if (body.size() > kMaxBody) return std::unexpected(Error(ErrFrameTooLarge));
  Reader r(body);
  auto type = ReadPrefix(r);
  if (!type) return std::unexpected(type.error());
  if (IsRequest(*type)) {
    return std::unexpected(errors::Errorf("{}: a request sent to a client", ErrOutOfOrder));
  }
  Reply reply;
  reply.type = *type;
  switch (*type) {
    case Type::kOk:
      if (!r.Done()) return std::unexpected(Malformed("payload where none belongs"));
      break;
    case Type::kFailure: {
      reply.code = r.TakeInt<std::uint16_t>();
      // The detail has no length of its own and runs to the end of the body, so there can be no
      // leftover bytes and `ok()` is enough below. If the code was cut short, the reader already
      // stands at the end and the text is empty.
      auto text = r.Take(r.remaining());
      reply.detail.assign(text.begin(), text.end());
      if (!r.ok() || reply.detail.size() > kMaxDetail || !PrintableAscii(reply.detail)) {
        return std::unexpected(Malformed("failure payload"));
      }
      break;
    }
    case Type::kAdded: {
      auto a = r.Take(ids::ShortIDLen);
      if (!r.Done()) return std::unexpected(Malformed("added payload is not 20 bytes"));
      std::ranges::copy(a, reply.address.begin());
      break;
    }
    case Type::kKeys: {
      const auto count = r.TakeInt<std::uint16_t>();
      constexpr std::size_t kEntry = ids::ShortIDLen + 8 + 1;
      // The length must match the count exactly before anything is reserved or read: two keys need
      // 2 * 29 = 58 bytes. After this the takes in the loop cannot run short, so they go
      // unchecked.
      if (!r.ok() || count > kMaxKeys || r.remaining() != count * kEntry) {
        return std::unexpected(Malformed("key list payload"));
      }
      reply.keys.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        KeyInfo k;
        std::ranges::copy(r.Take(ids::ShortIDLen), k.address.begin());
        const auto seconds = r.TakeInt<std::uint64_t>();
        // Compared while still unsigned, so a value too large for the signed seconds type is
        // refused before the conversion.
        if (seconds > static_cast<std::uint64_t>(kMaxLifetime.count())) {
          return std::unexpected(Malformed("remaining lifetime beyond the bound"));
        }
        k.remaining = std::chrono::seconds(seconds);
        const auto flags = r.TakeInt<std::uint8_t>();
        if ((flags & ~kFlagConfirm) != 0) return std::unexpected(Malformed("unknown key flag"));
        k.confirm = (flags & kFlagConfirm) != 0;
        reply.keys.push_back(k);
      }
      break;
    }
    case Type::kSignature: {
      auto s = r.Take(kSignatureLen);
      if (!r.Done()) return std::unexpected(Malformed("signature payload is not 65 bytes"));
      std::ranges::copy(s, reply.signature.begin());
      break;
    }
    default:
      break;
  }
  return reply;
}

Reply FailureReply(const Error& err, std::string_view detail) {
  Reply reply;
  reply.type = Type::kFailure;
  // Code 1 is `ErrAgentFailed`, which stands when nothing in the table matches. The first match
  // wins, so table order decides for an error that wraps several of these values.
  reply.code = 1;
  for (std::size_t i = 0; i < kFailureCount; ++i) {
    if (errors::Is(err, *kFailureValues[i])) {
      reply.code = static_cast<std::uint16_t>(i + 1);
      break;
    }
  }
  for (char c : detail.substr(0, kMaxDetail))
    reply.detail.push_back(c >= 0x20 && c <= 0x7e ? c : '?');
  return reply;
}

Error FailureError(const Reply& reply) {
  // The code comes from the peer, so it is checked before it indexes the table; 0 and anything
  // above 17 become `ErrAgentFailed`.
  const errors::Sentinel& value = reply.code >= 1 && reply.code <= kFailureCount
                                      ? *kFailureValues[reply.code - 1]
                                      : ErrAgentFailed;
  if (reply.detail.empty()) return value;
  return errors::Errorf("{}: {}", Error(value), reply.detail);
}

}  // namespace tev::agent
