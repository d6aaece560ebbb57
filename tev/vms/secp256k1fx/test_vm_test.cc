/*
 * The tests compare addresses as well as values, to show that the host and the transaction lend
 * their own members rather than copies.
 */
#include "tev/vms/secp256k1fx/test_vm.h"

#include <chrono>

#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/log/structured_logger.h"

namespace tev::secp256k1fx {
namespace {

TEST(TestVMTest, ClockIsTheHostsOwnClock) {
  TestVM vm;
  VM& host = vm;
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1547915117));
  // The time is set through the base reference and read back through the member; a copy returned
  // by `Clock()` would leave `Clk` unchanged.
  host.Clock().Set(t);
  EXPECT_EQ(host.Clock().Unix(), 1547915117u);
  EXPECT_EQ(vm.Clk.Time(), t);
  EXPECT_EQ(&host.Clock(), &vm.Clk);
}

TEST(TestVMTest, HandsOutItsRegistryAndLogger) {
  TestVM vm;
  // Default-constructed shared pointers are empty, so both getters return null until the host is
  // given its parts.
  EXPECT_EQ(vm.CodecRegistry(), nullptr);
  EXPECT_EQ(vm.Logger(), nullptr);

  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewNoOpLogger();
  EXPECT_EQ(vm.CodecRegistry(), vm.Codec.get());
  EXPECT_EQ(vm.Logger(), vm.Log.get());
}

TEST(TestTxTest, BytesAreTheUnsignedBytesThemselves) {
  TestTx tx;
  EXPECT_TRUE(tx.Bytes().empty());
  tx.UnsignedBytes = {0, 1, 2, 3, 4, 5};
  const UnsignedTx& unsigned_tx = tx;
  // Equal data pointers rule out a copy, which equal contents alone would not.
  EXPECT_EQ(unsigned_tx.Bytes().data(), tx.UnsignedBytes.data());
  EXPECT_EQ(unsigned_tx.Bytes().size(), 6u);
}

}  // namespace
}  // namespace tev::secp256k1fx
