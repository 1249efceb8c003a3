// Times as the seek bar's preview and the chapter list show them.
#include <gtest/gtest.h>

#include "player/TimeText.h"

namespace tw::test {
namespace {

TEST(ClockText, MinutesOrHoursInWholeSeconds) {
  struct TCase {
    int64_t Microseconds;
    bool Hours;
    const char* Expected;
  };
  const TCase cases[] = {
      {0, false, "0:00"},
      {999999, false, "0:00"},  // rounded down: the second it is in
      {59999999, false, "0:59"},
      {61000000, false, "1:01"},
      {3725000000LL, false, "62:05"},  // no hours asked: minutes go on
      {-5000000, false, "0:00"},
      {0, true, "0:00:00"},
      {1500000, true, "0:00:01"},
      {3725000000LL, true, "1:02:05"},
      {36000000000LL, true, "10:00:00"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(app::ClockText(c.Microseconds, c.Hours).toStdString(), c.Expected) << c.Microseconds;
}

}  // namespace
}  // namespace tw::test
