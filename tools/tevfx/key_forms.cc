/*
 * Checks the two texts a user may put into an address, the human-readable part and the chain
 * alias, and puts the printable forms of a public key into a report. Both checks answer with the
 * reason for a refusal, or with an empty string when the text can be used, and hold the text to
 * what `tevfx address` can read back. The forms all come from one key, whose native address goes
 * into both bech32 forms. Nothing is kept between calls.
 */
#include "tools/tevfx/key_forms.h"

#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/address/bech32.h"
#include "tev/utils/formatting/encoding.h"

namespace tev::tevfx {
namespace {

// A 20-byte payload is 32 bech32 characters; with the separator and the
// 6-character checksum, 39 of bech32's 90 are taken.
constexpr std::size_t kMaxHRPLength = 90 - 39;

// Admits 0x21 to 0x7E, so control characters, the blank, DEL and bytes from 0x80 on are refused
// whether `char` is signed or not.
bool PrintableWithoutBlank(char c) { return c > ' ' && c <= '~'; }

// `tevfx address` reads a text that starts with "0x" as an Ethereum-style
// address.
bool StartsLikeEthereum(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::string CheckHRP(std::string_view hrp) {
  if (hrp.empty() || hrp.size() > kMaxHRPLength) {
    return "the human-readable part must have 1 to 51 characters";
  }
  for (char c : hrp) {
    if (!PrintableWithoutBlank(c)) {
      return "the human-readable part must be printable ASCII without blanks";
    }
  }
  // The address reader must read every printed form back as what it is.
  if (hrp.find('-') != std::string_view::npos) {
    return "the human-readable part must not contain '-' (it would read as a chain alias)";
  }
  if (StartsLikeEthereum(hrp)) {
    return "the human-readable part must not start with 0x (it would read as an Ethereum-style "
           "address)";
  }
  return {};
}

std::string CheckChainAlias(std::string_view alias) {
  if (alias.empty()) return "the chain alias must not be empty";
  for (char c : alias) {
    if (!PrintableWithoutBlank(c) || c == '-') {
      return "the chain alias must be printable ASCII without blanks and without '-'";
    }
  }
  if (StartsLikeEthereum(alias)) {
    return "the chain alias must not start with 0x (it would read as an Ethereum-style address)";
  }
  return {};
}

Error AddPublicForms(const secp256k1::PublicKey& key, const FormOptions& options, Report& report) {
  // The hex and bech32 conversions run before the first `Add`, so a failure in either leaves the
  // report as it was.
  auto public_hex = formatting::Encode(formatting::HexNC, key.Bytes());
  if (!public_hex) return public_hex.error();
  const ids::ShortID address = key.Address();
  auto bech32 = address::FormatBech32(options.hrp, address);
  if (!bech32) return bech32.error();

  report.Add("publicKey", "public key", *public_hex);
  report.Add("address", "address", address.String());
  report.Add("bech32Address", "bech32 address", *bech32);
  if (!options.chain.empty()) {
    auto chain_address = address::Format(options.chain, options.hrp, address);
    if (!chain_address) return chain_address.error();
    report.Add("chainAddress", "chain address", *chain_address);
  }
  report.Add("ethereumAddress", "ethereum address", secp256k1::PubkeyToAddress(key).Hex());
  return {};
}

}  // namespace tev::tevfx
