// SPDX-License-Identifier: MIT
// Verifier: verifies many spends at once on a pool of worker threads.
//
// A host that verifies a block's transfers together, re-verifies recorded
// spends or checks generated ones hands the verifier one extension and a list
// of items (transfers and operations, each with its transaction, input or
// operation, credential and outputs) and gets one result per item, in item
// order. Signature recovery is the cost of a verification and it scales with
// cores; the verifier spreads the items over its threads in item order (each
// thread takes the next item), so the lowest items are done first.
//
// The extension is used as its own rules say: the host initialises and
// bootstraps it before the first batch and does not call `Initialize`,
// `Bootstrapping` or `Bootstrapped` while a batch runs; the verifier only
// calls `VerifyTransfer` and `VerifyOperation`, from many threads at once.
// The extension, the items and everything they refer to must stay alive and
// unchanged until `Verify` returns.
//
// With `stop_at_first_failure`, the first failure is the failing item of
// lowest index, whatever the timing: every item before it is verified, it
// keeps its own error, and every item after it gets `ErrCancelled` (no new
// item after it is started once it has failed). The answer is therefore the
// same on every run and with every thread count.
//
// The threads are made once, by `New`, and kept for the verifier's life. A
// batch allocates nothing per item beyond the result it writes (the span
// form allocates nothing for the results either). `Verify` may be called from
// several threads at once; the calls share the verifier's threads, and a call
// returns as soon as its own items are done (a thread that waits for a call's
// last items does not take up another call's). A caller that verifies a
// stream of batches keeps two in flight: the threads done with the older go
// on with the newer while the older's last items finish. Nothing throws: a
// failure of the thread runtime itself is an error value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/utils/unique.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/vm.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::batch {

// The result of an item after an earlier one failed under
// `stop_at_first_failure`: it was not verified.
inline constinit const errors::Sentinel ErrCancelled{"not verified: an earlier item failed"};
// `Verify` was given a result span of another size than the items.
inline constinit const errors::Sentinel ErrResultCount{
    "the number of results differs from the number of items"};
// `Options::threads` is negative or above `kMaxThreads`.
inline constinit const errors::Sentinel ErrThreadCount{"thread count out of range"};

// An item asks an extension of a verifier that was made without one.
inline constinit const errors::Sentinel ErrNoExtension{
    "the item asks an extension, and the verifier has none"};

// The most threads a verifier runs.
inline constexpr int kMaxThreads = 256;

// What an item asks the extension.
enum class Kind : std::uint8_t {
  kTransfer,   // VerifyTransfer(tx, in, cred, utxo)
  kOperation,  // VerifyOperation(tx, in, cred, utxos)
  kCall,       // call.function(call.object): a verification the host makes itself
};

// A verification the host makes itself (a spend in a form of its own, read
// and verified through the extension it names), called on one of the
// verifier's threads. The object is borrowed; each item's is called by one
// thread.
struct Call {
  Error (*function)(void* object) = nullptr;
  void* object = nullptr;
};

// One spend to verify. The values of any kind are borrowed or shared as the
// host made them; the transaction and the outputs of an operation are
// borrowed.
struct Item {
  Kind kind = Kind::kTransfer;
  const secp256k1fx::UnsignedTx* tx = nullptr;
  reflect::Any in;                      // the transfer's input, or the operation
  reflect::Any cred;                    // its credential
  reflect::Any utxo;                    // a transfer: the output it spends
  std::span<const reflect::Any> utxos;  // an operation: the outputs it consumes
  Call call;                            // a call: what verifies it

  static Item Transfer(const secp256k1fx::UnsignedTx* tx, reflect::Any in, reflect::Any cred,
                       reflect::Any utxo) {
    return {.kind = Kind::kTransfer,
            .tx = tx,
            .in = std::move(in),
            .cred = std::move(cred),
            .utxo = std::move(utxo),
            .utxos = {},
            .call = {}};
  }
  static Item Operation(const secp256k1fx::UnsignedTx* tx, reflect::Any op, reflect::Any cred,
                        std::span<const reflect::Any> utxos) {
    return {.kind = Kind::kOperation,
            .tx = tx,
            .in = std::move(op),
            .cred = std::move(cred),
            .utxo = {},
            .utxos = utxos,
            .call = {}};
  }
  // An item verified by calling `check()`, which returns the item's `Error`;
  // `check` is borrowed and must outlive the batch.
  template <class Check>
  static Item Calling(Check& check) {
    return {
        .kind = Kind::kCall,
        .tx = nullptr,
        .in = {},
        .cred = {},
        .utxo = {},
        .utxos = {},
        .call = {.function = [](void* object) -> Error { return (*static_cast<Check*>(object))(); },
                 .object = static_cast<void*>(std::addressof(check))}};
  }
};

struct Options {
  // The number of threads that verify, the calling one included; 0: as many
  // as the machine runs at once (its cores, within the process's affinity
  // mask). More than the machine has are honoured.
  int threads = 0;
  // Verify up to the lowest failing item only; the items after it get
  // `ErrCancelled`.
  bool stop_at_first_failure = false;
};

class Verifier {
 public:
  // A verifier over `fx`, which must outlive it. Fails with `ErrThreadCount`
  // for a thread count out of range, or when the threads cannot be made. The
  // handle becomes a `std::unique_ptr<Verifier>` where one is wanted.
  static Result<utils::Unique<Verifier>> New(const secp256k1fx::Extension& fx,
                                             Options options = {});
  // A verifier of calls only: a transfer or operation item gets
  // `ErrNoExtension`.
  static Result<utils::Unique<Verifier>> New(Options options = {});

  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;
  ~Verifier();

  // The number of threads that verify a batch.
  int threads() const;
  const Options& options() const;

  // Verifies `items`, writing the result of `items[i]` (empty: it verifies)
  // to `results[i]`; `results` must have the items' size (else
  // `ErrResultCount`, and nothing is written). The returned error is about the
  // batch itself, never about an item.
  [[nodiscard]] Error Verify(std::span<const Item> items, std::span<Error> results) const;
  // The same, with a new list of results.
  [[nodiscard]] Result<std::vector<Error>> Verify(std::span<const Item> items) const;

 private:
  struct Pool;
  Verifier(const secp256k1fx::Extension* fx, Options options, utils::Unique<Pool> pool);
  static Result<utils::Unique<Verifier>> Make(const secp256k1fx::Extension* fx, Options options);

  const secp256k1fx::Extension* fx_;  // null: calls only
  const Options options_;
  utils::Unique<Pool> pool_;
};

// The index of the first item whose result is an error, or `results.size()`.
std::size_t FirstFailure(std::span<const Error> results);

}  // namespace tev::batch
#pragma GCC visibility pop
