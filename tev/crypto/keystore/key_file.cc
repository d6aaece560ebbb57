/*
 * Seals a secp256k1 private key into a JSON document under a passphrase, and reads such documents
 * or plain key text back. Seal draws salt and nonce and hands them to SealWith, which derives a
 * key, encrypts the secret with the clear members as associated data and writes the text.
 * KeyFile::Parse checks what can be checked without the passphrase and keeps the fields; Unlock
 * later repeats the derivation and decrypts. Both directions build the clear members through
 * ClearObject, so the bytes authenticated at sealing can be rebuilt at opening.
 */
#include "tev/crypto/keystore/key_file.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include <secp256k1.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/keystore/json_members.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/json/parse.h"
#include "tev/utils/json/strict.h"
#include "tev/utils/scrub.h"

namespace tev::keystore {
namespace {

constexpr std::string_view kKDFName = "argon2id";
constexpr std::string_view kCipherName = "xchacha20poly1305";
constexpr std::size_t kDerivedKeyLen = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// The header writes these sizes as plain numbers and does not include sodium.h. libsodium takes
// bare pointers to the salt, nonce and sealed bytes, so an array shorter than it expects would be
// read or written past its end; these checks stop the build instead.
static_assert(kSaltLen == crypto_pwhash_SALTBYTES);
static_assert(kNonceLen == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSealedLen == secp256k1::PrivateKeyLen + crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kMinParams.iterations >= crypto_pwhash_argon2id_OPSLIMIT_MIN);
static_assert(std::uint64_t{kMinParams.memory_kib} * 1024 >= crypto_pwhash_argon2id_MEMLIMIT_MIN);

using Json = nlohmann::json;

Error Malformed(std::string_view why) { return errors::Errorf("{}: {}", ErrMalformedKeyFile, why); }

std::string Hex(std::span<const std::uint8_t> bytes) { return formatting::HexEncode(bytes); }

// Lower-case hex of exactly out.size() bytes, as the writer gives them.
bool ReadHex(std::string_view text, std::span<std::uint8_t> out) {
  return formatting::DecodeHex(text, formatting::kBareLowerHex, out).ok();
}

bool WithinBounds(const KDFParams& p) {
  return p.iterations >= kMinParams.iterations && p.iterations <= kMaxParams.iterations &&
         p.memory_kib >= kMinParams.memory_kib && p.memory_kib <= kMaxParams.memory_kib;
}

// Takes 64-bit numbers so that a value from a file is reported as written, even one too large for
// KDFParams.
Error OutOfBounds(std::uint64_t iterations, std::uint64_t memory_kib) {
  return errors::Errorf(
      "{}: {} iterations and {} KiB, where {} to {} iterations and {} to {} KiB "
      "are accepted",
      ErrParamsOutOfBounds, iterations, memory_kib, kMinParams.iterations, kMaxParams.iterations,
      kMinParams.memory_kib, kMaxParams.memory_kib);
}

// The clear members, as the document and the associated data hold them.
struct ClearFields {
  KDFParams params;
  std::array<std::uint8_t, kSaltLen> salt{};
  std::array<std::uint8_t, kNonceLen> nonce{};
  std::array<std::uint8_t, secp256k1::PublicKeyLen> public_key{};
  std::string address;
};

// Both the associated data and the written document start from this object. nlohmann's default
// object keeps its keys sorted, so the order of the assignments does not matter: the output has
// address, cipher, format, kdf, publicKey, version. A change to a name or value type here changes
// the associated data, and files sealed before would no longer open.
Json ClearObject(const ClearFields& f) {
  Json doc = Json::object();
  doc["format"] = kFormatName;
  doc["version"] = kFormatVersion;
  doc["kdf"] = {{"name", kKDFName},
                {"iterations", f.params.iterations},
                {"memoryKiB", f.params.memory_kib},
                {"parallelism", 1},
                {"salt", Hex(f.salt)}};
  doc["cipher"] = {{"name", kCipherName}, {"nonce", Hex(f.nonce)}};
  doc["publicKey"] = Hex(f.public_key);
  doc["address"] = f.address;
  return doc;
}

// The associated data: the clear members as compact JSON, keys in order.
std::string AssociatedData(const ClearFields& f) { return ClearObject(f).dump(); }

std::string Document(const ClearFields& f, std::span<const std::uint8_t, kSealedLen> sealed) {
  Json doc = ClearObject(f);
  // Added after the clear members, so it is in the document but not in the associated data, which
  // cannot contain the cipher's own output.
  doc["sealedKey"] = Hex(sealed);
  // Two-space indentation and one final line break are part of the format, because ReadClearFields
  // compares a file with this output.
  return doc.dump(2) + "\n";
}

Result<json::ExactObject> Members(std::string_view raw, std::string_view where,
                                  json::ExactObject::Names names) {
  return json_members::Read(raw, where, ErrMalformedKeyFile, names);
}

Result<std::string_view> Text(const Json& object, std::string_view name) {
  return json_members::Text(object, name, ErrMalformedKeyFile);
}

Result<std::uint64_t> Unsigned(const Json& object, std::string_view name) {
  return json_members::Unsigned(object, name, ErrMalformedKeyFile);
}

// Fills `out` from a member's hex text; the size of `out` sets the length accepted, so a 16-byte
// salt needs 32 digits. An empty Error means success.
Error HexMember(const Json& object, std::string_view name, std::span<std::uint8_t> out) {
  auto text = Text(object, name);
  if (!text) return text.error();
  if (!ReadHex(*text, out)) {
    return Malformed(fmt::format("\"{}\" is not {} lower-case hex digits", name, out.size() * 2));
  }
  return {};
}

// The public key of a compressed encoding.
Result<secp256k1::PublicKey> ParsePublicKey(
    std::span<const std::uint8_t, secp256k1::PublicKeyLen> bytes) {
  secp256k1_pubkey point;
  // Parsing needs no signing tables, so the library's static context is enough. It fails for an x
  // with no point on the curve, and for a first byte other than 02 or 03 at this length.
  if (secp256k1_ec_pubkey_parse(secp256k1_context_static, &point, bytes.data(), bytes.size()) ==
      0) {
    return std::unexpected(Malformed("\"publicKey\" is not a compressed secp256k1 public key"));
  }
  std::array<std::uint8_t, 65> uncompressed{};
  std::size_t len = uncompressed.size();
  secp256k1_ec_pubkey_serialize(secp256k1_context_static, uncompressed.data(), &len, &point,
                                SECP256K1_EC_UNCOMPRESSED);
  auto key = secp256k1::PublicKey::FromUncompressed(uncompressed);
  if (!key) return std::unexpected(Malformed("\"publicKey\" is not a secp256k1 public key"));
  return *key;
}

// Returns the clear members and puts the sealed bytes into `sealed`. Format and version are looked
// at before the member names, so a document of another version is reported as such even if it has
// members this version does not know. On failure `sealed` may already be filled, and callers must
// not use it.
Result<ClearFields> ReadClearFields(std::string_view content,
                                    std::array<std::uint8_t, kSealedLen>& sealed) {
  auto parsed = json::Parse(content, /*max_depth=*/2);
  if (!parsed)
    return std::unexpected(errors::Errorf("{}: {}", ErrMalformedKeyFile, parsed.error()));
  const Json& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(Malformed("not a JSON object"));
  // `doc` is const, and operator[] on a const object requires the name to exist, hence contains()
  // first.
  if (!doc.contains("format") || !doc["format"].is_string() || doc["format"] != kFormatName) {
    return std::unexpected(Malformed(fmt::format("\"format\" is not \"{}\"", kFormatName)));
  }
  if (!doc.contains("version")) return std::unexpected(Malformed("member \"version\" missing"));
  auto version = Unsigned(doc, "version");
  if (!version) return std::unexpected(version.error());
  if (*version != kFormatVersion) {
    return std::unexpected(errors::Errorf("{} {} (this reader knows version {})", ErrUnknownVersion,
                                          *version, kFormatVersion));
  }
  auto members =
      Members(json::Trim(content), "the document",
              {"address", "cipher", "format", "kdf", "publicKey", "sealedKey", "version"});
  if (!members) return std::unexpected(members.error());
  // The member check above makes both lookups valid. Whether the values are objects is checked
  // next, on their raw text, before a name inside them is looked up.
  const Json& kdf = doc["kdf"];
  const Json& cipher = doc["cipher"];
  if (auto kdf_members = Members(members->Value("kdf"), "\"kdf\"",
                                 {"iterations", "memoryKiB", "name", "parallelism", "salt"});
      !kdf_members) {
    return std::unexpected(kdf_members.error());
  }
  if (auto cipher_members = Members(members->Value("cipher"), "\"cipher\"", {"name", "nonce"});
      !cipher_members) {
    return std::unexpected(cipher_members.error());
  }
  auto kdf_name = Text(kdf, "name");
  if (!kdf_name) return std::unexpected(kdf_name.error());
  if (*kdf_name != kKDFName) {
    return std::unexpected(
        Malformed(fmt::format("unknown key-derivation function \"{}\"", json::Excerpt(*kdf_name))));
  }
  auto iterations = Unsigned(kdf, "iterations");
  if (!iterations) return std::unexpected(iterations.error());
  auto memory = Unsigned(kdf, "memoryKiB");
  if (!memory) return std::unexpected(memory.error());
  auto lanes = Unsigned(kdf, "parallelism");
  if (!lanes) return std::unexpected(lanes.error());
  if (*lanes != 1) return std::unexpected(Malformed("\"parallelism\" is not 1"));
  ClearFields f;
  // Compared as 64-bit numbers, before the casts below: 4294967300 iterations is 2^32 + 4 and
  // would turn into an acceptable 4 if it were narrowed first.
  if (*iterations < kMinParams.iterations || *iterations > kMaxParams.iterations ||
      *memory < kMinParams.memory_kib || *memory > kMaxParams.memory_kib) {
    return std::unexpected(OutOfBounds(*iterations, *memory));
  }
  f.params = {.iterations = static_cast<std::uint32_t>(*iterations),
              .memory_kib = static_cast<std::uint32_t>(*memory)};
  if (Error err = HexMember(kdf, "salt", f.salt)) return std::unexpected(err);
  auto cipher_name = Text(cipher, "name");
  if (!cipher_name) return std::unexpected(cipher_name.error());
  if (*cipher_name != kCipherName) {
    return std::unexpected(
        Malformed(fmt::format("unknown cipher \"{}\"", json::Excerpt(*cipher_name))));
  }
  if (Error err = HexMember(cipher, "nonce", f.nonce)) return std::unexpected(err);
  if (Error err = HexMember(doc, "publicKey", f.public_key)) return std::unexpected(err);
  auto address = Text(doc, "address");
  if (!address) return std::unexpected(address.error());
  f.address = std::string(*address);
  if (Error err = HexMember(doc, "sealedKey", sealed)) return std::unexpected(err);
  // One form per document: what the writer gives for these values.
  if (Document(f, sealed) != content) {
    return std::unexpected(Malformed("not in the written form (spacing, order or escapes differ)"));
  }
  return f;
}

}  // namespace

Result<SecretBuffer> DeriveKey(std::string_view passphrase,
                               std::span<const std::uint8_t, kSaltLen> salt,
                               const KDFParams& params) {
  // Checked here as well as in ReadClearFields, since Seal reaches this function with the caller's
  // own parameters.
  if (!WithinBounds(params))
    return std::unexpected(OutOfBounds(params.iterations, params.memory_kib));
  if (Error err = SodiumReady()) return std::unexpected(err);
  auto key = SecretBuffer::New(kDerivedKeyLen);
  if (!key) return std::unexpected(key.error());
  // libsodium takes the memory in bytes: the default 131072 KiB becomes 134217728. The passphrase
  // goes in with its length, so a NUL inside it counts like another byte.
  const int status = crypto_pwhash(
      key->storage().data(), kDerivedKeyLen, passphrase.data(), passphrase.size(), salt.data(),
      params.iterations, std::size_t{params.memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13);
  // Runs before the status is looked at, so a failed derivation is scrubbed too.
  utils::ScrubAfterSecret();
  if (status != 0) return std::unexpected(Error(ErrDerivationFailed));
  key->Resize(kDerivedKeyLen);
  return key;
}

Result<KeyFile> KeyFile::Parse(std::string_view content) {
  // The size is tested on the whole content, before trimming, so blanks count towards it.
  if (content.size() > kMaxKeyFileBytes) return std::unexpected(Error(ErrKeyFileTooLarge));
  KeyFile file;
  const std::string_view trimmed = json::Trim(content);
  if (!trimmed.starts_with('{')) {
    // A plain file: the key's text, blanks and line breaks around it.
    constexpr std::string_view kBlanks = " \t\r\n";
    std::string_view text = content;
    // For blank-only content both searches give npos: min removes the whole text here, and npos +
    // 1 wraps to 0 on the next line, so the key parser gets an empty text.
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    text = text.substr(0, text.find_last_not_of(kBlanks) + 1);
    secp256k1::PrivateKey key;
    if (Error err = key.UnmarshalText(text)) return std::unexpected(err);
    // The parser takes "null" for "no change"; a key file must hold a key.
    if (!key.HasScalar()) return std::unexpected(Error(ErrNoKey));
    // Must come before `key` is moved away on the next line.
    file.public_key_ = key.PublicKey();
    file.plain_ = std::move(key);
    return file;
  }
  auto fields = ReadClearFields(content, file.sealed_);
  if (!fields) return std::unexpected(fields.error());
  auto public_key = ParsePublicKey(fields->public_key);
  if (!public_key) return std::unexpected(public_key.error());
  // The address is compared with one computed from the public key, so the two agree even before
  // the file is unlocked. Whether they belong to the sealed secret is known only after Unlock.
  if (public_key->Address().String() != fields->address) {
    return std::unexpected(Malformed("\"address\" is not the public key's address"));
  }
  file.params_ = fields->params;
  file.salt_ = fields->salt;
  file.nonce_ = fields->nonce;
  file.public_key_ = *public_key;
  return file;
}

Result<secp256k1::PrivateKey> KeyFile::Unlock(std::string_view passphrase) const {
  if (plain_) return *plain_;
  auto derived = DeriveKey(passphrase, salt_, params_);
  if (!derived) return std::unexpected(derived.error());
  auto secret = SecretBuffer::New(secp256k1::PrivateKeyLen);
  if (!secret) return std::unexpected(secret.error());
  // Rebuilds the clear members as they were at sealing, since one differing byte in the associated
  // data fails the opening. The address can be recomputed because Parse found it equal to the
  // file's.
  ClearFields f{.params = params_,
                .salt = salt_,
                .nonce = nonce_,
                .public_key = {},
                .address = public_key_.Address().String()};
  std::ranges::copy(public_key_.Bytes(), f.public_key.begin());
  const std::string ad = AssociatedData(f);
  unsigned long long opened = 0;  // NOLINT: the library's type
  const int status = crypto_aead_xchacha20poly1305_ietf_decrypt(
      secret->storage().data(), &opened, nullptr, sealed_.data(), sealed_.size(),
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nonce_.data(),
      derived->storage().data());
  if (status != 0 || opened != secp256k1::PrivateKeyLen) {
    utils::ScrubAfterSecret();
    return std::unexpected(Error(ErrWrongPassphrase));
  }
  secret->Resize(secp256k1::PrivateKeyLen);
  auto key = secp256k1::ToPrivateKey(secret->bytes());
  utils::ScrubAfterSecret();
  if (!key)
    return std::unexpected(
        errors::Errorf("{}: the sealed secret is not a key: {}", ErrMalformedKeyFile, key.error()));
  // A mismatch can be found only after the tag was right, so the file was sealed with this
  // passphrase but names another public key.
  if (!(key->PublicKey() == public_key_)) {
    return std::unexpected(Error(ErrKeyMismatch));
  }
  return key;
}

Result<std::string> SealWith(const secp256k1::PrivateKey& key, std::string_view passphrase,
                             const KDFParams& params, std::span<const std::uint8_t, kSaltLen> salt,
                             std::span<const std::uint8_t, kNonceLen> nonce) {
  if (!key.HasScalar()) return std::unexpected(Error(ErrNoKey));
  if (passphrase.empty()) return std::unexpected(Error(ErrEmptyPassphrase));
  auto derived = DeriveKey(passphrase, salt, params);
  if (!derived) return std::unexpected(derived.error());
  ClearFields f{.params = params,
                .salt = {},
                .nonce = {},
                .public_key = {},
                .address = key.Address().String()};
  std::ranges::copy(salt, f.salt.begin());
  std::ranges::copy(nonce, f.nonce.begin());
  std::ranges::copy(key.PublicKey().Bytes(), f.public_key.begin());
  // All clear members must be set by now: the cipher binds these bytes, and Document writes the
  // same `f` afterwards.
  const std::string ad = AssociatedData(f);
  std::array<std::uint8_t, kSealedLen> sealed{};
  unsigned long long sealed_len = 0;  // NOLINT: the library's type
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data(), &sealed_len, key.Bytes().data(), key.Bytes().size(),
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce.data(),
      derived->storage().data());
  utils::ScrubAfterSecret();
  return Document(f, sealed);
}

Result<std::string> Seal(const secp256k1::PrivateKey& key, std::string_view passphrase,
                         const KDFParams& params) {
  // Comes before randombytes_buf because libsodium asks to be initialised before its other
  // functions are used; the check in DeriveKey would be too late for the salt and nonce.
  if (Error err = SodiumReady()) return std::unexpected(err);
  std::array<std::uint8_t, kSaltLen> salt{};
  std::array<std::uint8_t, kNonceLen> nonce{};
  randombytes_buf(salt.data(), salt.size());
  randombytes_buf(nonce.data(), nonce.size());
  return SealWith(key, passphrase, params, salt, nonce);
}

}  // namespace tev::keystore
