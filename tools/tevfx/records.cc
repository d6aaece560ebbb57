/*
 * Turns a record, or the refusal of its bytes, into what the tool shows: JSON text, a display
 * name, or an error with the byte where decoding stopped.
 */
#include "tools/tevfx/records.h"

#include <string>

#include <fmt/format.h>

#include "tev/reflect/json.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {

int RefuseRecord(std::string_view context, const Error& err, const DecodeStop& stop) {
  if (!stop.known) return Refuse(context, err);
  std::string text(context);
  if (!text.empty()) text += ": ";
  text += err.Text();
  return RefuseWithDetail(text, fmt::format("at byte {} of {}", stop.offset, stop.size),
                          fmt::format(R"({{"offset":{},"length":{}}})", stop.offset, stop.size));
}

Result<std::string> RecordJSON(const reflect::Any& value) {
  // Answered first, because an empty value has no type to dereference.
  if (value.HoldsNothing()) return std::string("null");
  return reflect::MarshalJSON(*value.type(), value.data());
}

std::string_view RecordTypeName(const reflect::Any& value) {
  const reflect::Type* type = value.type();
  if (type == nullptr) return "nothing";
  // A record held through a pointer is named by what it points to.
  if (type->kind == reflect::Kind::kPointer && type->elem != nullptr) return type->elem->name;
  return type->name;
}

}  // namespace tev::tevfx
