// The date_* builtins over the date-times of script/Date.h.
#pragma once
#include "script/Function.h"

// Registers the date builtins in their table order (part of the misc module's
// registration).
void Date_AddFunctions();

// Expands to a declaration with the handler signature shared by every date_* builtin, so the list
// below declares each one without repeating the parameters. It is undefined after the list so that
// the name does not reach files that include this header.
#define KILN_DATE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The list follows the order of kDateBuiltins in DateBuiltins.cpp. A new builtin needs a line
// here, a definition there and a row in that table.
KILN_DATE_BUILTIN(date_current_datetime)
KILN_DATE_BUILTIN(date_create_datetime)
KILN_DATE_BUILTIN(date_valid_datetime)
KILN_DATE_BUILTIN(date_inc_year)
KILN_DATE_BUILTIN(date_inc_month)
KILN_DATE_BUILTIN(date_inc_week)
KILN_DATE_BUILTIN(date_inc_day)
KILN_DATE_BUILTIN(date_inc_hour)
KILN_DATE_BUILTIN(date_inc_minute)
KILN_DATE_BUILTIN(date_inc_second)
KILN_DATE_BUILTIN(date_get_year)
KILN_DATE_BUILTIN(date_get_month)
KILN_DATE_BUILTIN(date_get_week)
KILN_DATE_BUILTIN(date_get_day)
KILN_DATE_BUILTIN(date_get_hour)
KILN_DATE_BUILTIN(date_get_minute)
KILN_DATE_BUILTIN(date_get_second)
KILN_DATE_BUILTIN(date_get_weekday)
KILN_DATE_BUILTIN(date_get_day_of_year)
KILN_DATE_BUILTIN(date_get_hour_of_year)
KILN_DATE_BUILTIN(date_get_minute_of_year)
KILN_DATE_BUILTIN(date_get_second_of_year)
KILN_DATE_BUILTIN(date_year_span)
KILN_DATE_BUILTIN(date_month_span)
KILN_DATE_BUILTIN(date_week_span)
KILN_DATE_BUILTIN(date_day_span)
KILN_DATE_BUILTIN(date_hour_span)
KILN_DATE_BUILTIN(date_minute_span)
KILN_DATE_BUILTIN(date_second_span)
KILN_DATE_BUILTIN(date_compare_datetime)
KILN_DATE_BUILTIN(date_compare_date)
KILN_DATE_BUILTIN(date_compare_time)
KILN_DATE_BUILTIN(date_date_of)
KILN_DATE_BUILTIN(date_time_of)
KILN_DATE_BUILTIN(date_datetime_string)
KILN_DATE_BUILTIN(date_date_string)
KILN_DATE_BUILTIN(date_time_string)
KILN_DATE_BUILTIN(date_days_in_month)
KILN_DATE_BUILTIN(date_days_in_year)
KILN_DATE_BUILTIN(date_leap_year)
KILN_DATE_BUILTIN(date_is_today)
KILN_DATE_BUILTIN(date_set_timezone)
KILN_DATE_BUILTIN(date_get_timezone)
#undef KILN_DATE_BUILTIN
