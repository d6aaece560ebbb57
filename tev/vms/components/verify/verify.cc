/*
 * Walks the list until a check fails, so later records go unchecked and an empty list succeeds.
 */
#include "tev/vms/components/verify/verify.h"

namespace tev::verify {

Error All(std::span<const VerifiableRef> records) {
  for (const VerifiableRef& r : records) {
    if (Error err = r.Verify()) return err;
  }
  return {};
}

}  // namespace tev::verify
