// Tests of the clocks: the fake one moves only when told, the real one moves forward.
#include "platform/os/clock.h"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(FakeClock, MovesOnlyWhenToldOrSleptOn) {
  FakeClock clock;
  EXPECT_EQ(clock.NowMs(), 0);
  EXPECT_EQ(clock.UnixMs(), 1767225600000);
  clock.SleepMs(30000);  // a 30-second wait takes no real time
  clock.Advance(250);
  clock.Advance(-5);  // time never runs backwards
  EXPECT_EQ(clock.NowMs(), 30250);
  EXPECT_EQ(clock.UnixMs(), 1767225630250);
}

TEST(FakeClock, CalendarIsUtc) {
  struct Case {
    int64_t unix_ms;
    LocalTime expected;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0, 4}},
      {1767225600000, {2026, 1, 1, 0, 0, 0, 0, 4}},
      {951868799999, {2000, 2, 29, 23, 59, 59, 999, 2}},  // leap day, last millisecond
      {-1, {1969, 12, 31, 23, 59, 59, 999, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix_ms);
    FakeClock clock(c.unix_ms);
    LocalTime t = clock.Now();
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.millisecond, c.expected.millisecond);
    EXPECT_EQ(t.day_of_week, c.expected.day_of_week);
  }
}

TEST(SystemClock, MovesForward) {
  Clock& clock = SystemClock();
  const int64_t before = clock.NowMs();
  clock.SleepMs(5);
  EXPECT_GE(clock.NowMs() - before, 5);
  EXPECT_GT(clock.UnixMs(), 1700000000000);
  LocalTime t = clock.Now();
  EXPECT_GE(t.year, 2023);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

}  // namespace
}  // namespace platform::os
