// Fuzzes the Ethereum-style hexadecimal readers: bytes, 64-bit quantities,
// 256-bit integers, 32-byte hashes and EIP-55 addresses, as text and JSON.
//
// Oracles: each reader accepts exactly the texts the forms written out below
// allow and refuses the others with the error the documented order of checks
// gives; an accepted text holds the value a plain reference reading gives
// (std::from_chars for quantities, Crypto++'s own hexadecimal reading for big
// integers, a Keccak-256 checksum computed here for addresses) and is written
// back identically; the JSON readers agree with the text readers on the
// quoted text and refuse anything that is not one JSON string or null. The
// input bytes are also taken as values that must survive writing and reading.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cryptopp/integer.h>
#include <cryptopp/keccak.h>
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "tev/common/address.h"
#include "tev/common/hash.h"
#include "tev/common/hexutil/hexutil.h"
#include "tev/errors/error.h"
#include "tev/utils/json/strict.h"

namespace {

namespace hexutil = tev::hexutil;
using tev::Error;
using tev::errors::Is;
using tev::errors::Sentinel;
using tev::fuzz::Require;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsUpperHex(char c) { return c >= 'A' && c <= 'F'; }

// The refusal of a "0x"-prefixed lower-case hex text, before any length or
// number rule; nullptr when prefix and characters are fine.
const Sentinel* CharacterRefusal(std::string_view text) {
  if (text.empty()) return &hexutil::ErrEmptyString;
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return &hexutil::ErrMissingPrefix;
  for (char c : text.substr(2)) {
    if (IsLowerHex(c)) continue;
    return IsUpperHex(c) ? &hexutil::ErrUpperCase : &hexutil::ErrSyntax;
  }
  return nullptr;
}

// The refusal of a quantity of at most `max_digits` digits.
const Sentinel* NumberRefusal(std::string_view text, std::size_t max_digits,
                              const Sentinel& range) {
  if (text.empty()) return &hexutil::ErrEmptyString;
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return &hexutil::ErrMissingPrefix;
  if (text.size() == 2) return &hexutil::ErrEmptyNumber;
  if (const Sentinel* s = CharacterRefusal(text)) return s;
  if (text.size() > 3 && text[2] == '0') return &hexutil::ErrLeadingZero;
  if (text.size() - 2 > max_digits) return &range;
  return nullptr;
}

template <class R>
void RequireRefusal(const R& got, const Sentinel* want, std::string_view what) {
  if (want == nullptr) {
    Require(got.has_value(), what, got ? Error() : got.error());
  } else {
    Require(!got.has_value(), what);
    Require(Is(got.error(), *want), what, got.error());
  }
}

void CheckBytes(std::string_view text) {
  const Sentinel* want = CharacterRefusal(text);
  if (want == nullptr && (text.size() - 2) % 2 != 0) want = &hexutil::ErrOddLength;
  const auto got = hexutil::Decode(text);
  RequireRefusal(got, want, "hexutil: bytes reading");
  if (!got) return;
  Require(got->size() == (text.size() - 2) / 2, "hexutil: bytes length");
  Require(hexutil::Encode(*got) == text, "hexutil: bytes do not write back");
}

void CheckUint64(std::string_view text) {
  const auto got = hexutil::DecodeUint64(text);
  RequireRefusal(got, NumberRefusal(text, 16, hexutil::ErrUint64Range), "hexutil: quantity");
  if (!got) return;
  std::uint64_t want = 0;
  const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), want, 16);
  Require(ec == std::errc() && end == text.data() + text.size() && want == *got,
          "hexutil: quantity value");
  Require(hexutil::EncodeUint64(*got) == text, "hexutil: quantity does not write back");
}

void CheckBig(std::string_view text) {
  const auto got = hexutil::DecodeBig(text);
  RequireRefusal(got, NumberRefusal(text, 64, hexutil::ErrBig256Range), "hexutil: big");
  if (!got) return;
  // Crypto++ reads "<digits>h" as hexadecimal.
  const std::string digits = std::string(text.substr(2)) + "h";
  Require(*got == CryptoPP::Integer(digits.c_str()), "hexutil: big value");
  const auto again = hexutil::EncodeBig(*got);
  Require(again.has_value() && *again == text, "hexutil: big does not write back");
}

void CheckHash(std::string_view text) {
  const Sentinel* want = CharacterRefusal(text);
  if (want == nullptr && text.size() != 2 + 64) want = &hexutil::ErrWrongLength;
  const auto got = tev::common::ParseHash(text);
  RequireRefusal(got, want, "hexutil: hash");
  if (got) Require(got->Hex() == text, "hexutil: hash does not write back");
}

// EIP-55: a letter is upper case when the nibble of Keccak-256(lower digits)
// at its position is 8 or more.
std::string Checksummed(std::string_view lower_digits) {
  std::uint8_t digest[32];
  CryptoPP::Keccak_256 keccak;
  keccak.Update(reinterpret_cast<const std::uint8_t*>(lower_digits.data()), lower_digits.size());
  keccak.Final(digest);
  std::string out(lower_digits);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int nibble = i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 15;
    if (out[i] >= 'a' && nibble >= 8) out[i] = static_cast<char>(out[i] - 32);
  }
  return "0x" + out;
}

