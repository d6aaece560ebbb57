/*
 * Checks that errors match by identity and not by text, through copies, Errorf wrapping and Join,
 * and that a Result carries either a value or an error. The tests share constant-initialised
 * sentinels, two of them with equal text so that a comparison by text would fail.
 */
#include "tev/errors/error.h"
#include "tev/errors/errorf.h"

#include <gtest/gtest.h>

namespace tev::errors {
namespace {

constinit const Sentinel kErrA{"error a"};
constinit const Sentinel kErrB{"error b"};
constinit const Sentinel kErrSameText{"error a"};

// A sentinel used while another file's statics initialise must already work.
const Error kEarly = kErrA;

TEST(ErrorTest, SuccessIsEmpty) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.Text(), "");
  EXPECT_TRUE(Is(ok, Error{}));
  // Success and errors never match each other, whichever side is the target.
  EXPECT_FALSE(Is(ok, kErrA));
  EXPECT_FALSE(Is(Error(kErrA), Error{}));
}

TEST(ErrorTest, IdentityNotText) {
  EXPECT_TRUE(Is(kEarly, kErrA));
  EXPECT_FALSE(Is(Error(kErrA), kErrSameText));
  EXPECT_FALSE(Is(New("error a"), kErrA));
  Error fresh = New("x");
  // A copy keeps the original's identity; the copy itself is what is tested here.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is the subject.
  Error copy = fresh;
  // The copy shares the node and so its address; the New below allocates a second node while the
  // first is still alive, so equal text does not match.
  EXPECT_TRUE(Is(copy, fresh));
  EXPECT_FALSE(Is(New("x"), fresh));
}

TEST(ErrorTest, ErrorfWrapsThroughTwoLevels) {
  Error inner = Errorf("{}: {} != {}", kErrA, 1, 2);
  EXPECT_EQ(inner.Text(), "error a: 1 != 2");
  Error outer = Errorf("outer: {}", inner);
  EXPECT_EQ(outer.Text(), "outer: error a: 1 != 2");
  // Found two levels down: outer wraps inner, which wraps the sentinel.
  EXPECT_TRUE(Is(outer, kErrA));
  EXPECT_TRUE(Is(outer, inner));
  EXPECT_FALSE(Is(outer, kErrB));
}

TEST(ErrorTest, ErrorfWrapsEveryErrorArgument) {
  Error both = Errorf("{}: {}", kErrA, Error(kErrB));
  EXPECT_EQ(both.Text(), "error a: error b");
  EXPECT_TRUE(Is(both, kErrA));
  EXPECT_TRUE(Is(both, kErrB));
}

TEST(ErrorTest, JoinKeepsMembersAndOrder) {
  Error wrapped = Errorf("wrapped {}", kErrB);
  Error joined = Join({Error(kErrA), Error{}, wrapped});
  EXPECT_EQ(joined.Text(), "error a\nwrapped error b");
  EXPECT_TRUE(Is(joined, kErrA));
  EXPECT_TRUE(Is(joined, kErrB));
  EXPECT_TRUE(Is(joined, wrapped));
  // Three errors go in, but the success in the middle adds neither a cause nor an empty line to
  // the text.
  ASSERT_EQ(joined.Causes().size(), 2u);
  EXPECT_FALSE(Join({Error{}, Error{}}));
}

TEST(ErrorTest, ResultCarriesValueOrError) {
  auto half = [](int v) -> Result<int> {
    // An odd value takes the error path: 3 gives kErrA, while 4 gives 2.
    if (v % 2 != 0) return std::unexpected(Error(kErrA));
    return v / 2;
  };
  ASSERT_TRUE(half(4).has_value());
  EXPECT_EQ(*half(4), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_TRUE(Is(half(3).error(), kErrA));
}

}  // namespace
}  // namespace tev::errors
