/*
 * Turns an extension's name into a working instance and sends each spend to the matching check.
 * Open builds the host, the codec manager and the extension and connects them, stopping at the
 * first error. Bootstrap is a separate step for the caller, and Verify chooses between the
 * transfer and the operation path.
 */
#include "tools/tevfx/extension.h"

#include <array>

#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/mint_operation.h"

namespace tev::tevfx {

std::optional<FxName> ParseFxName(std::string_view text) {
  if (text == "secp256k1") return FxName::kSecp256k1;
  if (text == "property") return FxName::kProperty;
  return std::nullopt;
}

Extension::Extension(FxName name)
    : name_(name),
      manager_(codec::NewDefaultManager()),
      fx_(name == FxName::kProperty ? propertyfx::Factory{}.New() : secp256k1fx::Factory{}.New()) {}

Result<std::unique_ptr<Extension>> Extension::Open(FxName name) {
  std::unique_ptr<Extension> ext(new Extension(name));
  if (Error err = ext->manager_->RegisterCodec(kCodecVersion, ext->host_.codec())) {
    return std::unexpected(err);
  }
  // The extension goes on using this host after the call. Both sit in one heap object, so the
  // host's address stays the same when the unique_ptr is returned.
  if (Error err = ext->fx_->Initialize(&ext->host_)) return std::unexpected(err);
  return ext;
}

Error Extension::Bootstrap() {
  if (Error err = fx_->Bootstrapping()) return err;
  return fx_->Bootstrapped();
}

Error Extension::Verify(const secp256k1fx::UnsignedTx& tx, const reflect::Any& in,
                        const reflect::Any& cred, const reflect::Any& utxo) const {
  // Property is never transferred; a secp256k1 mint is an operation.
  const bool operation = name_ == FxName::kProperty || in.Is<secp256k1fx::MintOperation>();
  if (!operation) return fx_->VerifyTransfer(&tx, in, cred, utxo);
  const std::array<reflect::Any, 1> utxos = {utxo};
  return fx_->VerifyOperation(&tx, in, cred, utxos);
}

}  // namespace tev::tevfx
