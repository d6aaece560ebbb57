// TestVM and TestTx: a minimal host and transaction for exercising an Fx.
//
// `TestVM` holds its clock by value (so setting the clock returned by
// `Clock()` sets the host's), and shares its codec registry and logger; either
// may be left empty. `TestTx` hands out its `UnsignedBytes` themselves, without
// copying. Both are plain values: the same concurrency rules as for any host
// apply (the clock may be read from many threads while nobody sets it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tev/codec/registry.h"
#include "tev/log/logger.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/secp256k1fx/vm.h"

namespace tev::secp256k1fx {

struct TestVM final : VM {
  mockable::Clock Clk;
  std::shared_ptr<codec::Registry> Codec;
  std::shared_ptr<log::Logger> Log;

  // `Clk` itself.
  mockable::Clock& Clock() override;
  // `Codec`, possibly null.
  codec::Registry* CodecRegistry() override;
  // `Log`, possibly null.
  log::Logger* Logger() override;
};

struct TestTx final : UnsignedTx {
  std::vector<std::uint8_t> UnsignedBytes;

  // A view of `UnsignedBytes`.
  std::span<const std::uint8_t> Bytes() const override;
};

}  // namespace tev::secp256k1fx
