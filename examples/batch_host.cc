// batch_host: a host that verifies a block of transfers at once with the
// batch verifier.
//
// It binds a secp256k1 `Fx` to itself and bootstraps it, has a `Keychain`
// build and sign 200 transfers (one of them signed over other bytes), and
// verifies them all on a `batch::Verifier` of four threads: one result per
// transfer, in order. It then verifies again stopping at the first failure,
// and shows that everything after it is cancelled. Exits 0 when everything
// behaved as described, 1 otherwise.
//
// The lines between "snippet-begin" and "snippet-end" are quoted in
// docs/host-guide.md, and a test keeps the two equal.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/errors/error.h"
#include "tev/log/structured_logger.h"
#include "tev/reflect/any.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/batch/verifier.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"

namespace {

using namespace tev;  // NOLINT(google-build-using-namespace): an example's brevity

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

// One transfer of the block, as the host holds it.
struct Spend {
  Tx tx;
  reflect::Any input;  // the TransferInput the keychain built
  secp256k1fx::Credential cred;
};

int Fail(std::string_view step, const Error& err) {
  const std::string_view text = err ? err.Text() : "no error";
  std::fprintf(stderr, "batch_host: %.*s: %.*s\n", static_cast<int>(step.size()), step.data(),
               static_cast<int>(text.size()), text.data());
  return 1;
}

int Run() {
  Host host;
  secp256k1fx::Fx fx;
  if (Error err = fx.Initialize(&host)) return Fail("initialize", err);
  if (Error err = fx.Bootstrapped()) return Fail("bootstrapped", err);

  const auto wallet = secp256k1fx::NewKeychain();
  auto owner = wallet->New();
  if (!owner) return Fail("new key", owner.error());
  secp256k1fx::TransferOutput utxo;
  utxo.Amt = 7;
  utxo.Threshold = 1;
  utxo.Addrs = {(*owner)->Address()};

  constexpr std::size_t kTransfers = 200;
  constexpr std::size_t kForged = 120;  // signed over other bytes
  std::vector<Spend> spends;
  spends.reserve(kTransfers);
  for (std::size_t i = 0; i < kTransfers; ++i) {
    auto spent = wallet->Spend(&utxo, host.Clock().Unix());
    if (!spent) return Fail("spend", spent.error());
    const Tx signed_tx({'p', 'a', 'y', static_cast<std::uint8_t>(i),
                        static_cast<std::uint8_t>(i == kForged ? '!' : '.')});
    auto cred = secp256k1fx::Sign(signed_tx, spent->keys);
    if (!cred) return Fail("sign", cred.error());
    spends.push_back({Tx({'p', 'a', 'y', static_cast<std::uint8_t>(i), '.'}), spent->input, *cred});
  }

  // snippet-begin: batch
  std::vector<batch::Item> items;
  items.reserve(spends.size());
  for (const Spend& s : spends) {
    items.push_back(batch::Item::Transfer(&s.tx, s.input, &s.cred, &utxo));
  }
  // The extension is initialised and bootstrapped; the verifier's threads
  // are made once and kept.
  auto verifier = batch::Verifier::New(fx, {.threads = 4});
  if (!verifier) return Fail("verifier", verifier.error());
  Result<std::vector<Error>> results = (*verifier)->Verify(items);  // one per item, in order
  if (!results) return Fail("batch", results.error());
  for (std::size_t i = 0; i < results->size(); ++i) {
    if (const Error& err = (*results)[i]; err && !errors::Is(err, secp256k1fx::ErrWrongSig)) {
      return Fail("transfer", err);
    }
  }
  // snippet-end: batch
  if (batch::FirstFailure(*results) != kForged) return Fail("forged transfer not refused", {});
  for (std::size_t i = kForged + 1; i < results->size(); ++i) {
    if ((*results)[i]) return Fail("good transfer refused", (*results)[i]);
  }

  // snippet-begin: stop
  auto strict = batch::Verifier::New(fx, {.threads = 4, .stop_at_first_failure = true});
  if (!strict) return Fail("verifier", strict.error());
  std::vector<Error> checked(items.size());  // reused from batch to batch
  if (Error err = (*strict)->Verify(items, checked)) return Fail("batch", err);
  const std::size_t first = batch::FirstFailure(checked);  // the lowest failing index
  // Everything before `first` verified; everything after it is ErrCancelled.
  // snippet-end: stop
  if (first != kForged) return Fail("first failure", checked[first]);
  for (std::size_t i = first + 1; i < checked.size(); ++i) {
    if (!errors::Is(checked[i], batch::ErrCancelled)) return Fail("not cancelled", checked[i]);
  }
  std::printf("batch_host: %zu transfers verified on %d threads, transfer %zu refused\n",
              items.size(), (*verifier)->threads(), first);
  return 0;
}

}  // namespace

int main() { return Run(); }
