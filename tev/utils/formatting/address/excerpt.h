// SPDX-License-Identifier: MIT
// Excerpt: a short, printable quotation of outside input for error texts.
//
// Readers quote at most `kExcerptLength` bytes of the text they refused, so an
// error text never grows with its input and never carries control bytes:
// printable ASCII stays as it is, a double quote or backslash is escaped with
// a backslash, and every other byte is written as \xNN. A quotation that was
// cut short ends with "...". Pure function, safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::address {

inline constexpr std::size_t kExcerptLength = 32;

// The first `kExcerptLength` bytes of `text`, escaped, in double quotes.
std::string Excerpt(std::string_view text);

}  // namespace tev::address
#pragma GCC visibility pop
