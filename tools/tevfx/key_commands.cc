// `tevfx key new`, `key import`, `key passwd` and `key show`.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/process.h"
#include "tev/crypto/keystore/storage.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/wipe.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/keystore_v3_command.h"
#include "tools/tevfx/new_key_report.h"
#include "tools/tevfx/passphrase.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {

// Checks shared by `key new` and `key import`, made before a key or passphrase exists. The callers
// return any non-zero status, so kSuccess has to be zero.
int CheckNewFileOptions(const std::optional<std::string>& out, const NewKeyFileOptions& file,
                        bool out_required) {
  if (out && out->empty()) return UsageError("--out needs a file name (it was empty)");
  // "-" names standard input or output elsewhere; the secret goes to a file
  // only, or to standard output under --print-secret.
  if (out && *out == kStandardInput) {
    return UsageError("--out takes a file; to print the secret key give --print-secret");
  }
  if (!out && out_required) return UsageError("--out is required");
  // Without --out there is no file to seal. An error is better than ignoring the option, which
  // would let the caller believe a protected file was written.
  if (!out && (file.unencrypted || !file.passphrase_file.empty())) {
    return UsageError("--unencrypted and --passphrase-file apply to the key file of --out");
  }
  if (file.unencrypted && !file.passphrase_file.empty()) {
    return UsageError("--unencrypted and --passphrase-file exclude each other");
  }
  // Said before a passphrase is asked for (creating the file refuses it
  // again, whatever appears meanwhile).
  struct stat st{};
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // missing.
  if (out && ::lstat(out->c_str(), &st) == 0) {
    return Refuse(QuoteArgument(*out) + ": already exists; a key file is never overwritten");
  }
  // With neither --unencrypted nor a passphrase file the passphrase has to be typed, so a missing
  // terminal is reported now and not after the key is made.
  if (out && !file.unencrypted && file.passphrase_file.empty() && !HaveTerminal()) {
    return UsageError(std::string(ErrNoTerminal.Text()) + ", or --unencrypted");
  }
  return kSuccess;
}

// Gathers everything in one report and prints it at the end, so a failure to derive the public
// forms leaves standard output empty. For `key import`, `print_secret` is passed as false.
int PrintNewKey(const secp256k1::PrivateKey& key, const std::optional<std::string>& out,
                const FormOptions& forms, bool print_secret, const Output& output) {
  Report report;
  if (Error err = AddPublicForms(key.PublicKey(), forms, report)) {
    return Refuse("public forms", err);
  }
  if (out) {
    report.Add("keyFile", "key file", *out);
    // Should standard output fail now, the file is still there.
    NoteOnOutputFailure(fmt::format("the key file {} was written", *out));
  }
  if (print_secret) {
    std::string secret = key.String();
    report.Add("secretKey", "secret key", secret);
    // The local text is wiped before the report is printed, so Add must not keep a view of it.
    utils::WipeString(secret);
  }
  report.Print(output.json);
  return kSuccess;
}

