// `tevfx key new` and `tevfx key show`.
#include "tev/crypto/secp256k1/private_key.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/secret.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {

int RunKeyNew(const KeyNewOptions& options, const Output& output) {
  // "-" names standard input or output elsewhere; the secret goes to a file
  // only, or to standard output under --print-secret.
  if (options.out == kStandardInput) {
    return UsageError("--out takes a file; to print the secret key give --print-secret");
  }
  auto key = secp256k1::NewPrivateKey();
  if (!key) return Refuse("new key", key.error());
  // The file comes first: when it cannot be created nothing is printed, and
  // the key is gone with this process.
  if (!options.out.empty()) {
    if (Error err = WriteKeyFile(options.out, *key)) return Refuse("", err);
  }

  Report report;
  if (Error err = AddPublicForms(key->PublicKey(), options.forms, report)) {
    return Refuse("public forms", err);
  }
  if (!options.out.empty()) report.Add("keyFile", "key file", options.out);
  if (options.print_secret) {
    const SecretText secret(key->String());
    report.Add("secretKey", "secret key", secret.view());
  }
  report.Print(output.json);
  if (options.out.empty() && !options.print_secret) {
    PrintError("note: the secret key was not kept (give --out FILE or --print-secret)");
  }
  return kSuccess;
}

int RunKeyShow(const KeyShowOptions& options, const Output& output) {
  auto key = ReadKeyFile(options.file);
  if (!key) return Refuse("", key.error());
  Report report;
  if (Error err = AddPublicForms(key->PublicKey(), options.forms, report)) {
    return Refuse("public forms", err);
  }
  report.Print(output.json);
  return kSuccess;
}

}  // namespace tev::tevfx
