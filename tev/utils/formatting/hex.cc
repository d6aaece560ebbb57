#include "tev/utils/formatting/hex.h"

#include "tev/errors/errorf.h"

namespace tev::formatting {
namespace {

// Digits already checked, two per byte of `out`.
void DecodeChecked(std::string_view digits, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(HexDigitValue(digits[2 * i]) << 4 |
                                       HexDigitValue(digits[2 * i + 1]));
  }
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
  HexFinding found = CheckHex(text, form);
  if (!found.ok()) return found;
  if (found.digits.size() != 2 * out.size()) {
    found.fault = HexFault::kWrongLength;
    return found;
  }
  DecodeChecked(found.digits, out);
  return found;
}

HexFinding DecodeHex(std::string_view text, const HexForm& form, std::vector<std::uint8_t>& out) {
  HexFinding found = CheckHex(text, form);
  if (found.ok() && found.digits.size() % 2 != 0) found.fault = HexFault::kOddLength;
  if (!found.ok()) return found;
  out.resize(found.digits.size() / 2);
  DecodeChecked(found.digits, out);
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
