// Fuzzes `PrivateKey::UnmarshalText`.
//
// The input is the text given to a key that already holds a fixed key.
// Oracles: "null" keeps the key; every failure keeps it too and is the error
// the reading rules name (missing prefix, the CB58 decoder's error, the
// length and range checks of the scalar); a success holds exactly the decoded
// 32 bytes, with the public key that libsecp256k1 derives for them, and
// `String()` gives back the text read, without its quotes. Keys made from
// the input bytes survive `String()` and `UnmarshalText`, bare and quoted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"

namespace {

using tev::Error;
using tev::errors::Is;
using tev::fuzz::AsText;
using tev::fuzz::Require;
namespace cb58 = tev::cb58;
namespace secp256k1 = tev::secp256k1;

const secp256k1::PrivateKey& FixedKey() {
  static const secp256k1::PrivateKey key = [] {
    tev::fuzz::Bytes32 bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    return *secp256k1::ToPrivateKey(bytes);
  }();
  return key;
}

bool SameKey(const secp256k1::PrivateKey& a, const secp256k1::PrivateKey& b) {
  return a.HasScalar() == b.HasScalar() && std::ranges::equal(a.Bytes(), b.Bytes());
}

bool SameError(const Error& err, const tev::errors::Sentinel& want) {
  return err.Identity() == Error(want).Identity();
}

void CheckText(std::string_view text) {
  secp256k1::PrivateKey key = FixedKey();
  const Error err = key.UnmarshalText(text);
  if (text == "null") {
    Require(!err && SameKey(key, FixedKey()), "key: null must succeed and keep the key", err);
    return;
  }
  if (err) Require(SameKey(key, FixedKey()), "key: a failure changed the key", err);

  std::string_view body = text;
  if (body.size() >= 2 && body.front() == '"' && body.back() == '"') {
    body = body.substr(1, body.size() - 2);
  }
  if (!body.starts_with(secp256k1::PrivateKeyPrefix)) {
    Require(err.Text() == "private key missing PrivateKey- prefix",
            "key: a text without prefix must fail with the prefix error", err);
    return;
  }
  const std::string_view encoded = body.substr(secp256k1::PrivateKeyPrefix.size());
  const auto decoded = cb58::Decode(encoded);
  // A base58 text longer than 128 characters cannot hold 32 bytes: refused
  // with the length error whatever its checksum.
  if (encoded.size() > 128 && (decoded || !Is(decoded.error(), cb58::ErrBase58Decoding))) {
    Require(SameError(err, secp256k1::errInvalidPrivateKeyLength),
            "key: an over-long text must give errInvalidPrivateKeyLength", err);
    return;
  }
  if (!decoded) {
    Require(static_cast<bool>(err), "key: a CB58 failure was accepted");
    const Error& want = decoded.error();
    const bool same_cause = Is(want, cb58::ErrBase58Decoding) ? Is(err, cb58::ErrBase58Decoding)
                                                              : err.Identity() == want.Identity();
    Require(same_cause, "key: the CB58 error is not passed on unchanged", err);
    return;
  }
  if (decoded->size() != secp256k1::PrivateKeyLen) {
    Require(SameError(err, secp256k1::errInvalidPrivateKeyLength),
            "key: a payload of the wrong length must give errInvalidPrivateKeyLength", err);
    return;
  }
  const auto& d = *decoded;
  if (!std::lexicographical_compare(d.begin(), d.end(), tev::fuzz::kCurveOrder.begin(),
                                    tev::fuzz::kCurveOrder.end())) {
    Require(err.Text() == "invalid private key, >=N", "key: a scalar >= N must be refused", err);
    return;
  }
  if (std::ranges::all_of(d, [](std::uint8_t b) { return b == 0; })) {
    Require(err.Text() == "invalid private key, zero or negative",
            "key: a zero scalar must be refused", err);
    return;
  }
  Require(!err, "key: a valid key text failed", err);
  Require(key.HasScalar() && std::ranges::equal(key.Bytes(), d),
          "key: the key is not the decoded scalar");
  Require(key.String() == body, "key: String() does not give the text back");
  const auto want_pub = tev::fuzz::RefPublicKey(std::span<const std::uint8_t, 32>(d.data(), 32));
  Require(want_pub.has_value() && std::ranges::equal(key.PublicKey().Bytes(), *want_pub),
          "key: the public key differs from libsecp256k1's");
}

void CheckRoundTrip(std::span<const std::uint8_t> data) {
  if (data.size() < secp256k1::PrivateKeyLen) return;
  const auto made = secp256k1::ToPrivateKey(data.first(secp256k1::PrivateKeyLen));
  if (!made) return;
  const std::string text = made->String();
  for (const std::string& form : {text, '"' + text + '"'}) {
    secp256k1::PrivateKey back;
    const Error err = back.UnmarshalText(form);
    Require(!err && SameKey(back, *made), "key: String() does not read back", err);
  }
  Require(made->MarshalText() == text, "key: MarshalText is not String()");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  CheckText(AsText(input));
  CheckRoundTrip(input);
  return 0;
}
