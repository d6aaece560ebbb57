// SPDX-License-Identifier: MIT
// Input: the positions, in the spent output's owner list, of the addresses
// whose signatures a credential brings, strictly ascending.
//
// `Verify` reports `ErrNilInput` for an absent record (through
// `verify::Verify`) and `ErrInputIndicesNotSortedUnique` when the indices are
// not strictly ascending. `Cost` is `CostPerSignature` per index, with
// `math::ErrOverflow` when that does not fit in 64 bits. Binary form: the
// index list; JSON form: {"signatureIndices": [...]}. Read-only operations;
// safe for concurrent use on a record nobody changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/errors.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

// The cost of one signature index.
inline constexpr std::uint64_t CostPerSignature = 1000;

struct Input {
  std::vector<std::uint32_t> SigIndices;

  static constexpr std::string_view kTypeName = "secp256k1fx.Input";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Input::SigIndices>(
        "SigIndices", R"(serialize:"true" json:"signatureIndices")"));
  }

  static Error NilError() { return ErrNilInput; }
  Error Verify() const;

  Result<std::uint64_t> Cost() const;

  Result<std::string> MarshalJSON() const;
  // Reads the JSON form back, strictly (json_reading.h); on a refusal the
  // record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
