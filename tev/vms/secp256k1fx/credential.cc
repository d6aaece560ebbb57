/*
 * Writes a credential as a JSON object with one key, its signatures as hex text in stored order;
 * the first encoding failure ends the call without a partial result.
 */
#include "tev/vms/secp256k1fx/credential.h"

#include <map>

#include "tev/errors/errorf.h"
#include "tev/reflect/json.h"
#include "tev/utils/formatting/encoding.h"

namespace tev::secp256k1fx {

Result<std::string> Credential::MarshalJSON() const {
  std::vector<std::string> signatures;
  signatures.reserve(Sigs.size());
  for (const auto& sig : Sigs) {
    // HexNC adds no checksum, so 65 bytes give 130 digits after 0x.
    Result<std::string> text = formatting::Encode(formatting::HexNC, sig);
    if (!text.has_value()) {
      return std::unexpected(
          errors::Errorf("couldn't convert signature to string: {}", text.error()));
    }
    signatures.push_back(std::move(*text));
  }
  return reflect::MarshalJSON(
      std::map<std::string, std::vector<std::string>>{{"signatures", std::move(signatures)}});
}

}  // namespace tev::secp256k1fx
