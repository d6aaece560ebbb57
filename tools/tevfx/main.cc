// tevfx: the command-line tool of the tevfx library. It makes and shows keys,
// decodes address texts and record bytes, signs transaction bytes and asks an
// extension whether a spend verifies, using the library's public API only.
//
// This file maps the command line to the options of each command
// (commands.h); the exit statuses are those of status.h.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "tev/crypto/keystore/process.h"
#include "tev/version.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/key_forms.h"
#include "tools/tevfx/keystore_v3_command.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/status.h"
#include "tools/tevfx/time_option.h"
#include "tools/tevfx/time_text.h"
#include "tools/tevfx/verify_batch_command.h"

namespace tev::tevfx {
namespace {

// The command line parser's message with every argument it may quote that
// reads as a secret key or is too long put as `QuoteArgument` puts it.
std::string QuoteArguments(std::string message, int argc, char** argv) {
  std::vector<std::string_view> quoted;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    quoted.push_back(arg);
    // "--name=value" is quoted by its value.
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      quoted.push_back(arg.substr(arg.find('=') + 1));
    }
  }
  // Longer first, so that an argument within another is not replaced inside it.
  std::ranges::sort(quoted,
                    [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  for (const std::string_view arg : quoted) {
    if (arg.empty()) continue;
    const std::string shown = QuoteArgument(arg);
    if (shown == ForPeople(arg)) continue;
    for (std::size_t at = message.find(arg); at != std::string::npos;
         at = message.find(arg, at + shown.size())) {
      message.replace(at, arg.size(), shown);
    }
  }
  return message;
}

void AddJSONFlag(CLI::App& command, Output& output) {
  command.add_flag("--json", output.json, "print one JSON object (for scripts)");
}

void AddFormOptions(CLI::App& command, FormOptions& forms) {
  command.add_option("--hrp", forms.hrp, "human-readable part of the bech32 address")
      ->default_str(std::string(kDefaultHRP))
      ->check([](const std::string& hrp) { return CheckHRP(hrp); }, "");
  command
      .add_option("--chain", forms.chain,
                  "also print the chain-prefixed address <ALIAS>-<bech32> for this chain alias")
      ->type_name("ALIAS")
      ->check([](const std::string& alias) { return CheckChainAlias(alias); }, "");
}

CLI::Option* AddFxOption(CLI::App& command, std::string& fx) {
  return command.add_option("--fx", fx, "the feature extension: secp256k1 or property")
      ->check(CLI::IsMember({"secp256k1", "property"}));
}

std::string KindHelp() {
  return "the record the bytes hold; for --fx secp256k1 one of: " +
         RecordKindNames(FxName::kSecp256k1) +
         "; for --fx property one of: " + RecordKindNames(FxName::kProperty) +
         ". Without --kind the bytes hold a value of any kind, whose 4-byte type ID (after the "
         "version) is the one the extension registers for the record";
}

int Main(int argc, char** argv) {
  CLI::App app("Keys, addresses, records and verification for the tevfx feature extensions.",
               "tevfx");
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tevfx ") + TEV_VERSION_STRING,
                       "print the version and exit");
  Output output;
  AddJSONFlag(app, output);

  // key new, key import, key passwd, key show
  CLI::App& key =
      *app.add_subcommand("key", "make, import or show a key, or change a key file's passphrase");
  key.require_subcommand(1);

  KeyNewOptions key_new;
  std::string key_new_out;
  CLI::App& key_new_cmd = *key.add_subcommand(
      "new",
      "make a key from the operating system's secure random source and print its public forms");
  CLI::Option* key_new_out_opt =
      key_new_cmd
          .add_option("--out", key_new_out,
                      "write the key to this new file (mode 0600; an existing file is never "
                      "overwritten), sealed under a passphrase unless --unencrypted")
          ->type_name("FILE");
  AddNewKeyFileOptions(key_new_cmd, key_new.file);
  key_new_cmd.add_flag("--print-secret", key_new.print_secret,
                       "also print the secret key on standard output");
  AddFormOptions(key_new_cmd, key_new.forms);
  AddJSONFlag(key_new_cmd, output);

  KeyImportOptions key_import;
  CLI::App& key_import_cmd = *key.add_subcommand(
      "import",
      "store an existing secret key (PrivateKey-... or 64 hex digits, typed on the terminal or "
      "given on standard input) in a new key file");
  key_import_cmd
      .add_option("--out", key_import.out,
                  "the new key file (mode 0600; an existing file is never overwritten)")
      ->type_name("FILE")
      ->required();
  AddNewKeyFileOptions(key_import_cmd, key_import.file);
  KeystoreImportOptions keystore_import;
  AddKeystoreImportOptions(key_import_cmd, keystore_import);
  AddFormOptions(key_import_cmd, key_import.forms);
  AddJSONFlag(key_import_cmd, output);

  KeyExportOptions key_export;
  CLI::App& key_export_cmd = AddKeyExportCommand(key, key_export, output);
  AddFormOptions(key_export_cmd, key_export.forms);
  AddJSONFlag(key_export_cmd, output);

  KeyPasswdOptions key_passwd;
  CLI::App& key_passwd_cmd = *key.add_subcommand(
      "passwd",
      "seal a key file under a new passphrase (or encrypt a plain one), replacing it atomically");
  key_passwd_cmd.add_option("FILE", key_passwd.file, "the key file")->required();
  AddKeyFileOptions(key_passwd_cmd, key_passwd.current);
  key_passwd_cmd
      .add_option("--new-passphrase-file", key_passwd.new_passphrase_file,
                  "read the new passphrase from the first line of this file (otherwise it is "
                  "asked twice on the terminal)")
      ->type_name("FILE");
  AddKDFOptions(key_passwd_cmd, key_passwd.params);

  KeyShowOptions key_show;
  CLI::App& key_show_cmd = *key.add_subcommand(
      "show", "print the public forms of a stored key (never the secret; no passphrase needed)");
  key_show_cmd.add_option("FILE", key_show.file, "the key file, or - for standard input")
      ->required();
  key_show_cmd.add_flag("--allow-insecure-key-file", key_show.allow_insecure,
                        "show an unencrypted key file that its group or others may read or "
                        "write, or that another user owns (with a warning)");
  AddFormOptions(key_show_cmd, key_show.forms);
  AddJSONFlag(key_show_cmd, output);

  // address
  AddressOptions address;
  CLI::App& address_cmd = *app.add_subcommand(
      "address",
      "decode an address text: chain-prefixed bech32, bare bech32, CB58 short ID or "
      "Ethereum-style");
  address_cmd
      .add_option("TEXT", address.text, "the address text, or - to read it from standard input")
      ->required();
  AddJSONFlag(address_cmd, output);

  // decode
  DecodeOptions decode;
  std::string decode_fx;
  CLI::App& decode_cmd = *app.add_subcommand(
      "decode", "decode record bytes (codec version first) and print the record as JSON");
  AddFxOption(decode_cmd, decode_fx)->required();
  decode_cmd.add_option("--kind", decode.kind, KindHelp());
  decode_cmd
      .add_option("HEX", decode.bytes, "the bytes as hex, or - to read the hex from standard input")
      ->required();
  AddJSONFlag(decode_cmd, output);

  // encode
  EncodeOptions encode;
  std::string encode_fx;
  CLI::App& encode_cmd = *app.add_subcommand(
      "encode",
      "read a record's JSON form and print its bytes (codec version first) as hex; the inverse "
      "of decode");
  AddFxOption(encode_cmd, encode_fx)->required();
  encode_cmd.add_option(
      "--kind", encode.kind,
      "the record the JSON holds (its own form, or the envelope decode --kind --json prints); "
      "the bytes hold its fields alone. Without --kind the JSON is a value of any kind, "
      "{\"type\": \"<kind>\", \"value\": {...}} as decode --json prints it, and the bytes carry "
      "the kind's type ID");
  encode_cmd.add_option("JSON", encode.json, "the JSON text, or - to read it from standard input")
      ->required();
  AddJSONFlag(encode_cmd, output);

  // sign
  SignOptions sign;
  std::string sign_fx = "secp256k1";
  std::string sign_hex;
  std::string sign_file;
  CLI::App& sign_cmd = *app.add_subcommand(
      "sign", "sign SHA-256 of a transaction's unsigned bytes with a stored key");
  sign_cmd.add_option("--key", sign.key, "the key file, or - for standard input")
      ->type_name("FILE")
      ->required();
  AddKeyFileOptions(sign_cmd, sign.key_file);
  CLI::Option_group& message = *sign_cmd.add_option_group("message", "the bytes to sign (one of)");
  CLI::Option* hex_opt = message.add_option(
      "--hex", sign_hex, "the bytes as hex, or - to read the hex from standard input");
  CLI::Option* file_opt =
      message.add_option("--file", sign_file, "a file holding the bytes, or - for standard input")
          ->type_name("PATH");
  message.require_option(1);
  sign_cmd.add_flag("--credential", sign.credential,
                    "also print the one-signature credential, as bytes (a value of any kind) and "
                    "JSON");
  AddFxOption(sign_cmd, sign_fx)
      ->default_str("secp256k1")
      ->description("whose credential --credential prints: secp256k1 or property");
  AddJSONFlag(sign_cmd, output);

  // verify
  VerifyOptions verify;
  std::string verify_fx;
  std::string verify_time;
  CLI::App& verify_cmd = *app.add_subcommand(
      "verify", "ask an extension whether a spend verifies; prints ok, or the verification error");
  AddFxOption(verify_cmd, verify_fx)->required();
  // Each of the four as hex on the command line, or in a file.
  struct VerifyPart {
    const char* name;
    std::string* hex;
    std::string what;
    std::string file_what;
    CLI::Option* file_opt = nullptr;
  };
  std::array<std::string, 4> verify_files;
  std::array<VerifyPart, 4> verify_parts = {
      VerifyPart{"tx", &verify.tx, "the unsigned transaction's bytes, hex",
                 "a file holding the unsigned transaction's bytes (raw, as sign --file takes "
                 "them)"},
      VerifyPart{"input", &verify.input,
                 "the input (secp256k1: a TransferInput, or a MintOperation) or the operation "
                 "(property: a MintOperation or BurnOperation), as a value of any kind, hex",
                 "a file holding the input's or operation's hex (may be wrapped over lines)"},
      VerifyPart{"credential", &verify.credential, "the credential as a value of any kind, hex",
                 "a file holding the credential's hex (may be wrapped over lines)"},
      VerifyPart{"utxo", &verify.utxo, "the output being spent as a value of any kind, hex",
                 "a file holding the output's hex (may be wrapped over lines)"},
  };
  for (std::size_t i = 0; i < verify_parts.size(); ++i) {
    VerifyPart& part = verify_parts[i];
    CLI::Option_group& group =
        *verify_cmd.add_option_group(part.name, std::string("the ") + part.name + " (one of)");
    group.add_option(std::string("--") + part.name, *part.hex, part.what);
    part.file_opt = group
                        .add_option(std::string("--") + part.name + "-file", verify_files[i],
                                    part.file_what + ", or - for standard input")
                        ->type_name("FILE");
    group.require_option(1);
  }
  CLI::Option* time_opt = AddTimeOption(verify_cmd, verify_time);
  AddJSONFlag(verify_cmd, output);

  VerifyBatchOptions verify_batch;
  const CLI::App& verify_batch_cmd = AddVerifyBatchCommand(app, verify_batch);
  // spend new, show, sign, combine, finalize
  CLI::App& spend = *app.add_subcommand(
      "spend", "multi-signature spends through spend files that holders sign apart");
  spend.require_subcommand(1);

  SpendNewOptions spend_new;
  std::string spend_new_fx;
  std::string spend_new_tx;
  std::string spend_new_tx_file;
  std::uint64_t spend_new_amount = 0;
  CLI::App& spend_new_cmd = *spend.add_subcommand(
      "new", "write a spend file (docs/spend-file.md) for outputs and their chosen signers");
  AddFxOption(spend_new_cmd, spend_new_fx)->required();
  CLI::Option_group& spend_tx =
      *spend_new_cmd.add_option_group("transaction", "the unsigned transaction (one of)");
  CLI::Option* spend_tx_opt = spend_tx.add_option(
      "--tx", spend_new_tx,
      "the transaction's bytes as hex, or - to read the hex from standard input");
  CLI::Option* spend_tx_file_opt =
      spend_tx
          .add_option("--tx-file", spend_new_tx_file,
                      "a file holding the transaction's bytes, or - for standard input")
          ->type_name("FILE");
  spend_tx.require_option(1);
  spend_new_cmd
      .add_option("--utxo", spend_new.utxos,
                  "an output being spent, one item each: hex of a value of any kind, or its JSON "
                  "envelope as decode --json prints it")
      ->type_name("REC")
      ->required();
  spend_new_cmd
      .add_option("--operation", spend_new.operations,
                  "the mint operation that spends a mint output (its signature indices are "
                  "chosen), in the order of the mint outputs among --utxo")
      ->type_name("REC");
  spend_new_cmd
      .add_option("--signers", spend_new.signers,
                  "the chosen signers' addresses (CB58 or chain-prefixed bech32), comma-separated")
      ->type_name("ADDR,...")
      ->delimiter(',')
      ->required();
  CLI::Option* amount_opt =
      spend_new_cmd
          .add_option("--amount", spend_new_amount,
                      "refuse unless the transferred outputs hold this many units in total")
          ->type_name("N");
  spend_new_cmd.add_option("--out", spend_new.out, "write the spend file here (default: print it)")
      ->type_name("FILE");
  AddJSONFlag(spend_new_cmd, output);

  SpendShowOptions spend_show;
  CLI::App& spend_show_cmd = *spend.add_subcommand(
      "show",
      "check a spend file and print per item the threshold, chosen, present and missing "
      "signers");
  spend_show_cmd.add_option("FILE", spend_show.file, "the spend file, or - for standard input")
      ->required();
  AddJSONFlag(spend_show_cmd, output);

  SpendSignOptions spend_sign;
  CLI::App& spend_sign_cmd = *spend.add_subcommand(
      "sign", "add a key's signature to every item of a spend file it is a chosen signer of");
  spend_sign_cmd.add_option("--key", spend_sign.key, "the key file, or - for standard input")
      ->type_name("FILE")
      ->required();
  AddKeyFileOptions(spend_sign_cmd, spend_sign.key_file);
  spend_sign_cmd.add_option("FILE", spend_sign.file, "the spend file, or - for standard input")
      ->required();
  spend_sign_cmd
      .add_option("--out", spend_sign.out, "write the signed spend file here (default: print it)")
      ->type_name("FILE");
  AddJSONFlag(spend_sign_cmd, output);

  SpendCombineOptions spend_combine;
  CLI::App& spend_combine_cmd =
      *spend.add_subcommand("combine", "join the signatures of copies of one spend file");
  spend_combine_cmd
      .add_option("FILE", spend_combine.files, "the copies (at least two; - for standard input)")
      ->expected(2, -1)
      ->required();
  spend_combine_cmd.add_option("--out", spend_combine.out, "write the combined spend file here")
      ->type_name("FILE")
      ->required();
  AddJSONFlag(spend_combine_cmd, output);

  SpendFinalizeOptions spend_finalize;
  std::string finalize_time;
  CLI::App& spend_finalize_cmd = *spend.add_subcommand(
      "finalize",
      "print the input or operation and credential of each item of a fully signed "
      "spend file, verified through the extension");
  spend_finalize_cmd
      .add_option("FILE", spend_finalize.file, "the spend file, or - for standard input")
      ->required();
  CLI::Option* finalize_time_opt = AddTimeOption(spend_finalize_cmd, finalize_time);
  AddJSONFlag(spend_finalize_cmd, output);

  // CLI11 reports a misspelt command as a missing one; name it instead. Before
  // a command and between "key" and its command only flags are allowed.
  const std::function<bool(CLI::App*)> named = [](CLI::App* a) { return !a->get_name().empty(); };
  CLI::App* level = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-")) continue;
    const std::vector<CLI::App*> commands = level->get_subcommands(named);
    if (commands.empty()) break;
    CLI::App* next = nullptr;
    for (CLI::App* sub : commands) {
      if (sub->check_name(std::string(arg))) next = sub;
    }
    if (next == nullptr) return UsageError("unknown command: " + QuoteArgument(arg));
    level = next;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are answered here, on standard output, with status 0.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    return UsageError(QuoteArguments(e.what(), argc, argv));
  }