void CheckAddress(std::string_view text) {
  const Sentinel* want = nullptr;
  std::string lower;
  bool has_lower = false;
  bool has_upper = false;
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x') {
    want = &hexutil::ErrMissingPrefix;
  } else if (text.size() != 42) {
    want = &tev::common::ErrAddressLength;
  } else {
    for (char c : text.substr(2)) {
      if (!IsLowerHex(c) && !IsUpperHex(c)) want = &hexutil::ErrSyntax;
      has_lower = has_lower || (c >= 'a' && c <= 'f');
      has_upper = has_upper || IsUpperHex(c);
      lower += IsUpperHex(c) ? static_cast<char>(c + 32) : c;
    }
    if (want == nullptr && has_lower && has_upper && Checksummed(lower) != text) {
      want = &tev::common::ErrAddressChecksum;
    }
  }
  const auto got = tev::common::ParseAddress(text);
  RequireRefusal(got, want, "hexutil: address");
  if (!got) return;
  Require(got->MarshalText() == "0x" + lower, "hexutil: address value");
  if (has_lower && has_upper) Require(got->Hex() == text, "hexutil: checksummed address differs");
}

// The JSON readers read what the text readers read, once quoted; and the
// raw input, read as JSON by nlohmann's own parser, is a string whose content
// the text reader decides, null (target unchanged) or another value
// (`ErrNonString`). What the shared strict reader refuses as malformed is its
// own target's business; here it must at least leave the target unchanged.
void CheckJSON(std::string_view text) {
  const bool plain = std::ranges::all_of(
      text, [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (plain) {
    const std::string quoted = '"' + std::string(text) + '"';
    hexutil::Uint64 u{7};
    const Error err = u.UnmarshalJSON(quoted);
    const auto direct = hexutil::DecodeUint64(text);
    Require(err.ok() == direct.has_value(), "hexutil: JSON and text quantity differ", err);
    Require(u.value == (err ? 7 : *direct), "hexutil: JSON quantity value");
  }

  hexutil::Bytes b{1};
  const Error raw = b.UnmarshalJSON(text);
  if (raw) Require(b == hexutil::Bytes{1}, "hexutil: a failed JSON read changed the target");
  tev::common::Address a{};
  if (a.UnmarshalJSON(text)) Require(a == tev::common::Address{}, "hexutil: address changed");
  if (Is(raw, tev::json::ErrMalformedJSON)) return;
  const nlohmann::json ref = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  Require(!ref.is_discarded(), "hexutil: malformed JSON got past the reader", raw);
  if (ref.is_null()) {
    Require(raw.ok() && b == hexutil::Bytes{1}, "hexutil: JSON null changed the target", raw);
  } else if (!ref.is_string()) {
    Require(Is(raw, hexutil::ErrNonString), "hexutil: non-string JSON accepted", raw);
  } else {
    const auto direct = hexutil::Decode(ref.get<std::string>());
    Require(raw.ok() == direct.has_value(), "hexutil: JSON and text bytes differ", raw);
    if (raw.ok()) Require(b == *direct, "hexutil: JSON bytes value");
  }
}

void CheckValues(std::span<const std::uint8_t> data) {
  const hexutil::Bytes bytes(data.begin(), data.end());
  hexutil::Bytes bytes_back;
  Require(!bytes_back.UnmarshalJSON(bytes.MarshalJSON()) && bytes_back == bytes,
          "hexutil: bytes round trip");
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(8, data.size()); ++i) u = u << 8 | data[i];
  const auto u_back = hexutil::DecodeUint64(hexutil::EncodeUint64(u));
  Require(u_back.has_value() && *u_back == u, "hexutil: quantity round trip");
  const CryptoPP::Integer big(data.data(), std::min<std::size_t>(32, data.size()),
                              CryptoPP::Integer::UNSIGNED);
  const auto big_text = hexutil::EncodeBig(big);
  Require(big_text.has_value(), "hexutil: a 256-bit value was not written");
  const auto big_back = hexutil::DecodeBig(*big_text);
  Require(big_back.has_value() && *big_back == big, "hexutil: big round trip");
  if (data.size() >= 32) {
    tev::common::Hash h;
    std::copy_n(data.begin(), h.size(), h.begin());
    const auto back = tev::common::ParseHash(h.Hex());
    Require(back.has_value() && *back == h, "hexutil: hash round trip");
  }
  if (data.size() >= 20) {
    tev::common::Address a;
    std::copy_n(data.begin(), a.size(), a.begin());
    for (const std::string& text : {a.Hex(), a.MarshalText()}) {
      const auto back = tev::common::ParseAddress(text);
      Require(back.has_value() && *back == a, "hexutil: address round trip");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::string_view text = tev::fuzz::AsText(input);
  CheckBytes(text);
  CheckUint64(text);
  CheckBig(text);
  CheckHash(text);
  CheckAddress(text);
  CheckJSON(text);
  CheckValues(input);
  return 0;
}
