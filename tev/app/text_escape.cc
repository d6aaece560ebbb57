#include "tev/app/text_escape.h"

#include <cstdint>

namespace tev::app {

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

}  // namespace tev::app
