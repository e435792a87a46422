/*
 * Implements the script's date_* builtins on top of Date.h. Each builtin reads its arguments as
 * date-times or integers, converts them through whole seconds and calendar fields, and writes a
 * real or a string into result. The getters share GetField, which presets a failure value and
 * replaces it only when the argument breaks down inside the supported range. The date_inc_*
 * builtins share Increment, which always works in UTC, while spans, comparisons and the date or
 * time parts work on the raw doubles. date_set_timezone flips g_DateState.useLocalTime, which
 * every later breakdown or build in switch mode reads, and Date_AddFunctions registers the table
 * of names, handlers and argument counts.
 */
#include "script/DateBuiltins.h"

#include "core/BuiltinArgs.h"
#include "script/Date.h"
#include "script/RuntimeError.h"

#include <climits>
#include <cmath>

namespace {

// The breakdown of argument 0 as a date-time, by the local/UTC switch.
bool BreakdownArgument(RValue* args, HostCalendarTime* fields)
{
    // The argument is truncated to whole seconds first, so any fraction of a second is dropped
    // before the breakdown.
    return Date_Breakdown(Date_ToSeconds(VTGetReal(args, 0)), fields);
}

// The host fields count years from 1900, so field 124 is 2024, matching the - 1900 that
// date_create_datetime applies.
int64_t FullYear(const HostCalendarTime& fields) { return static_cast<int64_t>(fields.year) + 1900; }

// Field getters: the breakdown's field, or the preset when there is none.
template <typename Field>
void GetField(RValue& result, int argc, RValue* args, double preset, Field field)
{
    // The preset is written before any check, so a wrong argument count or an out-of-range time
    // leaves it as the answer: -1 for most getters, and 0 or 365 for the others.
    Result_SetReal(result, preset);
    if (!Builtin_CheckArgCount(argc, 1)) return;
    HostCalendarTime fields{};
    if (!BreakdownArgument(args, &fields)) return;
    Result_SetReal(result, field(fields));
}

// The month field is 0-based, hence + 1. dayOffset is added to the day before the 1-based
// subtraction in Date_SecondsOfYear: with offset 1, 1 January 00:00 gives 86400 seconds, and with
// offset 0 it gives 0.
int32_t SecondsOfYear(const HostCalendarTime& fields, int dayOffset)
{
    return Date_SecondsOfYear(FullYear(fields), fields.month + 1, fields.day + dayOffset, fields.hour, fields.minute,
                              fields.second);
}

// date_inc_*: always in UTC; the unit's field grows by the amount and the
// library normalises the overflow (31 January + 1 month is early March).
void Increment(RValue& result, int argc, RValue* args, int HostCalendarTime::*field, int64_t multiplier)
{
    // -1 answers a wrong argument count, an out-of-range date-time, a field that would overflow
    // int, and a result outside the range.
    Result_SetReal(result, -1);
    if (!Builtin_CheckArgCount(argc, 2)) return;
    HostCalendarTime fields{};
    if (!Date_BreakdownUTC(Date_ToSeconds(VTGetReal(args, 0)), &fields)) return;
    // The sum is widened to 64 bits, so amount * multiplier (7 for weeks) plus the field cannot
    // overflow before the INT_MIN/INT_MAX check.
    int64_t moved = static_cast<int64_t>(fields.*field) + static_cast<int64_t>(VTGetInt32(args, 1)) * multiplier;
    if (moved < INT_MIN || moved > INT_MAX) return;
    fields.*field = static_cast<int>(moved);
    // The grown field goes back through the host calendar, which normalises it; a time outside the
    // range comes back as -1, and the answer stays -1.
    int64_t seconds = Date_MakeUTC(&fields);
    if (seconds < 0) return;
    Result_SetReal(result, Date_FromSeconds(seconds));
}

void Span(RValue& result, int argc, RValue* args, double scale)
{
    Result_SetReal(result, 0);
    if (!Builtin_CheckArgCount(argc, 2)) return;
    // The order of the arguments does not matter. Date-times 10 and 24 are 14 days apart, and 14 *
    // 0.14285714285714285 gives 2 for the week span.
    Result_SetReal(result, std::fabs(VTGetReal(args, 0) - VTGetReal(args, 1)) * scale);
}

// Equality is tested after greater-than, so a NaN on either side falls through to -1.
double Compare(double a, double b)
{
    if (a > b) return 1;
    if (a == b) return 0;
    return -1;
}

// modf keeps the sign of its input: 45000.75 gives 0.75, and -1.25 gives -0.25.
double Fraction(double d)
{
    double whole;
    return std::modf(d, &whole);
}

void FormatDate(RValue& result, int argc, RValue* args, const char* format)
{
    // On a wrong argument count nothing is written to result.
    if (!Builtin_CheckArgCount(argc, 1)) return;
    HostCalendarTime fields{};
    if (!BreakdownArgument(args, &fields)) {
        // A time outside the range answers this fixed text instead of formatted text.
        RValue_SetString(&result, "invalid time");
        return;
    }
    // The host formats %c, %x or %X into this fixed buffer, and sizeof text bounds how much it may
    // write.
    char text[1024];
    HostCalendar_Format(fields, format, text, sizeof text);
    RValue_SetString(&result, text);
}

}  // namespace

