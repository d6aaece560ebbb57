/*
 * Decides how much of a command-line argument an error text may repeat. QuoteArgument first asks
 * ReadsAsSecret, which looks for a key's prefix, a run of 64 hex digits or a base58 word that
 * decodes to 32 bytes, and any match replaces the whole argument by a placeholder. Otherwise the
 * argument is cut at a character boundary and escaped. The secret test has to see the full
 * argument, before the cut, because a key that starts late or is cut short would no longer be
 * recognised.
 */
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
  // The length is tested first, so ordinary words such as file names are dismissed without a
  // checksum being computed.
  if (word.size() < kMinKeyBodyLength || word.size() > kMaxKeyBodyLength) return false;
  auto bytes = cb58::Decode(word);
  if (!bytes) return false;
  const bool key_sized = bytes->size() == 32;
  // The decoded bytes may be a real key, so they are wiped whatever their size; only the answer
  // leaves the function.
  utils::Wipe(std::span<std::uint8_t>(bytes->data(), bytes->size()));
  return key_sized;
}

bool HoldsKeyPrefix(std::string_view text) {
  constexpr std::string_view kPrefix = "privatekey-";
  // Only the character from the text is folded to lower case, so kPrefix has to stay in lower
  // case. The cast keeps bytes above 127 from reaching tolower as negative values.
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  };
  return !std::ranges::search(text, kPrefix, same).empty();
}

// Whether `text` holds a run of exactly 64 hex digits: 32 bytes in hex.
bool HoldsKeyHex(std::string_view text) {
  std::size_t run = 0;
  // Goes one step past the end so that a run reaching the end is closed too: for a text of exactly
  // 64 digits the test below happens at i = 64. A run of 65 digits does not match.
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

}  // namespace

bool ReadsAsSecret(std::string_view argument) {
  if (HoldsKeyPrefix(argument) || HoldsKeyHex(argument)) return true;
  std::size_t i = 0;
  while (i < argument.size()) {
    if (!IsBase58(argument[i])) {
      ++i;
      continue;
    }
    // Takes the longest base58 run, so a key is found inside other text: \"key=\" and a key give
    // two words, since \"=\" is not in the alphabet, and the second is tested alone.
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
    // A length of 0 still advances by one byte and counts as one character; otherwise the loop
    // would spend its count without moving on.
    const std::size_t length = UTF8SequenceLength(argument.substr(end));
    end += length == 0 ? 1 : length;
  }
  std::string out = ForPeople(argument.substr(0, end));
  if (end < argument.size()) out += "...";
  return out;
}

}  // namespace tev::tevfx
