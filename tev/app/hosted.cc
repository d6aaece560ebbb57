/*
 * Sets up an extension with its own host and runs verifications through it. `Open` wires the
 * host's codec to the manager and initialises the extension; `OpenAt` then sets the clock and
 * bootstraps. From there, `Verify` picks the transfer or operation path, and both take the lock
 * shared, while `set_time` and `Bootstrap` take it exclusively.
 */
#include "tev/app/hosted.h"

#include <array>
#include <chrono>
#include <mutex>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/errors/errorf.h"
#include "tev/log/structured_logger.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/mint_operation.h"

namespace tev::app {

Host::Host() : codec_(linearcodec::NewDefault()), logger_(log::NewNoOpLogger()) {}
Host::~Host() = default;

// The conversion to `Registry` needs the complete `LinearCodec`, which the header only declares.
// The host keeps ownership.
codec::Registry* Host::CodecRegistry() { return codec_.get(); }

Extension::Extension(FxName name)
    : name_(name),
      manager_(codec::NewDefaultManager()),
      fx_(name == FxName::kProperty ? propertyfx::Factory{}.New() : secp256k1fx::Factory{}.New()) {}

Extension::~Extension() = default;

Result<std::unique_ptr<Extension>> Extension::Open(FxName name) {
  std::unique_ptr<Extension> ext(new Extension(name));
  if (Error err = ext->manager_->RegisterCodec(kCodecVersion, ext->host_.codec())) {
    return std::unexpected(err);
  }
  // The extension is given the address of `host_`, which stays valid when the result is moved
  // because the `Extension` itself lives on the heap.
  if (Error err = ext->fx_->Initialize(&ext->host_)) return std::unexpected(err);
  return ext;
}

Result<std::unique_ptr<Extension>> Extension::OpenAt(FxName name,
                                                     std::optional<std::uint64_t> time) {
  auto ext = Open(name);
  if (!ext) return std::unexpected(errors::Errorf("extension: {}", ext.error()));
  (*ext)->set_time(time);
  if (Error err = (*ext)->Bootstrap()) {
    return std::unexpected(errors::Errorf("bootstrap: {}", err));
  }
  return ext;
}

// The flag is set only after both calls succeed, so a failure in either leaves `bootstrapped()` as
// it was.
Error Extension::Bootstrap() {
  const std::unique_lock lock(lock_);
  if (Error err = fx_->Bootstrapping()) return err;
  if (Error err = fx_->Bootstrapped()) return err;
  bootstrapped_ = true;
  return {};
}

bool Extension::bootstrapped() const {
  const std::shared_lock lock(lock_);
  return bootstrapped_;
}

std::optional<std::uint64_t> Extension::time() const {
  const std::shared_lock lock(lock_);
  return time_;
}

// `time_` and the host clock change under one exclusive lock, so no verification runs between the
// two updates.
void Extension::set_time(std::optional<std::uint64_t> seconds) {
  const std::unique_lock lock(lock_);
  time_ = seconds;
  if (!seconds) {
    host_.Clock().Sync();
    return;
  }
  host_.Clock().Set(std::chrono::system_clock::time_point(
      std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*seconds))));
}

Error Extension::VerifyTransfer(const secp256k1fx::UnsignedTx* tx, const reflect::Any& in,
                                const reflect::Any& cred, const reflect::Any& utxo) const {
  const std::shared_lock lock(lock_);
  return fx_->VerifyTransfer(tx, in, cred, utxo);
}

Error Extension::VerifyOperation(const secp256k1fx::UnsignedTx* tx, const reflect::Any& op,
                                 const reflect::Any& cred,
                                 std::span<const reflect::Any> utxos) const {
  const std::shared_lock lock(lock_);
  return fx_->VerifyOperation(tx, op, cred, utxos);
}

// Takes no lock itself: `name_` is const, and the method it calls locks. Locking here too would
// take the shared mutex twice on one thread, which is undefined.
Error Extension::Verify(const secp256k1fx::UnsignedTx& tx, const reflect::Any& in,
                        const reflect::Any& cred, const reflect::Any& utxo) const {
  // Property is never transferred; a secp256k1 mint is an operation.
  const bool operation = name_ == FxName::kProperty || in.Is<secp256k1fx::MintOperation>();
  if (!operation) return VerifyTransfer(&tx, in, cred, utxo);
  const std::array<reflect::Any, 1> utxos = {utxo};
  return VerifyOperation(&tx, in, cred, utxos);
}

}  // namespace tev::app