void date_current_datetime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Now is read in whole seconds, so the date-time carries no fraction of a second beyond the
    // half second that Date_FromSeconds adds.
    Result_SetReal(result, Date_FromSeconds(Date_NowSeconds()));
}

void date_create_datetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // 0 answers a wrong argument count, and also an out-of-range result, which raises a runtime
    // error first.
    Result_SetReal(result, 0);
    if (!Builtin_CheckArgCount(argc, 6)) return;
    int64_t year = static_cast<int64_t>(VTGetInt32(args, 0)) - 1900;
    HostCalendarTime fields{};
    // Years before 1900 clamp to field 0, which is 1900, and Date_Make then rejects that as before
    // 1970.
    fields.year = year < 0 ? 0 : static_cast<int>(year);
    int64_t month = static_cast<int64_t>(VTGetInt32(args, 1)) - 1;
    // month - 1 can fall below INT_MIN only when the argument is INT_MIN itself, and this clamp
    // keeps the cast within int.
    fields.month = month < INT_MIN ? INT_MIN : static_cast<int>(month);
    fields.day = VTGetInt32(args, 2);
    fields.hour = VTGetInt32(args, 3);
    fields.minute = VTGetInt32(args, 4);
    fields.second = VTGetInt32(args, 5);
    fields.weekday = 0;
    fields.isDst = -1;
    int64_t seconds = Date_Make(&fields);
    // -1 is the only failure value, and Date_Make returns it for every time outside the range.
    if (seconds == -1) {
        RuntimeError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    Result_SetReal(result, Date_FromSeconds(seconds));
}

void date_valid_datetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetReal(result, 0);
    if (!Builtin_CheckArgCount(argc, 6)) return;
    int32_t year = VTGetInt32(args, 0);
    int32_t month = VTGetInt32(args, 1);
    int32_t day = VTGetInt32(args, 2);
    // Casting to unsigned turns a negative hour, minute or second into a huge value, so the <= 23
    // and <= 59 checks below also reject negatives.
    auto hour = static_cast<uint32_t>(VTGetInt32(args, 3));
    auto minute = static_cast<uint32_t>(VTGetInt32(args, 4));
    auto second = static_cast<uint32_t>(VTGetInt32(args, 5));
    // This check runs first, so Date_DaysInMonth receives a month in 1-12; a rejected input keeps
    // the answer 0.
    if (year < 0 || month < 1 || month > 12) return;
    bool valid =
        day >= 1 && day <= Date_DaysInMonth(year, month) && year >= 1970 && hour <= 23 && minute <= 59 && second <= 59;
    Result_SetReal(result, valid ? 1 : 0);
}

void date_inc_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Increment(result, argc, args, &HostCalendarTime::year, 1);
}

void date_inc_month(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Increment(result, argc, args, &HostCalendarTime::month, 1);
}

void date_inc_week(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A week moves the day field by 7 times the amount, and normalisation carries the result
    // across months and years.
    Increment(result, argc, args, &HostCalendarTime::day, 7);
}

