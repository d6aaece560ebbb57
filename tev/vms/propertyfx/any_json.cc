/*
 * Binds the shared envelope reader to this extension's own table of kinds, so both functions work
 * from the same list and a kind is added in one place.
 */
#include "tev/vms/propertyfx/any_json.h"

#include <array>

#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"

namespace tev::propertyfx {
namespace {

using secp256k1fx::JSONKindOf;

// The table has static storage, so the span handed out by `JSONKinds` stays valid after the call.
constexpr std::array kKinds = {
    JSONKindOf<MintOutput>(),    JSONKindOf<OwnedOutput>(), JSONKindOf<MintOperation>(),
    JSONKindOf<BurnOperation>(), JSONKindOf<Credential>(),
};

}  // namespace

std::span<const secp256k1fx::JSONKind> JSONKinds() { return kKinds; }

Result<reflect::Any> UnmarshalAnyJSON(std::string_view text) {
  return secp256k1fx::UnmarshalAnyJSON(text, JSONKinds());
}

}  // namespace tev::propertyfx
