/*
 * Refuses a zero amount before looking at the owners, and writes the owners' JSON members with the
 * amount beside them.
 */
#include "tev/vms/secp256k1fx/transfer_output.h"

#include <map>

#include "tev/reflect/json.h"

namespace tev::secp256k1fx {

Error TransferOutput::Verify() const {
  if (Amt == 0) return ErrNoValueOutput;
  return OutputOwners::Verify();
}

Result<std::string> TransferOutput::MarshalJSON() const {
  Result<JSONMembers> fields = Fields();
  if (!fields.has_value()) return std::unexpected(fields.error());
  // The map sorts its keys, so "amount" comes out between "addresses" and "locktime".
  std::map<std::string, reflect::Any> object(fields->begin(), fields->end());
  object.emplace("amount", reflect::Any::Of(Amt));
  return reflect::MarshalJSON(object);
}

}  // namespace tev::secp256k1fx
