// SPDX-License-Identifier: MIT
// Strict, bounded reading of JSON text, shared by every JSON reader.
//
// `Validate` accepts a text only when the whole of it is exactly one JSON
// value (surrounding JSON whitespace allowed): nothing may follow the value,
// and a NUL byte, which the JSON library would take for the end of the input,
// is refused wherever it stands. Nesting of arrays and objects is bounded by
// `kMaxDepth` levels and checked by a flat scan before the JSON library sees
// the text, so no reader's stack or time grows with hostile nesting.
// `ArrayItems` and `ObjectMembers` hand out the raw text of each item of a
// validated array or object, so that element readers get the bytes as written
// and nothing is ever re-serialised. `Excerpt` bounds what an error text
// quotes of its input. Every failure wraps `ErrMalformedJSON`; a text nested
// too deeply also wraps `ErrTooDeep`. Pure functions, safe from any thread.
// `Parse`, which hands out the JSON library's value, is in parse.h, so that
// this header does not bring the library's declarations to every reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::json {

// Levels of arrays and objects a reader accepts (a scalar is level 0).
inline constexpr std::size_t kMaxDepth = 128;
// Bytes of an input that an error text quotes at most.
inline constexpr std::size_t kMaxExcerpt = 64;

inline constinit const errors::Sentinel ErrMalformedJSON{"malformed JSON input"};
inline constinit const errors::Sentinel ErrTooDeep{"JSON nesting too deep"};

// No error when `text` is exactly one JSON value nested at most `max_depth`
// levels deep.
[[nodiscard]] Error Validate(std::string_view text, std::size_t max_depth = kMaxDepth);

// `text` without the JSON whitespace around it.
std::string_view Trim(std::string_view text);

// The raw texts (trimmed) of the items of a validated JSON array.
std::vector<std::string_view> ArrayItems(std::string_view validated_array);

// The items of a validated JSON array one at a time, for arrays whose length
// the input chooses: `item` is set to the next one (trimmed) and true
// returned, or false after the last. Start with `at` = 0; nothing is stored
// for the items not yet reached.
bool NextArrayItem(std::string_view validated_array, std::size_t& at, std::string_view& item);

struct Member {
  std::string_view name;   // the member name as written, quotes included
  std::string_view value;  // the value as written, trimmed
};
// The members of a validated JSON object, in the order written.
std::vector<Member> ObjectMembers(std::string_view validated_object);

// At most `kMaxExcerpt` bytes of `text`, followed by "..." when it was cut.
std::string Excerpt(std::string_view text);

}  // namespace tev::json
#pragma GCC visibility pop
