/*
 * Checks the agent's wire format from both ends. Requests and replies are encoded into frames,
 * stripped of their header and decoded again, while fixed byte sequences pin the layout so that
 * encoder and decoder cannot drift together unnoticed. Tables of bad headers and bodies then tie
 * each kind of damage to the error value it must give. A last test checks that the encoders refuse
 * several messages that are out of bounds or go the wrong way.
 */
#include "tev/crypto/agent/protocol.h"
#include "tev/errors/errorf.h"

#include <gtest/gtest.h>

#include <vector>

namespace tev::agent {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes into a buffer of the largest size and cuts it to the length returned. A refusal fails
// the test and yields an empty frame; the error is only read in that case, since gtest evaluates
// the streamed text on failure alone.
Bytes Frame(const Request& r) {
  Bytes out(kMaxFrame);
  auto n = EncodeRequest(r, out);
  EXPECT_TRUE(n.has_value()) << n.error().Text();
  out.resize(n.value_or(0));
  return out;
}

Bytes Frame(const Reply& r) {
  Bytes out(kMaxFrame);
  auto n = EncodeReply(r, out);
  EXPECT_TRUE(n.has_value()) << n.error().Text();
  out.resize(n.value_or(0));
  return out;
}

// The result is a view, so the frame must outlive it, and also any request decoded from it, whose
// secret points into the same bytes. Passing a temporary frame is fine for a reply, which copies
// what it keeps.
std::span<const std::uint8_t> Body(const Bytes& frame) {
  return std::span<const std::uint8_t>(frame).subspan(kHeaderLen);
}

ids::ShortID SomeAddress(std::uint8_t b) {
  ids::ShortID a;
  a.fill(b);
  return a;
}

TEST(AgentProtocol, RequestsReadBackAsWritten) {
  const std::array<std::uint8_t, kSecretLen> secret{1, 2, 3};
  // `add` and its copy borrow `secret`, so the array has to stay alive for the whole loop.
  Request add{.type = Type::kAddKey, .secret = secret, .lifetime = std::chrono::seconds(90)};
  Request add_asking = add;
  add_asking.confirm = true;
  Request sign{.type = Type::kSign, .address = SomeAddress(7)};
  sign.hash.fill(9);
  for (const Request& r :
       {add, add_asking, sign, Request{.type = Type::kRemove, .address = SomeAddress(3)},
        Request{.type = Type::kList}, Request{.type = Type::kLock}, Request{.type = Type::kStop}}) {
    const Bytes f = Frame(r);
    auto len = ReadHeader(std::span<const std::uint8_t>(f).first<kHeaderLen>());
    ASSERT_TRUE(len.has_value());
    EXPECT_EQ(*len, f.size() - kHeaderLen);
    auto back = DecodeRequest(Body(f));
    ASSERT_TRUE(back.has_value()) << back.error().Text();
    EXPECT_EQ(back->type, r.type);
    // Fields that a type does not carry keep their defaults on both sides, so these comparisons
    // hold for every request.
    EXPECT_EQ(back->address, r.address);
    EXPECT_EQ(back->hash, r.hash);
    EXPECT_TRUE(std::ranges::equal(back->secret, r.secret));
    if (r.type == Type::kAddKey) {
      EXPECT_EQ(back->lifetime, r.lifetime);
      EXPECT_EQ(back->confirm, r.confirm);
    }
  }
}

TEST(AgentProtocol, KnownBytes) {
  // Pins the wire form: length, version, type, payload, big-endian.
  std::array<std::uint8_t, kSecretLen> secret{};
  secret.fill(0xaa);
  const Bytes add = Frame(
      Request{.type = Type::kAddKey, .secret = secret, .lifetime = std::chrono::seconds(3600)});
  // The length is 39: version and type, then 32 bytes of secret, 4 of lifetime and 1 of flags. It
  // does not count its own four bytes.
  Bytes want = {0, 0, 0, 39, 2, 1};
  want.insert(want.end(), 32, 0xaa);
  // 0x0e10 is 3600, and the final 0 is the flags byte.
  want.insert(want.end(), {0, 0, 0x0e, 0x10, 0});
  EXPECT_EQ(add, want);
  const Bytes add_asking = Frame(Request{.type = Type::kAddKey,
                                         .secret = secret,
                                         .lifetime = std::chrono::seconds(3600),
                                         .confirm = true});
  // The flags are the last byte of the frame, so asking for confirmation may change nothing else.
  want.back() = 1;
  EXPECT_EQ(add_asking, want);
  Reply keys{.type = Type::kKeys};
  // 258 is 0x0102, whose two different bytes would expose a wrong byte order.
  keys.keys.push_back({SomeAddress(1), std::chrono::seconds(258), true});
  keys.keys.push_back({SomeAddress(2), std::chrono::seconds(3), false});
  // The length is 62: version and type, a two-byte count, and two entries of 20 + 8 + 1 = 29
  // bytes.
  Bytes want_keys = {0, 0, 0, 62, 2, 0x83, 0, 2};
  want_keys.insert(want_keys.end(), 20, 1);
  want_keys.insert(want_keys.end(), {0, 0, 0, 0, 0, 0, 1, 2, 1});
  want_keys.insert(want_keys.end(), 20, 2);
  want_keys.insert(want_keys.end(), {0, 0, 0, 0, 0, 0, 0, 3, 0});
  EXPECT_EQ(Frame(keys), want_keys);
}

TEST(AgentProtocol, RepliesReadBackAsWritten) {
  Reply sig{.type = Type::kSignature};
  sig.signature.fill(5);
  Reply keys{.type = Type::kKeys};
  // A full list of 256 keys is the largest that may be sent, and its count needs the upper byte of
  // the 16-bit field. The addresses still differ, as i stops at 255.
  for (std::size_t i = 0; i < kMaxKeys; ++i) {
    keys.keys.push_back(
        {SomeAddress(static_cast<std::uint8_t>(i)), std::chrono::seconds(i), i % 3 == 0});
  }
  const Reply added{.type = Type::kAdded, .address = SomeAddress(4)};
  // The sentinel is wrapped, so its code has to be found through the wrapping. The control byte is
  // replaced before encoding, which would otherwise refuse the detail.
  const Reply failure = FailureReply(errors::Errorf("{}: x", ErrNoSuchKey), "addr\x01");
  for (const Reply& r : {sig, keys, added, failure, Reply{.type = Type::kOk}}) {
    const Bytes f = Frame(r);
    auto back = DecodeReply(Body(f));
    ASSERT_TRUE(back.has_value()) << back.error().Text();
    EXPECT_EQ(back->type, r.type);
    EXPECT_EQ(back->signature, r.signature);
    EXPECT_EQ(back->keys, r.keys);
    EXPECT_EQ(back->address, r.address);
    EXPECT_EQ(back->detail, r.detail);
  }
  // A failure names its value across the wire; its detail was made printable.
  auto back = DecodeReply(Body(Frame(failure)));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->detail, "addr?");
  const Error err = FailureError(*back);
  EXPECT_TRUE(errors::Is(err, ErrNoSuchKey)) << err.Text();
  EXPECT_EQ(err.Text(), "the agent holds no key for this address: addr?");
  // An unknown code is the agent's plain failure, not a crash or another value.
  Reply odd{.type = Type::kFailure, .code = 999};
  EXPECT_TRUE(errors::Is(FailureError(odd), ErrAgentFailed));
}

