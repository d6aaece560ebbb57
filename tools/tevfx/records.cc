#include "tools/tevfx/records.h"

#include "tev/reflect/json.h"

namespace tev::tevfx {

Result<std::vector<std::uint8_t>> EncodeAny(const codec::Manager& manager,
                                            const reflect::Any& value) {
  // Held inside a value of any kind, the record is written after its type ID.
  return manager.Marshal(kCodecVersion, reflect::Any::Of(value));
}

Result<std::string> RecordJSON(const reflect::Any& value) {
  if (value.HoldsNothing()) return std::string("null");
  return reflect::MarshalJSON(*value.type(), value.data());
}

std::string_view RecordTypeName(const reflect::Any& value) {
  const reflect::Type* type = value.type();
  if (type == nullptr) return "nothing";
  if (type->kind == reflect::Kind::kPointer && type->elem != nullptr) return type->elem->name;
  return type->name;
}

}  // namespace tev::tevfx
