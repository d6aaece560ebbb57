/*
 * Delegates checking and JSON to the operation's parts; `Outs` hands out pointers into the
 * operation, which must therefore outlive the returned list.
 */
#include "tev/vms/secp256k1fx/mint_operation.h"

#include "tev/reflect/json.h"

namespace tev::secp256k1fx {

Error MintOperation::Verify() const {
  return verify::All({&MintInput, &MintOutput, &TransferOutput});
}

std::vector<verify::StateRef> MintOperation::Outs() const { return {&MintOutput, &TransferOutput}; }

Result<std::string> MintOperation::MarshalJSON() const {
  return reflect::MarshalJSONByFields(*this);
}

}  // namespace tev::secp256k1fx
