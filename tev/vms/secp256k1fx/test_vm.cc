/*
 * The accessors lend out the object's own members by reference, raw pointer or view; nothing they
 * return carries ownership.
 */
#include "tev/vms/secp256k1fx/test_vm.h"

namespace tev::secp256k1fx {

mockable::Clock& TestVM::Clock() { return Clk; }

codec::Registry* TestVM::CodecRegistry() { return Codec.get(); }

log::Logger* TestVM::Logger() { return Log.get(); }

std::span<const std::uint8_t> TestTx::Bytes() const { return UnsignedBytes; }

}  // namespace tev::secp256k1fx
