// `tevfx decode`: record bytes read with the library's reading side and
// printed in the record's JSON form.
#include <string>

#include "tev/vms/secp256k1fx/any_json.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
// Runs in an order that puts cheap refusals first: the kind is looked up before any input is read,
// so a mistyped --kind fails without waiting on standard input. A null `kind` means that none was
// given, and it later selects the decoder for a value of any kind.
int RunDecode(const DecodeOptions& options, const Output& output) {
  const RecordKind* kind = nullptr;
  if (!options.kind.empty()) {
    kind = FindRecordKind(options.fx, options.kind);
    if (kind == nullptr) {
      return UsageError("--kind " + QuoteArgument(options.kind) + " is not a record of --fx " +
                        std::string(spendfile::FxText(options.fx)) +
                        "; one of: " + RecordKindNames(options.fx));
    }
  }
  auto bytes = HexArgument(options.bytes);
  if (!bytes) return Refuse("", bytes.error());

  auto ext = Extension::Open(options.fx);
  if (!ext) return Refuse("extension", ext.error());
  // Handed to whichever decoder runs and then to RefuseRecord, so a refusal can report from it as
  // well as from the error.
  DecodeStop stop;
  auto value = kind != nullptr ? kind->decode((*ext)->manager(), *bytes, &stop)
                               : DecodeAny((*ext)->manager(), *bytes, &stop);
  if (!value) return RefuseRecord("", value.error(), stop);
  // The envelope is printed whether or not --kind was given. RunEncode accepts an envelope in both
  // of its modes, so this output can go back with the same --kind, or without one if none was used
  // here.
  if (output.json) {
    // The library's envelope of a value of any kind, which `encode` reads.
    auto envelope = secp256k1fx::MarshalAnyJSON(*value);
    if (!envelope) return Refuse("JSON form", envelope.error());
    WriteOut(*envelope + "\n");
    return kSuccess;
  }
  auto json = RecordJSON(*value);
  if (!json) return Refuse("JSON form", json.error());

  Report report;
  report.Add("type", "type", RecordTypeName(*value));
  if (Error err = report.AddJSON("value", "value", *json)) return Refuse("JSON form", err);
  // False because the JSON output has already returned above; only the readable report gets here.
  report.Print(false);
  return kSuccess;
}

namespace {

std::string KindHelp() {
  return "the record the bytes hold; for --fx secp256k1 one of: " +
         RecordKindNames(FxName::kSecp256k1) +
         "; for --fx property one of: " + RecordKindNames(FxName::kProperty) +
         ". Without --kind the bytes hold a value of any kind, whose 4-byte type ID (after the "
         "version) is the one the extension registers for the record";
}

// The extension's name is bound as text and turned into `options.fx` only when the command runs,
// so the default in `options` is replaced before RunDecode sees it.
struct DecodeLine {
  DecodeOptions options;
  std::string fx;
};

}  // namespace

void AddDecodeCommand(CLI::App& app, CommandLine& line) {
  CLI::App& cmd = *app.add_subcommand(
      "decode", "decode record bytes (codec version first) and print the record as JSON");
  DecodeLine& bound = OnRun<DecodeLine>(cmd, line, [](DecodeLine& b, const Output& output) {
    // Dereferenced without a test: the text must be a name that ParseFx knows. The option is
    // required, so it cannot be left out.
    b.options.fx = *spendfile::ParseFx(b.fx);
    return RunDecode(b.options, output);
  });
  AddFxOption(cmd, bound.fx)->required();
  cmd.add_option("--kind", bound.options.kind, KindHelp());
  cmd.add_option("HEX", bound.options.bytes,
                 "the bytes as hex, or - to read the hex from standard input")
      ->required();
  AddJSONFlag(cmd, line.output);
}

}  // namespace tev::tevfx