void date_inc_day(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Increment(result, argc, args, &HostCalendarTime::day, 1);
}

void date_inc_hour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Increment(result, argc, args, &HostCalendarTime::hour, 1);
}

void date_inc_minute(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Increment(result, argc, args, &HostCalendarTime::minute, 1);
}

void date_inc_second(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Increment(result, argc, args, &HostCalendarTime::second, 1);
}

void date_get_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, -1, [](const HostCalendarTime& f) { return static_cast<double>(FullYear(f)); });
}

void date_get_month(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, -1, [](const HostCalendarTime& f) { return f.month + 1.0; });
}

void date_get_week(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Takes the 1-based day of the year (offset 1), converts it to whole days by integer division,
    // then to weeks: 1 January gives floor(1 / 7.0) = 0, and 7 January gives 1.
    GetField(result, argc, args, -1,
             [](const HostCalendarTime& f) { return std::floor((SecondsOfYear(f, 1) / 86400) / 7.0); });
}

void date_get_day(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, -1, [](const HostCalendarTime& f) { return static_cast<double>(f.day); });
}

void date_get_hour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, -1, [](const HostCalendarTime& f) { return static_cast<double>(f.hour); });
}

void date_get_minute(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, -1, [](const HostCalendarTime& f) { return static_cast<double>(f.minute); });
}

void date_get_second(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, -1, [](const HostCalendarTime& f) { return static_cast<double>(f.second); });
}

void date_get_weekday(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, -1, [](const HostCalendarTime& f) { return static_cast<double>(f.weekday); });
}

void date_get_day_of_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Offset 1 makes the count 1-based: 1 January gives 1, and 31 December of a leap year gives
    // (335 + 31) = 366.
    GetField(result, argc, args, 0,
             [](const HostCalendarTime& f) { return static_cast<double>(SecondsOfYear(f, 1) / 86400); });
}

void date_get_hour_of_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Offset 0 counts from 1 January 00:00: 2 January 03:00 gives (86400 + 10800) / 3600 = 27.
    GetField(result, argc, args, 0,
             [](const HostCalendarTime& f) { return static_cast<double>(SecondsOfYear(f, 0) / 3600); });
}

void date_get_minute_of_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, 0,
             [](const HostCalendarTime& f) { return static_cast<double>(SecondsOfYear(f, 0) / 60); });
}

void date_get_second_of_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, 0, [](const HostCalendarTime& f) { return static_cast<double>(SecondsOfYear(f, 0)); });
}

void date_year_span(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Span(result, argc, args, 0.0027378507871321013);
}

void date_month_span(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Span(result, argc, args, 0.03285420944558522);
}

void date_week_span(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Span(result, argc, args, 0.14285714285714285);
}

void date_day_span(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Span(result, argc, args, 1); }

void date_hour_span(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Span(result, argc, args, 24); }

void date_minute_span(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Span(result, argc, args, 1440);
}

void date_second_span(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Span(result, argc, args, 86400);
}

void date_compare_datetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 2)) return;
    Result_SetReal(result, Compare(VTGetReal(args, 0), VTGetReal(args, 1)));
}

void date_compare_date(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 2)) return;
    // Both sides are read as 32-bit integers before the comparison, so only their integer values
    // are compared.
    Result_SetReal(result, Compare(VTGetInt32(args, 0), VTGetInt32(args, 1)));
}

void date_compare_time(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 2)) return;
    // Only the fractional parts, the time of day, are compared.
    Result_SetReal(result, Compare(Fraction(VTGetReal(args, 0)), Fraction(VTGetReal(args, 1))));
}

void date_date_of(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // The 32-bit integer reading of the date-time is written back as a real.
    Result_SetReal(result, VTGetInt32(args, 0));
}

void date_time_of(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    Result_SetReal(result, Fraction(VTGetReal(args, 0)));
}

void date_datetime_string(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FormatDate(result, argc, args, "%c");
}

void date_date_string(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FormatDate(result, argc, args, "%x");
}

void date_time_string(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FormatDate(result, argc, args, "%X");
}

