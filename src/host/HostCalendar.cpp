/*
 * Converts between seconds since 1970 and HostCalendarTime through the reentrant C library calls,
 * and formats with strftime_l in a locale built once. FromTm and ToTm copy every field, including
 * the offset and zone name, so a broken-down or built time carries its zone into formatting.
 */
#include "host/HostCalendar.h"

#include <locale.h>
#include <time.h>

namespace {

void FromTm(const struct tm& in, HostCalendarTime* out)
{
    out->year = in.tm_year;
    out->month = in.tm_mon;
    out->day = in.tm_mday;
    out->hour = in.tm_hour;
    out->minute = in.tm_min;
    out->second = in.tm_sec;
    out->weekday = in.tm_wday;
    out->yearDay = in.tm_yday;
    out->isDst = in.tm_isdst;
    out->utcOffset = in.tm_gmtoff;
    out->zoneName = in.tm_zone;
}

struct tm ToTm(const HostCalendarTime& in)
{
    struct tm out {};
    out.tm_year = in.year;
    out.tm_mon = in.month;
    out.tm_mday = in.day;
    out.tm_hour = in.hour;
    out.tm_min = in.minute;
    out.tm_sec = in.second;
    out.tm_wday = in.weekday;
    out.tm_yday = in.yearDay;
    out.tm_isdst = in.isDst;
    out.tm_gmtoff = in.utcOffset;
    out.tm_zone = in.zoneName;
    return out;
}

// The user's own locale, made once. A locale object of our own keeps the
// process-wide locale (and other threads) untouched.
locale_t UserLocale()
{
    // The static is initialised once, even with several threads. It falls back to "C" when the
    // environment names no existing locale, and the locale is never freed.
    static locale_t s_locale = [] {
        locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
        return user != static_cast<locale_t>(nullptr) ? user
                                                      : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return s_locale;
}

}  // namespace

bool HostCalendar_Breakdown(int64_t seconds, bool local, HostCalendarTime* out)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm fields {};
    if ((local ? localtime_r(&t, &fields) : gmtime_r(&t, &fields)) == nullptr) return false;
    FromTm(fields, out);
    return true;
}

int64_t HostCalendar_Make(HostCalendarTime* fields, bool local)
{
    struct tm in = ToTm(*fields);
    // mktime and timegm normalise the struct in place, and the result is copied back into the
    // caller's fields.
    time_t t = local ? mktime(&in) : timegm(&in);
    FromTm(in, fields);
    return static_cast<int64_t>(t);
}

int64_t HostCalendar_Now() { return static_cast<int64_t>(time(nullptr)); }

size_t HostCalendar_Format(const HostCalendarTime& fields, const char* format, char* text, size_t size)
{
    if (size == 0) return 0;
    struct tm in = ToTm(fields);
    size_t n = strftime_l(text, size, format, &in, UserLocale());
    // On success n is below size and text[n] already ends the string. When the text does not fit,
    // strftime returns 0, so text[0] becomes the terminator.
    text[n < size ? n : size - 1] = '\0';
    return n;
}
