// `tevfx sign`: the 65-byte recoverable signature of SHA-256 of a message,
// and optionally the one-signature credential that carries it.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tev/crypto/hashing/hashing.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tools/tevfx/agent_signing.h"
#include "tools/tevfx/agent_socket.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

using Signature = std::array<std::uint8_t, 65>;

// The credential's bytes (a value of any kind) and JSON form in the report.
Error AddCredential(FxName fx, const Signature& sig, Report& report) {
  auto ext = Extension::Open(fx);
  if (!ext) return ext.error();
  // Both kinds are filled with the same signature and `fx` picks one. `cred` is made from the
  // address of a local, so both are declared at function scope and outlive its last use.
  secp256k1fx::Credential secp_cred;
  secp_cred.Sigs.push_back(sig);
  propertyfx::Credential property_cred;
  property_cred.Sigs.push_back(sig);
  const reflect::Any cred =
      fx == FxName::kProperty ? reflect::Any(&property_cred) : reflect::Any(&secp_cred);

  auto bytes = EncodeAny((*ext)->manager(), cred);
  if (!bytes) return bytes.error();
  auto hex = formatting::Encode(formatting::HexNC, *bytes);
  if (!hex) return hex.error();
  auto json = RecordJSON(cred);
  if (!json) return json.error();
  // The report gets its first entry only after the encoding and the JSON conversion have both
  // succeeded.
  report.Add("credential", "credential", *hex);
  return report.AddJSON("credentialJSON", "credential JSON", *json);
}

}  // namespace

// Works in a fixed order: option conflicts, then the key, then the message, then the signature.
// Each failure returns its own status before anything is printed, because the report is built up
// and written only at the end.
int RunSign(const SignOptions& options, const Output& output) {
  const bool message_from_stdin = (options.file && *options.file == kStandardInput) ||
                                  (options.hex && *options.hex == kStandardInput);
  // Standard input can be consumed only once, and both reads would go to its end or split it
  // between them. For example, --key - with --hex - is refused here, while --key - with --file msg
  // goes on.
  if (options.key == kStandardInput && message_from_stdin) {
    return UsageError("the key and the message cannot both come from standard input");
  }
  // An empty agent_path means signing with a local key or token; the choice made here decides
  // every later branch.
  const auto agent_path = SigningAgent(options.agent, options.key);
  if (!agent_path && !options.signer.empty()) return UsageError("--signer needs --agent");
  // Stays empty when an agent signs, so no key file or token is opened in that case.
  std::optional<SigningKey> key;
  if (!agent_path) {
    // The test relies on kSuccess being zero: any other status is a usage error and is returned as
    // it is.
    if (int status = CheckSigningKeyOptions("--key", options.key, options.token)) return status;
    auto opened = SigningKey::Open(options.key, options.key_file, options.token);
    if (!opened) return Refuse("", opened.error());
    key.emplace(std::move(*opened));
  }

  // --hex wins when present. The option group lets exactly one of the two through, so the empty
  // fallback for --file is not reached from the command line.
  auto message = options.hex ? HexArgument(*options.hex)
                             : ReadInput(options.file.value_or(""), kMaxInputBytes);
  if (!message) return Refuse(options.hex ? "--hex" : "", message.error());

  Signature sig{};
  ids::ShortID signer;
  // The agent is handed the whole message, whereas the local signer below is handed its SHA-256
  // hash. The signer reported is the one the agent names, which matters when the user named none.
  if (agent_path) {
    auto made = SignWithAgent(*agent_path, options.signer, options.key, *message);
    if (!made) return Refuse("", made.error());
    sig = made->signature;
    signer = made->signer;
  } else {
    // `key` is filled exactly when agent_path is empty, so the dereference holds in this branch.
    auto made = key->signer().SignHash(hashing::ComputeHash256Array(*message));
    if (!made) return Refuse("sign", made.error());
    sig = *made;
    signer = key->signer().Address();
  }
  auto sig_hex = formatting::Encode(formatting::HexNC, sig);
  if (!sig_hex) return Refuse("sign", sig_hex.error());

  Report report;
  report.Add("signature", "signature", *sig_hex);
  report.Add("signer", "signer", signer.String());
  // An error here leaves the function before Print, so the signature added above is not shown
  // without its credential.
  if (options.credential) {
    if (Error err = AddCredential(options.fx, sig, report)) return Refuse("credential", err);
  }
  report.Print(output.json);
  return kSuccess;
}

namespace {

// Holds the fx as text because the command line is parsed into a string; it becomes an FxName only
// when the command runs. The initial text doubles as the default shown in the help.
struct SignLine {
  SignOptions options;
  std::string fx = std::string(spendfile::FxText(FxName::kSecp256k1));
};

}  // namespace

void AddSignCommand(CLI::App& app, CommandLine& line) {
  CLI::App& cmd = *app.add_subcommand(
      "sign", "sign SHA-256 of a transaction's unsigned bytes with a stored key");
  // The options below are bound by reference and written during parsing, so they must point into
  // the object OnRun returns, not into a local of this function.
  SignLine& bound = OnRun<SignLine>(cmd, line, [](SignLine& b, const Output& output) {
    // The result is dereferenced directly, so b.fx has to be a text that ParseFx accepts by the
    // time the command runs.
    b.options.fx = *spendfile::ParseFx(b.fx);
    return RunSign(b.options, output);
  });
  SignOptions& options = bound.options;
  cmd.add_option("--key", options.key,
                 "the key file, or - for standard input (with --agent: names the signer)")
      ->type_name("FILE");
  AddKeyFileOptions(cmd, options.key_file);
  AddTokenOptions(cmd, options.token);
  AddAgentOption(cmd, options.agent);
  cmd.add_option("--signer", options.signer,
                 "with --agent: the address of the agent's key to sign with (default: that of "
                 "--key, or the agent's only key)")
      ->type_name("ADDRESS");
  CLI::Option_group& message = *cmd.add_option_group("message", "the bytes to sign (one of)");
  message.add_option("--hex", options.hex,
                     "the bytes as hex, or - to read the hex from standard input");
  message.add_option("--file", options.file, "a file holding the bytes, or - for standard input")
      ->type_name("PATH");
  // Exactly one of --hex and --file must be given; RunSign depends on this and does not check it
  // again.
  message.require_option(1);
  cmd.add_flag("--credential", options.credential,
               "also print the one-signature credential, as bytes (a value of any kind) and "
               "JSON");
  AddFxOption(cmd, bound.fx)
      ->default_str(bound.fx)
      ->description("whose credential --credential prints: secp256k1 or property");
  AddJSONFlag(cmd, line.output);
}

}  // namespace tev::tevfx
