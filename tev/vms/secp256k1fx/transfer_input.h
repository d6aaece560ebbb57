// SPDX-License-Identifier: MIT
// TransferInput: an input that spends an amount, with the signature indices
// of its embedded `Input`.
//
// `Verify` reports, in this order: `ErrNilInput` for an absent record
// (through `verify::Verify`), `ErrNoValueInput` for a zero amount,
// `ErrInputIndicesNotSortedUnique` for indices that are not strictly
// ascending. `Cost` is the embedded input's. Binary form: `Amt`, then the
// indices in place; JSON form: {"amount", "signatureIndices"}. Read-only
// operations; safe for concurrent use on a record nobody changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/input.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

struct TransferInput : Input {
  std::uint64_t Amt = 0;

  static constexpr std::string_view kTypeName = "secp256k1fx.TransferInput";
  static constexpr auto Describe() {
    return reflect::Fields(
        reflect::FieldOf<&TransferInput::Amt>("Amt", R"(serialize:"true" json:"amount")"),
        reflect::Embedded<TransferInput, Input>("Input", R"(serialize:"true")"));
  }

  static Error NilError() { return ErrNilInput; }
  Error Verify() const;

  std::uint64_t Amount() const { return Amt; }

  Result<std::string> MarshalJSON() const;
  // Reads the JSON form back, strictly (json_reading.h); on a refusal the
  // record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
