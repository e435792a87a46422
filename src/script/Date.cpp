/*
 * Converts script date-times (days held in doubles) to and from whole seconds since 1970. It
 * breaks those seconds into calendar fields, or builds them back, through the host calendar, in
 * local time or UTC as g_DateState.useLocalTime selects. Every breakdown and build is limited to
 * 0..DATE_LAST_SECOND, and callers get false or -1 outside that range. Plain Gregorian helpers for
 * leap years, month lengths and seconds into a year sit beside these conversions.
 */
#include "script/Date.h"

#include "core/ModuleStates.h"
#include "core/RValue.h"

// Date_Breakdown and Date_Make read this, and the date_set_timezone builtin writes it.
DateState g_DateState;

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool InRange(int64_t seconds) { return seconds >= 0 && seconds <= DATE_LAST_SECOND; }

}  // namespace

int64_t Date_ToSeconds(double dateTime)
{
    // Always relative to the epoch: near 1 January 1970 too, so that the
    // first instants of 1970 do not jump by 70 years.
    return Double_ToInt64((dateTime - DATE_UNIX_EPOCH) * 86400.0);
}

// The half second puts the result in the middle of its second, so that the truncating
// Date_ToSeconds gives back the same seconds despite rounding in the division; 0 gives 25569 +
// 0.5/86400, which converts back to 0.
double Date_FromSeconds(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / 86400.0 + DATE_UNIX_EPOCH; }

bool Date_BreakdownUTC(int64_t seconds, HostCalendarTime* out)
{
    // The range check comes before the host call, so every host rejects times before 1970 or after
    // DATE_LAST_SECOND in the same way.
    if (!InRange(seconds)) return false;
    return HostCalendar_Breakdown(seconds, false, out);
}

bool Date_Breakdown(int64_t seconds, HostCalendarTime* out)
{
    if (g_DateState.useLocalTime == 0) return Date_BreakdownUTC(seconds, out);
    if (!InRange(seconds)) return false;
    return HostCalendar_Breakdown(seconds, true, out);
}

int64_t Date_MakeUTC(HostCalendarTime* fields)
{
    int64_t seconds = HostCalendar_Make(fields, false);
    // The host may normalise the fields into any time at all; only results inside the range are
    // kept, and -1 marks every other result.
    return InRange(seconds) ? seconds : -1;
}

int64_t Date_Make(HostCalendarTime* fields)
{
    if (g_DateState.useLocalTime == 0) return Date_MakeUTC(fields);
    int64_t seconds = HostCalendar_Make(fields, true);
    return InRange(seconds) ? seconds : -1;
}

int64_t Date_NowSeconds() { return HostCalendar_Now(); }

bool Date_CurrentTm(HostCalendarTime* out) { return Date_Breakdown(Date_NowSeconds(), out); }

// Gregorian rule: 2024 and 2000 are leap years, and 1900 is not.
bool Date_IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

int Date_DaysInMonth(int64_t year, int month)
{
    // This guard keeps kMonthDays[month - 1] inside the table.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && Date_IsLeapYear(year)) return 29;
    return kMonthDays[month - 1];
}

int32_t Date_SecondsOfYear(int64_t year, int month, int day, int hour, int minute, int second)
{
    if (year < 0) return 0;
    int64_t days = 0;
    // Sums the full months before month. The m <= 12 bound caps the loop, so a month past 12
    // counts the whole year.
    for (int m = 1; m < month && m <= 12; ++m)
        days += Date_DaysInMonth(year, m);
    // The day is 1-based, hence day - 1. For 2 March 2024 10:00:00 the months before give 31 + 29
    // = 60 days, and (60 + 1) * 86400 + 36000 = 5306400.
    int64_t seconds =
        (days + day - 1) * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
    return static_cast<int32_t>(seconds);
}

KILN_STATE_TYPE(DateState, useLocalTime)

void Date_WriteState(StateFields& out)
{
    out.Add("g_DateState", g_DateState);
}
