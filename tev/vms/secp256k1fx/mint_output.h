// SPDX-License-Identifier: MIT
// MintOutput: an output that carries the right to mint, owned by its embedded
// `OutputOwners`.
//
// `Verify` reports `ErrNilOutput` for an absent record (through
// `verify::Verify`) and otherwise the owners' own check. It carries the
// `IsState` marker, so it is a `verify::State`. Its binary and JSON forms are
// exactly those of its owners. Read-only operations; safe for concurrent use
// on a record nobody changes.
#pragma once

#include <string>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/output_owners.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

struct MintOutput : OutputOwners {
  static constexpr std::string_view kTypeName = "secp256k1fx.MintOutput";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::Marker("IsState"), reflect::Embedded<MintOutput, OutputOwners>(
                                                           "OutputOwners", R"(serialize:"true")"));
  }

  // The `IsState` marker.
  void isState() const {}

  static Error NilError() { return ErrNilOutput; }
  Error Verify() const { return OutputOwners::Verify(); }

  Result<std::string> MarshalJSON() const { return OutputOwners::MarshalJSON(); }
  // Reads the JSON form back, strictly (json_reading.h); on a refusal the
  // record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
