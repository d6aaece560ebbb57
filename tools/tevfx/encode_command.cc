// `tevfx encode`: a record's JSON form read with the library's strict reader
// and written as the codec's bytes, the inverse of `decode`.
#include <string>

#include "tev/spendfile/outputs.h"
#include "tev/utils/formatting/encoding.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

// The JSON text of the argument, or of standard input for "-".
Result<std::string> JSONArgument(std::string_view argument) {
  // The argument is copied so that both sources give an owned string. Only standard input is held
  // to kMaxInputBytes.
  if (argument != kStandardInput) return std::string(argument);
  auto bytes = ReadInput(kStandardInput, kMaxInputBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// A record that fails the check the extension makes when it verifies is
// refused, naming the rule, unless the caller asks for it anyway.
int CheckSpendable(const reflect::Any& value, bool unchecked) {
  // Tested before the check runs, so with --unchecked no structural rule can stop the record.
  // Reading the JSON and encoding it can still fail.
  if (unchecked) return kSuccess;
  if (Error err = spendfile::CheckRecord(value)) {
    return RefuseWithDetail(err.Text(), "--unchecked writes it anyway");
  }
  return kSuccess;
}

}  // namespace

// Writes one of two binary forms. With --kind the bytes are the version and the record's fields;
// without it they also carry a type ID, and the JSON has to be an envelope because nothing else
// names the record. Both paths read the record, check it and only then encode it, so a refused
// record leaves nothing on standard output.
int RunEncode(const EncodeOptions& options, const Output& output) {
  const RecordKind* kind = nullptr;
  if (!options.kind.empty()) {
    kind = FindRecordKind(options.fx, options.kind);
    if (kind == nullptr) {
      return UsageError("--kind " + QuoteArgument(options.kind) + " is not a record of --fx " +
                        std::string(spendfile::FxText(options.fx)) +
                        "; one of: " + RecordKindNames(options.fx));
    }
  }
  auto text = JSONArgument(options.json);
  if (!text) return Refuse("", text.error());
  auto ext = Extension::Open(options.fx);
  if (!ext) return Refuse("extension", ext.error());

  Result<std::vector<std::uint8_t>> bytes;
  std::string type;
  if (kind != nullptr) {
    // The record's own form, or the envelope `decode --kind --json` prints.
    auto value = IsEnvelope(*text) ? ReadEnvelope(options.fx, *text) : kind->read_json(*text);
    if (!value) return Refuse("", value.error());
    type = std::string(RecordTypeName(*value));
    // An envelope names its own type, which may differ from --kind. Without this test the fields
    // of another record would be written with no type ID to reveal the mix-up, and a later decode
    // with the same --kind would read them as the wrong record.
    if (type != kind->type_name) {
      return Refuse("the envelope holds a " + type + ", not a " + std::string(kind->type_name));
    }
    if (int status = CheckSpendable(*value, options.unchecked); status != kSuccess) return status;
    // Marshals the concrete record, so no type ID is written and the reader has to be told the
    // kind. A failure is left in `bytes` for the shared test below the branches.
    bytes = (*ext)->manager().Marshal(kCodecVersion, *value);
  } else {
    // A record's bare form does not say which record it is, so it is turned away here, before a
    // reader has to be chosen.
    if (!IsEnvelope(*text)) {
      return Refuse(
          "without --kind the JSON is a value of any kind: {\"type\": \"<kind>\", \"value\": "
          "{...}}, as decode --json prints it");
    }
    auto value = ReadEnvelope(options.fx, *text);
    if (!value) return Refuse("", value.error());
    type = std::string(RecordTypeName(*value));
    if (int status = CheckSpendable(*value, options.unchecked); status != kSuccess) return status;
    // Handled here and not by the shared test below, because this failure has its own advice: a
    // record without a type ID can still be written with --kind.
    bytes = EncodeAny((*ext)->manager(), *value);
    if (!bytes) {
      return Refuse(type + " has no type ID in the " + std::string(spendfile::FxText(options.fx)) +
                        " codec (give --kind to write its fields alone)",
                    bytes.error());
    }
  }
  // Only the --kind branch can still hold an error here; the other one has returned its own.
  if (!bytes) return Refuse("encode", bytes.error());
  // This is the encoding ParseHex decodes with, so the text can be given to `decode` unchanged,
  // prefix included.
  auto hex = formatting::Encode(formatting::HexNC, *bytes);
  if (!hex) return Refuse("encode", hex.error());

  // The hex stands alone on its line, with no label, so it can be piped into `decode` with \"-\"
  // as its argument. The record's type appears only in the JSON report.
  if (!output.json) {
    WriteOut(*hex + "\n");
    return kSuccess;
  }
  Report report;
  report.Add("hex", "hex", *hex);
  report.Add("type", "type", type);
  report.Print(true);
  return kSuccess;
}

namespace {

// Like the decode command's line: `fx` takes the option's text, and `options.fx` is set from it
// when the command runs.
struct EncodeLine {
  EncodeOptions options;
  std::string fx;
};

}  // namespace

void AddEncodeCommand(CLI::App& app, CommandLine& line) {
  CLI::App& cmd = *app.add_subcommand(
      "encode",
      "read a record's JSON form and print its bytes (codec version first) as hex; the inverse "
      "of decode");
  EncodeLine& bound = OnRun<EncodeLine>(cmd, line, [](EncodeLine& b, const Output& output) {
    // ParseFx must know the text, since its result is used without a test.
    b.options.fx = *spendfile::ParseFx(b.fx);
    return RunEncode(b.options, output);
  });
  AddFxOption(cmd, bound.fx)->required();
  cmd.add_option(
      "--kind", bound.options.kind,
      "the record the JSON holds (its own form, or the envelope decode --kind --json prints); "
      "the bytes hold its fields alone. Without --kind the JSON is a value of any kind, "
      "{\"type\": \"<kind>\", \"value\": {...}} as decode --json prints it, and the bytes carry "
      "the kind's type ID");
  cmd.add_option("JSON", bound.options.json, "the JSON text, or - to read it from standard input")
      ->required();
  cmd.add_flag("--unchecked", bound.options.unchecked,
               "write a record that fails its structural check (unsorted owners, a threshold "
               "beyond them, a zero amount) instead of refusing it");
  AddJSONFlag(cmd, line.output);
}

}  // namespace tev::tevfx
