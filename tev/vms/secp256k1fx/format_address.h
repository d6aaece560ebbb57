// SPDX-License-Identifier: MIT
// formatAddress: the text under which an owner address is shown in JSON.
//
// With a chain context that offers an alias reader, the text is the chain's
// primary alias, "-", and the Bech32 form of the address with the
// human-readable part "tev"; in every other case (no context, a context kind
// without the members, no reader, a failed lookup, an empty alias, a failed
// encoding) it is the address's CB58 text. It never fails.
//
// A context kind offers an alias reader by having two members: `BCLookup`, a
// pointer (raw or smart) to something that is an `ids::AliaserReader`, and
// `ChainID`, the chain's `ids::ID`. Whether the members exist is decided at
// compile time for the kind; whether the pointer refers to a reader is decided
// when the address is formatted (statically when the pointee type derives from
// `ids::AliaserReader`, by a dynamic cast for other polymorphic pointees). The
// chain `context::Context` has no `BCLookup`, so it always gives CB58 text.
// Safe for concurrent use while nobody changes the context.
#pragma once

#include <string>
#include <type_traits>

#include "tev/consensus/context/context_fwd.h"
#include "tev/ids/aliases.h"
#include "tev/ids/id.h"
#include "tev/ids/short_id.h"
#include "tev/utils/formatting/address/bech32.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

namespace detail {

template <class Ctx>
concept OffersAliasReader = requires(const Ctx& ctx) {
  ctx.BCLookup;
  ctx.ChainID;
};

// The alias reader that a `BCLookup` member refers to, or nullptr.
template <class Lookup>
const ids::AliaserReader* AliasReaderOf(const Lookup& lookup) {
  if constexpr (std::is_pointer_v<Lookup>) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<Lookup>>;
    if (lookup == nullptr) return nullptr;
    if constexpr (std::is_convertible_v<const Pointee*, const ids::AliaserReader*>) {
      return lookup;
    } else if constexpr (std::is_polymorphic_v<Pointee>) {
      return dynamic_cast<const ids::AliaserReader*>(lookup);
    } else {
      return nullptr;
    }
  } else if constexpr (requires { lookup.get(); }) {
    return AliasReaderOf(lookup.get());
  } else {
    return nullptr;
  }
}

}  // namespace detail

template <class Ctx>
std::string formatAddress([[maybe_unused]] const Ctx* ctx, const ids::ShortID& addr) {
  if constexpr (detail::OffersAliasReader<Ctx>) {
    if (ctx == nullptr) return addr.String();
    const ids::AliaserReader* reader = detail::AliasReaderOf(ctx->BCLookup);
    if (reader == nullptr) return addr.String();
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(ctx->ChainID)>, ids::ID>) {
      Result<std::string> alias = reader->PrimaryAlias(ctx->ChainID);
      if (!alias.has_value() || alias->empty()) return addr.String();
      Result<std::string> bech32 = address::FormatBech32("tev", addr);
      if (!bech32.has_value()) return addr.String();
      return *alias + "-" + *bech32;
    }
  }
  return addr.String();
}

// The chain context's case, compiled once.
std::string formatAddress(const context::Context* ctx, const ids::ShortID& addr);

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
