// SPDX-License-Identifier: MIT
// `Parse`: a strictly validated JSON text as the JSON library's value.
//
// The text is checked by `Validate` (strict.h) first: exactly one value,
// nothing after it, no NUL byte, nesting bounded by `max_depth`. Every
// failure wraps `ErrMalformedJSON` (and `ErrTooDeep` for nesting). Only the
// declaration of the JSON value is read here: a caller that looks into the
// value includes <nlohmann/json.hpp> itself. Pure, safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "tev/errors/error.h"
#include "tev/utils/json/strict.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::json {

// `Validate`, then the parsed value.
[[nodiscard]] Result<nlohmann::json> Parse(std::string_view text,
                                           std::size_t max_depth = kMaxDepth);

}  // namespace tev::json
#pragma GCC visibility pop
