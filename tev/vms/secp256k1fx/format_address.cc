/*
 * Forwards to the template by explicit argument, since a plain call would recurse into this
 * overload.
 */
#include "tev/vms/secp256k1fx/format_address.h"

#include "tev/consensus/context/context.h"

namespace tev::secp256k1fx {

std::string formatAddress(const context::Context* ctx, const ids::ShortID& addr) {
  return formatAddress<context::Context>(ctx, addr);
}

}  // namespace tev::secp256k1fx