namespace {

// 64 hex digits (with or without "0x"), or the key's "PrivateKey-" text.
Error ParseSecretKey(std::string_view text, secp256k1::PrivateKey& key) {
  if (text.starts_with(secp256k1::PrivateKeyPrefix)) {
    if (Error err = key.UnmarshalText(text)) return errors::Errorf("secret key: {}", err);
    return {};
  }
  if (text.starts_with("0x")) text.remove_prefix(2);
  // Checked before decoding: 32 bytes need exactly 64 digits once the prefix is gone, so the text
  // always fits the buffer.
  if (text.size() != 2 * secp256k1::PrivateKeyLen) {
    return errors::New("secret key: neither PrivateKey-... nor 64 hex digits");
  }
  auto bytes = keystore::SecretBuffer::New(secp256k1::PrivateKeyLen);
  if (!bytes) return bytes.error();
  // Decoded straight into the locked buffer.
  if (formatting::HexDecodeTo(text, bytes->storage().first(secp256k1::PrivateKeyLen))) {
    return errors::New("secret key: neither PrivateKey-... nor 64 hex digits");
  }
  // The bytes were written through storage(), so the length is set here before bytes() is read.
  bytes->Resize(secp256k1::PrivateKeyLen);
  auto made = secp256k1::ToPrivateKey(bytes->bytes());
  // Called before the result is tested, so the scrub happens for a rejected key as well as for an
  // accepted one.
  keystore::ScrubAfterSecret();
  if (!made) return errors::Errorf("secret key: {}", made.error());
  key = std::move(*made);
  return {};
}

// A secret key typed on the terminal (echo off) or given on standard input.
Result<LockedKey> ReadSecretToImport() {
  // The locked key is made first, so the parsed secret has a locked place to go and a failure to
  // get one is reported before the user types anything.
  auto key = LockedKey::New();
  if (!key) return std::unexpected(key.error());
  // A terminal on standard input means a person is typing, so the line is read hidden with a
  // prompt; a pipe or a file is read without one. Both are limited to kMaxKeyFileBytes.
  auto text = ::isatty(STDIN_FILENO) != 0
                  ? ReadHiddenLine("secret key (PrivateKey-... or 64 hex digits): ",
                                   keystore::kMaxKeyFileBytes)
                  : ReadLockedStandardInput(keystore::kMaxKeyFileBytes);
  if (!text) return std::unexpected(text.error());
  // Trim drops the line break that piped text usually ends with, which would otherwise spoil the
  // 64-digit length test. It returns a view, so no further copy of the secret is made.
  if (Error err = ParseSecretKey(Trim(text->view()), **key)) return std::unexpected(err);
  return key;
}

}  // namespace

int RunKeyNew(const KeyNewOptions& options, const Output& output) {
  if (int status = CheckNewFileOptions(options.out, options.file, false)) return status;
  // Done before the key is generated, so the process is already hardened when it first holds a
  // secret.
  if (Error err = keystore::HardenProcess()) return Refuse("", err);
  auto key = LockedKey::New();
  if (!key) return Refuse("new key", key.error());
  auto made = secp256k1::NewPrivateKey();
  if (!made) return Refuse("new key", made.error());
  **key = std::move(*made);
  // The file comes first: when it cannot be created nothing is printed, and
  // the key is gone with this process.
  if (options.out) {
    if (Error err = WriteNewKeyFile(*options.out, **key, options.file)) return Refuse("", err);
  }
  const int status = PrintNewKey(**key, options.out, options.forms, options.print_secret, output);
  // A key that was neither stored nor printed is lost when the process ends, and the public forms
  // alone would not show that. The note goes to standard error, so JSON on standard output stays
  // parseable.
  if (status == kSuccess && !options.out && !options.print_secret) {
    PrintError("note: the secret key was not kept (give --out FILE or --print-secret)");
  }
  return status;
}

int RunKeyImport(const KeyImportOptions& options, const Output& output) {
  // Wrapped because the shared helpers take an optional. It always holds a value here, which is
  // why it can be dereferenced below.
  const std::optional<std::string> out = options.out;
  if (int status = CheckNewFileOptions(out, options.file, true)) return status;
  // The secret key comes from the terminal or standard input.
  if (options.file.passphrase_file == kStandardInput) {
    return UsageError(
        "key import reads the secret key from standard input: give the passphrase in a file");
  }
  if (Error err = keystore::HardenProcess()) return Refuse("", err);
  auto key = ReadSecretToImport();
  if (!key) return Refuse("", key.error());
  // Written before anything is printed, as in RunKeyNew: public forms on standard output mean that
  // the key file exists.
  if (Error err = WriteNewKeyFile(*out, **key, options.file)) return Refuse("", err);
  return PrintNewKey(**key, out, options.forms, false, output);
}

