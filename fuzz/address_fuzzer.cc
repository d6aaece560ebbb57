// Fuzzes the chain-qualified address reader and its CB58 fallback.
//
// Oracles: `Parse` refuses a text without "-" or with an empty alias, wraps
// the refusal the BIP 173 model gives for the Bech32 part, refuses a payload
// that is not 20 bytes, and otherwise returns the alias, the part and the
// model's 20 bytes, which `Format` writes back (the Bech32 part in lower
// case). `ParseFormatted` of a text without "-" agrees with
// `ids::ShortFromString` and reads only canonical CB58. The input is also
// taken as an alias and 20 bytes that must survive writing and reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/bech32_model.h"
#include "fuzz/fuzz_check.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/address/bech32.h"

namespace {

namespace address = tev::address;
using tev::Error;
using tev::errors::Is;
using tev::fuzz::Require;

void CheckParse(std::string_view text) {
  const auto got = address::Parse(text);
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    Require(!got && Is(got.error(), address::ErrNoChainAlias), "address: no alias accepted");
  } else if (dash == 0) {
    Require(!got && Is(got.error(), address::ErrEmptyChainAlias), "address: empty alias accepted");
  } else {
    const std::string_view rest = text.substr(dash + 1);
    const tev::fuzz::Bech32Model bech32 =
        tev::fuzz::ModelDecodeBech32(rest, address::kBech32MaxLength);
    const tev::fuzz::BytesModel bytes = tev::fuzz::ModelGroupsToBytes(bech32.groups);
    const tev::errors::Sentinel* why = bech32.error != nullptr ? bech32.error : bytes.error;
    if (why != nullptr) {
      Require(!got && Is(got.error(), address::ErrAddressBech32) && Is(got.error(), *why),
              "address: wrong bech32 refusal", got ? Error() : got.error());
    } else if (bytes.bytes.size() != tev::ids::ShortIDLen) {
      Require(!got && Is(got.error(), address::ErrAddressLength), "address: wrong length accepted");
    } else {
      Require(got.has_value(), "address: a valid text failed", got ? Error() : got.error());
      Require(got->chain_alias == text.substr(0, dash) && got->hrp == bech32.hrp &&
                  std::ranges::equal(got->addr, bytes.bytes),
              "address: parsed value differs");
      const auto again = address::Format(got->chain_alias, got->hrp, got->addr);
      Require(again.has_value() &&
                  *again == std::string(text.substr(0, dash + 1)) + tev::fuzz::LowerAscii(rest),
              "address: parsed value re-formats differently");
    }
  }
  if (got) Require(got->chain_alias.find('-') == std::string::npos, "address: alias holds '-'");
}

void CheckParseFormatted(std::string_view text) {
  const auto got = address::ParseFormatted(text);
  if (text.find('-') != std::string_view::npos) {
    const auto direct = address::Parse(text);
    Require(got.has_value() == direct.has_value() && (!got || *got == *direct),
            "address: formatted reading differs from Parse");
    return;
  }
  const auto id = tev::ids::ShortFromString(text);
  Require(got.has_value() == id.has_value(), "address: CB58 fallback differs from ShortFromString");
  if (!got) {
    // Both calls make their errors afresh: the texts must agree.
    Require(got.error().Text() == id.error().Text(), "address: CB58 refusal changed");
    return;
  }
  Require(got->chain_alias.empty() && got->hrp.empty() && got->addr == *id,
          "address: CB58 value differs");
  Require(got->addr.String() == text, "address: a non-canonical CB58 text was read");
}

// 20 bytes of address, the rest an alias.
void CheckRoundTrip(std::span<const std::uint8_t> data) {
  if (data.size() < tev::ids::ShortIDLen) return;
  tev::ids::ShortID addr;
  std::copy_n(data.begin(), addr.size(), addr.begin());
  const std::string alias(tev::fuzz::AsText(data.subspan(addr.size())));
  const auto text = address::Format(alias, "tev", addr);
  if (alias.empty() || alias.find('-') != std::string::npos) {
    Require(!text.has_value(), "address: an unreadable alias was written");
    return;
  }
  Require(text.has_value(), "address: Format failed", text ? Error() : text.error());
  const auto back = address::Parse(*text);
  Require(back.has_value(), "address: written text refused", back ? Error() : back.error());
  Require(back->chain_alias == alias && back->hrp == "tev" && back->addr == addr,
          "address: round trip changed the value");
  const auto cb58 = address::ParseFormatted(addr.String());
  Require(cb58.has_value() && cb58->addr == addr, "address: CB58 round trip failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::string_view text = tev::fuzz::AsText(input);
  CheckParse(text);
  CheckParseFormatted(text);
  CheckRoundTrip(input);
  return 0;
}
