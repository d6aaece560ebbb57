/*
 * Checks that a mint output takes its check and JSON form from the owners it embeds.
 */
#include "tev/vms/secp256k1fx/mint_output.h"

#include <gtest/gtest.h>

#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

// `MintOutput::isState` hides the owners' method of the same name, so the output is a state though
// its base is not.
static_assert(verify::State<MintOutput>);

TEST(MintOutputTest, VerifyIsTheOwnersCheck) {
  ids::ShortID addr{};
  // One address cannot meet a threshold of 2, so the owners' count rule fails.
  const MintOutput unspendable{{.Locktime = 0, .Threshold = 2, .Addrs = {addr}}};
  EXPECT_TRUE(errors::Is(verify::Verify(&unspendable), ErrOutputUnspendable));
  const MintOutput valid{{.Locktime = 0, .Threshold = 1, .Addrs = {addr}}};
  EXPECT_FALSE(verify::Verify(&valid));
  EXPECT_TRUE(errors::Is(verify::Verify(static_cast<const MintOutput*>(nullptr)), ErrNilOutput));
}

TEST(MintOutputTest, MarshalJSONIsTheOwnersForm) {
  const MintOutput out{{.Locktime = 5, .Threshold = 1, .Addrs = {ids::ShortEmpty}}};
  EXPECT_EQ(out.MarshalJSON().value(),
            R"({"addresses":["111111111111111111116DBWJs"],"locktime":5,"threshold":1})");
}

}  // namespace
}  // namespace tev::secp256k1fx
