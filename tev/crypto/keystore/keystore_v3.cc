/*
 * Reads, checks, opens and writes version 3 Ethereum keystore JSON, which holds one secp256k1
 * private key encrypted under a password. Parse turns the text into a KeystoreV3 without needing
 * the password; Decrypt later derives a key from the password, compares the MAC, decrypts and
 * checks the address if there is one. EncryptKeystore goes the other way and returns the text.
 * Both directions share Derive, Mac and Ctr, so a change to how these use the derived bytes breaks
 * existing files. CheckKeystoreParams limits the cost of a derivation, both while parsing and
 * again before deriving.
 */
#include "tev/crypto/keystore/keystore_v3.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/keystore/json_members.h"
#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/locked.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/keccak.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/json/parse.h"
#include "tev/utils/json/strict.h"
#include "tev/utils/scrub.h"
#include "tev/utils/wipe.h"

namespace tev::keystore {
namespace {

using Json = nlohmann::json;

// The 32 derived bytes are split in two: the first kCipherKeyLen are the AES key, the other 16 go
// into the MAC.
constexpr std::size_t kDerivedLen = 32;
constexpr std::size_t kCipherKeyLen = 16;
// Used for new files only; the reader accepts any salt from kMinKeystoreSaltLen to
// kMaxKeystoreSaltLen bytes.
constexpr std::size_t kWrittenSaltLen = 32;
constexpr std::string_view kCipherName = "aes-128-ctr";
constexpr std::string_view kScryptName = "scrypt";
constexpr std::string_view kPBKDF2Name = "pbkdf2";
constexpr std::string_view kPRFName = "hmac-sha256";

// Lower-case hex digits without a prefix, as the format writes bytes.
std::string Hex(std::span<const std::uint8_t> bytes) { return formatting::HexEncode(bytes); }

Error Malformed(std::string_view why) {
  return errors::Errorf("{}: {}", ErrMalformedKeystore, why);
}

// The object at `raw`, whose names must be `required` and any of `optional`.
Result<json::ExactObject> Members(std::string_view raw, std::string_view where,
                                  json::ExactObject::Names required,
                                  json::ExactObject::Names optional = {}) {
  return json_members::Read(raw, where, ErrMalformedKeystore, required, optional);
}

Result<std::string_view> Text(const Json& object, std::string_view name) {
  return json_members::Text(object, name, ErrMalformedKeystore);
}

Result<std::uint64_t> Unsigned(const Json& object, std::string_view name) {
  return json_members::Unsigned(object, name, ErrMalformedKeystore);
}

// Lower-case hex digits, as the format's writers give them.
Result<std::vector<std::uint8_t>> HexMember(const Json& object, std::string_view name,
                                            std::size_t min_len, std::size_t max_len) {
  // Both limits are inclusive and count decoded bytes, not digits.
  auto text = Text(object, name);
  if (!text) return std::unexpected(text.error());
  std::vector<std::uint8_t> bytes;
  const bool read = formatting::DecodeHex(*text, formatting::kBareLowerHex, bytes).ok();
  if (!read || bytes.size() < min_len || bytes.size() > max_len) {
    // The message counts digits, two per byte: limits of 16 and 16 bytes read as "32", while 8 and
    // 64 would read as "16 to 128".
    const std::string size = min_len == max_len ? fmt::format("{}", 2 * min_len)
                                                : fmt::format("{} to {}", 2 * min_len, 2 * max_len);
    return std::unexpected(
        Malformed(fmt::format("\"{}\" is not {} lower-case hex digits", name, size)));
  }
  return bytes;
}

template <std::size_t N>
Error FixedHexMember(const Json& object, std::string_view name, std::array<std::uint8_t, N>& out) {
  // Passing N as both limits makes the decoded size exactly N, so the copy below fills the array
  // without overrunning it. On failure `out` keeps its old content.
  auto bytes = HexMember(object, name, N, N);
  if (!bytes) return bytes.error();
  std::ranges::copy(*bytes, out.begin());
  return {};
}

Error CostTooHigh(std::string_view what, std::uint64_t asked, std::uint64_t bound) {
  return errors::Errorf("{}: {} {} asked, at most {} accepted", ErrKeystoreCostTooHigh, what, asked,
                        bound);
}

// The 32-byte key derived from `password` and `salt`, in locked memory.
Result<SecretBuffer> Derive(std::string_view password, std::span<const std::uint8_t> salt,
                            const KeystoreParams& params) {
  // The casts below narrow r, p and c, so the limits enforced here have to stay within what those
  // narrower types hold; a larger limit would let a count be cut short silently.
  if (Error err = CheckKeystoreParams(params)) return std::unexpected(err);
  if (Error err = SodiumReady()) return std::unexpected(err);
  auto derived = SecretBuffer::New(kDerivedLen);
  if (!derived) return std::unexpected(derived.error());
  const auto* pw = reinterpret_cast<const std::uint8_t*>(password.data());
  int status = 0;
  if (params.kdf == KeystoreKDF::kScrypt) {
    // This low-level variant takes n, r and p directly, as the file states them, instead of
    // libsodium's own operation and memory limits. A nonzero result means failure, for example
    // when the working memory cannot be allocated.
    status = crypto_pwhash_scryptsalsa208sha256_ll(pw, password.size(), salt.data(), salt.size(),
                                                   params.n, static_cast<std::uint32_t>(params.r),
                                                   static_cast<std::uint32_t>(params.p),
                                                   derived->storage().data(), kDerivedLen);
  } else {
    const CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf2;
    // The 0 is Crypto++'s purpose byte, which PBKDF2 ignores. No failure code comes back here, so
    // `status` stays 0 on this branch.
    pbkdf2.DeriveKey(derived->storage().data(), kDerivedLen, 0, pw, password.size(), salt.data(),
                     salt.size(), static_cast<unsigned int>(params.c));
  }
  // Runs before the status is tested, so that the failure path is scrubbed too.
  utils::ScrubAfterSecret();
  if (status != 0) return std::unexpected(Error(ErrDerivationFailed));
  derived->Resize(kDerivedLen);
  return derived;
}

std::array<std::uint8_t, 32> Mac(const SecretBuffer& derived,
                                 std::span<const std::uint8_t, 32> ciphertext) {
  // Hashes 48 bytes: derived bytes 16 to 31, then the 32 bytes of ciphertext. The order is part of
  // the format.
  return secp256k1::Keccak256({derived.bytes().subspan(kCipherKeyLen), ciphertext});
}

// AES-128-CTR of `in` into `out` (one operation both ways).
void Ctr(const SecretBuffer& derived, std::span<const std::uint8_t, 16> iv,
         std::span<const std::uint8_t, 32> in, std::span<std::uint8_t, 32> out) {
  // Counter mode XORs the data with a key stream, so the Encryption object also decrypts. Only the
  // first 16 derived bytes are passed, which selects AES-128.
  CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption ctr;
  ctr.SetKeyWithIV(derived.bytes().data(), kCipherKeyLen, iv.data(), iv.size());
  ctr.ProcessData(out.data(), in.data(), in.size());
}

// 36 characters are 32 digits and 4 hyphens, grouped 8-4-4-4-12. The version and variant digits
// are not examined, so UUIDs of other versions pass as well.
bool IsUUID(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (formatting::HexDigitValue(c, /*upper_case=*/false) < 0) {
      return false;
    }
  }
  return true;
}

// A random (version 4) UUID's text.
std::string NewUUID() {
  std::array<std::uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  // The high four bits of byte 6 become the version: 0xab turns into 0x4b.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  // The top two bits of byte 8 become binary 10, the variant: 0xff turns into 0xbf, so the fourth
  // group starts with 8, 9, a or b.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  const std::string hex = Hex(b);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

// Fills only the fields of `params` that belong to the named function, and sets `salt` last, once
// everything else has passed.
Error ReadKDFParams(const Json& crypto, const json::ExactObject& raw_crypto, KeystoreParams& params,
                    std::vector<std::uint8_t>& salt) {
  auto kdf = Text(crypto, "kdf");
  if (!kdf) return kdf.error();
  // A const nlohmann::json must not be indexed with a missing name; Parse has already required
  // "kdfparams" through Members.
  const Json& kp = crypto["kdfparams"];
  const std::string_view raw = raw_crypto.Value("kdfparams");
  if (*kdf == kScryptName) {
    if (auto members = Members(raw, "\"kdfparams\"", {"dklen", "n", "p", "r", "salt"}); !members) {
      return members.error();
    }
    params.kdf = KeystoreKDF::kScrypt;
    for (auto [name, field] : {std::pair{"n", &params.n}, {"r", &params.r}, {"p", &params.p}}) {
      auto v = Unsigned(kp, name);
      if (!v) return v.error();
      *field = *v;
    }
  } else if (*kdf == kPBKDF2Name) {
    if (auto members = Members(raw, "\"kdfparams\"", {"c", "dklen", "prf", "salt"}); !members) {
      return members.error();
    }
    auto prf = Text(kp, "prf");
    if (!prf) return prf.error();
    // Derive's PBKDF2 branch is fixed to HMAC-SHA256, so any other function has to be refused
    // here.
    if (*prf != kPRFName) {
      return errors::Errorf("{}: pseudo-random function \"{}\"", ErrUnsupportedKeystore,
                            json::Excerpt(*prf));
    }
    params.kdf = KeystoreKDF::kPBKDF2;
    auto c = Unsigned(kp, "c");
    if (!c) return c.error();
    params.c = *c;
  } else {
    return errors::Errorf("{}: key-derivation function \"{}\"", ErrUnsupportedKeystore,
                          json::Excerpt(*kdf));
  }
  auto dklen = Unsigned(kp, "dklen");
  if (!dklen) return dklen.error();
  // Derive produces exactly this many bytes whatever the file says, so another length cannot be
  // honoured.
  if (*dklen != kDerivedLen) return Malformed("\"dklen\" is not 32");
  // The bounds before the salt, so that nothing in a costly file is looked
  // at further.
  if (Error err = CheckKeystoreParams(params)) return err;
  auto s = HexMember(kp, "salt", kMinKeystoreSaltLen, kMaxKeystoreSaltLen);
  if (!s) return s.error();
  salt = std::move(*s);
  return {};
}

}  // namespace

Error CheckKeystoreParams(const KeystoreParams& params) {
  // Only the fields of the chosen function are examined; the others may hold anything.
  if (params.kdf == KeystoreKDF::kPBKDF2) {
    if (params.c == 0) return Malformed("\"c\" is 0");
    if (params.c > kMaxPBKDF2Iterations) {
      return CostTooHigh("PBKDF2 iterations", params.c, kMaxPBKDF2Iterations);
    }
    return {};
  }
  // has_single_bit is already false for 0, so the comparison with 2 is there to exclude 1.
  if (params.n < 2 || !std::has_single_bit(params.n)) {
    return Malformed("scrypt's \"n\" is not a power of two of at least 2");
  }
  if (params.r == 0 || params.p == 0) return Malformed("scrypt's \"r\" or \"p\" is 0");
  // Each comparison divides instead of multiplying, so no product overflows.
  if (params.r > kMaxScryptMemoryBytes / 128 / params.n) {
    return errors::Errorf("{}: scrypt memory 128 * r * n with r = {}, n = {}; at most {} bytes",
                          ErrKeystoreCostTooHigh, params.r, params.n, kMaxScryptMemoryBytes);
  }
  // This relies on the checks above: n and r are nonzero, so the divisor is too, and the memory
  // limit keeps n * r from overflowing. With n = 262144, r = 8 and p = 1 the work is 2097152.
  if (params.p > kMaxScryptWork / (params.n * params.r)) {
    return errors::Errorf("{}: scrypt work n * r * p with n = {}, r = {}, p = {}; at most {}",
                          ErrKeystoreCostTooHigh, params.n, params.r, params.p, kMaxScryptWork);
  }
  return {};
}

Result<KeystoreV3> KeystoreV3::Parse(std::string_view content) {
  if (content.size() > kMaxKeystoreV3Bytes) return std::unexpected(Error(ErrKeystoreTooLarge));
  // Three levels are all the format needs: the document, "crypto", and the two parameter objects
  // inside it.
  auto parsed = json::Parse(content, /*max_depth=*/3);
  if (!parsed)
    return std::unexpected(errors::Errorf("{}: {}", ErrMalformedKeystore, parsed.error()));
  const Json& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(Malformed("not a JSON object"));
  // The version is settled before the member names, so a file of another version is reported as
  // such and not as one with wrong members.
  if (!doc.contains("version")) return std::unexpected(Malformed("member \"version\" missing"));
  auto version = Unsigned(doc, "version");
  if (!version) return std::unexpected(version.error());
  if (*version != kKeystoreV3Version) {
    return std::unexpected(errors::Errorf("{} {} (this reader knows version {})",
                                          ErrUnknownKeystoreVersion, *version, kKeystoreV3Version));
  }
  auto top = Members(json::Trim(content), "the document", {"crypto", "id", "version"}, {"address"});
  if (!top) return std::unexpected(top.error());
  const Json& crypto = doc["crypto"];
  auto raw_crypto = Members(top->Value("crypto"), "\"crypto\"",
                            {"cipher", "cipherparams", "ciphertext", "kdf", "kdfparams", "mac"});
  if (!raw_crypto) return std::unexpected(raw_crypto.error());
  KeystoreV3 ks;
  // Comes before the other "crypto" members, so a file that asks too much is refused early.
  if (Error err = ReadKDFParams(crypto, *raw_crypto, ks.params_, ks.salt_)) {
    return std::unexpected(err);
  }
  auto cipher = Text(crypto, "cipher");
  if (!cipher) return std::unexpected(cipher.error());
  if (*cipher != kCipherName) {
    return std::unexpected(
        errors::Errorf("{}: cipher \"{}\"", ErrUnsupportedKeystore, json::Excerpt(*cipher)));
  }
  const Json& cp = crypto["cipherparams"];
  if (auto members = Members(raw_crypto->Value("cipherparams"), "\"cipherparams\"", {"iv"});
      !members) {
    return std::unexpected(members.error());
  }
  // The array types set the required lengths; the ciphertext is exactly 32 bytes, one private key.
  if (Error err = FixedHexMember(cp, "iv", ks.iv_)) return std::unexpected(err);
  if (Error err = FixedHexMember(crypto, "ciphertext", ks.ciphertext_)) return std::unexpected(err);
  if (Error err = FixedHexMember(crypto, "mac", ks.mac_)) return std::unexpected(err);
  auto id = Text(doc, "id");
  if (!id) return std::unexpected(id.error());
  if (!IsUUID(*id)) return std::unexpected(Malformed("\"id\" is not a lower-case UUID"));
  ks.id_ = std::string(*id);
  // Without an address, address_ stays empty and Decrypt skips its comparison.
  if (doc.contains("address")) {
    std::array<std::uint8_t, 20> address{};
    if (Error err = FixedHexMember(doc, "address", address)) return std::unexpected(err);
    ks.address_ = address;
  }
  return ks;
}

Result<secp256k1::PrivateKey> KeystoreV3::Decrypt(std::string_view password) const {
  // Nothing is cached, so each call pays the full cost of the derivation.
  auto derived = Derive(password, salt_, params_);
  if (!derived) return std::unexpected(derived.error());
  const std::array<std::uint8_t, 32> mac = Mac(*derived, ciphertext_);
  // The MAC first: nothing is decrypted under a wrong password.
  if (sodium_memcmp(mac.data(), mac_.data(), mac.size()) != 0) {
    return std::unexpected(Error(ErrWrongPassword));
  }
  auto secret = SecretBuffer::New(secp256k1::PrivateKeyLen);
  if (!secret) return std::unexpected(secret.error());
  Ctr(*derived, iv_, ciphertext_, secret->storage().first<secp256k1::PrivateKeyLen>());
  secret->Resize(secp256k1::PrivateKeyLen);
  auto key = secp256k1::ToPrivateKey(secret->bytes());
  utils::ScrubAfterSecret();
  // A matching MAC shows that the password fits, not that the 32 bytes form a usable key, so a
  // refusal is blamed on the file.
  if (!key) {
    return std::unexpected(errors::Errorf("{}: the decrypted secret is not a key: {}",
                                          ErrMalformedKeystore, key.error()));
  }
  if (address_) {
    const common::Address derived_address = secp256k1::PubkeyToAddress(key->PublicKey());
    if (!std::ranges::equal(derived_address, *address_)) {
      return std::unexpected(Error(ErrKeystoreAddressMismatch));
    }
  }
  return key;
}

Result<std::string> EncryptKeystore(const secp256k1::PrivateKey& key, std::string_view password,
                                    const KeystoreParams& params) {
  if (!key.HasScalar()) return std::unexpected(Error(ErrNoKey));
  if (password.empty()) return std::unexpected(Error(ErrEmptyPassphrase));
  if (Error err = CheckKeystoreParams(params)) return std::unexpected(err);
  // Has to come before the first randombytes_buf, including the one in NewUUID.
  if (Error err = SodiumReady()) return std::unexpected(err);
  std::array<std::uint8_t, kWrittenSaltLen> salt{};
  std::array<std::uint8_t, 16> iv{};
  // Salt and IV are drawn anew on each call, so encrypting the same key under the same password
  // twice gives different files.
  randombytes_buf(salt.data(), salt.size());
  randombytes_buf(iv.data(), iv.size());
  auto derived = Derive(password, salt, params);
  if (!derived) return std::unexpected(derived.error());
  std::array<std::uint8_t, 32> ciphertext{};
  Ctr(*derived, iv, key.Bytes().first<32>(), ciphertext);
  utils::ScrubAfterSecret();
  // Taken over the ciphertext, not the key, which is what lets Decrypt test the password before
  // decrypting.
  const std::array<std::uint8_t, 32> mac = Mac(*derived, ciphertext);

  // Parse demands an exact set of names, so a member added here or in the objects below must also
  // be added to its lists.
  Json kdfparams = {{"dklen", kDerivedLen}, {"salt", Hex(salt)}};
  if (params.kdf == KeystoreKDF::kScrypt) {
    kdfparams["n"] = params.n;
    kdfparams["r"] = params.r;
    kdfparams["p"] = params.p;
  } else {
    kdfparams["c"] = params.c;
    kdfparams["prf"] = kPRFName;
  }
  Json doc = Json::object();
  doc["address"] = Hex(secp256k1::PubkeyToAddress(key.PublicKey()));
  // The doubled braces around "iv" matter: with a single pair nlohmann::json would build an array
  // of two strings instead of an object.
  doc["crypto"] = {{"cipher", kCipherName},
                   {"cipherparams", {{"iv", Hex(iv)}}},
                   {"ciphertext", Hex(ciphertext)},
                   {"kdf", params.kdf == KeystoreKDF::kScrypt ? kScryptName : kPBKDF2Name},
                   {"kdfparams", kdfparams},
                   {"mac", Hex(mac)}};
  doc["id"] = NewUUID();
  doc["version"] = kKeystoreV3Version;
  // nlohmann::json keeps names sorted, so the output order is address, crypto, id, version,
  // regardless of the order of assignment above.
  return doc.dump(2) + "\n";
}

}  // namespace tev::keystore
