// The host the module binds each extension to: a clock that the caller sets
// or leaves on the system time, a linear codec that the extension fills with
// its record kinds (type IDs 0 to 4 in a fresh codec, as the tevfx tool has
// them), a codec manager writing version 0, and a logger that discards
// everything.
//
// `Extension` guards what Python may change while other threads verify: the
// clock and the bootstrapped flag are changed under an exclusive lock, and
// every verification holds the lock shared, so a Python thread that sets the
// time never races a verification running without the GIL in another.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/errors/error.h"
#include "tev/log/logger.h"
#include "tev/log/structured_logger.h"
#include "tev/reflect/any.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/vm.h"

namespace tev::python {

enum class FxName { kSecp256k1, kProperty };

// The codec version records are written and read under.
inline constexpr std::uint16_t kCodecVersion = 0;

class Host final : public secp256k1fx::VM {
 public:
  mockable::Clock& Clock() override { return clock_; }
  codec::Registry* CodecRegistry() override { return codec_.get(); }
  log::Logger* Logger() override { return logger_.get(); }

  const std::shared_ptr<linearcodec::LinearCodec>& codec() const { return codec_; }

 private:
  mockable::Clock clock_;
  std::shared_ptr<linearcodec::LinearCodec> codec_ = linearcodec::NewDefault();
  std::shared_ptr<log::Logger> logger_ = log::NewNoOpLogger();
};

// A transaction given as its unsigned bytes, borrowed.
class BytesTx final : public secp256k1fx::UnsignedTx {
 public:
  explicit BytesTx(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

class Extension {
 public:
  // The extension initialised against a host of its own.
  static Result<std::unique_ptr<Extension>> Open(FxName name);
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;

  FxName name() const { return name_; }
  const codec::Manager& manager() const { return *manager_; }

  // Switches signature checking on.
  [[nodiscard]] Error Bootstrap();
  bool bootstrapped() const;

  // The faked time in seconds, or none for the system time.
  std::optional<std::uint64_t> time() const;
  void set_time(std::optional<std::uint64_t> seconds);

  // The extension itself, for a batch verifier: use it only while holding
  // `ReadLock()`, which keeps the clock and the bootstrapped flag unchanged.
  const secp256k1fx::Extension& fx() const { return *fx_; }
  std::shared_lock<std::shared_mutex> ReadLock() const { return std::shared_lock(lock_); }

  // The verifications; a null `tx` is a transaction that is not given.
  // Safe to call from many threads at once, without the GIL.
  [[nodiscard]] Error VerifyTransfer(const secp256k1fx::UnsignedTx* tx, const reflect::Any& in,
                                     const reflect::Any& cred, const reflect::Any& utxo) const;
  [[nodiscard]] Error VerifyOperation(const secp256k1fx::UnsignedTx* tx, const reflect::Any& op,
                                      const reflect::Any& cred,
                                      std::span<const reflect::Any> utxos) const;

 private:
  explicit Extension(FxName name);

  const FxName name_;
  Host host_;  // before the extension, which refers to it
  std::unique_ptr<codec::Manager> manager_;
  std::unique_ptr<secp256k1fx::Extension> fx_;
  mutable std::shared_mutex lock_;
  std::optional<std::uint64_t> time_;
  bool bootstrapped_ = false;
};

}  // namespace tev::python
