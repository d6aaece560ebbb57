#include "tools/tevfx/extension.h"

#include <array>

#include "tev/vms/secp256k1fx/mint_operation.h"

namespace tev::tevfx {

std::optional<FxName> ParseFxName(std::string_view text) {
  if (text == "secp256k1") return FxName::kSecp256k1;
  if (text == "property") return FxName::kProperty;
  return std::nullopt;
}

Extension::Extension(FxName name) : name_(name), manager_(codec::NewDefaultManager()) {
  if (name == FxName::kProperty) fx_.emplace<propertyfx::Fx>();
}

Result<std::unique_ptr<Extension>> Extension::Open(FxName name) {
  std::unique_ptr<Extension> ext(new Extension(name));
  if (Error err = ext->manager_->RegisterCodec(kCodecVersion, ext->host_.codec())) {
    return std::unexpected(err);
  }
  Error err = std::visit([&](auto& fx) { return fx.Initialize(&ext->host_); }, ext->fx_);
  if (err) return std::unexpected(err);
  return ext;
}

Error Extension::Bootstrap() {
  return std::visit(
      [](auto& fx) -> Error {
        if (Error err = fx.Bootstrapping()) return err;
        return fx.Bootstrapped();
      },
      fx_);
}

Error Extension::Verify(const secp256k1fx::UnsignedTx& tx, const reflect::Any& in,
                        const reflect::Any& cred, const reflect::Any& utxo) const {
  const std::array<reflect::Any, 1> utxos = {utxo};
  if (const auto* fx = std::get_if<propertyfx::Fx>(&fx_)) {
    return fx->VerifyOperation(&tx, in, cred, utxos);
  }
  const auto& fx = std::get<secp256k1fx::Fx>(fx_);
  if (in.Is<secp256k1fx::MintOperation>()) return fx.VerifyOperation(&tx, in, cred, utxos);
  return fx.VerifyTransfer(&tx, in, cred, utxo);
}

}  // namespace tev::tevfx
