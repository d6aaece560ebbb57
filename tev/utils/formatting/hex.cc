#include "tev/utils/formatting/hex.h"

#include "tev/errors/errorf.h"

namespace tev::formatting {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits checked first, then the length, as hosts have always been told.
Error CheckDigits(std::string_view text) {
  for (char c : text) {
    if (DigitValue(c) < 0) {
      return errors::Errorf("{}: {:#04x}", ErrInvalidHexByte, static_cast<unsigned char>(c));
    }
  }
  if (text.size() % 2 != 0) return ErrHexLength;
  return {};
}

// Digits already checked, two per byte of `out`.
void DecodeChecked(std::string_view text, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(DigitValue(text[2 * i]) << 4 | DigitValue(text[2 * i + 1]));
  }
}

}  // namespace

std::string HexEncode(std::span<const std::uint8_t> bytes) {
  std::string out;
  HexAppend(out, bytes);
  return out;
}

Error HexDecodeInto(std::string_view text, std::vector<std::uint8_t>& out) {
  if (Error err = CheckDigits(text)) return err;
  out.resize(text.size() / 2);
  DecodeChecked(text, out);
  return {};
}

Error HexDecodeTo(std::string_view text, std::span<std::uint8_t> out) {
  if (Error err = CheckDigits(text)) return err;
  if (text.size() != 2 * out.size()) return ErrHexLength;
  DecodeChecked(text, out);
  return {};
}

Result<std::vector<std::uint8_t>> HexDecode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (Error err = HexDecodeInto(text, out)) return std::unexpected(err);
  return out;
}

}  // namespace tev::formatting
