/*
 * Checks that the clock follows the system time until faked and again after `Sync`, and that
 * `Unix` floors to seconds and clamps times before 1970 to 0.
 */
#include "tev/utils/timer/mockable/clock.h"

#include <gtest/gtest.h>

namespace tev::mockable {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST(ClockTest, ZeroValueAndSyncReadTheSystemTime) {
  Clock clock;
  const auto before = system_clock::now();
  const auto read = clock.Time();
  EXPECT_LE(before, read);
  EXPECT_LE(read, system_clock::now());

  // The epoch lies far from the present, so a clock still reading the system time would fail the
  // next check.
  clock.Set(system_clock::time_point{});
  EXPECT_EQ(clock.Time(), system_clock::time_point{});
  clock.Sync();
  EXPECT_GE(clock.Time(), before);
}

TEST(ClockTest, UnixIsWholeSecondsNeverNegative) {
  struct Case {
    system_clock::time_point t;
    std::uint64_t want;
  };
  // 1999 ms floors to 1 s; -500 ms floors to -1 s, which the clamp turns into 0 before the
  // unsigned cast could wrap it.
  const Case cases[] = {
      {system_clock::time_point{}, 0},
      {system_clock::time_point{milliseconds(1999)}, 1},
      {system_clock::time_point{seconds(1'700'000'000)}, 1'700'000'000},
      {system_clock::time_point{milliseconds(-500)}, 0},
      {system_clock::time_point{seconds(-86400)}, 0},
      {MaxTime,
       static_cast<std::uint64_t>(std::chrono::floor<seconds>(MaxTime.time_since_epoch()).count())},
  };
  Clock clock;
  for (const Case& c : cases) {
    clock.Set(c.t);
    EXPECT_EQ(clock.Time(), c.t);
    EXPECT_EQ(clock.Unix(), c.want);
  }
  // The latest time is far in the future in seconds, not wrapped around.
  clock.Set(MaxTime);
  EXPECT_GT(clock.Unix(), 9'000'000'000u);
}

}  // namespace
}  // namespace tev::mockable
