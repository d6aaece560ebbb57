// SPDX-License-Identifier: MIT
// MintOutput: a property output that carries the right to mint, owned by its
// embedded secp256k1 `OutputOwners`.
//
// A distinct kind from `secp256k1fx::MintOutput` ("propertyfx.MintOutput"),
// with the same shape: `Verify` reports `ErrNilOutput` for an absent record
// (through `verify::Verify`) and otherwise the owners' own check; the binary
// and JSON forms are exactly those of the owners. It carries the `IsState`
// marker, which hides the owners' `IsNotState`, so it is a `verify::State`.
// Read-only operations; safe for concurrent use on a record nobody changes.
#pragma once

#include <string>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/output_owners.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::propertyfx {

struct MintOutput : secp256k1fx::OutputOwners {
  static constexpr std::string_view kTypeName = "propertyfx.MintOutput";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::Marker("IsState"),
                           reflect::Embedded<MintOutput, secp256k1fx::OutputOwners>(
                               "OutputOwners", R"(serialize:"true")"));
  }

  // The `IsState` marker.
  void isState() const {}

  static Error NilError() { return secp256k1fx::ErrNilOutput; }
  Error Verify() const { return OutputOwners::Verify(); }

  Result<std::string> MarshalJSON() const { return OutputOwners::MarshalJSON(); }
  // Reads the JSON form back, strictly (secp256k1fx/json_reading.h); on a
  // refusal the record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::propertyfx
#pragma GCC visibility pop
