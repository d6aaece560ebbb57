// SPDX-License-Identifier: MIT
// MintOperation: spends a property `MintOutput` and produces a new one with
// the same owners (the right to mint carries forward) together with a newly
// owned `OwnedOutput`.
//
// `Verify` reports `errNilMintOperation` for an absent record (through
// `verify::Verify`), and otherwise the first failing check of `MintInput`,
// `MintOutput` and `OwnedOutput`, in that order, unchanged. `Outs` refers to
// the operation's own produced outputs. Binary form: the three fields in
// order; JSON form: {"mintInput", "mintOutput", "ownedOutput"}. Not a
// `verify::State`. Read-only operations; safe for concurrent use on a record
// nobody changes.
#pragma once

#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/input.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::propertyfx {

inline constinit const errors::Sentinel errNilMintOperation{"nil mint operation"};

struct MintOperation {
  secp256k1fx::Input MintInput;
  // The field names equal the type names, so the types are written qualified.
  propertyfx::MintOutput MintOutput;
  propertyfx::OwnedOutput OwnedOutput;

  static constexpr std::string_view kTypeName = "propertyfx.MintOperation";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&MintOperation::MintInput>(
                               "MintInput", R"(serialize:"true" json:"mintInput")"),
                           reflect::FieldOf<&MintOperation::MintOutput>(
                               "MintOutput", R"(serialize:"true" json:"mintOutput")"),
                           reflect::FieldOf<&MintOperation::OwnedOutput>(
                               "OwnedOutput", R"(serialize:"true" json:"ownedOutput")"));
  }

  static Error NilError() { return errNilMintOperation; }
  Error Verify() const;

  // The produced mint output, then the produced owned output: references to
  // this operation's own fields, valid while the operation lives.
  std::vector<verify::StateRef> Outs() const;
  // Reads the JSON form back, strictly (secp256k1fx/json_reading.h); on a
  // refusal the record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::propertyfx
#pragma GCC visibility pop
