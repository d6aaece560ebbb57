/*
 * Turns records into type-tagged JSON envelopes and back. Reading checks the whole text, takes the
 * kind name, then hands the value's text to the table entry of that name. Writing takes the name
 * from the value's reflected type and never consults the table, so a record can be written here
 * that the default table cannot read back.
 */
#include "tev/vms/secp256k1fx/any_json.h"

#include <array>

#include <fmt/format.h>

#include "tev/errors/errorf.h"
#include "tev/reflect/json.h"
#include "tev/utils/json/strict.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx {
namespace {

constexpr std::array kKinds = {
    JSONKindOf<TransferInput>(), JSONKindOf<MintOutput>(), JSONKindOf<TransferOutput>(),
    JSONKindOf<MintOperation>(), JSONKindOf<Credential>(), JSONKindOf<Input>(),
    JSONKindOf<OutputOwners>(),
};

}  // namespace

std::span<const JSONKind> JSONKinds() { return kKinds; }

Result<reflect::Any> UnmarshalAnyJSON(std::string_view text, std::span<const JSONKind> kinds) {
  if (Error err = json_reading::Validate(text)) return std::unexpected(err);
  auto object = json_reading::Object::Read(json::Trim(text), "", {"type", "value"});
  if (!object) return std::unexpected(object.error());
  // The kind is settled before the value is read, so an unknown kind is the error reported even
  // when the value is wrong too.
  auto name = json_reading::String(object->Value("type"), "type");
  if (!name) return std::unexpected(name.error());
  for (const JSONKind& kind : kinds) {
    // The first match wins; a later entry with the same name is never reached.
    if (kind.name != *name) continue;
    auto value = kind.read(object->Value("value"));
    if (!value) return std::unexpected(errors::Errorf("value: {}", value.error()));
    return value;
  }
  return std::unexpected(
      errors::Errorf("type: {}: \"{}\"", ErrJSONUnknownKind, json::Excerpt(*name)));
}

Result<reflect::Any> UnmarshalAnyJSON(std::string_view text) {
  return UnmarshalAnyJSON(text, JSONKinds());
}

std::string_view RecordKindName(const reflect::Any& value) {
  const reflect::Type* type = value.type();
  if (type == nullptr) return "nothing";
  // Only one pointer level is looked through.
  if (type->kind == reflect::Kind::kPointer && type->elem != nullptr) return type->elem->name;
  return type->name;
}

Result<std::string> MarshalAnyJSON(const reflect::Any& value) {
  // An empty value comes out as {"type":"nothing","value":null}.
  std::string body = "null";
  if (value.has_value()) {
    auto json = reflect::MarshalJSON(*value.type(), value.data());
    if (!json) return std::unexpected(json.error());
    body = std::move(*json);
  }
  // The name goes in unescaped, so a type name must hold no quote or backslash.
  return fmt::format(R"({{"type":"{}","value":{}}})", RecordKindName(value), body);
}

}  // namespace tev::secp256k1fx
