/*
 * Turns the start of arbitrary bytes into a quoted printable ASCII string, in one pass over the
 * kept prefix.
 */
#include "tev/utils/formatting/address/excerpt.h"

namespace tev::address {

std::string Excerpt(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string_view shown = text.substr(0, kExcerptLength);
  std::string out;
  out.reserve(2 + 4 * shown.size() + 3);
  out += '"';
  for (const char c : shown) {
    // Where char is signed, 0xff would be -1 and b >> 4 would index before kDigits.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0f];
    }
  }
  out += '"';
  if (shown.size() < text.size()) out += "...";
  return out;
}

}  // namespace tev::address
