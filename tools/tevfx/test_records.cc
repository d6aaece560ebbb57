/*
 * Turns records into hex for tests by borrowing an extension's own type registrations. The
 * constructor initialises the chosen extension against a minimal host, which fills the shared
 * codec, and then registers that codec as version 0. Both hex methods go through the one manager,
 * and a failure throws.
 */
#include "tools/tevfx/test_records.h"

#include <stdexcept>

#include "tev/log/structured_logger.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/secp256k1fx/fx.h"

namespace tev::tevfx::testing {
namespace {

class Host final : public secp256k1fx::VM {
 public:
  explicit Host(codec::Registry* registry) : registry_(registry) {}
  mockable::Clock& Clock() override { return clock_; }
  codec::Registry* CodecRegistry() override { return registry_; }
  log::Logger* Logger() override { return logger_.get(); }

 private:
  mockable::Clock clock_;
  codec::Registry* registry_;
  std::shared_ptr<log::Logger> logger_ = log::NewNoOpLogger();
};

std::string ToHex(const Result<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) throw std::runtime_error(std::string(bytes.error().Text()));
  return formatting::Encode(formatting::HexNC, *bytes).value();
}

}  // namespace

RecordWriter::RecordWriter(Fx fx) {
  // The host gets a bare pointer; `codec_` owns the codec and outlives it.
  Host host(codec_.get());
  const std::unique_ptr<secp256k1fx::Extension> extension =
      fx == Fx::kProperty ? propertyfx::Factory{}.New() : secp256k1fx::Factory{}.New();
  // The registrations stay in the codec after the extension is gone.
  if (Error err = extension->Initialize(&host)) throw std::runtime_error(std::string(err.Text()));
  if (Error e = manager_->RegisterCodec(0, codec_)) throw std::runtime_error(std::string(e.Text()));
}

std::string RecordWriter::AnyHex(const reflect::Any& record) const {
  // `Any::Of` wraps the record once more, so the codec writes its type ID in front; `Hex` passes
  // it unwrapped.
  return ToHex(manager_->Marshal(0, reflect::Any::Of(record)));
}

std::string RecordWriter::Hex(const reflect::Any& record) const {
  return ToHex(manager_->Marshal(0, record));
}

}  // namespace tev::tevfx::testing
