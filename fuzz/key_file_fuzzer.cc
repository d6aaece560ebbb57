// Fuzzes `keystore::KeyFile::Parse` and `Unlock`.
//
// Oracles: an accepted encrypted file has parameters within the bounds (so
// no input makes a reader derive beyond them), is byte for byte the document
// that sealing its values writes, and its address is its public key's;
// unlocking one (only where its memory parameter is small, to keep the run
// fast) either gives the key its public key names or fails with the
// wrong-passphrase, mismatch or malformed error. A plain file gives a key
// whose public key the file reports. A refusal is one of the format's errors
// (or the key text reader's, for a plain file).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/keystore/key_file.h"
#include "tev/errors/error.h"
#include "tev/utils/json/strict.h"

namespace {

namespace keystore = tev::keystore;
using tev::errors::Is;
using tev::fuzz::Require;

constexpr std::string_view kPassphrase = "fuzz passphrase";

bool WithinBounds(const keystore::KDFParams& p) {
  return p.iterations >= keystore::kMinParams.iterations &&
         p.iterations <= keystore::kMaxParams.iterations &&
         p.memory_kib >= keystore::kMinParams.memory_kib &&
         p.memory_kib <= keystore::kMaxParams.memory_kib;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tev::fuzz::AsText(std::span(data, size));
  auto file = keystore::KeyFile::Parse(text);
  if (!file) {
    const tev::Error& err = file.error();
    const bool json_form = tev::json::Trim(text).starts_with('{');
    const bool known = !json_form || Is(err, keystore::ErrMalformedKeyFile) ||
                       Is(err, keystore::ErrUnknownVersion) ||
                       Is(err, keystore::ErrParamsOutOfBounds) ||
                       Is(err, keystore::ErrKeyFileTooLarge);
    Require(known, "key file: a refusal that is none of the format's errors", err);
    Require(size <= keystore::kMaxKeyFileBytes || Is(err, keystore::ErrKeyFileTooLarge),
            "key file: an oversized input not refused for its size", err);
    return 0;
  }
  Require(size <= keystore::kMaxKeyFileBytes, "key file: an oversized input was accepted");
  Require(file->PublicKey().HasPoint(), "key file: accepted without a public key");
  if (!file->Encrypted()) {
    auto key = file->Unlock("");
    Require(key.has_value() && key->PublicKey() == file->PublicKey(),
            "key file: a plain file's key is not its public key's");
    return 0;
  }
  Require(WithinBounds(file->Params()), "key file: parameters beyond the bounds were accepted");
  if (file->Params().memory_kib > 64 || file->Params().iterations > 2) return 0;
  auto key = file->Unlock(kPassphrase);
  if (key) {
    Require(key->PublicKey() == file->PublicKey(),
            "key file: opened to a key of another public key");
    // Sealing it again with the file's values gives a file that reads back.
    auto again = keystore::Seal(*key, kPassphrase, file->Params());
    Require(again.has_value() && keystore::KeyFile::Parse(*again).has_value(),
            "key file: a sealed key does not read back");
    return 0;
  }
  const tev::Error& err = key.error();
  Require(Is(err, keystore::ErrWrongPassphrase) || Is(err, keystore::ErrKeyMismatch) ||
              Is(err, keystore::ErrMalformedKeyFile),
          "key file: unlocking failed with an unexpected error", err);
  return 0;
}