int RunKeyPasswd(const KeyPasswdOptions& options, const Output& output) {
  (void)output;
  // The key file is replaced in place: standard input has no place to
  // write it back to.
  if (options.file == kStandardInput) {
    return UsageError("key passwd replaces its FILE: give the key file's path, not -");
  }
  // Standard input can be read to its end only once, so it cannot supply both passphrases.
  if (options.current.passphrase_file == kStandardInput &&
      options.new_passphrase_file == kStandardInput) {
    return UsageError("the current and the new passphrase cannot both come from standard input");
  }
  // Asked before the key is loaded, so the user does not enter the current passphrase only to
  // learn that the new one cannot be read.
  if (options.new_passphrase_file.empty() && !HaveTerminal()) {
    return UsageError("no terminal to ask the new passphrase on; give --new-passphrase-file FILE");
  }
  // Opening the key under its current options comes first: a wrong passphrase ends the command
  // with the file untouched.
  auto key = LoadKey(options.file, options.current);
  if (!key) return Refuse("", key.error());
  auto passphrase =
      ReadPassphrase(options.new_passphrase_file,
                     fmt::format("new passphrase for {}: ", QuoteArgument(options.file)), true);
  if (!passphrase) return Refuse("", passphrase.error());
  // The new content is complete in memory before the old file is touched, so a failure to seal it
  // loses nothing.
  auto content = NewKeyFileContent(**key, &*passphrase, options.params);
  if (!content) return Refuse("", content.error());
  // Only this name is given the new file: every other hard link keeps the
  // old one, which still opens with the old passphrase.
  std::error_code unknown;
  // Counted before the replacement, because afterwards the name refers to the new file and the old
  // file's other links could no longer be counted through it. The error_code form reports failure
  // without throwing.
  const std::uintmax_t links = std::filesystem::hard_link_count(options.file, unknown);
  if (Error err = keystore::ReplaceKeyFile(options.file, content->view())) {
    return Refuse(QuoteArgument(options.file), err);
  }
  PrintError(
      fmt::format("note: {} is sealed under the new passphrase", QuoteArgument(options.file)));
  // When the count fails its value is meaningless, so `unknown` is tested first. A file with 3
  // links gives a warning about 2 others.
  if (!unknown && links > 1) {
    PrintError(fmt::format(
        "warning: {} has {} other hard link(s), which still hold the old file and open with the "
        "old passphrase",
        QuoteArgument(options.file), links - 1));
  }
  return kSuccess;
}

// Takes the public key either from a token or from a stored file, and asks for no passphrase in
// the file case because the stored form gives its public key without being opened.
int RunKeyShow(const KeyShowOptions& options, const Output& output) {
  if (int status = CheckSigningKeyOptions("FILE", options.file, options.token)) return status;
  if (TokenGiven(options.token)) {
    auto token = OpenToken(options.token);
    if (!token) return Refuse("", token.error());
    Report report;
    if (Error err = AddPublicForms((*token)->PublicKey(), options.forms, report)) {
      return Refuse("public forms", err);
    }
    report.Print(output.json);
    return kSuccess;
  }
  // Reached only without a token, so the file named here is the sole source of the key.
  auto stored = ReadStoredKeyFile(options.file);
  if (!stored) return Refuse("", stored.error());
  // A plain file's secret was read: only its owner may have been able to.
  if (!stored->file.Encrypted()) {
    // An encrypted file skips this, since reading it reveals no usable secret. `allow_insecure` is
    // passed on so that the caller can accept a file with loose permissions.
    if (Error err = CheckExposure(options.file, *stored, options.allow_insecure)) {
      return Refuse("", err);
    }
  }
  Report report;
  if (Error err = AddPublicForms(stored->file.PublicKey(), options.forms, report)) {
    return Refuse("public forms", err);
  }
  report.Print(output.json);
  return kSuccess;
}

