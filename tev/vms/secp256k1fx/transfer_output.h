// SPDX-License-Identifier: MIT
// TransferOutput: an output that carries an amount, owned by its embedded
// `OutputOwners`.
//
// `Verify` reports `ErrNilOutput` for an absent record (through
// `verify::Verify`), `ErrNoValueOutput` for a zero amount, and otherwise the
// owners' own check. It carries the `IsState` marker, so it is a
// `verify::State`. Binary form: `Amt`, then the owners' fields in place. JSON
// form: the owners' object with "amount" added. Read-only operations; safe for
// concurrent use on a record nobody changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/output_owners.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

struct TransferOutput : OutputOwners {
  std::uint64_t Amt = 0;

  static constexpr std::string_view kTypeName = "secp256k1fx.TransferOutput";
  static constexpr auto Describe() {
    return reflect::Fields(
        reflect::Marker("IsState"),
        reflect::FieldOf<&TransferOutput::Amt>("Amt", R"(serialize:"true" json:"amount")"),
        reflect::Embedded<TransferOutput, OutputOwners>("OutputOwners", R"(serialize:"true")"));
  }

  // The `IsState` marker.
  void isState() const {}

  static Error NilError() { return ErrNilOutput; }
  Error Verify() const;

  std::uint64_t Amount() const { return Amt; }

  // The embedded owners, borrowed from this output.
  reflect::Any Owners() const { return reflect::Any(static_cast<const OutputOwners*>(this)); }

  Result<std::string> MarshalJSON() const;
  // Reads the JSON form back, strictly (json_reading.h); on a refusal the
  // record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
