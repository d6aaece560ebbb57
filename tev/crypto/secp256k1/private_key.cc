#include "tev/crypto/secp256k1/private_key.h"

#include <algorithm>

#include <cryptopp/cryptlib.h>
#include <cryptopp/osrng.h>
#include <secp256k1_recovery.h>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/utils/scrub.h"
#include "tev/utils/wipe.h"

namespace tev::secp256k1 {

using utils::Wipe;
namespace {

// The reading itself, in frames of its own below `UnmarshalText`, which
// scrubs them when it returns.
[[gnu::noinline]] Error ReadText(std::string_view text, PrivateKey& into) {
  if (text == "null") return {};
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  if (!text.starts_with(PrivateKeyPrefix)) {
    return errors::New("private key missing " + std::string(PrivateKeyPrefix) + " prefix");
  }
  const std::string_view encoded = text.substr(PrivateKeyPrefix.size());
  // A text too long for 32 bytes is refused before it is decoded, with the
  // error the decoding would give: the base58 error, or the length error.
  if (cb58::TooLongToDecode(encoded.size(), PrivateKeyLen)) {
    if (Error err = cb58::CheckText(encoded)) return err;
    return errInvalidPrivateKeyLength;
  }
  auto decoded = cb58::Decode(encoded);
  if (!decoded) return decoded.error();
  auto key = ToPrivateKey(*decoded);
  Wipe(*decoded);
  if (!key) return key.error();
  into = std::move(*key);
  return {};
}

}  // namespace

PrivateKey::PrivateKey(PrivateKey&& other) noexcept
    : bytes_(other.bytes_), xy_(other.xy_), has_scalar_(other.has_scalar_) {
  other.Clear();
}

PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    xy_ = other.xy_;
    has_scalar_ = other.has_scalar_;
    other.Clear();
  }
  return *this;
}

PrivateKey::~PrivateKey() { Clear(); }

void PrivateKey::Clear() noexcept {
  Wipe(bytes_);
  xy_.fill(0);
  has_scalar_ = false;
}

secp256k1::PublicKey PrivateKey::PublicKey() const {
  if (!has_scalar_) return {};
  std::array<std::uint8_t, 65> uncompressed;
  uncompressed[0] = 0x04;
  std::ranges::copy(xy_, uncompressed.begin() + 1);
  // The point came from the curve library, so it is always accepted.
  return secp256k1::PublicKey::FromUncompressed(uncompressed).value_or(secp256k1::PublicKey{});
}

ids::ShortID PrivateKey::Address() const { return PublicKey().Address(); }

std::string PrivateKey::String() const {
  if (!has_scalar_) return "null";
  // CB58 cannot fail for 32 bytes. The text is built in one buffer of its
  // final size and the encoder's text is wiped, so no copy of the secret's
  // text is left in released memory.
  std::string encoded = cb58::Encode(bytes_).value_or(std::string());
  std::string out;
  out.reserve(PrivateKeyPrefix.size() + encoded.size());
  out += PrivateKeyPrefix;
  out += encoded;
  utils::WipeString(encoded);
  return out;
}

std::string PrivateKey::MarshalText() const { return String(); }

Error PrivateKey::UnmarshalText(std::string_view text) {
  // Decoding copies the secret through the decoder's and the big integers'
  // temporaries and through vector registers; none of it may outlive the
  // call.
  Error err = ReadText(text, *this);
  utils::ScrubAfterSecret();
  return err;
}

Result<std::array<std::uint8_t, 65>> PrivateKey::Sign(std::span<const std::uint8_t> message) const {
  return SignHash(hashing::ComputeHash256Array(message));
}

Result<std::array<std::uint8_t, 65>> PrivateKey::SignHash(
    std::span<const std::uint8_t> hash) const {
  if (hash.size() != kHashLen) return std::unexpected(Error(ErrInvalidMsgLen));
  const secp256k1_context* ctx = Context();
  if (secp256k1_ec_seckey_verify(ctx, bytes_.data()) == 0) {
    return std::unexpected(errors::New("invalid private key"));
  }
  secp256k1_ecdsa_recoverable_signature sig;
  // A null nonce function selects the library's RFC 6979 nonces.
  if (secp256k1_ecdsa_sign_recoverable(ctx, &sig, hash.data(), bytes_.data(), nullptr, nullptr) ==
      0) {
    return std::unexpected(errors::New("invalid private key"));
  }
  std::array<std::uint8_t, 65> out;
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, out.data(), &recid, &sig);
  out[kRecoveryIDIndex] = static_cast<std::uint8_t>(recid);
  return out;
}

Result<PrivateKey> ToPrivateKey(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != PrivateKeyLen) return std::unexpected(Error(errInvalidPrivateKeyLength));
  {
    // The integer's storage wipes itself when released.
    const CryptoPP::Integer d(bytes.data(), bytes.size());
    if (d >= secp256k1N()) return std::unexpected(errors::New("invalid private key, >=N"));
    if (d.IsZero()) return std::unexpected(errors::New("invalid private key, zero or negative"));
  }
  const BitCurve& curve = theCurve();
  const std::optional<Point> point = curve.ScalarMult(curve.Gx, curve.Gy, bytes);
  if (!point) return std::unexpected(errors::New("invalid private key"));
  PrivateKey key;
  std::ranges::copy(bytes, key.bytes_.begin());
  readBits(point->X, std::span(key.xy_).first<32>());
  readBits(point->Y, std::span(key.xy_).last<32>());
  key.has_scalar_ = true;
  return key;
}

Result<PrivateKey> NewPrivateKey() {
  std::array<std::uint8_t, PrivateKeyLen> d_bytes{};
  try {
    for (;;) {
      CryptoPP::OS_GenerateRandomBlock(false, d_bytes.data(), d_bytes.size());
      const CryptoPP::Integer d(d_bytes.data(), d_bytes.size());
      if (!d.IsZero() && d < secp256k1N()) break;
    }
  } catch (const CryptoPP::Exception& e) {
    Wipe(d_bytes);
    return std::unexpected(errors::New(e.what()));
  }
  // d is in range, so the only possible failure is the library's own.
  Result<PrivateKey> key = ToPrivateKey(d_bytes);
  Wipe(d_bytes);
  return key;
}

}  // namespace tev::secp256k1
