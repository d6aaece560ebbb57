/*
 * Verifies a mint operation's parts and lists its produced outputs, referring to fields in place.
 */
#include "tev/vms/propertyfx/mint_operation.h"

namespace tev::propertyfx {

Error MintOperation::Verify() const { return verify::All({&MintInput, &MintOutput, &OwnedOutput}); }

std::vector<verify::StateRef> MintOperation::Outs() const { return {&MintOutput, &OwnedOutput}; }

}  // namespace tev::propertyfx
