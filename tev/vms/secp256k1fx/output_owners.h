// SPDX-License-Identifier: MIT
// OutputOwners: who may spend an output. A lock time, a signature threshold
// and the owners' addresses in strictly ascending order.
//
// `Verify` enforces the shape rules in a fixed order and reports the first
// that fails (`ErrOutputUnspendable`, `ErrOutputUnoptimized`,
// `ErrAddrsNotSortedUnique`); an absent record, checked through
// `verify::Verify`, reports `ErrNilOutput`. The record carries the
// `IsNotState` marker, so it is not a `verify::State` by itself; records that
// embed it declare themselves one. Its binary form is `Locktime`, `Threshold`,
// `Addrs`; its JSON form is written by `MarshalJSON`. Every operation only
// reads, so concurrent calls on a record nobody changes are safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tev/consensus/context/context_fwd.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/errors.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

// The members of a record's JSON form, as (name, value) pairs in ascending
// order of name.
using JSONMembers = std::vector<std::pair<std::string, reflect::Any>>;

struct OutputOwners {
  std::uint64_t Locktime = 0;
  std::uint32_t Threshold = 0;
  std::vector<ids::ShortID> Addrs;
  // Chain context consulted only when addresses are written as JSON; nothing
  // here sets it.
  const context::Context* ctx = nullptr;

  static constexpr std::string_view kTypeName = "secp256k1fx.OutputOwners";
  static constexpr auto Describe() {
    return reflect::Fields(
        reflect::Marker("IsNotState"),
        reflect::FieldOf<&OutputOwners::Locktime>("Locktime",
                                                  R"(serialize:"true" json:"locktime")"),
        reflect::FieldOf<&OutputOwners::Threshold>("Threshold",
                                                   R"(serialize:"true" json:"threshold")"),
        reflect::FieldOf<&OutputOwners::Addrs>("Addrs", R"(serialize:"true" json:"addresses")"),
        reflect::FieldOf<&OutputOwners::ctx>("ctx"));
  }

  // The `IsNotState` marker.
  Error isState() const { return {}; }

  static Error NilError() { return ErrNilOutput; }
  Error Verify() const;

  // True when `other` has the same lock time, threshold and addresses in the
  // same order; false for an absent `other`.
  bool Equals(const OutputOwners* other) const;

  // A fresh 20-byte copy of each address, in list order.
  std::vector<std::vector<std::uint8_t>> Addresses() const;

  // Puts the addresses in ascending order.
  void Sort();

  // The members of the JSON form, in this order: "addresses" (the address
  // texts in list order), "locktime" and "threshold".
  Result<JSONMembers> Fields() const;
  Result<std::string> MarshalJSON() const;
  // Reads the JSON form back, strictly (json_reading.h); on a refusal the
  // record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

// Equality of two possibly absent owners: the same record (also both absent)
// is equal; an absent and a present one are not.
bool Equals(const OutputOwners* a, const OutputOwners* b);

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