void date_days_in_month(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The month field is 0-based, and + 1 gives Date_DaysInMonth a month in 1-12, paired with the
    // full year that February's length needs.
    GetField(result, argc, args, 0,
             [](const HostCalendarTime& f) { return static_cast<double>(Date_DaysInMonth(FullYear(f), f.month + 1)); });
}

void date_days_in_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // With 365 as the preset, a failed breakdown answers 365 rather than -1.
    GetField(result, argc, args, 365,
             [](const HostCalendarTime& f) { return Date_IsLeapYear(FullYear(f)) ? 366.0 : 365.0; });
}

void date_leap_year(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, 0, [](const HostCalendarTime& f) { return Date_IsLeapYear(FullYear(f)) ? 1.0 : 0.0; });
}

void date_is_today(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetField(result, argc, args, 0, [](const HostCalendarTime& f) {
        HostCalendarTime now{};
        // Now is broken down by the same switch as the argument, so both sides are in one mode; if
        // now cannot be broken down, the answer is 0.
        if (!Date_CurrentTm(&now)) return 0.0;
        return (f.year == now.year && f.month == now.month && f.yearDay == now.yearDay) ? 1.0 : 0.0;
    });
}

void date_set_timezone(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetReal(result, 0);
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // Argument 0 selects local time and any other value selects UTC, so the stored flag is the
    // inverse of the argument.
    g_DateState.useLocalTime = VTGetInt32(args, 0) == 0 ? 1 : 0;
}

void date_get_timezone(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Answers in date_set_timezone's convention: 0 for local time, 1 for UTC.
    Result_SetReal(result, g_DateState.useLocalTime != 0 ? 0 : 1);
}

namespace {

// In registration order.
const BuiltinRow kDateBuiltins[] = {
    {"date_current_datetime", date_current_datetime, 0},
    {"date_create_datetime", date_create_datetime, 6},
    {"date_valid_datetime", date_valid_datetime, 6},
    {"date_inc_year", date_inc_year, 2},
    {"date_inc_month", date_inc_month, 2},
    {"date_inc_week", date_inc_week, 2},
    {"date_inc_day", date_inc_day, 2},
    {"date_inc_hour", date_inc_hour, 2},
    {"date_inc_minute", date_inc_minute, 2},
    {"date_inc_second", date_inc_second, 2},
    {"date_get_year", date_get_year, 1},
    {"date_get_month", date_get_month, 1},
    {"date_get_week", date_get_week, 1},
    {"date_get_day", date_get_day, 1},
    {"date_get_hour", date_get_hour, 1},
    {"date_get_minute", date_get_minute, 1},
    {"date_get_second", date_get_second, 1},
    {"date_get_weekday", date_get_weekday, 1},
    {"date_get_day_of_year", date_get_day_of_year, 1},
    {"date_get_hour_of_year", date_get_hour_of_year, 1},
    {"date_get_minute_of_year", date_get_minute_of_year, 1},
    {"date_get_second_of_year", date_get_second_of_year, 1},
    {"date_year_span", date_year_span, 2},
    {"date_month_span", date_month_span, 2},
    {"date_week_span", date_week_span, 2},
    {"date_day_span", date_day_span, 2},
    {"date_hour_span", date_hour_span, 2},
    {"date_minute_span", date_minute_span, 2},
    {"date_second_span", date_second_span, 2},
    {"date_compare_datetime", date_compare_datetime, 2},
    {"date_compare_date", date_compare_date, 2},
    {"date_compare_time", date_compare_time, 2},
    {"date_date_of", date_date_of, 1},
    {"date_time_of", date_time_of, 1},
    {"date_datetime_string", date_datetime_string, 1},
    {"date_date_string", date_date_string, 1},
    {"date_time_string", date_time_string, 1},
    {"date_days_in_month", date_days_in_month, 1},
    {"date_days_in_year", date_days_in_year, 1},
    {"date_leap_year", date_leap_year, 1},
    {"date_is_today", date_is_today, 1},
    {"date_set_timezone", date_set_timezone, 1},
    {"date_get_timezone", date_get_timezone, 0},
};

}  // namespace

// Registers every row of kDateBuiltins with its name, handler and argument count.
void Date_AddFunctions() { Builtin_AddRows(kDateBuiltins); }
