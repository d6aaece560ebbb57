#include "tools/tevfx/escape.h"
#include "tev/utils/wipe.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "tev/crypto/cb58/cb58.h"

namespace tev::tevfx {
namespace {

constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The CB58 text of 32 bytes and their 4-byte checksum is 44 to 50 characters
// long (fewer only for payloads that start with zero bytes, which a key's
// text practically never does).
constexpr std::size_t kMinKeyBodyLength = 44;
constexpr std::size_t kMaxKeyBodyLength = cb58::MaxTextLen(32);

bool IsBase58(char c) { return kBase58Alphabet.find(c) != std::string_view::npos; }

bool IsKeyBody(std::string_view word) {
  if (word.size() < kMinKeyBodyLength || word.size() > kMaxKeyBodyLength) return false;
  auto bytes = cb58::Decode(word);
  if (!bytes) return false;
  const bool key_sized = bytes->size() == 32;
  utils::Wipe(std::span<std::uint8_t>(bytes->data(), bytes->size()));
  return key_sized;
}

bool HoldsKeyPrefix(std::string_view text) {
  constexpr std::string_view kPrefix = "privatekey-";
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  };
  return !std::ranges::search(text, kPrefix, same).empty();
}

}  // namespace

std::size_t UTF8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
    code = b0 & 0x1fu;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    code = b0 & 0x0fu;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    code = b0 & 0x07u;
  } else {
    return 0;  // a continuation byte, an overlong lead (c0, c1) or beyond U+10FFFF
  }
  if (text.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if ((b & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (b & 0x3fu);
  }
  // The shortest form only, no surrogates, nothing beyond U+10FFFF.
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

bool IsControlCharacter(std::string_view text, std::size_t length) {
  if (length == 0) return true;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (length == 1) return b0 < 0x20 || b0 == 0x7f;
  // U+0080 to U+009F are c2 80 to c2 9f.
  return length == 2 && b0 == 0xc2 && static_cast<unsigned char>(text[1]) <= 0x9f;
}

std::string ForPeople(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  WriteForPeople(text, [&out](std::string_view piece) { out += piece; });
  return out;
}

// Whether `text` holds a run of exactly 64 hex digits: 32 bytes in hex.
bool HoldsKeyHex(std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0) {
      ++run;
      continue;
    }
    if (run == std::size_t{64}) return true;
    run = 0;
  }
  return false;
}

bool ReadsAsSecret(std::string_view argument) {
  if (HoldsKeyPrefix(argument) || HoldsKeyHex(argument)) return true;
  std::size_t i = 0;
  while (i < argument.size()) {
    if (!IsBase58(argument[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < argument.size() && IsBase58(argument[end])) ++end;
    if (IsKeyBody(argument.substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

std::string QuoteArgument(std::string_view argument) {
  if (ReadsAsSecret(argument)) return "<not shown: it reads as a secret key>";
  std::size_t end = 0;
  for (std::size_t characters = 0; end < argument.size() && characters < kMaxQuotedCharacters;
       ++characters) {
    const std::size_t length = UTF8SequenceLength(argument.substr(end));
    end += length == 0 ? 1 : length;
  }
  std::string out = ForPeople(argument.substr(0, end));
  if (end < argument.size()) out += "...";
  return out;
}

}  // namespace tev::tevfx