TEST(AgentProtocol, HeaderBounds) {
  struct Case {
    Bytes header;
    const errors::Sentinel* want;
  };
  // 0x2001 is 8193, one byte over the largest body, and 1 is one byte under the smallest.
  const Case cases[] = {
      {{0, 0, 0, 0}, &ErrFrameTooSmall},
      {{0, 0, 0, 1}, &ErrFrameTooSmall},
      {{0, 0, 0x20, 0x01}, &ErrFrameTooLarge},
      {{0xff, 0xff, 0xff, 0xff}, &ErrFrameTooLarge},
  };
  for (const Case& c : cases) {
    // The count given must equal the fixed extent, so every header in the table needs four bytes.
    auto got = ReadHeader(std::span<const std::uint8_t, kHeaderLen>(c.header.data(), kHeaderLen));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error().Text();
  }
  // 0x2000 is 8192, the limit itself, and has to pass.
  const Bytes max = {0, 0, 0x20, 0x00};
  EXPECT_EQ(
      ReadHeader(std::span<const std::uint8_t, kHeaderLen>(max.data(), kHeaderLen)).value_or(0),
      kMaxBody);
}

TEST(AgentProtocol, HostileBodiesRefused) {
  // A complete sign request, with 20 bytes of address and 32 of hash; the cases take one byte off
  // or add one.
  Bytes sign_body = {2, 6};
  sign_body.insert(sign_body.end(), 52, 0);
  // Ends after the secret, so each case can append its own lifetime and flags.
  Bytes add_body = {2, 1};
  add_body.insert(add_body.end(), 32, 1);
  // Takes the body by value, so extending it for one case leaves the shared one unchanged.
  auto with = [](Bytes b, std::initializer_list<std::uint8_t> more) {
    b.insert(b.end(), more);
    return b;
  };
  struct Case {
    const char* name;
    Bytes body;
    const errors::Sentinel* want;
  };
  // Most cases break one rule and keep the rest valid, so the error shows which check fired. Where
  // two rules are broken, the order of checks is pinned: the lone version byte is also a wrong
  // version, yet counts as too small, and the oversized body is all ones, yet its size is
  // reported, not its version. The long lifetime, 0x278d01, is 2592001 seconds, one more than
  // thirty days.
  const Case cases[] = {
      {"empty", {}, &ErrFrameTooSmall},
      {"version only", {1}, &ErrFrameTooSmall},
      {"version 0", {0, 2}, &ErrWrongVersion},
      {"version 1", {1, 2}, &ErrWrongVersion},
      {"version 3", {3, 2}, &ErrWrongVersion},
      {"unknown type", {2, 0x07}, &ErrUnknownMessage},
      {"unknown reply type", {2, 0x85}, &ErrUnknownMessage},
      {"reply sent to the agent", {2, 0x80}, &ErrOutOfOrder},
      {"signature sent to the agent", with({2, 0x84}, {}), &ErrOutOfOrder},
      {"list with payload", {2, 2, 0}, &ErrMalformedMessage},
      {"sign one byte short", Bytes(sign_body.begin(), sign_body.end() - 1), &ErrMalformedMessage},
      {"sign one byte long", with(sign_body, {0}), &ErrMalformedMessage},
      {"remove short", {2, 3, 1, 2}, &ErrMalformedMessage},
      {"add without lifetime", add_body, &ErrMalformedMessage},
      {"add without flags (the older form)", with(add_body, {0, 0, 0x0e, 0x10}),
       &ErrMalformedMessage},
      {"add with an unknown flag", with(add_body, {0, 0, 0x0e, 0x10, 0x02}), &ErrMalformedMessage},
      {"add with a byte after the flags", with(add_body, {0, 0, 0x0e, 0x10, 1, 0}),
       &ErrMalformedMessage},
      {"add lifetime 0", with(add_body, {0, 0, 0, 0, 0}), &ErrLifetimeOutOfBounds},
      {"add lifetime above 30 days", with(add_body, {0, 0x27, 0x8d, 0x01, 0}),
       &ErrLifetimeOutOfBounds},
      {"oversized", Bytes(kMaxBody + 1, 1), &ErrFrameTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeRequest(c.body);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error().Text();
  }
  // And at the client's end: a reply that does not add up is refused too.
  // One key entry, up to its remaining seconds (and its flags byte if asked).
  auto key_entry = [](bool flags) {
    // Version, the key-list type and a count of 1, followed by one entry with zero seconds
    // remaining.
    Bytes b = {2, 0x83, 0, 1};
    b.insert(b.end(), 20, 1);
    b.insert(b.end(), 8, 0);
    if (flags) b.push_back(0);
    return b;
  };
  // Shows that the helper's complete entry is accepted, so the refusals below come from what each
  // case changes.
  ASSERT_TRUE(DecodeReply(key_entry(true)).has_value());
  // 0x0101 announces 257 keys, one above the bound. The failure without a code has one of the
  // code's two bytes, and '\n' is 0x0a, below the printable range.
  const Case replies[] = {
      {"request sent to a client", {2, 0x06}, &ErrOutOfOrder},
      {"key count beyond the entries", {2, 0x83, 0, 2}, &ErrMalformedMessage},
      {"key count above the bound", {2, 0x83, 0x01, 0x01}, &ErrMalformedMessage},
      {"key entry without flags", key_entry(false), &ErrMalformedMessage},
      {"key entry with an unknown flag", with(key_entry(false), {0x80}), &ErrMalformedMessage},
      {"short signature", {2, 0x84, 1, 2, 3}, &ErrMalformedMessage},
      {"failure without code", {2, 0x81, 0}, &ErrMalformedMessage},
      {"failure with a control byte", {2, 0x81, 0, 1, 'a', '\n'}, &ErrMalformedMessage},
      {"ok with payload", {2, 0x80, 0}, &ErrMalformedMessage},
  };
  for (const Case& c : replies) {
    SCOPED_TRACE(c.name);
    auto got = DecodeReply(c.body);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error().Text();
  }
}

TEST(AgentProtocol, WriterRefusesWhatTheReaderWould) {
  Bytes out(kMaxFrame);
  // One byte shorter than a secret must be.
  const std::array<std::uint8_t, 31> short_secret{};
  EXPECT_TRUE(
      errors::Is(EncodeRequest(Request{.type = Type::kAddKey, .secret = short_secret}, out).error(),
                 ErrMalformedMessage));
  // This one has the right length, so the length check passes and the lifetime of 0 is what gets
  // refused.
  const std::array<std::uint8_t, kSecretLen> secret{};
  EXPECT_TRUE(errors::Is(
      EncodeRequest(
          Request{.type = Type::kAddKey, .secret = secret, .lifetime = std::chrono::seconds(0)},
          out)
          .error(),
      ErrLifetimeOutOfBounds));
  // kOk is a reply, so the request encoder has no payload form for it.
  EXPECT_TRUE(errors::Is(EncodeRequest(Request{.type = Type::kOk}, out).error(), ErrOutOfOrder));
  Reply many{.type = Type::kKeys};
  // 257 default entries: the count is refused before any entry is written.
  many.keys.resize(kMaxKeys + 1);
  EXPECT_TRUE(errors::Is(EncodeReply(many, out).error(), ErrTooManyKeys));
}

}  // namespace
}  // namespace tev::agent