  if (key_new_cmd) {
    if (key_new_out_opt->count() != 0) key_new.out = key_new_out;
    return RunKeyNew(key_new, output);
  }
  if (key_import_cmd) return RunKeyImportCommand(key_import, keystore_import, output);
  if (key_export_cmd) return RunKeyExport(key_export, output);
  if (key_passwd_cmd) return RunKeyPasswd(key_passwd, output);
  if (key_show_cmd) return RunKeyShow(key_show, output);
  if (address_cmd) return RunAddress(address, output);
  if (decode_cmd) {
    decode.fx = *spendfile::ParseFx(decode_fx);
    return RunDecode(decode, output);
  }
  if (encode_cmd) {
    encode.fx = *spendfile::ParseFx(encode_fx);
    return RunEncode(encode, output);
  }
  if (sign_cmd) {
    sign.fx = *spendfile::ParseFx(sign_fx);
    if (hex_opt->count() != 0) sign.hex = sign_hex;
    if (file_opt->count() != 0) sign.file = sign_file;
    return RunSign(sign, output);
  }
  if (spend_new_cmd) {
    spend_new.fx = *spendfile::ParseFx(spend_new_fx);
    if (spend_tx_opt->count() != 0) spend_new.tx = spend_new_tx;
    if (spend_tx_file_opt->count() != 0) spend_new.tx_file = spend_new_tx_file;
    if (amount_opt->count() != 0) spend_new.amount = spend_new_amount;
    return RunSpendNew(spend_new, output);
  }
  if (spend_show_cmd) return RunSpendShow(spend_show, output);
  if (spend_sign_cmd) return RunSpendSign(spend_sign, output);
  if (spend_combine_cmd) return RunSpendCombine(spend_combine, output);
  if (spend_finalize_cmd) {
    if (finalize_time_opt->count() != 0) {
      spend_finalize.time = ParseTime(finalize_time, kMaxUnixTime).value();
    }
    return RunSpendFinalize(spend_finalize, output);
  }
  if (verify_cmd) {
    verify.fx = *spendfile::ParseFx(verify_fx);
    if (time_opt->count() != 0) verify.time = ParseTime(verify_time, kMaxUnixTime).value();
    std::array<std::optional<std::string>*, 4> files = {&verify.tx_file, &verify.input_file,
                                                        &verify.credential_file, &verify.utxo_file};
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (verify_parts[i].file_opt->count() != 0) *files[i] = verify_files[i];
    }
    return RunVerify(verify, output);
  }
  if (verify_batch_cmd) return RunVerifyBatch(verify_batch);
  return UsageError("no command given");
}

}  // namespace
}  // namespace tev::tevfx

int main(int argc, char** argv) {
  // A write beyond the file size limit fails (EFBIG) instead of killing the
  // process, so that a partial key file is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  // Under --json every failure, a wrong command line included, is also told
  // on standard output as JSON.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") break;
    if (std::string_view(argv[i]) == "--json") tev::tevfx::SetJSONFailures(true);
  }
  int status = tev::tevfx::kRefused;
  bool thrown = false;
  try {
    status = tev::tevfx::Main(argc, argv);
  } catch (const std::exception& e) {
    tev::tevfx::Refuse(std::string("internal error: ") + e.what());
    thrown = true;
  }
  // Whatever a command did with a secret key or a passphrase, the frames it
  // left below this one and the registers are overwritten before the process
  // ends (the objects that held them are wiped already).
  tev::keystore::ScrubAfterSecret();
  if (thrown) return tev::tevfx::kRefused;
  // A result that could not be written is no result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    tev::tevfx::PrintError(tev::tevfx::OutputFailureText());
    return tev::tevfx::kRefused;
  }
  return status;
}
