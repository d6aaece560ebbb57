/*
 * Registers the options for reading and writing key files and carries them out. Reading goes from
 * the file or standard input through the exposure check and, for an encrypted file, the passphrase
 * to an unlocked key; a failed stage returns at once, so no passphrase is asked for a file that
 * was refused. Writing runs the other way: a passphrase when sealing, then the whole content in
 * one buffer, then the new file. Passphrases and new content are held in `SecretBuffer`s.
 */
#include "tools/tevfx/key_file.h"
#include "tev/utils/wipe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/process.h"
#include "tev/errors/errorf.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/passphrase.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

std::string NameOf(std::string_view path) {
  return path == kStandardInput ? std::string("standard input") : QuoteArgument(path);
}

}  // namespace

Result<keystore::SecretBuffer> ReadLockedStandardInput(std::size_t max_bytes) {
  // The extra byte tells a full input from an oversized one. With `max_bytes` 10 the room is 11:
  // an input of 10 bytes ends with `used` at 10 and passes, while one of 12 fills all 11, ends the
  // loop and is refused below.
  auto content = keystore::SecretBuffer::New(max_bytes + 1);
  if (!content) return std::unexpected(content.error());
  const std::span<unsigned char> room = content->storage();
  std::size_t used = 0;
  while (used < room.size()) {
    // A pipe may hand over less than was asked for, so each read continues after the `used` bytes
    // already there.
    const ssize_t n = ::read(STDIN_FILENO, room.data() + used, room.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(errors::New(fmt::format("standard input: {}", std::strerror(errno))));
    }
    // Input that ends at once leaves `used` at 0 and yields an empty buffer, not an error.
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content->Resize(used);
  if (used > max_bytes) {
    return std::unexpected(
        errors::New(fmt::format("standard input: larger than {} bytes", max_bytes)));
  }
  return content;
}

namespace {

// A key file on standard input: at most kMaxKeyFileBytes, in locked memory.
Result<keystore::StoredKeyFile> FromStandardInput() {
  auto content = ReadLockedStandardInput(keystore::kMaxKeyFileBytes);
  if (!content) return std::unexpected(content.error());
  auto file = keystore::KeyFile::Parse(content->view());
  if (!file) return std::unexpected(errors::Errorf("standard input: {}", file.error()));
  // Standard input is not examined for mode, owner or links, so these fields report no exposure,
  // no other owner and zero links.
  return keystore::StoredKeyFile{
      .file = std::move(*file), .exposure = {}, .another_owner = false, .links = 0};
}

}  // namespace

void AddKeyFileOptions(CLI::App& command, KeyFileOptions& options) {
  command
      .add_option("--passphrase-file", options.passphrase_file,
                  "read the key file's passphrase from the first line of this file (for scripts; "
                  "otherwise it is asked on the terminal)")
      ->type_name("FILE");
  command.add_flag("--allow-insecure-key-file", options.allow_insecure,
                   "use a key file that its group or others may read or write, or that another "
                   "user owns (with a warning)");
}

void AddNewKeyFileOptions(CLI::App& command, NewKeyFileOptions& options) {
  command
      .add_option("--passphrase-file", options.passphrase_file,
                  "seal the key file under the passphrase on the first line of this file (for "
                  "scripts; otherwise it is asked twice on the terminal)")
      ->type_name("FILE");
  command.add_flag("--unencrypted", options.unencrypted,
                   "write the secret key unencrypted (the plain PrivateKey-... form)");
  AddKDFOptions(command, options.params);
}

void AddKDFOptions(CLI::App& command, keystore::KDFParams& params) {
  // CLI11 keeps a reference to `params` and writes to it while parsing, so the object must outlive
  // the parse. The help text quotes `kInteractiveParams` as the default, which holds only if
  // `params` starts out with those values, as `NewKeyFileOptions` does.
  command
      .add_option("--kdf-iterations", params.iterations,
                  "Argon2id passes over its memory when sealing (default " +
                      std::to_string(keystore::kInteractiveParams.iterations) + ")")
      ->type_name("N")
      ->check(CLI::Range(keystore::kMinParams.iterations, keystore::kMaxParams.iterations));
  command
      .add_option("--kdf-memory", params.memory_kib,
                  "Argon2id memory in KiB when sealing (default " +
                      std::to_string(keystore::kInteractiveParams.memory_kib) + ")")
      ->type_name("KIB")
      ->check(CLI::Range(keystore::kMinParams.memory_kib, keystore::kMaxParams.memory_kib));
}

Result<keystore::StoredKeyFile> ReadStoredKeyFile(std::string_view path) {
  // Errors from this branch already begin with "standard input:", so they are not prefixed again.
  if (path == kStandardInput) return FromStandardInput();
  auto stored = keystore::ReadKeyFile(path);
  if (!stored) return std::unexpected(errors::Errorf("{}: {}", NameOf(path), stored.error()));
  return stored;
}

Error CheckExposure(std::string_view path, const keystore::StoredKeyFile& stored,
                    bool allow_insecure) {
  Error err = keystore::RequirePrivate(NameOf(path), stored);
  // An empty error passes through here as success. A real one is returned as a refusal unless
  // `allow_insecure` is set, in which case it is only printed as a warning.
  if (!err || !allow_insecure) return err;
  PrintError(fmt::format("warning: {} (used anyway: --allow-insecure-key-file)", err.Text()));
  return {};
}

Result<LockedKey> LoadKey(std::string_view path, const KeyFileOptions& options) {
  // One stream cannot supply both: the key file is read from it to the end, which would leave
  // nothing for the passphrase.
  if (path == kStandardInput && options.passphrase_file == kStandardInput) {
    return std::unexpected(
        errors::New("the key file and its passphrase cannot both come from standard input"));
  }
  // Must come before the first read, so that no key material is in memory while the process is not
  // yet hardened.
  if (Error err = keystore::HardenProcess()) return std::unexpected(err);
  auto stored = ReadStoredKeyFile(path);
  if (!stored) return std::unexpected(stored.error());
  if (Error err = CheckExposure(path, *stored, options.allow_insecure)) {
    return std::unexpected(err);
  }
  // A plain file needs no passphrase, so `options.passphrase_file` is not read here even when it
  // was given.
  if (!stored->file.Encrypted()) return app::UnlockKey(stored->file, {});
  if (options.passphrase_file.empty() && !HaveTerminal()) {
    return std::unexpected(errors::Errorf("{}: encrypted: {}", NameOf(path), ErrNoTerminal));
  }
  // The final `false` asks once, since a mistyped passphrase shows up as a failed unlock;
  // `WriteNewKeyFile` passes `true` because a typing error there would seal the key under an
  // unknown passphrase.
  auto passphrase = ReadPassphrase(options.passphrase_file,
                                   fmt::format("passphrase for {}: ", NameOf(path)), false);
  if (!passphrase) return std::unexpected(passphrase.error());
  auto key = app::UnlockKey(stored->file, passphrase->view());
  if (!key) return std::unexpected(errors::Errorf("{}: {}", NameOf(path), key.error()));
  return key;
}

Result<keystore::SecretBuffer> NewKeyFileContent(const secp256k1::PrivateKey& key,
                                                 const keystore::SecretBuffer* passphrase,
                                                 const keystore::KDFParams& params) {
  // The same limit that `FromStandardInput` applies when reading, so content built here fits when
  // it is piped back in.
  auto content = keystore::SecretBuffer::New(keystore::kMaxKeyFileBytes);
  if (!content) return std::unexpected(content.error());
  if (passphrase == nullptr) {
    // The plain form: the key's text and a line break, built in place.
    std::string text = key.String();
    // Keeps one byte of the capacity free for the line break written at index `n`.
    const std::size_t n = std::min(text.size(), content->capacity() - 1);
    std::memcpy(content->storage().data(), text.data(), n);
    content->storage()[n] = '\n';
    content->Resize(n + 1);
    // `text` is an ordinary string holding the secret key, so it is wiped as soon as its bytes are
    // in `content`.
    utils::WipeString(text);
    return content;
  }
  auto sealed = keystore::Seal(key, passphrase->view(), params);
  if (!sealed) return std::unexpected(sealed.error());
  const std::size_t n = std::min(sealed->size(), content->capacity());
  std::memcpy(content->storage().data(), sealed->data(), n);
  content->Resize(n);
  return content;
}

Error WriteNewKeyFile(std::string_view path, const secp256k1::PrivateKey& key,
                      const NewKeyFileOptions& options) {
  keystore::SecretBuffer passphrase;
  if (!options.unencrypted) {
    auto read = ReadPassphrase(options.passphrase_file,
                               fmt::format("new passphrase for {}: ", NameOf(path)), true);
    if (!read) return read.error();
    passphrase = std::move(*read);
  }
  // The null pointer, not an empty buffer, is what selects the plain form; `passphrase` is still
  // empty in that case and must not be passed on.
  auto content =
      NewKeyFileContent(key, options.unencrypted ? nullptr : &passphrase, options.params);
  if (!content) return content.error();
  if (Error err = keystore::CreateKeyFile(path, content->view())) {
    return errors::Errorf("{}: {}", NameOf(path), err);
  }
  // Comes after the file has been created, so the note is not printed for a file that could not be
  // written.
  if (options.unencrypted) {
    PrintError(
        fmt::format("note: {} holds the secret key unencrypted (--unencrypted)", NameOf(path)));
  }
  return {};
}

}  // namespace tev::tevfx
