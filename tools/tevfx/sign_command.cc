// `tevfx sign`: the 65-byte recoverable signature of SHA-256 of a message,
// and optionally the one-signature credential that carries it.
#include <array>
#include <cstdint>
#include <vector>

#include "tev/utils/formatting/encoding.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/secp256k1fx/credential.h"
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
  // Both credentials live at function scope because `cred` is built from the address of one of
  // them, and that object must still exist when the encoder and the JSON writer read it below.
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
  report.Add("credential", "credential", *hex);
  return report.AddJSON("credentialJSON", "credential JSON", *json);
}

}  // namespace

int RunSign(const SignOptions& options, const Output& output) {
  // Standard input can be read only once, so a key and a message that both name it are refused
  // before either is loaded.
  const bool message_from_stdin = (options.file && *options.file == kStandardInput) ||
                                  (options.hex && *options.hex == kStandardInput);
  if (options.key == kStandardInput && message_from_stdin) {
    return UsageError("the key and the message cannot both come from standard input");
  }
  auto key = LoadKey(options.key, options.key_file);
  if (!key) return Refuse("", key.error());

  // When `--hex` is given it wins, and the file option is then not looked at.
  auto message = options.hex ? HexArgument(*options.hex)
                             : ReadInput(options.file.value_or(""), kMaxInputBytes);
  if (!message) return Refuse(options.hex ? "--hex" : "", message.error());

  // `Sign` gets the message itself and not a digest, so nothing is hashed here beforehand; hashing
  // first would sign something else.
  auto sig = (*key)->Sign(*message);
  if (!sig) return Refuse("sign", sig.error());
  auto sig_hex = formatting::Encode(formatting::HexNC, *sig);
  if (!sig_hex) return Refuse("sign", sig_hex.error());

  Report report;
  report.Add("signature", "signature", *sig_hex);
  report.Add("signer", "signer", (*key)->Address().String());
  if (options.credential) {
    // The credential joins the report before anything is printed. A failure here therefore leaves
    // no signature on standard output, only the refusal.
    if (Error err = AddCredential(options.fx, *sig, report)) return Refuse("credential", err);
  }
  report.Print(output.json);
  return kSuccess;
}

}  // namespace tev::tevfx
