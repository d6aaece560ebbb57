/*
 * Pins the exact quoted text for empty, plain, escaped and over-long input.
 */
#include "tev/utils/formatting/address/excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace tev::address {
namespace {

TEST(ExcerptTest, QuotesEscapesAndCuts) {
  EXPECT_EQ(Excerpt(""), "\"\"");
  EXPECT_EQ(Excerpt("tev1qq"), "\"tev1qq\"");
  EXPECT_EQ(Excerpt(std::string("a\"b\\c\x01\xff\n", 8)), R"("a\"b\\c\x01\xff\x0a")");
  // At exactly 32 bytes nothing is cut; the dots follow the closing quote.
  const std::string exact(kExcerptLength, 'x');
  EXPECT_EQ(Excerpt(exact), '"' + exact + '"');
  EXPECT_EQ(Excerpt(exact + "yz"), '"' + exact + "\"...");
}

}  // namespace
}  // namespace tev::address
