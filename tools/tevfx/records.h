// The records of the two extensions as the tevfx tool reads and writes them:
// as bytes through the library (tev/app/record_bytes.h), from and to JSON,
// and by the names --kind gives them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/app/hosted.h"
#include "tev/app/record_bytes.h"
#include "tev/codec/manager.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"

namespace tev::tevfx {

using app::DecodeAny;
using app::DecodeStop;
using app::EncodeAny;
using app::Extension;
using app::FxName;
using app::kCodecVersion;

// A record kind that --kind names.
struct RecordKind {
  // The name given to --kind, the record's type name without its package.
  std::string_view name;
  // Reads the record from `bytes` into a new value it owns; a refusal says
  // where in `stop`, when given.
  Result<reflect::Any> (*decode)(const codec::Manager& manager, std::span<const std::uint8_t> bytes,
                                 DecodeStop* stop);
  // Reads the record from its JSON form into a new value it owns.
  Result<reflect::Any> (*read_json)(std::string_view text);
  // The record's display name ("secp256k1fx.TransferOutput").
  std::string_view type_name;
};

// The records of the extension, in the order its help lists them.
std::span<const RecordKind> RecordKinds(FxName fx);
// The kind of that name, or nullptr.
const RecordKind* FindRecordKind(FxName fx, std::string_view name);
// The names, separated by ", ".
std::string RecordKindNames(FxName fx);

// Refuses record bytes: "<context>: <error text>" (only the error's text when
// `context` is empty) and, when the codec refused them, where on a second
// line, "at byte <offset> of <length>", with "offset" and "length" members
// under --json. Returns `kRefused`.
int RefuseRecord(std::string_view context, const Error& err, const DecodeStop& stop);
// A value of any kind read from its JSON envelope {"type": ..., "value": ...},
// of one of the kinds the extension registers.
Result<reflect::Any> ReadEnvelope(FxName fx, std::string_view text);
// Whether `text` is an envelope rather than a record's own form: an object
// whose keys are "type" and "value" (no record has either key).
bool IsEnvelope(std::string_view text);

// The JSON form of the record `value` refers to.
Result<std::string> RecordJSON(const reflect::Any& value);
// The display name of the record `value` refers to ("secp256k1fx.Credential").
std::string_view RecordTypeName(const reflect::Any& value);

}  // namespace tev::tevfx
