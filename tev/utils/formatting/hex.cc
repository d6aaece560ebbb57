#include "tev/utils/formatting/hex.h"

#include <array>

#include "tev/errors/errorf.h"

namespace tev::formatting {
namespace {

// Each character's digit value: 0 to 15 for "0"-"9" and "a"-"f", 16 to 31
// (the value plus 16) for "A"-"F", 0xff for anything else. Decoding looks
// each character up once and checks the whole text with one OR at the end.
constexpr std::array<std::uint8_t, 256> kDigitTable = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const int value = HexDigitValue(static_cast<char>(c), false);
    const int any_case = HexDigitValue(static_cast<char>(c), true);
    table[c] = static_cast<std::uint8_t>(value >= 0 ? value : any_case >= 0 ? any_case + 16 : 0xff);
  }
  return table;
}();

std::uint8_t DigitEntry(char c) { return kDigitTable[static_cast<unsigned char>(c)]; }

// Two digits per byte of `out`: true when every one was a digit of the form
// (`out` then holds the bytes); false otherwise, and `out` holds nothing
// meaningful.
bool DecodePairs(std::string_view digits, bool upper_case, std::span<std::uint8_t> out) {
  // Bit 0x80 marks a non-digit, bit 0x10 an upper-case digit.
  const std::uint8_t refused = upper_case ? 0x80 : 0x90;
  std::uint8_t seen = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t high = DigitEntry(digits[2 * i]);
    const std::uint8_t low = DigitEntry(digits[2 * i + 1]);
    seen |= high | low;
    out[i] = static_cast<std::uint8_t>((high & 0x0f) << 4 | (low & 0x0f));
  }
  return (seen & refused) == 0;
}

// The bare form's error for a finding.
Error BareError(const HexFinding& found) {
  switch (found.fault) {
    case HexFault::kNone:
      return {};
    case HexFault::kUpperCase:
    case HexFault::kNotDigit:
      return errors::Errorf("{}: {:#04x}", ErrInvalidHexByte, found.refused);
    default:
      return ErrHexLength;
  }
}

}  // namespace

HexFinding CheckHex(std::string_view text, const HexForm& form) {
  if (!text.starts_with(form.prefix)) {
    return {.fault = HexFault::kMissingPrefix, .digits = {}, .refused = 0};
  }
  HexFinding found{
      .fault = HexFault::kNone, .digits = text.substr(form.prefix.size()), .refused = 0};
  for (const char c : found.digits) {
    if (HexDigitValue(c, form.upper_case) >= 0) continue;
    found.fault = HexDigitValue(c) >= 0 ? HexFault::kUpperCase : HexFault::kNotDigit;
    found.refused = static_cast<unsigned char>(c);
    return found;
  }
  if (form.pairs && found.digits.size() % 2 != 0) found.fault = HexFault::kOddLength;
  return found;
}

HexFinding DecodeHex(std::string_view text, const HexForm& form, std::span<std::uint8_t> out) {
  if (text.starts_with(form.prefix)) {
    const std::string_view digits = text.substr(form.prefix.size());
    if (digits.size() == 2 * out.size() && DecodePairs(digits, form.upper_case, out)) {
      return {.fault = HexFault::kNone, .digits = digits, .refused = 0};
    }
  }
  // A fault: the checks in their order name it.
  HexFinding found = CheckHex(text, form);
  if (found.ok()) found.fault = HexFault::kWrongLength;
  return found;
}

HexFinding DecodeHex(std::string_view text, const HexForm& form, std::vector<std::uint8_t>& out) {
  if (text.starts_with(form.prefix)) {
    const std::string_view digits = text.substr(form.prefix.size());
    if (digits.size() % 2 == 0) {
      out.resize(digits.size() / 2);
      if (DecodePairs(digits, form.upper_case, out)) {
        return {.fault = HexFault::kNone, .digits = digits, .refused = 0};
      }
    }
  }
  // A fault: the checks in their order name it.
  HexFinding found = CheckHex(text, form);
  if (found.ok()) found.fault = HexFault::kOddLength;
  return found;
}

std::string HexEncode(std::span<const std::uint8_t> bytes) {
  std::string out;
  HexAppend(out, bytes);
  return out;
}

Error HexDecodeInto(std::string_view text, std::vector<std::uint8_t>& out) {
  return BareError(DecodeHex(text, kBareHex, out));
}

Error HexDecodeTo(std::string_view text, std::span<std::uint8_t> out) {
  return BareError(DecodeHex(text, kBareHex, out));
}

Result<std::vector<std::uint8_t>> HexDecode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (Error err = HexDecodeInto(text, out)) return std::unexpected(err);
  return out;
}

}  // namespace tev::formatting
