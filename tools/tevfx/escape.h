// How the tevfx tool writes text that comes from outside: the library's
// escaping (tev/app/text_escape.h: never a raw control byte, never a byte
// that is not UTF-8), and never an argument that reads as a secret key in an
// error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tev/app/text_escape.h"

namespace tev::tevfx {

using app::ForPeople;
using app::IsControlCharacter;
using app::UTF8SequenceLength;
using app::WriteForPeople;
using app::WriteJSONString;

// The most characters of an argument an error text quotes.
inline constexpr std::size_t kMaxQuotedCharacters = 64;

// Whether an argument reads as a secret key: it holds "PrivateKey-" (in any
// case), a word of base58 characters that is the CB58 text of 32 bytes (a
// key's text without its prefix), or a run of exactly 64 hexadecimal digits
// (the hex form `key import` reads; a 32-byte hash in hex reads the same and
// is not shown either).
bool ReadsAsSecret(std::string_view argument);

// An argument as an error text quotes it: a placeholder when it reads as a
// secret key, else its first `kMaxQuotedCharacters` characters for people,
// followed by "..." when it is longer.
std::string QuoteArgument(std::string_view argument);

}  // namespace tev::tevfx
