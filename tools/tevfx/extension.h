// Extension: one feature extension (secp256k1 or property) bound to a host of
// the tevfx tool's own.
//
// The host is minimal: a clock (the system time unless a time is set), a
// linear codec that the extension fills with its record kinds when it is
// initialised (so the type IDs are the ones the extension gives them in a
// fresh codec, 0 to 4), and a logger that discards everything. A codec
// manager writes and reads that codec's binary forms under version 0.
//
// An Extension is used by one thread and lives for one command.
#pragma once

#include <memory>
#include <optional>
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

namespace tev::tevfx {

enum class FxName { kSecp256k1, kProperty };

// "secp256k1" or "property".
std::optional<FxName> ParseFxName(std::string_view text);

// The codec version the tool writes and accepts.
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

class Extension {
 public:
  // The extension initialised against a new host.
  static Result<std::unique_ptr<Extension>> Open(FxName name);

  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;

  FxName name() const { return name_; }
  Host& host() { return host_; }
  const codec::Manager& manager() const { return *manager_; }

  // Tells the extension the host has bootstrapped: signatures are checked
  // from now on.
  [[nodiscard]] Error Bootstrap();

  // Verifies spending `utxo` with `in` and `cred` in `tx`. The secp256k1
  // extension verifies a transfer, or a mint when `in` is a `MintOperation`;
  // the property extension verifies an operation (a mint or a burn).
  [[nodiscard]] Error Verify(const secp256k1fx::UnsignedTx& tx, const reflect::Any& in,
                             const reflect::Any& cred, const reflect::Any& utxo) const;

 private:
  explicit Extension(FxName name);

  const FxName name_;
  Host host_;  // before the extension, which refers to it
  std::unique_ptr<codec::Manager> manager_;
  // From the extension's factory, as a host holds it.
  std::unique_ptr<secp256k1fx::Extension> fx_;
};

}  // namespace tev::tevfx
