/*
 * Verification tests the amount first and then delegates to the embedded input; the JSON form
 * comes from field reflection.
 */
#include "tev/vms/secp256k1fx/transfer_input.h"

#include "tev/reflect/json.h"

namespace tev::secp256k1fx {

Error TransferInput::Verify() const {
  if (Amt == 0) return ErrNoValueInput;
  // The qualified name is needed: a plain `Verify()` would call this method again without end.
  return Input::Verify();
}

Result<std::string> TransferInput::MarshalJSON() const {
  return reflect::MarshalJSONByFields(*this);
}

}  // namespace tev::secp256k1fx
