// property_host: the smallest host of the property feature extension.
//
// It binds a property `Fx` to itself and marks it bootstrapped. The holder of
// a mint right then mints a piece of property to a new owner. The new owner
// burns it, and a burn signed by someone else is refused. Plain transfers are
// refused by this extension. Exits 0 when everything behaved as described,
// 1 otherwise.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"
#include "tev/log/structured_logger.h"
#include "tev/reflect/any.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/vm.h"

namespace tev::example {
namespace {

class Host final : public secp256k1fx::VM {
 public:
  mockable::Clock& Clock() override { return clock_; }
  codec::Registry* CodecRegistry() override { return codec_.get(); }
  log::Logger* Logger() override { return logger_.get(); }

 private:
  mockable::Clock clock_;
  std::shared_ptr<linearcodec::LinearCodec> codec_ = linearcodec::NewDefault();
  std::shared_ptr<log::Logger> logger_ = log::NewNoOpLogger();
};

class Tx final : public secp256k1fx::UnsignedTx {
 public:
  explicit Tx(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

int Fail(std::string_view step, const Error& err) {
  const std::string_view text = err ? err.Text() : "no error";
  std::fprintf(stderr, "property_host: %.*s: %.*s\n", static_cast<int>(step.size()), step.data(),
               static_cast<int>(text.size()), text.data());
  return 1;
}

// One owner, one signature: lock time 0, threshold 1.
void OwnedBy(secp256k1fx::OutputOwners& owners, const secp256k1::PrivateKey& key) {
  owners.Threshold = 1;
  owners.Addrs = {key.Address()};
}

// A credential holding one signature of the transaction bytes by `key`.
Result<propertyfx::Credential> SignedBy(const Tx& tx, const secp256k1::PrivateKey& key) {
  auto sig = key.Sign(tx.Bytes());
  if (!sig) return std::unexpected(sig.error());
  propertyfx::Credential cred;
  cred.Sigs.push_back(*sig);
  return cred;
}

int Run() {
  Host host;
  propertyfx::Fx fx;
  if (Error err = fx.Initialize(&host)) return Fail("initialize", err);
  if (Error err = fx.Bootstrapping()) return Fail("bootstrapping", err);
  if (Error err = fx.Bootstrapped()) return Fail("bootstrapped", err);

  auto minter = secp256k1::NewPrivateKey();
  if (!minter) return Fail("new key", minter.error());
  auto holder = secp256k1::NewPrivateKey();
  if (!holder) return Fail("new key", holder.error());

  // The right to mint, held by the minter.
  propertyfx::MintOutput mint_right;
  OwnedBy(mint_right, *minter);

  // Mint: the right carries forward unchanged, the new property goes to the
  // holder. The minter's signature sits at owner index 0.
  propertyfx::MintOperation mint;
  mint.MintInput.SigIndices = {0};
  mint.MintOutput = mint_right;
  OwnedBy(mint.OwnedOutput, *holder);
  const Tx mint_tx({'m', 'i', 'n', 't'});
  auto mint_cred = SignedBy(mint_tx, *minter);
  if (!mint_cred) return Fail("sign", mint_cred.error());
  const reflect::Any mint_utxos[] = {reflect::Any(&mint_right)};
  if (Error err = fx.VerifyOperation(&mint_tx, &mint, &*mint_cred, mint_utxos)) {
    return Fail("verify mint", err);
  }
  std::printf("mint signed by the holder of the mint right: verified\n");

  // Burn: the holder of the new property signs.
  propertyfx::BurnOperation burn;
  burn.SigIndices = {0};
  const Tx burn_tx({'b', 'u', 'r', 'n'});
  const reflect::Any burn_utxos[] = {reflect::Any(&mint.OwnedOutput)};
  auto burn_cred = SignedBy(burn_tx, *holder);
  if (!burn_cred) return Fail("sign", burn_cred.error());
  if (Error err = fx.VerifyOperation(&burn_tx, &burn, &*burn_cred, burn_utxos)) {
    return Fail("verify burn", err);
  }
  std::printf("burn signed by the owner: verified\n");

  // The minter does not own the property and cannot burn it.
  auto stranger_cred = SignedBy(burn_tx, *minter);
  if (!stranger_cred) return Fail("sign", stranger_cred.error());
  const Error refused = fx.VerifyOperation(&burn_tx, &burn, &*stranger_cred, burn_utxos);
  if (!errors::Is(refused, secp256k1fx::ErrWrongSig)) {
    return Fail("burn by a stranger was not refused", refused);
  }
  std::printf("burn signed by someone else: refused (%.*s)\n",
              static_cast<int>(refused.Text().size()), refused.Text().data());

  const Error transfer = fx.VerifyTransfer(&burn_tx, {}, {}, {});
  if (!errors::Is(transfer, propertyfx::errCantTransfer)) {
    return Fail("plain transfer was not refused", transfer);
  }
  std::printf("plain transfer: refused (%.*s)\n", static_cast<int>(transfer.Text().size()),
              transfer.Text().data());
  return 0;
}

}  // namespace
}  // namespace tev::example

int main() { return tev::example::Run(); }
