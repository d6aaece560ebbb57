// SPDX-License-Identifier: MIT
// Credential: the signatures that authorise a property operation. It embeds
// the secp256k1 `Credential` (a list of 65-byte recoverable signatures).
//
// `Verify` is the embedded credential's check: it succeeds for every present
// credential, whatever the number of signatures; an absent record, checked
// through `verify::Verify`, reports `ErrNilCredential`. Binary and JSON forms
// are those of the embedded credential. Not a `verify::State`. Read-only
// operations; safe for concurrent use on a record nobody changes.
#pragma once

#include <string>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/field.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::propertyfx {

struct Credential : secp256k1fx::Credential {
  static constexpr std::string_view kTypeName = "propertyfx.Credential";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::Embedded<Credential, secp256k1fx::Credential>(
        "Credential", R"(serialize:"true")"));
  }

  static Error NilError() { return secp256k1fx::ErrNilCredential; }
  Error Verify() const { return secp256k1fx::Credential::Verify(); }

  Result<std::string> MarshalJSON() const { return secp256k1fx::Credential::MarshalJSON(); }
  // Reads the JSON form back, strictly (secp256k1fx/json_reading.h); on a
  // refusal the record is left as it was.
  [[nodiscard]] Error UnmarshalJSON(std::string_view text);
};

}  // namespace tev::propertyfx
#pragma GCC visibility pop
