// SPDX-License-Identifier: MIT
// Credential: the 65-byte recoverable signatures (r, s, recovery id) that
// prove an input's claims, in the order of the input's signature indices.
//
// `Verify` reports `ErrNilCredential` for an absent record (through
// `verify::Verify`) and accepts any present one: the number and content of
// the signatures are checked against an input and an output elsewhere.
// Binary form: the count, then each 65-byte signature without a count of its
// own. JSON form: {"signatures": ["0x" + 130 lowercase hex digits, ...]}.
// Read-only operations; safe for concurrent use on a record nobody changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/errors.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

struct Credential {
  std::vector<std::array<std::uint8_t, 65>> Sigs;

  static constexpr std::string_view kTypeName = "secp256k1fx.Credential";
  static constexpr auto Describe() {
    return reflect::Fields(
        reflect::FieldOf<&Credential::Sigs>("Sigs", R"(serialize:"true" json:"signatures")"));
  }

  static Error NilError() { return ErrNilCredential; }
  Error Verify() const { return {}; }

  Result<std::string> MarshalJSON() const;
  // Reads the JSON form back, strictly (json_reading.h); on a refusal the
  // record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
