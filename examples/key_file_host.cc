// key_file_host: a host loading its signing key from a key file.
//
// It writes, into a new private directory, the two forms `tevfx key` reads:
// the plain form of the published demo key (tools/tevfx/testdata/demo.key),
// and that key sealed under a passphrase, as `tevfx key new` writes it (with
// the cheapest derivation cost here, so that the test stays fast; the tool's
// default takes about 0.4 s). It loads both through the key store and checks
// that they give the demo key, that a wrong passphrase is refused and that a
// file others may read is refused. Exits 0 when everything behaved as
// described, 1 otherwise.
//
// The lines between "snippet-begin" and "snippet-end" are quoted in
// docs/host-guide.md, and a test keeps the two equal.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// snippet-begin: keystore-includes
#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/storage.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"
// snippet-end: keystore-includes

namespace tev::example {
namespace {

// The published demo key, not a secret: its plain key file's text and its
// address.
constexpr std::string_view kDemoKeyText =
    "PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgt\n";
constexpr std::string_view kDemoAddress = "B9xuAcz5WneHeoaSi42ZgDjEGzMjmhP6u";

int Fail(std::string_view step, const Error& err) {
  const std::string_view text = err ? err.Text() : "no error";
  std::fprintf(stderr, "key_file_host: %.*s: %.*s\n", static_cast<int>(step.size()), step.data(),
               static_cast<int>(text.size()), text.data());
  return 1;
}

// snippet-begin: load-key
// The signing key in the file at `path`, of either form. The passphrase
// comes from the operator's terminal, never from the command line or the
// environment; a plain file does not use it.
Result<secp256k1::PrivateKey> LoadKey(const std::string& path, std::string_view passphrase) {
  Result<keystore::StoredKeyFile> stored = keystore::ReadKeyFile(path);  // strict, bounded
  if (!stored) return std::unexpected(stored.error());
  // A file its group or others may read or write is refused, the text naming
  // the `chmod 600` that mends it.
  if (Error err = keystore::RequirePrivate(path, *stored)) return std::unexpected(err);
  // Encrypted: derives the key from the passphrase (Argon2id) and opens the
  // sealed secret; ErrWrongPassphrase when it does not open.
  return stored->file.Unlock(passphrase);
}
// snippet-end: load-key

int Run(const std::filesystem::path& dir) {
  const std::string plain_path = dir / "plain.key";
  const std::string sealed_path = dir / "sealed.key";
  const std::string passphrase = "example passphrase, not a real one";

  secp256k1::PrivateKey demo;
  if (Error err =
          demo.UnmarshalText("PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgt")) {
    return Fail("demo key", err);
  }
  if (Error err = keystore::CreateKeyFile(plain_path, kDemoKeyText))
    return Fail("write plain", err);
  Result<std::string> sealed = keystore::Seal(demo, passphrase, keystore::kMinParams);
  if (!sealed) return Fail("seal", sealed.error());
  if (Error err = keystore::CreateKeyFile(sealed_path, *sealed)) return Fail("write sealed", err);

  for (const std::string& path : {plain_path, sealed_path}) {
    Result<secp256k1::PrivateKey> key = LoadKey(path, passphrase);
    if (!key) return Fail("load " + path, key.error());
    if (key->Address().String() != kDemoAddress) return Fail("address of " + path, {});
  }

  Result<secp256k1::PrivateKey> wrong = LoadKey(sealed_path, "another passphrase");
  if (wrong || !errors::Is(wrong.error(), keystore::ErrWrongPassphrase)) {
    return Fail("a wrong passphrase was not refused", wrong ? Error() : wrong.error());
  }
  if (::chmod(plain_path.c_str(), 0644) != 0) return Fail("chmod", errors::New("chmod failed"));
  Result<secp256k1::PrivateKey> exposed = LoadKey(plain_path, {});
  if (exposed || !errors::Is(exposed.error(), keystore::ErrInsecureKeyFile)) {
    return Fail("a readable key file was not refused", exposed ? Error() : exposed.error());
  }
  std::printf(
      "plain and sealed key files: loaded (%.*s); wrong passphrase and mode 0644: refused\n",
      static_cast<int>(kDemoAddress.size()), kDemoAddress.data());
  return 0;
}

}  // namespace
}  // namespace tev::example

int main() {
  std::error_code ec;
  std::string pattern =
      (std::filesystem::temp_directory_path(ec) / "key_file_host.XXXXXX").string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "key_file_host: cannot make a scratch directory\n");
    return 1;
  }
  const int status = tev::example::Run(pattern);
  std::filesystem::remove_all(pattern, ec);
  return status;
}
