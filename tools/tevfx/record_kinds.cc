/*
 * Ties the names that --kind takes to the code that reads each record type. Kind<T> makes one row
 * for a type, a constant table holds the rows of each extension, and the lookup and the list of
 * names both walk the table that RecordKinds picks. ReadEnvelope does not use the tables: it hands
 * the text to the extension's own JSON reader.
 */
#include <array>
#include <memory>
#include <string>

#include "tev/utils/json/strict.h"
#include "tev/vms/propertyfx/any_json.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tools/tevfx/records.h"

namespace tev::tevfx {
namespace {

// A new `T` read from `bytes`.
template <class T>
Result<reflect::Any> Decode(const codec::Manager& manager, std::span<const std::uint8_t> bytes,
                            DecodeStop* stop) {
  // A fresh object, dropped when decoding fails, so a half-read record never reaches the caller.
  auto record = std::make_shared<T>();
  if (Error err = app::DecodeInto(manager, bytes, record.get(), stop))
    return std::unexpected(std::move(err));
  return reflect::Any::Owned(std::move(record));
}

// Constant rows with static storage, so the pointers that FindRecordKind returns stay valid for
// the whole run.
template <class T>
constexpr RecordKind Kind(std::string_view name) {
  return RecordKind{.name = name,
                    .decode = &Decode<T>,
                    .read_json = &secp256k1fx::ReadJSONAs<T>,
                    .type_name = T::kTypeName};
}

// Every record of each extension: first the kinds it registers, in the order
// of their type IDs, then the records they are made of.
constexpr std::array kSecp256k1Kinds = {
    Kind<secp256k1fx::TransferInput>("TransferInput"),
    Kind<secp256k1fx::MintOutput>("MintOutput"),
    Kind<secp256k1fx::TransferOutput>("TransferOutput"),
    Kind<secp256k1fx::MintOperation>("MintOperation"),
    Kind<secp256k1fx::Credential>("Credential"),
    Kind<secp256k1fx::Input>("Input"),
    Kind<secp256k1fx::OutputOwners>("OutputOwners"),
};
constexpr std::array kPropertyKinds = {
    Kind<propertyfx::MintOutput>("MintOutput"),
    Kind<propertyfx::OwnedOutput>("OwnedOutput"),
    Kind<propertyfx::MintOperation>("MintOperation"),
    Kind<propertyfx::BurnOperation>("BurnOperation"),
    Kind<propertyfx::Credential>("Credential"),
};

}  // namespace

// Whatever is not kProperty gets the secp256k1 table, so a new FxName needs a branch here and in
// ReadEnvelope.
std::span<const RecordKind> RecordKinds(FxName fx) {
  if (fx == FxName::kProperty) return kPropertyKinds;
  return kSecp256k1Kinds;
}

// The match is exact, case included. "MintOutput" stands in both tables, so `fx` decides which
// type it means.
const RecordKind* FindRecordKind(FxName fx, std::string_view name) {
  for (const RecordKind& kind : RecordKinds(fx)) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

std::string RecordKindNames(FxName fx) {
  std::string names;
  for (const RecordKind& kind : RecordKinds(fx)) {
    if (!names.empty()) names += ", ";
    names += kind.name;
  }
  return names;
}

Result<reflect::Any> ReadEnvelope(FxName fx, std::string_view text) {
  return fx == FxName::kProperty ? propertyfx::UnmarshalAnyJSON(text)
                                 : secp256k1fx::UnmarshalAnyJSON(text);
}

bool IsEnvelope(std::string_view text) {
  // Text that fails validation counts as no envelope; what is wrong with it is not told here.
  if (json::Validate(text)) return false;
  const std::string_view object = json::Trim(text);
  if (!object.starts_with('{')) return false;
  for (const json::Member& member : json::ObjectMembers(object)) {
    // Names are compared with their quotes on. One of the two keys is enough: {"type":"x"} is an
    // envelope even without "value".
    if (member.name == "\"type\"" || member.name == "\"value\"") return true;
  }
  return false;
}

}  // namespace tev::tevfx
