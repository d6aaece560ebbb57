// The members of the key formats' JSON documents, read the same way by the
// key file and the version-3 keystore readers: an object's names checked
// by the shared exact-members reader, and its texts and non-negative
// integers taken from the parsed value. Every refusal is the reader's own
// "malformed" error value with a sentence saying what is wrong. Pure
// functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "tev/errors/error.h"
#include "tev/utils/json/object.h"

namespace tev::keystore::json_members {

// `malformed` wrapped with `why`.
[[nodiscard]] Error Malformed(const errors::Sentinel& malformed, std::string_view why);

// The object at `raw` (part of a validated document), whose names must be
// `required` and any of `optional`; `where` names it in the refusal ("the
// document", "\"kdf\"").
Result<json::ExactObject> Read(std::string_view raw, std::string_view where,
                               const errors::Sentinel& malformed, json::ExactObject::Names required,
                               json::ExactObject::Names optional = {});

// Member `name` of a parsed object (present: `Read` checked it) as a text.
Result<std::string_view> Text(const nlohmann::json& object, std::string_view name,
                              const errors::Sentinel& malformed);
// Member `name` of a parsed object as a non-negative integer.
Result<std::uint64_t> Unsigned(const nlohmann::json& object, std::string_view name,
                               const errors::Sentinel& malformed);

}  // namespace tev::keystore::json_members
