/*
 * Checks the reflection data of `Context` against its real members, and the state of a fresh one.
 * The expected table repeats the declaration order of `Describe`, so adding, removing or moving a
 * field there means changing the table too. `FieldNamed` is the lookup by name that the tests
 * share.
 */
#include "tev/consensus/context/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tev::context {
namespace {

const reflect::Field* FieldNamed(std::string_view name) {
  const auto fields = reflect::TypeOf<Context>().fields;
  const auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const reflect::Field& f) { return f.name == name; });
  // Null means that no declared field has this name.
  return it == fields.end() ? nullptr : &*it;
}

TEST(ContextTest, DeclaredFieldsAndJSONKeys) {
  const reflect::Type& t = reflect::TypeOf<Context>();
  EXPECT_EQ(t.name, "context.Context");
  EXPECT_EQ(t.kind, reflect::Kind::kStruct);

  struct Want {
    std::string_view name;
    // Empty for a field that must carry no `json` tag at all.
    std::optional<std::string_view> json;
  };
  const Want want[] = {
      {"QuantumID", "quantumID"},
      {"NetworkID", "networkID"},
      {"NetID", "netID"},
      {"SubnetID", "subnetID"},
      {"ChainID", "chainID"},
      {"NodeID", "nodeID"},
      {"PublicKey", "publicKey"},
      {"XChainID", "xChainID"},
      {"CChainID", "cChainID"},
      {"XAssetID", "xAssetID"},
      {"TEVAssetID", "tevAssetID"},
      {"ChainDataDir", "chainDataDir"},
      {"ValidatorState", {}},
      {"Metrics", {}},
      {"Log", {}},
      {"SharedMemory", {}},
      {"WarpSigner", {}},
      {"NetworkUpgrades", {}},
      {"Keystore", {}},
  };
  // Stops the test on a mismatch, since the loop below indexes both lists by the same `i`.
  ASSERT_EQ(t.fields.size(), std::size(want));
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    EXPECT_EQ(t.fields[i].name, want[i].name);
    EXPECT_EQ(t.fields[i].Tag("json"), want[i].json) << want[i].name;
    EXPECT_TRUE(t.fields[i].exported);
  }
  EXPECT_EQ(FieldNamed("BCLookup"), nullptr);
}

// A record that refers to a context (through context_fwd.h alone) and the
// context itself share one descriptor, built in the library.
TEST(ContextTest, ReferenceDescriptorNamesTheContextsOwn) {
  const reflect::Type& ref = reflect::TypeOf<const Context*>();
  EXPECT_EQ(ref.kind, reflect::Kind::kPointer);
  EXPECT_EQ(ref.name, "*context.Context");
  // Compares addresses, so a second descriptor with equal contents would fail.
  EXPECT_EQ(ref.elem, &reflect::TypeOf<Context>());
}

TEST(ContextTest, ChainIDIsFoundByName) {
  Context ctx;
  ctx.ChainID[0] = 7;
  const reflect::Field* f = FieldNamed("ChainID");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, &reflect::TypeOf<ids::ID>());
  // The descriptor must give the address of the member inside this very object; the next check
  // reads the 7 back through it.
  EXPECT_EQ(f->address(&ctx), &ctx.ChainID);
  EXPECT_EQ(static_cast<const ids::ID*>(f->address(&ctx))->at(0), 7);
}

TEST(ContextTest, ZeroValue) {
  const Context ctx;
  EXPECT_EQ(ctx.QuantumID, 0u);
  EXPECT_TRUE(ctx.ChainID.IsZero());
  EXPECT_EQ(ctx.NodeID, ids::NodeID{});
  EXPECT_TRUE(ctx.PublicKey.empty());
  EXPECT_EQ(ctx.StartTime, std::chrono::system_clock::time_point{});
  EXPECT_TRUE(ctx.ValidatorState.HoldsNothing());
  EXPECT_EQ(ctx.Keystore, nullptr);
}

}  // namespace
}  // namespace tev::context
