// `tevfx key import --from keystore-v3` and `tevfx key export --to keystore-v3`.
#include "tools/tevfx/keystore_v3_command.h"

#include <sys/stat.h>

#include <bit>
#include <charconv>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tev/crypto/keystore/keystore_v3.h"
#include "tev/crypto/keystore/process.h"
#include "tev/crypto/keystore/storage.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/new_key_report.h"
#include "tools/tevfx/passphrase.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

// Follows the CLI11 validator convention: an empty string accepts the value, anything else is the
// error message. Shared by `--from` and `--to`.
std::string CheckForm(const std::string& form) {
  return form == kKeystoreV3Form ? std::string()
                                 : fmt::format("unknown form {} (the one form is {})",
                                               QuoteArgument(form), kKeystoreV3Form);
}

// The keystore's password: from the file, or asked on the terminal.
Result<keystore::SecretBuffer> KeystorePassword(const std::string& file, std::string_view name) {
  // Checked first so that a run without a terminal fails with a clear error instead of reaching a
  // prompt nobody can answer.
  if (file.empty() && !HaveTerminal()) return std::unexpected(Error(ErrNoTerminal));
  return ReadPassphrase(file, fmt::format("password of the keystore {}: ", name), false);
}

}  // namespace

void AddKeystoreImportOptions(CLI::App& key_import, KeystoreImportOptions& options) {
  key_import
      .add_option("--from", options.from,
                  "read the key from a file of this form instead (keystore-v3: the version-3 "
                  "keystore of other wallets; its password from --passphrase-file)")
      ->type_name("FORM")
      ->check([](const std::string& form) { return CheckForm(form); }, "");
  // Not marked as required, because a plain import takes no FILE; `RunKeyImportCommand` enforces
  // that FILE and `--from` come together.
  key_import.add_option("FILE", options.file, "the file --from reads")->type_name("FILE");
  key_import
      .add_option("--new-passphrase-file", options.new_passphrase_file,
                  "with --from: read the new key file's passphrase from the first line of this "
                  "file instead of the terminal")
      ->type_name("FILE");
}

// Checks the options first, then reads, parses and decrypts the keystore, and hands the key to
// `WriteNewKeyFile`. Returns the command's exit status.
int RunKeyImportCommand(const KeyImportOptions& base, const KeystoreImportOptions& options,
                        const Output& output) {
  // Without `--from`, options that only make sense with it are refused rather than silently
  // ignored.
  if (options.from.empty()) {
    if (!options.file.empty()) return UsageError("a FILE to import from needs --from keystore-v3");
    if (!options.new_passphrase_file.empty()) {
      return UsageError(
          "--new-passphrase-file applies with --from (the new key file's "
          "passphrase is --passphrase-file otherwise)");
    }
    return RunKeyImport(base, output);
  }
  if (options.file.empty()) return UsageError("--from keystore-v3 needs the keystore FILE");
  // The passphrase file is swapped while the other settings are kept. Passing `base.file` on as it
  // is would seal the new key file under the old keystore's password, because `--passphrase-file`
  // names that password here.
  const NewKeyFileOptions new_file{.passphrase_file = options.new_passphrase_file,
                                   .unencrypted = base.file.unencrypted,
                                   .params = base.file.params};
  if (new_file.unencrypted && !new_file.passphrase_file.empty()) {
    return UsageError("--unencrypted and --new-passphrase-file exclude each other");
  }
  // The name checks only: the new passphrase's source is checked above.
  const NewKeyFileOptions names_only{
      .passphrase_file = {}, .unencrypted = true, .params = keystore::kInteractiveParams};
  if (int status = CheckNewFileOptions(base.out, names_only, true)) return status;
  // Found out now rather than in `WriteNewKeyFile`, which would fail only after the user had typed
  // the keystore's password and waited for the decryption.
  if (!new_file.unencrypted && new_file.passphrase_file.empty() && !HaveTerminal()) {
    return UsageError(
        "no terminal to ask the new key file's passphrase on; give --new-passphrase-file FILE, or "
        "--unencrypted");
  }
  // Has to precede the password prompt and the decryption, which bring secrets into the process.
  if (Error err = keystore::HardenProcess()) return Refuse("", err);
  const std::string name = QuoteArgument(options.file);
  auto content = ReadInput(options.file, keystore::kMaxKeystoreV3Bytes);
  if (!content) return Refuse("", content.error());
  auto ks = keystore::KeystoreV3::Parse(
      std::string_view(reinterpret_cast<const char*>(content->data()), content->size()));
  if (!ks) return Refuse(name, ks.error());
  auto password = KeystorePassword(base.file.passphrase_file, name);
  if (!password) return Refuse("", password.error());
  // Allocated before decrypting, so a failure to get the locked memory ends the command while the
  // key is still encrypted.
  auto key = LockedKey::New();
  if (!key) return Refuse("", key.error());
  auto opened = ks->Decrypt(password->view());
  if (!opened) return Refuse(name, opened.error());
  **key = std::move(*opened);
  keystore::ScrubAfterSecret();
  if (Error err = WriteNewKeyFile(base.out, **key, new_file)) return Refuse("", err);
  return PrintNewKey(**key, base.out, base.forms, false, output);
}

