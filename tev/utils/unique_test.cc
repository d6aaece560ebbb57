/*
 * Counts destructions to show that an object is deleted exactly once, whichever handles it passes
 * through. Each test gives a `Derived` a pointer to a local counter, moves the object between
 * owners in an inner scope and checks the counter again after that scope ends. Static assertions
 * pin the conversions that must be refused.
 */
#include "tev/utils/unique.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace tev::utils {
namespace {

struct Base {
  Base() = default;
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;
  // `Unique<Base>` deletes through a `Base*`, which is undefined for a `Derived` unless this is
  // virtual.
  virtual ~Base() = default;
  virtual int Value() const = 0;
};

// Counts its destructions through the base.
struct Derived final : Base {
  explicit Derived(int* gone, int value = 3) : gone_(gone), value_(value) {}
  ~Derived() override { ++*gone_; }
  int Value() const override { return value_; }
  int* gone_;
  int value_;
};

TEST(UniqueTest, OwnsAloneAndDeletesOnce) {
  int gone = 0;
  {
    Unique<Base> a = Unique<Derived>::Make(&gone, 5);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Value(), 5);
    Unique<Base> b = std::move(a);
    EXPECT_TRUE(a == nullptr);  // NOLINT(bugprone-use-after-move): moved from is empty
    EXPECT_EQ((*b).Value(), 5);
    // Move assignment destroys the old object (value 5) before it returns, so `gone` is already 1.
    b = Unique<Derived>::Make(&gone);
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(b->Value(), 3);
    b.reset();
    EXPECT_EQ(gone, 2);
    EXPECT_TRUE(b == nullptr);
  }
  // `reset` left `b` null, so its destructor adds nothing.
  EXPECT_EQ(gone, 2);
}

TEST(UniqueTest, ConvertsToAndFromStdUniquePtr) {
  int gone = 0;
  {
    // Given up to a std::unique_ptr of the base, as a factory's result is.
    std::unique_ptr<Base> std_owner = Unique<Derived>::Make(&gone, 9);
    ASSERT_NE(std_owner, nullptr);
    EXPECT_EQ(std_owner->Value(), 9);
    const Base* at = std_owner.get();

    // And taken back.
    Unique<Base> back(std::move(std_owner));
    EXPECT_EQ(std_owner, nullptr);
    EXPECT_EQ(back.get(), at);
    EXPECT_EQ(gone, 0);
  }
  EXPECT_EQ(gone, 1);

  static_assert(!std::is_convertible_v<Unique<Base>&, std::unique_ptr<Base>>,
                "only an rvalue gives its object up");
  static_assert(!std::is_constructible_v<Unique<Derived>, std::unique_ptr<Base>>,
                "a base does not become a derived");
  static_assert(!std::is_convertible_v<std::unique_ptr<Base>, Unique<Base>>,
                "taking a std::unique_ptr's object is explicit");
  // `std::shared_ptr` has no `release()`, so `SoleOwningPointer` rejects it.
  static_assert(!std::is_convertible_v<Unique<Base>, std::shared_ptr<Base>>,
                "a shared owner is not a sole one");
}

}  // namespace
}  // namespace tev::utils
