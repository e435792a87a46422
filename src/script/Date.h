// Date-times: a double counting days since 30 December 1899 00:00, the time
// of day as the fraction (25569 is 1 January 1970 00:00). Every conversion to
// and from calendar fields goes through the machine's calendar on seconds
// since 1970, in local time or in UTC as one run-wide switch selects.
//
// The runner accepts the same range of times on every platform: 1 January
// 1970 00:00 UTC up to the end of the year 3000. A time outside it cannot be
// broken down or built, so date builtins answer their failure values there.
#pragma once
#include "host/HostCalendar.h"

#include <cstdint>

struct DateState {
    // 1: local time (the start value), 0: UTC. Set by date_set_timezone.
    uint8_t useLocalTime = 1;
};
extern DateState g_DateState;

constexpr double DATE_UNIX_EPOCH = 25569.0;          // the date-time of 1 January 1970 00:00
constexpr int64_t DATE_LAST_SECOND = 32535215999LL;  // 3000-12-31 23:59:59 UTC

// Seconds since 1970 of a date-time, truncated toward zero.
int64_t Date_ToSeconds(double dateTime);
// The date-time of seconds since 1970 (half a second is added before the division).
double Date_FromSeconds(int64_t seconds);

// Breaks seconds down by the switch (or always in UTC); false outside the range.
bool Date_Breakdown(int64_t seconds, HostCalendarTime* out);
bool Date_BreakdownUTC(int64_t seconds, HostCalendarTime* out);
// Builds seconds from calendar fields (out-of-range fields are normalised),
// by the switch or always in UTC; -1 when the time is outside the range.
int64_t Date_Make(HostCalendarTime* fields);
int64_t Date_MakeUTC(HostCalendarTime* fields);

// Seconds since 1970 by the wall clock.
int64_t Date_NowSeconds();
// The current wall-clock time broken down by the switch; false when it cannot be.
bool Date_CurrentTm(HostCalendarTime* out);

bool Date_IsLeapYear(int64_t year);
// Days in a month (1-12) of a year; 0 for a month outside 1-12.
int Date_DaysInMonth(int64_t year, int month);
// Seconds from the start of the year to (month 1-12, day, hour, minute,
// second); 0 for a negative year.
int32_t Date_SecondsOfYear(int64_t year, int month, int day, int hour, int minute, int second);
