/*
 * Checks null handling, the order of `All` and type erasure, using one small kind that is a
 * `State` and one that is merely `Verifiable`. The concept rules are settled at compile time, the
 * rest at run time.
 */
#include "tev/vms/components/verify/verify.h"

#include <gtest/gtest.h>

namespace tev::verify {
namespace {

constinit const errors::Sentinel kErrNil{"nil thing"};
constinit const errors::Sentinel kErrBad{"bad thing"};

struct Thing {
  bool bad = false;
  static constexpr std::string_view kTypeName = "demo.Thing";
  static Error NilError() { return kErrNil; }
  Error Verify() const { return bad ? Error(kErrBad) : Error{}; }
  void isState() const {}
};

// Its `isState` returns `Error`, not `void`, and that alone keeps it from being a `State`.
struct NotState {
  static Error NilError() { return kErrNil; }
  Error Verify() const { return {}; }
  Error isState() const { return {}; }
};

static_assert(State<Thing>);
static_assert(Verifiable<NotState> && !State<NotState>);

TEST(VerifyTest, AbsentRecordReportsItsNilError) {
  EXPECT_TRUE(errors::Is(Verify(static_cast<const Thing*>(nullptr)), kErrNil));
  Thing ok;
  EXPECT_FALSE(Verify(&ok));
}

TEST(VerifyTest, AllStopsAtFirstFailureInOrder) {
  Thing ok, bad{.bad = true};
  EXPECT_FALSE(All({}));
  EXPECT_FALSE(All({&ok, &ok}));
  // The bad record comes before the null one here and after it in the next line, so the expected
  // error swaps with the order.
  EXPECT_TRUE(errors::Is(All({&ok, &bad, static_cast<const Thing*>(nullptr)}), kErrBad));
  EXPECT_TRUE(errors::Is(All({&ok, static_cast<const Thing*>(nullptr), &bad}), kErrNil));
}

TEST(VerifyTest, StateRefKeepsTheRecordAndItsType) {
  Thing t;
  StateRef ref(&t);
  EXPECT_EQ(ref.record(), &t);
  EXPECT_EQ(ref.type().name, "*demo.Thing");
}

}  // namespace
}  // namespace tev::verify
