// SPDX-License-Identifier: MIT
// The hosted extension: one feature extension (secp256k1 or property) bound
// to a minimal host of its own, as the tevfx tool and the Python module use
// it, and the transaction such a host passes (its unsigned bytes).
//
// The host has a clock (the system time unless a time is set), a linear
// codec that the extension fills with its record kinds when it is
// initialised (so the type IDs are those the extension gives them in a
// fresh codec, 0 to 4), a codec manager writing and reading that codec under
// version 0, and a logger that discards everything.
//
// An `Extension` is safe for concurrent use: the clock and the bootstrapped
// flag change under an exclusive lock, and every verification holds the lock
// shared, so setting the time never races a verification on another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>

#include "tev/codec/manager.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/spendfile/spend_file.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/vm.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
// The host's codec and logger, known here by name only: a file that uses
// them includes "tev/codec/linearcodec/linear_codec.h" or "tev/log/logger.h".
namespace tev::linearcodec {
class LinearCodec;
}  // namespace tev::linearcodec
namespace tev::log {
class Logger;
}  // namespace tev::log

namespace tev::app {

// The two extensions by name: "secp256k1" and "property", the names spend
// files store (`spendfile::ParseFx`, `spendfile::FxText`).
using FxName = spendfile::Fx;

// The latest second the host clock can be set to.
inline constexpr std::uint64_t kMaxTime =
    static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(
                                   std::chrono::system_clock::time_point::max().time_since_epoch())
                                   .count());

// The codec version records are written and read under.
inline constexpr std::uint16_t kCodecVersion = 0;

// A transaction given as its unsigned bytes, borrowed: valid while they are.
class BytesTx final : public secp256k1fx::UnsignedTx {
 public:
  explicit BytesTx(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

class Host final : public secp256k1fx::VM {
 public:
  Host();
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  mockable::Clock& Clock() override { return clock_; }
  codec::Registry* CodecRegistry() override;
  log::Logger* Logger() override { return logger_.get(); }

  const std::shared_ptr<linearcodec::LinearCodec>& codec() const { return codec_; }

 private:
  mockable::Clock clock_;
  std::shared_ptr<linearcodec::LinearCodec> codec_;
  std::shared_ptr<log::Logger> logger_;
};

class Extension {
 public:
  // The extension initialised against a new host, its clock on the system
  // time, not bootstrapped.
  static Result<std::unique_ptr<Extension>> Open(FxName name);
  // Opened as `Open` does, its clock at `time` (none: the system time) and
  // bootstrapped: what every command that verifies starts from.
  static Result<std::unique_ptr<Extension>> OpenAt(FxName name, std::optional<std::uint64_t> time);
  ~Extension();
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;

  FxName name() const { return name_; }
  const codec::Manager& manager() const { return *manager_; }

  // Tells the extension the host has bootstrapped: signatures are checked
  // from now on.
  [[nodiscard]] Error Bootstrap();
  bool bootstrapped() const;

  // The set time in Unix seconds, or none for the system time.
  std::optional<std::uint64_t> time() const;
  // Sets the clock (none: back to the system time); waits for running
  // verifications.
  void set_time(std::optional<std::uint64_t> seconds);

  // The extension itself, for a batch verifier: use it only while holding
  // `ReadLock()`, which keeps the clock and the bootstrapped flag unchanged.
  const secp256k1fx::Extension& fx() const { return *fx_; }
  std::shared_lock<std::shared_mutex> ReadLock() const { return std::shared_lock(lock_); }

  // The verifications; a null `tx` is a transaction that is not given.
  [[nodiscard]] Error VerifyTransfer(const secp256k1fx::UnsignedTx* tx, const reflect::Any& in,
                                     const reflect::Any& cred, const reflect::Any& utxo) const;
  [[nodiscard]] Error VerifyOperation(const secp256k1fx::UnsignedTx* tx, const reflect::Any& op,
                                      const reflect::Any& cred,
                                      std::span<const reflect::Any> utxos) const;
  // Spending `utxo` with `in` and `cred` in `tx`, whichever it is: the
  // secp256k1 extension verifies a transfer, or a mint when `in` is a
  // `MintOperation`; the property extension an operation (a mint or a burn).
  [[nodiscard]] Error Verify(const secp256k1fx::UnsignedTx& tx, const reflect::Any& in,
                             const reflect::Any& cred, const reflect::Any& utxo) const;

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

}  // namespace tev::app
#pragma GCC visibility pop
