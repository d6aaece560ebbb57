// `tevfx output`: an output built from its owners as people hold them, in
// any order and any printed address form, sorted by their bytes and checked,
// so that what it prints can be spent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tev/spendfile/outputs.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

namespace sfx = secp256k1fx;
namespace pfx = propertyfx;

// Filled by the parser and read by RunOutput; the values set here stand when a flag is left out.
struct OutputOptions {
  std::string fx = "secp256k1";
  std::string kind;  // empty: TransferOutput (secp256k1), OwnedOutput (property)
  std::uint32_t threshold = 0;
  std::uint64_t locktime = 0;
  // Optional, so that Build can tell a missing --amount from "--amount 0": only the first is
  // refused there.
  std::optional<std::uint64_t> amount;
  std::vector<std::string> owners;
};

// Copies `record` into shared storage that the returned Any owns, so the value outlives the
// temporary that Build passes in.
template <class T>
reflect::Any Owned(const T& record) {
  return reflect::Any::Owned(std::make_shared<T>(record));
}

// The record of `kind` over `owners`; a usage error names what does not fit.
Result<reflect::Any> Build(FxName fx, std::string_view kind, const sfx::OutputOwners& owners,
                           std::optional<std::uint64_t> amount) {
  const bool secp = fx == FxName::kSecp256k1;
  // The default is filled in before any check, so the tests and the error text below see a real
  // name.
  if (kind.empty()) kind = secp ? "TransferOutput" : "OwnedOutput";
  const bool transfer = secp && kind == "TransferOutput";
  // One comparison catches both mistakes: a TransferOutput without an amount gives true != false,
  // and a MintOutput with "--amount 5" gives false != true.
  if (transfer != amount.has_value()) {
    return std::unexpected(errors::New(transfer ? "a TransferOutput needs --amount"
                                                : "--amount is for a TransferOutput only"));
  }
  // The check above has made sure that `amount` holds a value here.
  if (transfer) return Owned(sfx::TransferOutput{owners, *amount});
  if (secp && kind == "MintOutput") return Owned(sfx::MintOutput{owners});
  if (!secp && kind == "MintOutput") return Owned(pfx::MintOutput{owners});
  if (!secp && kind == "OwnedOutput") return Owned(pfx::OwnedOutput{owners});
  return std::unexpected(errors::New(
      std::string("--kind ") + std::string(kind) + " is not an output of --fx " +
      std::string(spendfile::FxText(fx)) +
      "; one of: " + (secp ? "TransferOutput, MintOutput" : "OwnedOutput, MintOutput")));
}

// Goes from owners to record to bytes and stops at the first step that fails. Only a kind or an
// amount that does not fit is a usage error; the other failures go through Refuse.
int RunOutput(const OutputOptions& options, const Output& output) {
  // The result is dereferenced without a test, so `options.fx` must already be a name that ParseFx
  // knows.
  const FxName fx = *spendfile::ParseFx(options.fx);
  auto owners = spendfile::BuildOwners(options.locktime, options.threshold, options.owners);
  if (!owners) return Refuse("", owners.error());
  auto record = Build(fx, options.kind, *owners, options.amount);
  if (!record) return UsageError(record.error().Text());
  // Checked before anything is encoded or printed, so a refused output never leaves its hex on
  // standard output.
  if (Error err = spendfile::CheckRecord(*record)) return Refuse("", err);
  auto ext = Extension::Open(fx);
  if (!ext) return Refuse("extension", ext.error());
  auto bytes = EncodeAny((*ext)->manager(), *record);
  if (!bytes) return Refuse("output", bytes.error());
  auto hex = formatting::Encode(formatting::HexNC, *bytes);
  if (!hex) return Refuse("output", hex.error());
  // Without --json the hex goes out alone, with no label, and the envelope below is not built.
  if (!output.json) {
    WriteOut(*hex + "\n");
    return kSuccess;
  }
  auto envelope = sfx::MarshalAnyJSON(*record);
  if (!envelope) return Refuse("output", envelope.error());
  Report report;
  report.Add("hex", "hex", *hex);
  if (Error err = report.AddJSON("json", "JSON", *envelope)) return Refuse("output", err);
  report.Add("type", "type", RecordTypeName(*record));
  // Print(true) sorts by key, giving "hex", "json", "type", and does not use the labels given
  // above.
  report.Print(true);
  return kSuccess;
}

}  // namespace

void AddOutputCommand(CLI::App& app, CommandLine& line) {
  CLI::App& cmd = *app.add_subcommand(
      "output",
      "build an output from its owners in any order and any address form (sorted by their "
      "bytes, the threshold checked) and print it as hex, as encode does");
  // Must stay a reference: the options below are bound to these very fields, and the parser writes
  // them after this function has returned.
  OutputOptions& options = OnRun<OutputOptions>(cmd, line, RunOutput);
  AddFxOption(cmd, options.fx);
  cmd.add_option("--kind", options.kind,
                 "the output: TransferOutput (the default of secp256k1) or MintOutput; "
                 "OwnedOutput (the default of property) or MintOutput")
      ->type_name("KIND");
  cmd.add_option("--threshold", options.threshold, "how many owners must sign to spend it")
      ->type_name("N")
      ->required();
  cmd.add_option("--locktime", options.locktime,
                 "Unix second before which it cannot be spent (default 0: none)")
      ->type_name("N");
  cmd.add_option("--amount", options.amount, "what a TransferOutput holds")->type_name("N");
  // Takes the bare words of the command line, one or more; none at all is refused by the parser
  // before RunOutput starts.
  cmd.add_option("OWNER", options.owners,
                 "the owners' addresses: CB58, bare or chain-prefixed bech32, any order")
      ->required();
  AddJSONFlag(cmd, line.output);
}

}  // namespace tev::tevfx
