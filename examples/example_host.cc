// example_host: the smallest host of the secp256k1 feature extension.
//
// It plays the part of a virtual machine that embeds the extension: it binds
// an `Fx` to itself (clock, codec registry, logger), marks it bootstrapped,
// locks 1000 units to two owners who must both sign, lets a `Keychain` build
// the spending input and pick the signing keys, signs the transaction bytes
// and asks the `Fx` to verify the transfer. It then shows that a signature by
// a key that is not an owner is refused. Exits 0 when everything behaved as
// described, 1 otherwise.
#include <algorithm>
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
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"

namespace tev::example {
namespace {

// What the Fx needs of its host: a clock to check time locks against, the
// codec its record kinds are registered in, and a logger for its one
// initialisation message (a real host passes its own, e.g. one made with
// `log::NewStructuredLogger` over an spdlog logger).
class Host final : public secp256k1fx::VM {
 public:
  mockable::Clock& Clock() override { return clock_; }
  codec::Registry* CodecRegistry() override { return codec_.get(); }
  log::Logger* Logger() override { return logger_.get(); }

 private:
  mockable::Clock clock_;  // unset: reads the system time
  std::shared_ptr<linearcodec::LinearCodec> codec_ = linearcodec::NewDefault();
  std::shared_ptr<log::Logger> logger_ = log::NewNoOpLogger();
};

// What the Fx needs of a transaction: the unsigned bytes every signature
// signs. A real host serialises its transaction here.
class Tx final : public secp256k1fx::UnsignedTx {
 public:
  explicit Tx(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

int Fail(std::string_view step, const Error& err) {
  const std::string_view text = err ? err.Text() : "no error";
  std::fprintf(stderr, "example_host: %.*s: %.*s\n", static_cast<int>(step.size()), step.data(),
               static_cast<int>(text.size()), text.data());
  return 1;
}

// Signs the transaction bytes with each key, in the order given.
Result<secp256k1fx::Credential> SignAll(const Tx& tx, std::span<const secp256k1fx::KeyRef> keys) {
  secp256k1fx::Credential cred;
  for (const secp256k1fx::KeyRef& key : keys) {
    auto sig = key->Sign(tx.Bytes());
    if (!sig) return std::unexpected(sig.error());
    cred.Sigs.push_back(*sig);
  }
  return cred;
}

// The walk-through; returns the exit status.
int Run() {
  // 1. Bind the Fx to the host; from Bootstrapped on, signatures are checked.
  Host host;
  secp256k1fx::Fx fx;
  if (Error err = fx.Initialize(&host)) return Fail("initialize", err);
  if (Error err = fx.Bootstrapping()) return Fail("bootstrapping", err);
  if (Error err = fx.Bootstrapped()) return Fail("bootstrapped", err);

  // 2. Two owners, each with a key in the wallet's keychain.
  const auto wallet = secp256k1fx::NewKeychain();
  auto alice = wallet->New();
  if (!alice) return Fail("new key", alice.error());
  auto bob = wallet->New();
  if (!bob) return Fail("new key", bob.error());

  // 3. An output of 1000 units that both owners must sign for. Owner
  //    addresses are listed in ascending byte order.
  secp256k1fx::TransferOutput utxo;
  utxo.Amt = 1000;
  utxo.Threshold = 2;
  utxo.Addrs = {(*alice)->Address(), (*bob)->Address()};
  std::ranges::sort(utxo.Addrs,
                    [](const ids::ShortID& a, const ids::ShortID& b) { return a.Compare(b) < 0; });
  if (Error err = utxo.Verify()) return Fail("output", err);

  // 4. The keychain builds the input (amount and signature indices) and
  //    returns the keys that must sign, in the order of those indices.
  auto spend = wallet->Spend(&utxo, host.Clock().Unix());
  if (!spend) return Fail("spend", spend.error());

  // 5. Sign the transaction's unsigned bytes and verify the transfer.
  const Tx tx({'p', 'a', 'y', ' ', '1', '0', '0', '0'});
  auto cred = SignAll(tx, spend->keys);
  if (!cred) return Fail("sign", cred.error());
  if (Error err = fx.VerifyTransfer(&tx, spend->input, &*cred, &utxo)) {
    return Fail("verify transfer", err);
  }
  std::printf("transfer of %llu signed by both owners: verified\n",
              static_cast<unsigned long long>(utxo.Amt));

  // 6. A key that is not an owner signs in the second owner's place.
  auto mallory = secp256k1::NewPrivateKey();
  if (!mallory) return Fail("new key", mallory.error());
  auto forged = mallory->Sign(tx.Bytes());
  if (!forged) return Fail("sign", forged.error());
  cred->Sigs[1] = *forged;
  const Error refused = fx.VerifyTransfer(&tx, spend->input, &*cred, &utxo);
  if (!errors::Is(refused, secp256k1fx::ErrWrongSig)) {
    return Fail("wrong signer was not refused", refused);
  }
  std::printf("transfer signed by a stranger: refused (%.*s)\n",
              static_cast<int>(refused.Text().size()), refused.Text().data());
  return 0;
}

}  // namespace
}  // namespace tev::example

int main() { return tev::example::Run(); }
