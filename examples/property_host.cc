// property_host: a host that loads both feature extensions.
//
// It keeps the secp256k1 and the property `Fx` in one list of extension
// handles, binds both to itself and marks them bootstrapped. The holder of a
// mint right then mints a piece of property to a new owner, with a
// `Keychain` choosing the signing keys; the new owner burns it, and a burn
// signed by someone else is refused. A plain transfer that the secp256k1
// extension accepts is refused by the property extension. Exits 0 when
// everything behaved as described, 1 otherwise.
//
// The lines between "snippet-begin" and "snippet-end" are quoted in
// docs/host-guide.md, and a test keeps the two equal.

// snippet-begin: includes
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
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
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"
// snippet-end: includes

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
void OwnedBy(secp256k1fx::OutputOwners& owners, const secp256k1fx::KeyRef& key) {
  owners.Threshold = 1;
  owners.Addrs = {key->Address()};
}

// The property credential for `keys`' signatures of the transaction.
Result<propertyfx::Credential> SignedBy(const Tx& tx, std::span<const secp256k1fx::KeyRef> keys) {
  Result<secp256k1fx::Credential> cred = secp256k1fx::Sign(tx, keys);
  if (!cred) return std::unexpected(cred.error());
  return propertyfx::Credential{std::move(*cred)};
}

int Run() {
  Host host;
  // snippet-begin: extensions
  std::vector<std::unique_ptr<secp256k1fx::Extension>> extensions;
  extensions.push_back(secp256k1fx::Factory{}.New());
  extensions.push_back(propertyfx::Factory{}.New());
  for (const std::unique_ptr<secp256k1fx::Extension>& fx : extensions) {
    if (Error err = fx->Initialize(&host)) return Fail("initialize", err);
    if (Error err = fx->Bootstrapping()) return Fail("bootstrapping", err);
    if (Error err = fx->Bootstrapped()) return Fail("bootstrapped", err);
  }
  const secp256k1fx::Extension& property = *extensions[1];
  // snippet-end: extensions

  const auto wallet = secp256k1fx::NewKeychain();
  auto minter = wallet->New();
  if (!minter) return Fail("new key", minter.error());
  auto holder = wallet->New();
  if (!holder) return Fail("new key", holder.error());

  // The right to mint, held by the minter.
  propertyfx::MintOutput mint_right;
  OwnedBy(mint_right, *minter);

  // Mint: the right carries forward unchanged, the new property goes to the
  // holder. The keychain finds the owner positions it can sign for.
  // snippet-begin: mint
  const secp256k1fx::MatchResult signers = wallet->Match(mint_right, host.Clock().Unix());
  if (!signers.ok) return Fail("match", errors::New("the wallet cannot sign for the mint right"));
  propertyfx::MintOperation mint;
  mint.MintInput.SigIndices = signers.sigs;
  mint.MintOutput = mint_right;
  OwnedBy(mint.OwnedOutput, *holder);

  const Tx mint_tx({'m', 'i', 'n', 't'});
  auto mint_cred = SignedBy(mint_tx, signers.keys);
  if (!mint_cred) return Fail("sign", mint_cred.error());
  const reflect::Any mint_utxos[] = {&mint_right};
  if (Error err = property.VerifyOperation(&mint_tx, &mint, &*mint_cred, mint_utxos)) {
    return Fail("verify mint", err);
  }
  // snippet-end: mint
  std::printf("mint signed by the holder of the mint right: verified\n");

  // Burn: the holder of the new property signs.
  propertyfx::BurnOperation burn;
  burn.SigIndices = {0};
  const Tx burn_tx({'b', 'u', 'r', 'n'});
  const reflect::Any burn_utxos[] = {&mint.OwnedOutput};
  auto burn_cred = SignedBy(burn_tx, std::span(&*holder, 1));
  if (!burn_cred) return Fail("sign", burn_cred.error());
  if (Error err = property.VerifyOperation(&burn_tx, &burn, &*burn_cred, burn_utxos)) {
    return Fail("verify burn", err);
  }
  std::printf("burn signed by the owner: verified\n");

  // The minter does not own the property and cannot burn it.
  auto stranger_cred = SignedBy(burn_tx, std::span(&*minter, 1));
  if (!stranger_cred) return Fail("sign", stranger_cred.error());
  const Error refused = property.VerifyOperation(&burn_tx, &burn, &*stranger_cred, burn_utxos);
  if (!errors::Is(refused, secp256k1fx::ErrWrongSig)) {
    return Fail("burn by a stranger was not refused", refused);
  }
  std::printf("burn signed by someone else: refused (%.*s)\n",
              static_cast<int>(refused.Text().size()), refused.Text().data());

  // A plain transfer of an output the minter owns: the secp256k1 extension
  // accepts it, the property extension refuses every transfer.
  // snippet-begin: transfer
  secp256k1fx::TransferOutput coins;
  coins.Amt = 10;
  OwnedBy(coins, *minter);
  auto spend = wallet->Spend(&coins, host.Clock().Unix());
  if (!spend) return Fail("spend", spend.error());
  const Tx pay_tx({'p', 'a', 'y'});
  auto pay_cred = secp256k1fx::Sign(pay_tx, spend->keys);
  if (!pay_cred) return Fail("sign", pay_cred.error());
  if (Error err = extensions[0]->VerifyTransfer(&pay_tx, spend->input, &*pay_cred, &coins)) {
    return Fail("verify transfer", err);
  }
  const Error transfer = property.VerifyTransfer(&pay_tx, spend->input, &*pay_cred, &coins);
  if (!errors::Is(transfer, propertyfx::errCantTransfer)) {
    return Fail("plain transfer was not refused", transfer);
  }
  // snippet-end: transfer
  std::printf("plain transfer: verified by secp256k1fx, refused by propertyfx (%.*s)\n",
              static_cast<int>(transfer.Text().size()), transfer.Text().data());
  return 0;
}

}  // namespace
}  // namespace tev::example

int main() { return tev::example::Run(); }
