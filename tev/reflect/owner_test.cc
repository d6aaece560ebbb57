#include "tev/reflect/owner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tev/reflect/any.h"

namespace tev::reflect {
namespace {

// Counts how many of its kind were destroyed.
struct Tracked {
  static constexpr std::string_view kTypeName = "demo.Tracked";
  explicit Tracked(std::atomic<int>* gone) : gone_(gone) {}
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() { gone_->fetch_add(1); }
  std::atomic<int>* gone_;
  int value = 7;
};

TEST(OwnerTest, TheLastCopyDestroysTheObjectOnce) {
  std::atomic<int> gone{0};
  Tracked* made = nullptr;
  {
    Owner first = Owner::Make<Tracked>(made, &gone);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->value, 7);
    Owner copy = first;
    Owner moved = std::move(first);
    EXPECT_TRUE(first.HoldsNothing());  // NOLINT(bugprone-use-after-move): moved from is empty
    {
      Owner assigned;
      assigned = copy;
      EXPECT_FALSE(assigned.HoldsNothing());
    }
    copy = nullptr;
    EXPECT_EQ(gone.load(), 0);
    EXPECT_EQ(made->value, 7);
  }
  EXPECT_EQ(gone.load(), 1);
}

TEST(OwnerTest, HoldKeepsASharedPointersObjectAlive) {
  std::atomic<int> gone{0};
  auto shared = std::make_shared<Tracked>(&gone);
  const std::weak_ptr<Tracked> watch = shared;
  Owner held = Owner::Hold(std::move(shared));
  EXPECT_FALSE(watch.expired());
  held = Owner();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(gone.load(), 1);
}

TEST(OwnerTest, AnyCopiesShareWhatTheyOwn) {
  std::atomic<int> gone{0};
  auto shared = std::make_shared<Tracked>(&gone);
  const Tracked* at = shared.get();
  const std::weak_ptr<Tracked> watch = shared;
  Any copy;
  {
    const Any owned = Any::Owned(std::move(shared));
    copy = owned;
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(*copy.As<Tracked>(), at);
  copy = Any();
  EXPECT_EQ(gone.load(), 1);

  // A null shared pointer is a typed null that owns nothing.
  const Any null = Any::Owned(std::shared_ptr<Tracked>());
  ASSERT_TRUE(null.As<Tracked>().has_value());
  EXPECT_EQ(*null.As<Tracked>(), nullptr);
}

// A record made for a reader to fill: the Any refers to the very record,
// and the record lives exactly as long as the Any and its copies.
struct Counted {
  static constexpr std::string_view kTypeName = "demo.Counted";
  Counted() { ++alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { --alive; }
  static inline int alive = 0;
  int value = 0;
};

TEST(OwnerTest, AnyMakeOwnsTheNewRecord) {
  Any copy;
  {
    Counted* made = nullptr;
    const Any a = Any::Make<Counted>(made);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->value, 0);
    made->value = 4;
    ASSERT_TRUE(a.As<Counted>().has_value());
    EXPECT_EQ(*a.As<Counted>(), made);
    copy = a;
  }
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ((*copy.As<Counted>())->value, 4);
  copy = Any();
  EXPECT_EQ(Counted::alive, 0);
}

// Copies made and dropped on many threads at once: the object goes exactly
// once, after the last of them (and ThreadSanitizer sees no race).
TEST(OwnerTest, CopiesOnManyThreads) {
  std::atomic<int> gone{0};
  std::atomic<bool> seen_wrong{false};
  Tracked* made = nullptr;
  std::vector<std::thread> threads;
  {
    const Owner shared = Owner::Make<Tracked>(made, &gone);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([shared, made, &seen_wrong] {
        for (int i = 0; i < 2000; ++i) {
          Owner copy = shared;
          const Owner again = std::move(copy);
          if (again.HoldsNothing() || made->value != 7) seen_wrong = true;
        }
      });
    }
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(seen_wrong.load());
  EXPECT_EQ(gone.load(), 1);
}

}  // namespace
}  // namespace tev::reflect
