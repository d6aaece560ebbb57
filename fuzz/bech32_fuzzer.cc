// Fuzzes Bech32 reading and writing.
//
// The input is read as a text under both length limits. Oracles: the library
// accepts exactly the texts the BIP 173 model accepts, refuses the others
// with the model's error, agrees with it on the part, the groups and the
// payload (or the padding refusal), and writes an accepted text back to
// itself in lower case. The input is also taken apart into a part and a
// payload that must survive writing and reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/bech32_model.h"
#include "fuzz/fuzz_check.h"
#include "tev/errors/error.h"
#include "tev/utils/formatting/address/bech32.h"

namespace {

namespace address = tev::address;
using tev::Error;
using tev::fuzz::Require;

void CheckRead(std::string_view text, std::size_t max_length) {
  const tev::fuzz::Bech32Model want = tev::fuzz::ModelDecodeBech32(text, max_length);
  const auto got = address::DecodeBech32(text, max_length);
  if (want.error != nullptr) {
    Require(!got.has_value(), "bech32: an invalid text decoded");
    Require(tev::errors::Is(got.error(), *want.error), "bech32: wrong refusal", got.error());
    Require(!address::ParseBech32(text, max_length).has_value(), "bech32: an invalid text parsed");
    return;
  }
  Require(got.has_value(), "bech32: a valid text failed", got ? Error() : got.error());
  Require(got->hrp == want.hrp && got->data == want.groups, "bech32: decoded value differs");
  const std::string lower = tev::fuzz::LowerAscii(text);
  Require(address::EncodeBech32(got->hrp, got->data) == lower, "bech32: groups re-encode differ");

  const tev::fuzz::BytesModel bytes = tev::fuzz::ModelGroupsToBytes(want.groups);
  const auto parsed = address::ParseBech32(text, max_length);
  if (bytes.error != nullptr) {
    Require(!parsed.has_value() && tev::errors::Is(parsed.error(), *bytes.error),
            "bech32: wrong padding refusal", parsed ? Error() : parsed.error());
    return;
  }
  Require(parsed.has_value(), "bech32: valid payload refused", parsed ? Error() : parsed.error());
  Require(parsed->hrp == want.hrp && parsed->data == bytes.bytes, "bech32: payload differs");
  const auto again = address::FormatBech32(parsed->hrp, parsed->data);
  Require(again.has_value() && *again == lower, "bech32: payload re-encodes differently");
}

// First byte: the part's length (1 to 83); then that many bytes mapped into
// the printable range; the rest is the payload.
void CheckWrite(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  const std::size_t hrp_length = std::min<std::size_t>(1 + data[0] % 83, data.size() - 1);
  if (hrp_length == 0) return;
  std::string hrp;
  for (std::size_t i = 0; i < hrp_length; ++i) hrp += static_cast<char>(33 + data[1 + i] % 94);
  const std::span<const std::uint8_t> payload = data.subspan(1 + hrp_length);
  const auto text = address::FormatBech32(hrp, payload);
  Require(text.has_value(), "bech32: a payload failed to encode", text ? Error() : text.error());
  const auto back = address::ParseBech32(*text, address::kBech32NoLengthLimit);
  Require(back.has_value(), "bech32: written text refused", back ? Error() : back.error());
  Require(back->hrp == tev::fuzz::LowerAscii(hrp), "bech32: part changed");
  Require(std::ranges::equal(back->data, payload), "bech32: payload changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::string_view text = tev::fuzz::AsText(input);
  CheckRead(text, address::kBech32MaxLength);
  CheckRead(text, address::kBech32NoLengthLimit);
  CheckWrite(input);
  return 0;
}
