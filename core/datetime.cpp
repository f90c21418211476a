/*
 * Converts between calendar fields, day numbers and TDateTime values, all in the proleptic
 * Gregorian calendar. DaysFromCivil and CivilFromDays map a date to a raw day count and back,
 * EpochShift moves that count so 30 December 1899 is day 0, and MinDay and MaxDay bound it to
 * years 1 to 9999. Encoding and decoding check those bounds and raise EConvertError.
 * DecodeDateTime splits a value into whole days and a millisecond count rounded from the fraction,
 * while AddMilliseconds does all of its arithmetic in int64 milliseconds and then uses PartsOf to
 * fill in the fields. The clock functions read std::chrono and the C local-time call.
 */
#include "core/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "core/exceptions.h"
#include "core/system.h"

namespace orn {

namespace {

constexpr int64_t MsPerDay = 86400000;

// Days from 1 March of year 0 style civil counting (proleptic Gregorian), shifted so that
// 30 December 1899 is day 0.
int64_t DaysFromCivil(int64_t Y, int M, int D) {
  // January and February count as months 11 and 12 of the previous year, so a leap day falls at
  // the end of a year. Trace for 1 January 1970: Y becomes 1969, Era 4, Yoe 369, Doy 306, Doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0, so the raw count is days from 1 January 1970.
  Y -= M <= 2;
  // Subtracting 399 makes the division round down for negative years, so Era is a floor and Yoe
  // stays in 0 to 399.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t Yoe = Y - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468;
}

// The raw count of 30 December 1899, which is -25569. DayNumber subtracts it and PartsOf adds it
// back.
const int64_t EpochShift = DaysFromCivil(1899, 12, 30);

// Inverse of DaysFromCivil, where Z is the raw 1970-based count. The Doe / 1460, / 36524 and /
// 146096 terms take out the leap days inside the 400-year era before dividing by 365.
void CivilFromDays(int64_t Z, int& Year, int& Month, int& Day) {
  Z += 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t Doe = Z - Era * 146097;
  const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const int64_t Mp = (5 * Doy + 2) / 153;
  Day = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  Month = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  Year = static_cast<int>(Yoe + Era * 400 + (Month <= 2));
}

// Day number (0 = 30 December 1899) of a valid date.
int64_t DayNumber(int Year, int Month, int Day) {
  return DaysFromCivil(Year, Month, Day) - EpochShift;
}

// Day numbers of 1 January 1 and 31 December 9999, the limits used by decoding and
// AddMilliseconds.
const int64_t MinDay = DaysFromCivil(1, 1, 1) - EpochShift;
const int64_t MaxDay = DaysFromCivil(9999, 12, 31) - EpochShift;

bool ValidDate(int Year, int Month, int Day) {
  return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
         Day <= DaysInMonth(Year, Month);
}

bool ValidTime(int Hour, int Minute, int Second, int Millisecond) {
  return Hour >= 0 && Hour < 24 && Minute >= 0 && Minute < 60 && Second >= 0 && Second < 60 &&
         Millisecond >= 0 && Millisecond < 1000;
}

// Parts of day number DayNo and milliseconds into the day.
TDateTimeParts PartsOf(int64_t DayNo, int64_t MsOfDay) {
  TDateTimeParts P;
  CivilFromDays(DayNo + EpochShift, P.Year, P.Month, P.Day);
  P.Hour = static_cast<int>(MsOfDay / 3600000);
  P.Minute = static_cast<int>(MsOfDay / 60000 % 60);
  P.Second = static_cast<int>(MsOfDay / 1000 % 60);
  P.Millisecond = static_cast<int>(MsOfDay % 1000);
  // Day 0 (30 December 1899) was a Saturday.
  P.DayOfWeek = static_cast<int>(((DayNo + 6) % 7 + 7) % 7);
  return P;
}

}  // namespace

bool IsLeapYear(int Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(int Year, int Month) {
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Days[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

bool IsValidDateTime(const TDateTimeParts& P) {
  return ValidDate(P.Year, P.Month, P.Day) && ValidTime(P.Hour, P.Minute, P.Second, P.Millisecond);
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  if (!ValidDate(Year, Month, Day)) throw EConvertError("Invalid argument to date encode");
  return static_cast<TDateTime>(DayNumber(Year, Month, Day));
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int Millisecond) {
  if (!ValidTime(Hour, Minute, Second, Millisecond))
    throw EConvertError("Invalid argument to time encode");
  // The largest value, 86399999, still fits in int.
  const int64_t Ms = ((Hour * 60 + Minute) * 60 + Second) * 1000 + Millisecond;
  return static_cast<TDateTime>(Ms) / MsPerDay;
}

TDateTime EncodeDateTime(const TDateTimeParts& P) {
  const TDateTime Date = EncodeDate(P.Year, P.Month, P.Day);
  const TDateTime Time = EncodeTime(P.Hour, P.Minute, P.Second, P.Millisecond);
  // Before the epoch the day count is negative and the time of day still counts forward,
  // so it is stored as a fraction of the same sign: -1.25 is 29 December 1899, 06:00.
  return Date < 0 ? Date - Time : Date + Time;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  if (!std::isfinite(Value) || Value < static_cast<double>(MinDay) - 1 ||
      Value > static_cast<double>(MaxDay) + 1)
    throw EConvertError("Invalid date value");
  // Truncation toward zero leaves the fraction's magnitude as the time of day, matching
  // EncodeDateTime. For -1.25, DayNo is -1 and Ms is 21600000, which is 06:00 on 29 December 1899.
  int64_t DayNo = static_cast<int64_t>(std::trunc(Value));
  int64_t Ms = std::llround(std::fabs(Value - static_cast<double>(DayNo)) * MsPerDay);
  // A fraction that rounds up to a whole day, such as 0.99999999999, carries into DayNo with Ms
  // set to 0.
  if (Ms >= MsPerDay) {
    Ms -= MsPerDay;
    ++DayNo;
  }
  if (DayNo < MinDay || DayNo > MaxDay) throw EConvertError("Invalid date value");
  return PartsOf(DayNo, Ms);
}

int DayOfWeek(int Year, int Month, int Day) {
  if (!ValidDate(Year, Month, Day)) throw EConvertError("Invalid argument to date encode");
  return PartsOf(DayNumber(Year, Month, Day), 0).DayOfWeek;
}

TDateTimeParts AddMilliseconds(const TDateTimeParts& P, int64_t Milliseconds) {
  if (!IsValidDateTime(P)) throw EConvertError("Invalid argument to date encode");
  // Start is the absolute millisecond count from the epoch and is negative before 30 December
  // 1899.
  const int64_t Start = DayNumber(P.Year, P.Month, P.Day) * MsPerDay +
                        ((int64_t{P.Hour} * 60 + P.Minute) * 60 + P.Second) * 1000 + P.Millisecond;
  // The calendar spans about 3.2e14 ms; anything that leaves it is an error, and the
  // bounds are checked before adding so the sum cannot overflow.
  const int64_t Lo = MinDay * MsPerDay;
  // Hi is 23:59:59.999 on 31 December 9999.
  const int64_t Hi = (MaxDay + 1) * MsPerDay - 1;
  if (Milliseconds < Lo - Start || Milliseconds > Hi - Start)
    throw EConvertError("Invalid date value");
  const int64_t Total = Start + Milliseconds;
  int64_t DayNo = Total / MsPerDay;
  // "/" and "%" truncate toward zero, so a negative Total is shifted down one day. Total = -1
  // gives DayNo -1 and Ms 86399999, which is 23:59:59.999 on 29 December 1899.
  int64_t Ms = Total % MsPerDay;
  if (Ms < 0) {
    Ms += MsPerDay;
    --DayNo;
  }
  return PartsOf(DayNo, Ms);
}

TDateTimeParts NowParts() {
  return SystemServices().LocalTime();
}

TDateTime Now() {
  return EncodeDateTime(SystemServices().LocalTime());
}

uint64_t SteadyClockMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TDateTimeParts ClockLocalTime() {
  using namespace std::chrono;
  const auto Now = system_clock::now();
  const std::time_t Seconds = system_clock::to_time_t(Now);
  const auto Ms = duration_cast<milliseconds>(Now.time_since_epoch()).count() % 1000;
  std::tm Tm{};
#if defined(_WIN32)
  // Both calls fill the caller's Tm, and Windows takes the arguments in the opposite order.
  localtime_s(&Tm, &Seconds);
#else
  localtime_r(&Seconds, &Tm);
#endif
  TDateTimeParts P;
  // tm_year counts from 1900 and tm_mon from 0.
  P.Year = Tm.tm_year + 1900;
  P.Month = Tm.tm_mon + 1;
  P.Day = Tm.tm_mday;
  P.Hour = Tm.tm_hour;
  P.Minute = Tm.tm_min;
  P.Second = Tm.tm_sec > 59 ? 59 : Tm.tm_sec;  // a leap second reads as :59
  P.Millisecond = static_cast<int>(Ms < 0 ? Ms + 1000 : Ms);
  P.DayOfWeek = Tm.tm_wday;
  return P;
}

}  // namespace orn
