/*
 * Checks the order of an input's signature indices, prices them by count and writes them as JSON.
 */
#include "tev/vms/secp256k1fx/input.h"

#include <span>

#include "tev/math/math.h"
#include "tev/reflect/json.h"
#include "tev/utils/sorting.h"

namespace tev::secp256k1fx {

Error Input::Verify() const {
  // An empty list passes, as does {1, 2}; {2, 2} is refused.
  if (!utils::IsSortedAndUniqueOrdered(SigIndices)) {
    return ErrInputIndicesNotSortedUnique;
  }
  return {};
}

Result<std::uint64_t> Input::Cost() const {
  return math::Mul64(static_cast<std::uint64_t>(SigIndices.size()), CostPerSignature);
}

Result<std::string> Input::MarshalJSON() const { return reflect::MarshalJSONByFields(*this); }

}  // namespace tev::secp256k1fx
