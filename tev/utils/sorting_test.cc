/*
 * Runs both order checks over tables of lists, from empty up to four elements, and compares the
 * result with the wanted verdict. Each list goes through both overloads, the container one and the
 * span one.
 */
#include "tev/utils/sorting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tev/ids/short_id.h"

namespace tev::utils {
namespace {

// The two indexes let a case differ early or late: Addr(0) and Addr(0, 1) differ only at index 19.
ids::ShortID Addr(std::uint8_t first, std::uint8_t last = 0) {
  ids::ShortID id;
  id[0] = first;
  id[19] = last;
  return id;
}

TEST(SortingTest, IsSortedAndUniqueUsesCompare) {
  struct Case {
    const char* name;
    std::vector<ids::ShortID> list;
    bool want;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"one", {Addr(1)}, true},
      {"ascending", {Addr(0), Addr(0, 1), Addr(1), Addr(0x80)}, true},
      {"repeat", {Addr(1), Addr(1)}, false},
      {"descending pair", {Addr(1), Addr(0)}, false},
      {"unsigned bytes", {Addr(0x7f), Addr(0x80)}, true},
      {"unsigned bytes reversed", {Addr(0x80), Addr(0x7f)}, false},
      {"late repeat", {Addr(0), Addr(1), Addr(2), Addr(2)}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSortedAndUnique(c.list), c.want) << c.name;
    // Naming the element type selects the span overload; the call above deduces the container one,
    // which forwards to it.
    EXPECT_EQ(IsSortedAndUnique<ids::ShortID>(c.list), c.want) << c.name;
  }
}

TEST(SortingTest, IsSortedAndUniqueOrderedUsesNaturalOrder) {
  struct Case {
    std::vector<std::uint32_t> list;
    bool want;
  };
  // As signed numbers 4294967295 would be -1, which would swap the verdicts of the two cases
  // holding it.
  const Case cases[] = {
      {{}, true},
      {{5}, true},
      {{0, 1}, true},
      {{3, 3}, false},
      {{7, 3}, false},
      {{1, 4294967295u}, true},
      {{4294967295u, 1}, false},
      {{0, 2, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSortedAndUniqueOrdered(c.list), c.want) << ::testing::PrintToString(c.list);
    EXPECT_EQ(IsSortedAndUniqueOrdered<std::uint32_t>(c.list), c.want);
  }
}

}  // namespace
}  // namespace tev::utils
