// The machine's calendar: seconds since 1 January 1970 UTC broken down into
// calendar fields and built back, in UTC or in the machine's local time zone
// (TZ), the wall clock, and date texts in the user's locale.
#pragma once
#include <cstddef>
#include <cstdint>

// Calendar fields, counted as the C library counts them.
struct HostCalendarTime {
    int year = 0;     // years since 1900
    int month = 0;    // 0-11
    int day = 0;      // of the month, 1-31
    int hour = 0;     // 0-23
    int minute = 0;   // 0-59
    int second = 0;   // 0-60 (a leap second)
    int weekday = 0;  // 0 Sunday - 6 Saturday
    int yearDay = 0;  // 0-365
    int isDst = 0;    // > 0 daylight saving time, 0 not; < 0 when building: let the zone decide
    // Set by breaking down and building, for the zone in formatted texts.
    long utcOffset = 0;              // seconds east of UTC
    const char* zoneName = nullptr;  // the zone's abbreviation (static text), or none
};

// Breaks seconds down in the local zone or in UTC; false when the system cannot.
bool HostCalendar_Breakdown(int64_t seconds, bool local, HostCalendarTime* out);
// The seconds of the fields in the local zone or in UTC. Fields out of their
// range carry over (31 January plus one month is early March); the fields are
// rewritten normalised, weekday and yearDay filled in. -1 when the system
// cannot say (which is also the answer for the last second of 1969).
int64_t HostCalendar_Make(HostCalendarTime* fields, bool local);
// The wall clock in seconds since 1970.
int64_t HostCalendar_Now();
// Formats the fields by a strftime format in the user's locale (the "C"
// locale when the environment names none that exists) into text, always
// zero-terminated; the length written (0 for an empty or too long result).
size_t HostCalendar_Format(const HostCalendarTime& fields, const char* format, char* text, size_t size);
