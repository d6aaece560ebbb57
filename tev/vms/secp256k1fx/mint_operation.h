// SPDX-License-Identifier: MIT
// MintOperation: spends a `MintOutput` (authorised by the signatures that
// `MintInput` names) and produces a new `MintOutput` and a `TransferOutput`.
//
// `Verify` reports `errNilMintOperation` for an absent record (through
// `verify::Verify`), and otherwise the first error of the checks of
// `MintInput`, `MintOutput` and `TransferOutput`, in that order. `Outs` refers
// to the operation's own two outputs. Binary form: the three parts in that
// order; JSON form: {"mintInput", "mintOutput", "transferOutput"}, each part
// in its own form. Read-only operations; safe for concurrent use on a record
// nobody changes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

struct MintOperation {
  // The members are named like their types, so the types are spelled out.
  Input MintInput;
  secp256k1fx::MintOutput MintOutput;
  secp256k1fx::TransferOutput TransferOutput;

  static constexpr std::string_view kTypeName = "secp256k1fx.MintOperation";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&MintOperation::MintInput>(
                               "MintInput", R"(serialize:"true" json:"mintInput")"),
                           reflect::FieldOf<&MintOperation::MintOutput>(
                               "MintOutput", R"(serialize:"true" json:"mintOutput")"),
                           reflect::FieldOf<&MintOperation::TransferOutput>(
                               "TransferOutput", R"(serialize:"true" json:"transferOutput")"));
  }

  static Error NilError() { return errNilMintOperation; }
  Error Verify() const;

  // The produced outputs: first `MintOutput`, then `TransferOutput`.
  std::vector<verify::StateRef> Outs() const;

  Result<std::string> MarshalJSON() const;
  // Reads the JSON form back, strictly (json_reading.h); on a refusal the
  // record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
