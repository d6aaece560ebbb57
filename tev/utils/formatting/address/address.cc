/*
 * Builds and reads address text in which a chain alias and a Bech32 part are joined by a dash. The
 * dash decides how text is read: with one, it goes to `Parse`, which cuts at the first; without
 * one, it is tried as CB58, and `ParseAny` alone goes on to bare Bech32. Both Bech32 paths check
 * the payload length before filling the fixed-size address.
 */
#include "tev/utils/formatting/address/address.h"

#include <algorithm>

#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/bech32.h"
#include "tev/utils/formatting/address/excerpt.h"

namespace tev::address {

Result<std::string> Format(std::string_view chain_alias, std::string_view hrp,
                           const ids::ShortID& addr) {
  if (chain_alias.empty()) return std::unexpected(Error(ErrEmptyChainAlias));
  if (chain_alias.find('-') != std::string_view::npos) {
    return std::unexpected(errors::Errorf("{}: {}", ErrChainAliasSeparator, Excerpt(chain_alias)));
  }
  Result<std::string> bech32 = FormatBech32(hrp, addr);
  if (!bech32) return bech32;
  std::string out;
  out.reserve(chain_alias.size() + 1 + bech32->size());
  out += chain_alias;
  out += '-';
  out += *bech32;
  return out;
}

Result<ChainAddress> Parse(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    return std::unexpected(errors::Errorf("{}: {}", ErrNoChainAlias, Excerpt(text)));
  }
  if (dash == 0) return std::unexpected(Error(ErrEmptyChainAlias));
  // Only the text after the first dash counts toward the Bech32 length limit. A later dash stays
  // in this part, where the human-readable part may hold it.
  Result<Bech32Data> bech32 = ParseBech32(text.substr(dash + 1));
  if (!bech32) return std::unexpected(errors::Errorf("{}: {}", ErrAddressBech32, bech32.error()));
  if (bech32->data.size() != ids::ShortIDLen) {
    return std::unexpected(
        errors::Errorf("{}: got {} bytes", ErrAddressLength, bech32->data.size()));
  }
  ChainAddress out{std::string(text.substr(0, dash)), std::move(bech32->hrp), {}};
  // The size check above keeps this copy inside `addr`, since `std::copy` does no bounds checking.
  std::copy(bech32->data.begin(), bech32->data.end(), out.addr.begin());
  return out;
}

Result<ChainAddress> ParseFormatted(std::string_view text) {
  if (text.find('-') != std::string_view::npos) return Parse(text);
  Result<ids::ShortID> id = ids::ShortFromString(text);
  if (!id) return std::unexpected(id.error());
  return ChainAddress{{}, {}, *id};
}

Result<ChainAddress> ParseAny(std::string_view text) {
  if (text.find('-') != std::string_view::npos) return Parse(text);
  Result<ids::ShortID> id = ids::ShortFromString(text);
  if (id) return ChainAddress{{}, {}, *id};
  // The CB58 refusal stays in `id`, so that if Bech32 fails too, one error reports both.
  Result<Bech32Data> bech32 = ParseBech32(text);
  if (!bech32) {
    return std::unexpected(errors::Errorf("{}: {}: as CB58: {}; as bech32: {}", ErrAddressForm,
                                          Excerpt(text), id.error(), bech32.error()));
  }
  if (bech32->data.size() != ids::ShortIDLen) {
    return std::unexpected(
        errors::Errorf("{}: got {} bytes", ErrAddressLength, bech32->data.size()));
  }
  ChainAddress out{{}, std::move(bech32->hrp), {}};
  std::copy(bech32->data.begin(), bech32->data.end(), out.addr.begin());
  return out;
}

}  // namespace tev::address
