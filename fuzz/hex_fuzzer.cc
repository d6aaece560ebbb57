// Fuzzes the numbered hexadecimal encodings under every code, valid or not.
//
// The first input byte is the encoding code (0-255), the rest is a text to
// decode and a payload to encode. Oracles: each failure is the error the
// checks' order calls for; a success holds the bytes a plain reference
// decoder reads (less a matching checksum) and re-encodes to the same text,
// case aside; every payload survives encoding and decoding; and the counter
// format is as wide as the decimal digits of its bound.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/error.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/utils/formatting/hex.h"

namespace {

using tev::Error;
using tev::errors::Is;
using tev::fuzz::AsText;
using tev::fuzz::Require;
namespace formatting = tev::formatting;

bool SameError(const Error& err, const tev::errors::Sentinel& want) {
  return err.Identity() == Error(want).Identity();
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What decoding `text` under `code` must give: the bytes, or the error.
struct Expected {
  std::optional<std::vector<std::uint8_t>> bytes;
  const tev::errors::Sentinel* error = nullptr;
};

Expected Reference(std::uint8_t code, std::string_view text) {
  if (code > 3) return {std::nullopt, &formatting::errInvalidEncoding};
  if (text.empty()) return {std::vector<std::uint8_t>{}, nullptr};
  if (code == 3) return {std::nullopt, &formatting::errUnsupportedEncodingInMethod};
  if (!text.starts_with("0x")) return {std::nullopt, &formatting::errMissingHexPrefix};
  const std::string_view digits = text.substr(2);
  if (std::ranges::any_of(digits, [](char c) { return Nibble(c) < 0; })) {
    return {std::nullopt, &formatting::ErrInvalidHexByte};
  }
  if (digits.size() % 2 != 0) return {std::nullopt, &formatting::ErrHexLength};
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(Nibble(digits[i]) << 4 | Nibble(digits[i + 1])));
  }
  if (code == 1) return {bytes, nullptr};
  if (bytes.size() < 4) return {std::nullopt, &formatting::errMissingChecksum};
  const std::size_t n = bytes.size() - 4;
  const tev::hashing::Hash256 digest =
      tev::hashing::ComputeHash256Array(std::span<const std::uint8_t>(bytes).first(n));
  if (!std::equal(digest.end() - 4, digest.end(), bytes.begin() + n)) {
    return {std::nullopt, &formatting::errBadChecksum};
  }
  bytes.resize(n);
  return {bytes, nullptr};
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void CheckDecode(std::uint8_t code, std::string_view text) {
  const auto e = static_cast<formatting::Encoding>(code);
  const auto got = formatting::Decode(e, text);
  const Expected want = Reference(code, text);
  if (!got) {
    Require(want.error != nullptr, "hex: a valid text failed to decode", got.error());
    // Hex digit errors come wrapped with the offending byte; the rest are bare.
    const bool ok = want.error == &formatting::ErrInvalidHexByte
                        ? Is(got.error(), *want.error)
                        : SameError(got.error(), *want.error);
    Require(ok, "hex: wrong error for the text", got.error());
    return;
  }
  Require(want.error == nullptr, "hex: an invalid text decoded");
  Require(*got == *want.bytes, "hex: decoded bytes differ from the reference");
  if (text.empty()) return;  // nothing to re-encode: the empty text has no prefix
  const auto again = formatting::Encode(e, *got);
  Require(again.has_value(), "hex: decoded bytes do not encode", again ? Error() : again.error());
  Require(*again == Lower(text), "hex: decode then encode changed the text");
}

void CheckEncode(std::uint8_t code, std::span<const std::uint8_t> payload) {
  const auto e = static_cast<formatting::Encoding>(code);
  const auto text = formatting::Encode(e, payload);
  if (code > 3) {
    Require(!text && SameError(text.error(), formatting::errInvalidEncoding),
            "hex: an invalid code encoded");
    return;
  }
  if (code == 3) {
    Require(!text && SameError(text.error(), formatting::errUnsupportedEncodingInMethod),
            "hex: the JSON code encoded");
    return;
  }
  Require(text.has_value(), "hex: a payload failed to encode", text ? Error() : text.error());
  const std::size_t digits = 2 * (payload.size() + (code == 1 ? 0 : 4));
  Require(text->size() == 2 + digits, "hex: encoded text has the wrong length");
  const auto back = formatting::Decode(e, *text);
  Require(back.has_value() && std::ranges::equal(*back, payload),
          "hex: encode then decode changed the bytes");
}

void CheckIntFormat(std::span<const std::uint8_t> data) {
  if (data.size() < 8) return;
  std::uint64_t raw = 0;
  for (std::size_t i = 0; i < 8; ++i) raw = raw << 8 | data[i];
  const auto value = static_cast<std::int64_t>(raw);
  const std::string format = formatting::IntFormat(value);
  std::size_t width = 1;
  if (value > 0) width = std::to_string(value).size();
  if (value < 1'000'000'000'000'000) {
    Require(format == "%0" + std::to_string(width) + "d", "hex: IntFormat width is not the digits");
  } else {
    Require(format.starts_with("%0") && format.ends_with("d"), "hex: IntFormat shape");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t code = data[0];
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  CheckDecode(code, AsText(rest));
  CheckEncode(code, rest);
  CheckIntFormat(rest);
  return 0;
}
