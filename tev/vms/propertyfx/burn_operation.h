// SPDX-License-Identifier: MIT
// BurnOperation: destroys an owned property output. It embeds the secp256k1
// `Input` whose signature indices point into the consumed output's owners,
// and produces nothing.
//
// `Verify` is the embedded input's check: `ErrInputIndicesNotSortedUnique`
// when the indices are not strictly ascending; an absent record, checked
// through `verify::Verify`, reports the input's `ErrNilInput`. Binary form:
// the index list; JSON form: {"signatureIndices": [...]}. Not a
// `verify::State`. Read-only operations; safe for concurrent use on a record
// nobody changes.
#pragma once

#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/secp256k1fx/input.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::propertyfx {

struct BurnOperation : secp256k1fx::Input {
  static constexpr std::string_view kTypeName = "propertyfx.BurnOperation";
  static constexpr auto Describe() {
    return reflect::Fields(
        reflect::Embedded<BurnOperation, secp256k1fx::Input>("Input", R"(serialize:"true")"));
  }

  static Error NilError() { return secp256k1fx::ErrNilInput; }
  Error Verify() const { return Input::Verify(); }

  // A burn produces no outputs.
  std::vector<verify::StateRef> Outs() const { return {}; }
  // Reads the JSON form back, strictly (secp256k1fx/json_reading.h); on a
  // refusal the record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::propertyfx
#pragma GCC visibility pop
