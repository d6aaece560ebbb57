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
  DecodeStop stop;
  auto value = kind != nullptr ? kind->decode((*ext)->manager(), *bytes, &stop)
                               : DecodeAny((*ext)->manager(), *bytes, &stop);
  if (!value) return RefuseRecord("", value.error(), stop);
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
  report.Print(false);
  return kSuccess;
}

}  // namespace tev::tevfx
