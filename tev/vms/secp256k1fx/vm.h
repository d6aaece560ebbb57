// SPDX-License-Identifier: MIT
// The two interfaces through which an Fx sees the world outside it.
//
// `VM` is what an Fx needs of its host: the host clock (read on every
// verification), the codec registry its record kinds are registered in, and
// the logger it writes its one initialisation message to. `UnsignedTx` is
// what it needs of a transaction: the unsigned bytes whose SHA-256 digest
// every signature signs. A host implements both; nothing else of the host is
// ever touched. The host keeps ownership of everything it hands out and must
// keep it alive while the Fx uses it.
//
// An Fx calls `VM::Clock()` and `UnsignedTx::Bytes()` from every thread that
// verifies, so implementations must allow concurrent calls to those two (and
// to `Clock::Unix`) while nobody changes the clock.
#pragma once

#include <cstdint>
#include <span>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
// The host hands these out by reference; a host that implements `VM` includes
// their headers ("tev/codec/registry.h", "tev/log/logger.h",
// "tev/utils/timer/mockable/clock.h").
namespace tev::codec {
class Registry;
}  // namespace tev::codec
namespace tev::log {
class Logger;
}  // namespace tev::log
namespace tev::mockable {
class Clock;
}  // namespace tev::mockable

namespace tev::secp256k1fx {

class VM {
 public:
  virtual ~VM() = default;

  // The host's clock; the same object on every call, so setting the returned
  // clock sets the host's.
  virtual mockable::Clock& Clock() = 0;
  // The registry the Fx registers its record kinds in; may be null when the
  // host has none, which initialisation reports.
  virtual codec::Registry* CodecRegistry() = 0;
  // The host's logger; may be null, in which case nothing is logged.
  virtual log::Logger* Logger() = 0;
};

class UnsignedTx {
 public:
  virtual ~UnsignedTx() = default;

  // The unsigned transaction's bytes; valid while the transaction lives.
  virtual std::span<const std::uint8_t> Bytes() const = 0;
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