namespace {

void AddKeyNew(CLI::App& key, CommandLine& line) {
  CLI::App& cmd = *key.add_subcommand(
      "new",
      "make a key from the operating system's secure random source and print its public forms");
  // CLI11 writes the parsed values through the references bound below, so the object OnRun returns
  // has to stay in place until parsing and the run are over.
  KeyNewOptions& options = OnRun<KeyNewOptions>(cmd, line, RunKeyNew);
  cmd.add_option("--out", options.out,
                 "write the key to this new file (mode 0600; an existing file is never "
                 "overwritten), sealed under a passphrase unless --unencrypted")
      ->type_name("FILE");
  AddNewKeyFileOptions(cmd, options.file);
  cmd.add_flag("--print-secret", options.print_secret,
               "also print the secret key on standard output");
  AddFormOptions(cmd, options.forms);
  // The JSON flag goes to the output settings of the shared line, not to this command's options;
  // the run function receives them as `output`.
  AddJSONFlag(cmd, line.output);
}

void AddKeyImport(CLI::App& key, CommandLine& line) {
  CLI::App& cmd = *key.add_subcommand(
      "import",
      "store an existing secret key (PrivateKey-... or 64 hex digits, typed on the terminal or "
      "given on standard input) in a new key file");
  // OnRun binds one object per command, so the two option sets are paired here to reach the run
  // together.
  struct Import {
    KeyImportOptions options;
    KeystoreImportOptions keystore;
  };
  // Runs RunKeyImportCommand, which gets the keystore options too, and not RunKeyImport directly.
  Import& bound = OnRun<Import>(cmd, line, [](Import& b, const Output& output) {
    return RunKeyImportCommand(b.options, b.keystore, output);
  });
  KeyImportOptions& options = bound.options;
  cmd.add_option("--out", options.out,
                 "the new key file (mode 0600; an existing file is never overwritten)")
      ->type_name("FILE")
      ->required();
  AddNewKeyFileOptions(cmd, options.file);
  AddKeystoreImportOptions(cmd, bound.keystore);
  AddFormOptions(cmd, options.forms);
  AddJSONFlag(cmd, line.output);
}

// Has no JSON flag: RunKeyPasswd ignores `output` and reports only through notes and warnings on
// standard error.
void AddKeyPasswd(CLI::App& key, CommandLine& line) {
  CLI::App& cmd = *key.add_subcommand(
      "passwd",
      "seal a key file under a new passphrase (or encrypt a plain one), replacing it atomically");
  KeyPasswdOptions& options = OnRun<KeyPasswdOptions>(cmd, line, RunKeyPasswd);
  cmd.add_option("FILE", options.file, "the key file")->required();
  AddKeyFileOptions(cmd, options.current);
  cmd.add_option("--new-passphrase-file", options.new_passphrase_file,
                 "read the new passphrase from the first line of this file (otherwise it is "
                 "asked twice on the terminal)")
      ->type_name("FILE");
  AddKDFOptions(cmd, options.params);
}

void AddKeyShow(CLI::App& key, CommandLine& line) {
  CLI::App& cmd = *key.add_subcommand(
      "show", "print the public forms of a stored key (never the secret; no passphrase needed)");
  KeyShowOptions& options = OnRun<KeyShowOptions>(cmd, line, RunKeyShow);
  // Not marked as required, because a token can take the file's place; RunKeyShow checks the
  // combination with CheckSigningKeyOptions.
  cmd.add_option("FILE", options.file, "the key file, or - for standard input");
  AddTokenOptions(cmd, options.token);
  cmd.add_flag("--allow-insecure-key-file", options.allow_insecure,
               "show an unencrypted key file that its group or others may read or "
               "write, or that another user owns (with a warning)");
  AddFormOptions(cmd, options.forms);
  AddJSONFlag(cmd, line.output);
}

}  // namespace

void AddKeyCommand(CLI::App& app, CommandLine& line) {
  CLI::App& key =
      *app.add_subcommand("key", "make, import or show a key, or change a key file's passphrase");
  // Exactly one subcommand has to follow, so a bare `tevfx key` is a usage error and does not
  // succeed silently.
  key.require_subcommand(1);
  AddKeyNew(key, line);
  AddKeyImport(key, line);
  AddKeyExportCommand(key, line);
  AddKeyPasswd(key, line);
  AddKeyShow(key, line);
}

}  // namespace tev::tevfx