void AddKeyExportCommand(CLI::App& key, CommandLine& line) {
  CLI::App& cmd = *key.add_subcommand(
      "export",
      "write a stored key to a new file of another form (keystore-v3: the version-3 "
      "keystore of other wallets)");
  // The options below are bound by reference to the object returned here, and `RunKeyExport`
  // receives it filled in once the command runs.
  KeyExportOptions& options = OnRun<KeyExportOptions>(cmd, line, RunKeyExport);
  cmd.add_option("--to", options.to, "the form of the new file: keystore-v3")
      ->type_name("FORM")
      ->required()
      ->check([](const std::string& form) { return CheckForm(form); }, "");
  cmd.add_option("KEYFILE", options.file, "the key file, or - for standard input")->required();
  cmd.add_option("--out", options.out,
                 "the new file (mode 0600; an existing file is never overwritten)")
      ->type_name("FILE")
      ->required();
  AddKeyFileOptions(cmd, options.key_file);
  cmd.add_option("--new-passphrase-file", options.new_passphrase_file,
                 "read the new file's password from the first line of this file instead of the "
                 "terminal")
      ->type_name("FILE");
  // scrypt needs 128 * n * r bytes: 128 * 262144 * 8 is 268435456, the 256 MiB of the help text.
  // Doubling n doubles the memory.
  cmd.add_option("--scrypt-n", options.scrypt_n,
                 "scrypt's cost n, a power of two (default 262144: 256 MiB with r = 8)")
      ->type_name("N")
      ->check(
          [](const std::string& text) {
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            // The whole text must be a decimal number, so "1024k" fails because parsing stops at
            // the "k". 262144 has a single bit set and passes, 1000 does not. 1 is a power of two
            // as well, hence the separate lower bound, which also keeps out 0, the value that
            // stands for the standard cost.
            const bool ok = ec == std::errc() && end == text.data() + text.size() && n >= 2 &&
                            std::has_single_bit(n);
            return ok ? std::string() : std::string("not a power of two");
          },
          "");
  AddFormOptions(cmd, options.forms);
  AddJSONFlag(cmd, line.output);
}

// Runs the checks that need no secret first, so that a bad name, a taken name or a bad cost is
// reported before any passphrase is asked for. Then it loads the key, encrypts it under the new
// password and creates the file.
int RunKeyExport(const KeyExportOptions& options, const Output& output) {
  if (options.out.empty() || options.out == kStandardInput) {
    return UsageError("--out takes the name of a new file");
  }
  if (options.file == kStandardInput && options.new_passphrase_file == kStandardInput) {
    return UsageError("the key and the new password cannot both come from standard input");
  }
  struct stat st{};
  // `lstat` does not follow symbolic links, so even a dangling link counts as an existing name.
  // This is an early answer only: a file that appears while passwords are being typed is left to
  // `CreateKeyFile` below.
  if (::lstat(options.out.c_str(), &st) == 0) {
    return Refuse(QuoteArgument(options.out) + ": already exists; it is never overwritten");
  }
  if (options.new_passphrase_file.empty() && !HaveTerminal()) {
    return UsageError(
        "no terminal to ask the new file's password on; give --new-passphrase-file FILE");
  }
  keystore::KeystoreParams params = keystore::kKeystoreScryptStandard;
  if (options.scrypt_n != 0) params.n = options.scrypt_n;
  // The option's own check covers just the shape of n; this one judges the complete parameter set,
  // still ahead of loading the key.
  if (Error err = keystore::CheckKeystoreParams(params)) return Refuse("--scrypt-n", err);
  // Also hardens the process, which is why there is no separate `HardenProcess` call as in the
  // import.
  auto key = LoadKey(options.file, options.key_file);
  if (!key) return Refuse("", key.error());
  // `true` has a typed password asked twice, since a slip would lock the new keystore under an
  // unknown password.
  auto password = ReadPassphrase(
      options.new_passphrase_file,
      fmt::format("password of the new keystore {}: ", QuoteArgument(options.out)), true);
  if (!password) return Refuse("", password.error());
  auto doc = keystore::EncryptKeystore(**key, password->view(), params);
  if (!doc) return Refuse("", doc.error());
  if (Error err = keystore::CreateKeyFile(options.out, *doc)) {
    return Refuse(QuoteArgument(options.out), err);
  }
  // Reached only once the file exists, so the printed public forms belong to a key that was
  // stored.
  return PrintNewKey(**key, options.out, options.forms, false, output);
}

}  // namespace tev::tevfx
