/*
 * Tests the date-time serial numbers, where day 0 is 1899-12-30, whole days count up and down from
 * there, and the time of day is the fractional part. Fixed cases check encoding, decoding and
 * weekdays at both ends of the range, 0001-01-01 and 9999-12-31. Further tests cover millisecond
 * round trips, field checks with their EConvertError messages, millisecond arithmetic with carry
 * and range limits, and the local clock read against std::time taken before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "core/datetime.h"
#include "core/exceptions.h"

using namespace orn;

namespace {
// Builds the parts from calendar fields given in order, with the time of day defaulting to
// midnight.
TDateTimeParts Parts(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0, int Ms = 0) {
  TDateTimeParts P;
  P.Year = Y;
  P.Month = Mo;
  P.Day = D;
  P.Hour = H;
  P.Minute = Mi;
  P.Second = S;
  P.Millisecond = Ms;
  return P;
}
}  // namespace

TEST(DateTime, DayNumbersAndWeekdays) {
  struct Case {
    int Y, M, D;
    double Serial;
    int Weekday;
  };
  // Serial is the day number counted from 1899-12-30, and Weekday runs from Monday as 1 to Sunday
  // as 7. For example, 1970-01-01 is day 25569 and a Thursday, so its weekday is 4.
  const Case Cases[] = {
      {1899, 12, 30, 0, 6},   {1899, 12, 29, -1, 5},      {1900, 1, 1, 2, 1},
      {1970, 1, 1, 25569, 4}, {2000, 1, 1, 36526, 6},     {2024, 12, 25, 45651, 3},
      {1, 1, 1, -693593, 1},  {9999, 12, 31, 2958465, 5},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Y << "-" << C.M << "-" << C.D);
    // Exact equality on a double holds here, because a date without a time encodes to a whole
    // number.
    EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Serial);
    EXPECT_EQ(DayOfWeek(C.Y, C.M, C.D), C.Weekday);
    const TDateTimeParts P = DecodeDateTime(C.Serial);
    EXPECT_EQ(P, Parts(C.Y, C.M, C.D));
    EXPECT_EQ(P.DayOfWeek, C.Weekday);
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  // 1900 is divisible by 100 but not by 400, so it is not a leap year, while 2000 is.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  // Month 13 yields 0 instead of throwing.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(DateTime, RoundTripsWithMillisecondsAroundTheEpoch) {
  // The cases include the last millisecond of the range, the first day, and moments just on either
  // side of day 0.
  const TDateTimeParts Cases[] = {
      Parts(2023, 12, 25, 0, 0, 1),    Parts(2024, 2, 29, 23, 59, 59, 999),
      Parts(1899, 12, 29, 6, 0, 0),    Parts(1899, 12, 30, 0, 0, 0, 1),
      Parts(1, 1, 1, 12, 30, 15, 500), Parts(9999, 12, 31, 23, 59, 59, 999),
  };
  for (const TDateTimeParts& P : Cases) {
    SCOPED_TRACE(EncodeDateTime(P));
    EXPECT_EQ(DecodeDateTime(EncodeDateTime(P)), P);
  }
  // Before the epoch the time of day is a fraction of the same sign as the day.
  EXPECT_DOUBLE_EQ(EncodeDateTime(Parts(1899, 12, 29, 6)), -1.25);
  // A value a hair below midnight rounds to the next day, not to hour 24.
  EXPECT_EQ(DecodeDateTime(2.0 - 1e-10), Parts(1900, 1, 1));
}

// Subtracting the current moment from the target and truncating toward zero gives whole days left.
// For example, from 12-24 12:00 to 12-26 is 1.5 days, which truncates to 1. Any moment on the
// target day itself gives a value in (-1, 0], which truncates to 0.
TEST(DateTime, DifferencesCountDaysWithFraction) {
  const TDateTime Target = EncodeDate(2023, 12, 26);
  struct Case {
    TDateTimeParts Now;
    int64_t Whole;
  };
  const Case Cases[] = {
      {Parts(2023, 12, 24), 2},
      {Parts(2023, 12, 24, 12), 1},
      {Parts(2023, 12, 25), 1},
      {Parts(2023, 12, 25, 0, 0, 1), 0},
      {Parts(2023, 12, 26, 23, 59, 59), 0},
      {Parts(2023, 12, 27), -1},
  };
  for (const Case& C : Cases) {
    const double D = Target - EncodeDateTime(C.Now);
    EXPECT_EQ(static_cast<int64_t>(std::trunc(D)), C.Whole) << D;
  }
}

TEST(DateTime, InvalidFieldsRaise) {
  struct Case {
    TDateTimeParts P;
    const char* Message;
  };
  const Case Cases[] = {
      {Parts(2023, 2, 29), "Invalid argument to date encode"},
      {Parts(2023, 13, 1), "Invalid argument to date encode"},
      {Parts(0, 1, 1), "Invalid argument to date encode"},
      {Parts(2023, 1, 0), "Invalid argument to date encode"},
      {Parts(2023, 1, 1, 24), "Invalid argument to time encode"},
      {Parts(2023, 1, 1, 0, 60), "Invalid argument to time encode"},
      {Parts(2023, 1, 1, 0, 0, 0, 1000), "Invalid argument to time encode"},
      {Parts(2023, 1, 1, 0, 0, -1), "Invalid argument to time encode"},
  };
  // Date fields that are out of range give the "date encode" message, and time fields give the
  // "time encode" one. ADD_FAILURE is reached only if no exception was thrown.
  for (const Case& C : Cases) {
    EXPECT_FALSE(IsValidDateTime(C.P));
    try {
      EncodeDateTime(C.P);
      ADD_FAILURE() << C.Message;
    } catch (const EConvertError& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
  // Decoding rejects NaN and any serial outside the range. -693594.5 lies before day -693593,
  // which is 0001-01-01.
  EXPECT_THROW(DecodeDateTime(std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(DecodeDateTime(1e300), EConvertError);
  EXPECT_THROW(DecodeDateTime(-693594.5), EConvertError);
}

TEST(DateTime, AddMillisecondsCarriesAndStaysInRange) {
  // Carries pass through second, day, month and year. Going back 1 ms from 2024-03-01 lands on the
  // leap day. Going back 366 days from 2024-03-01 reaches 2023-03-01, because 2024-02-29 lies in
  // between.
  EXPECT_EQ(AddMilliseconds(Parts(2023, 12, 31, 23, 59, 59, 999), 1), Parts(2024, 1, 1));
  EXPECT_EQ(AddMilliseconds(Parts(2024, 3, 1), -1), Parts(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(AddMilliseconds(Parts(2024, 3, 1), -86400000ll * 366), Parts(2023, 3, 1));
  // Going past either end of the range throws, and so do the int64 extremes as offsets.
  EXPECT_THROW(AddMilliseconds(Parts(9999, 12, 31, 23, 59, 59, 999), 1), EConvertError);
  EXPECT_THROW(AddMilliseconds(Parts(1, 1, 1), -1), EConvertError);
  EXPECT_THROW(AddMilliseconds(Parts(2024, 1, 1), std::numeric_limits<int64_t>::max()),
               EConvertError);
  EXPECT_THROW(AddMilliseconds(Parts(2024, 1, 1), std::numeric_limits<int64_t>::min()),
               EConvertError);
}

TEST(DateTime, TheMachineClockReadsAsTheLocalTimeOfNow) {
  const std::time_t Before = std::time(nullptr);
  const TDateTimeParts P = ClockLocalTime();
  const std::time_t After = std::time(nullptr);
  EXPECT_TRUE(IsValidDateTime(P));
  EXPECT_EQ(P.DayOfWeek, DayOfWeek(P.Year, P.Month, P.Day));
  auto Local = [](std::time_t T) {
    const std::tm Tm = *std::localtime(&T);
    // tm_sec can be 60 during a leap second, which the encoder would reject, so it is clamped to
    // 59.
    return EncodeDateTime(Parts(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min,
                                std::min(Tm.tm_sec, 59)));
  };
  // One millisecond expressed as a fraction of a day, which is 1 / 86,400,000.
  const double OneMs = 1.0 / 86400000.0;
  // The lower bound allows for time() returning a whole second, less one millisecond of slack.
  EXPECT_GE(EncodeDateTime(P), Local(Before) - OneMs);
  // time() reads a coarse clock that may lag the precise one by a few milliseconds, so the
  // reading may already be in the second after the one time() gave last.
  EXPECT_LT(EncodeDateTime(P), Local(After) + 2000 * OneMs);
  const uint64_t T0 = SteadyClockMilliseconds();
  // The steady clock must never read lower than an earlier reading.
  EXPECT_GE(SteadyClockMilliseconds(), T0);
}
