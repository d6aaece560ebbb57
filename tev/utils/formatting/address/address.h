// SPDX-License-Identifier: MIT
// Chain-qualified address text, both ways.
//
// An owner address meant for people is written "<chain alias>-<bech32>": the
// chain's alias, "-", and the Bech32 text of the 20 address bytes (see
// bech32.h). `Format` writes it; `Parse` reads it back into the alias, the
// human-readable part (lower case) and the `ids::ShortID`. Where no alias is
// known an address is written as its bare CB58 text instead;
// `ParseFormatted` reads either form.
//
// The alias ends at the first "-", so an alias can never contain one; `Format`
// refuses such an alias (and an empty one) rather than write a text that
// reads back differently. The Bech32 part is read under the rules of
// `ParseBech32` with the 90-character limit; the human-readable part is
// returned for the caller to check, not compared with any expected value.
//
// Errors: `ErrNoChainAlias` (no "-"), `ErrEmptyChainAlias`,
// `ErrChainAliasSeparator` (from `Format` only), `ErrAddressBech32` wrapping
// the Bech32 refusal (so both are found by `errors::Is`), and
// `ErrAddressLength` for a payload that is not 20 bytes. `ParseFormatted`
// returns the CB58 errors of `ids::ShortFromString` unchanged. Error texts
// quote at most a short excerpt of the input. Pure functions, safe to call
// from any thread.
#pragma once

#include <string>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::address {

inline constinit const errors::Sentinel ErrNoChainAlias{"address has no chain alias"};
inline constinit const errors::Sentinel ErrEmptyChainAlias{"address has an empty chain alias"};
inline constinit const errors::Sentinel ErrChainAliasSeparator{
    "chain alias contains the separator \"-\""};
inline constinit const errors::Sentinel ErrAddressBech32{"address is not valid bech32"};
inline constinit const errors::Sentinel ErrAddressLength{"address payload is not 20 bytes"};

// What an address text names. `chain_alias` and `hrp` are empty for the bare
// CB58 form.
struct ChainAddress {
  std::string chain_alias;
  std::string hrp;
  ids::ShortID addr;

  bool operator==(const ChainAddress&) const = default;
};

// "<chain_alias>-" and the Bech32 text of `addr` under `hrp` (lowercased).
Result<std::string> Format(std::string_view chain_alias, std::string_view hrp,
                           const ids::ShortID& addr);

// The inverse of `Format`.
Result<ChainAddress> Parse(std::string_view text);

// `Parse` when the text holds a "-", otherwise `ids::ShortFromString`.
Result<ChainAddress> ParseFormatted(std::string_view text);

inline constinit const errors::Sentinel ErrAddressForm{"address is neither CB58 nor bech32 text"};

// Every form an address is printed in: "<alias>-<bech32>" (as `Parse`), the
// bare CB58 text, or the bare Bech32 text "<hrp>1..." (alias empty, the
// human-readable part returned). A text that is neither is
// `ErrAddressForm`, wrapping both refusals.
Result<ChainAddress> ParseAny(std::string_view text);

}  // namespace tev::address
#pragma GCC visibility pop
