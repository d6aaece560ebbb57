/*
 * Turns the shared JSON reader's findings, and values of the wrong type, into an error value
 * chosen by the caller with a sentence attached. Read looks at the raw text of an object, while
 * Text and Unsigned look at the parsed value, so a caller runs Read on an object before taking
 * members from it. That order matters because the lookups use at(), which throws on an absent name
 * instead of returning an error.
 */
#include "tev/crypto/keystore/json_members.h"

#include <nlohmann/json.hpp>

#include "tev/errors/errorf.h"

namespace tev::keystore::json_members {

Error Malformed(const errors::Sentinel& malformed, std::string_view why) {
  return errors::Errorf("{}: {}", malformed, why);
}

Result<json::ExactObject> Read(std::string_view raw, std::string_view where,
                               const errors::Sentinel& malformed, json::ExactObject::Names required,
                               json::ExactObject::Names optional) {
  json::ExactObject object = json::ExactObject::Read(raw, required, optional);
  const json::MemberFinding& found = object.finding();
  std::string why;
  switch (found.fault) {
    case json::MemberFault::kNone:
      return object;
    case json::MemberFault::kNotObject:
      why = fmt::format("{} is not an object", where);
      break;
    case json::MemberFault::kUnknown:
      // One spelling per name: an escape would let one be written in several.
      why = found.name.find('\\') != std::string_view::npos
                ? fmt::format("a member name in {} is written with an escape", where)
                : fmt::format("unknown member \"{}\" in {}", json::Excerpt(found.name), where);
      break;
    case json::MemberFault::kDuplicate:
      why = fmt::format("member \"{}\" is written twice in {}", found.name, where);
      break;
    case json::MemberFault::kMissing:
      why = fmt::format("member \"{}\" missing in {}", found.name, where);
      break;
  }
  return std::unexpected(Malformed(malformed, why));
}

// The view points into the string held by `object`, so it must not outlive that parsed document.
Result<std::string_view> Text(const nlohmann::json& object, std::string_view name,
                              const errors::Sentinel& malformed) {
  const nlohmann::json& v = object.at(name);
  if (!v.is_string()) {
    return std::unexpected(Malformed(malformed, fmt::format("\"{}\" is not a text", name)));
  }
  return std::string_view(v.get_ref<const std::string&>());
}

Result<std::uint64_t> Unsigned(const nlohmann::json& object, std::string_view name,
                               const errors::Sentinel& malformed) {
  const nlohmann::json& v = object.at(name);
  // nlohmann keeps a parsed -1 as a signed number and 8.5, 1.0 or an integer above 2^64 - 1 as a
  // float, so all of these are refused here.
  if (!v.is_number_unsigned()) {
    return std::unexpected(
        Malformed(malformed, fmt::format("\"{}\" is not a non-negative integer", name)));
  }
  return v.get<std::uint64_t>();
}

}  // namespace tev::keystore::json_members
