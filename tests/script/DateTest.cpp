/*
 * Checks the date builtins by calling each one through the registered function table, looking its
 * name up by handler, so arguments and results pass as script values the way game code sees them.
 * Dates are reals counting days: Create of 1 January 1970 gives 25569 plus half a second, and
 * Date_ToSeconds maps that value to second 0. The fixture saves the TZ variable and
 * g_DateState.useLocalTime before each test and restores both after it, so Zone may switch the
 * process time zone and the local/UTC switch freely. The tests cover creation, range errors and
 * their preset results, validity, increments, calendar positions, spans, comparisons, the switch,
 * texts, argument counts and registration order.
 */
#include "script/Date.h"
#include "script/DateBuiltins.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

// Half a second in days. The expected Create results add it, so 25569 + kHalfSecond, about
// 25569.000005787, is the 1970 epoch as Create returns it.
constexpr double kHalfSecond = 0.5 / 86400.0;

// Runs a test under a time zone (a POSIX TZ text, no zone files needed) and
// a local/UTC switch, and puts both back afterwards.
class DateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records the TZ text only when the variable is set, so TearDown can tell an unset
        // variable from an empty one.
        const char* tz = std::getenv("TZ");
        if (tz != nullptr) m_savedTz = tz;
        m_savedSwitch = g_DateState.useLocalTime;
    }
    void TearDown() override
    {
        // Puts TZ back, or removes it, as SetUp found it. tzset must follow so the C library reads
        // the restored zone before later tests convert times.
        if (m_savedTz)
            setenv("TZ", m_savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        g_DateState.useLocalTime = m_savedSwitch;
    }
    // Sets a POSIX TZ text and the switch together. Without tzset the library could keep
    // converting with the previous zone. Passing true for local makes Create and the getters use
    // local fields.
    static void Zone(const char* tz, bool local)
    {
        setenv("TZ", tz, 1);
        tzset();
        g_DateState.useLocalTime = local ? 1 : 0;
    }

private:
    std::optional<std::string> m_savedTz;
    uint8_t m_savedSwitch = 1;
};

// The registered name of a date builtin's handler, so that the test names
// builtins by their handlers and still calls them as game code does.
const char* NameOf(BuiltinHandler handler)
{
    // Registers the date builtins only when no row named date_current_datetime exists yet, then
    // scans the rows linearly for the handler. A handler without a row is a test failure and
    // yields an empty name.
    int id = -1;
    if (!Function_Find("date_current_datetime", &id)) Date_AddFunctions();
    for (int i = 0; i < Function_Count(); ++i) {
        if (Function_Row(i)->handler == handler) return Function_Row(i)->name;
    }
    ADD_FAILURE() << "a date handler without a row";
    return "";
}

// Wraps each number as a real RValue and calls the builtin by its registered name, so the
// argument-count checks run as they do in game code.
RValue Call(BuiltinHandler handler, std::initializer_list<double> arguments)
{
    std::vector<RValue> args;
    for (double a : arguments)
        args.push_back(RValue_Real(a));
    return testsupport::CallBuiltin(NameOf(handler), args);
}

// Flags a non-real result but still returns its val field, so a failing test reports both the kind
// and the number.
double Real(BuiltinHandler handler, std::initializer_list<double> arguments)
{
    RValue result = Call(handler, arguments);
    EXPECT_EQ(result.kind, KIND_REAL);
    return result.val;
}

// Copies the result's text into a std::string before RValue_Free releases the value.
std::string Text(BuiltinHandler handler, double d)
{
    RValue result = Call(handler, {d});
    std::string text = RValue_GetCString(&result);
    RValue_Free(&result);
    return text;
}

// Builds a datetime from six fields. Whether the fields are read as local or UTC follows
// g_DateState.useLocalTime at the time of the call.
double Create(int y, int mo, int d, int h, int mi, int s)
{
    return Real(date_create_datetime, {double(y), double(mo), double(d), double(h), double(mi), double(s)});
}

TEST_F(DateTest, CreateInUtcCountsFromTheEpochWithTheHalfSecond)
{
    Zone("JST-9", false);  // the zone must not matter in UTC
    EXPECT_DOUBLE_EQ(Create(1970, 1, 1, 0, 0, 0), 25569.0 + kHalfSecond);
    EXPECT_NEAR(Create(1970, 1, 1, 0, 0, 0), 25569.000005787, 1e-9);
    // 1 January 2000 is 10957 days after the epoch: 25569 + 10957 = 36526.
    EXPECT_DOUBLE_EQ(Create(2000, 1, 1, 0, 0, 0), 36526.0 + kHalfSecond);
    // Fields out of range are normalised: month 13 is January of the next year.
    EXPECT_DOUBLE_EQ(Create(1999, 13, 1, 0, 0, 0), 36526.0 + kHalfSecond);
    // Hour 36 carries into the next day: 36526 + 36/24 = 36527.5.
    EXPECT_DOUBLE_EQ(Create(2000, 1, 1, 36, 0, 0), 36527.5 + kHalfSecond);
}

TEST_F(DateTest, CreateInLocalTimeShiftsByTheZone)
{
    Zone("EST5", true);  // UTC-5, no daylight saving
    // Local midnight at UTC-5 is 05:00 UTC, so the value is 5/24 of a day past the UTC result.
    EXPECT_DOUBLE_EQ(Create(2000, 1, 1, 0, 0, 0), 36526.0 + 5.0 / 24 + kHalfSecond);
    Zone("JST-9", true);  // UTC+9
    // 09:00 on 1 January 1970 at UTC+9 is the UTC epoch itself.
    EXPECT_DOUBLE_EQ(Create(1970, 1, 1, 9, 0, 0), 25569.0 + kHalfSecond);
    // Reading back by the same switch gives the local fields.
    double d = Create(2021, 7, 4, 3, 30, 15);
    EXPECT_EQ(Real(date_get_day, {d}), 4);
    EXPECT_EQ(Real(date_get_hour, {d}), 3);
    // With the switch off, the same value reads in UTC: 03:30:15 on 4 July at UTC+9 is 18:30:15 on
    // 3 July. Minutes and seconds are unchanged because the offset is whole hours.
    g_DateState.useLocalTime = 0;
    EXPECT_EQ(Real(date_get_day, {d}), 3);
    EXPECT_EQ(Real(date_get_hour, {d}), 18);
    EXPECT_EQ(Real(date_get_minute, {d}), 30);
    EXPECT_EQ(Real(date_get_second, {d}), 15);
}

TEST_F(DateTest, TimesOutsideTheRangeFailWithTheConversionError)
{
    // The same message covers both ends of the range, before 1970 and after 3000.
    const std::string kError = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
    Zone("JST-9", true);
    // Local midnight of 1 January 1970 east of Greenwich is still 1969 in UTC.
    EXPECT_EQ(testsupport::ErrorOf([] { Create(1970, 1, 1, 0, 0, 0); }), kError);
    Zone("UTC0", false);
    EXPECT_EQ(testsupport::ErrorOf([] { Create(1969, 12, 31, 23, 59, 59); }), kError);
    EXPECT_EQ(testsupport::ErrorOf([] { Create(3001, 1, 1, 0, 0, 0); }), kError);
    // The last second of the year 3000 still converts, so that whole year is inside the range.
    EXPECT_EQ(testsupport::ErrorOf([] { Create(3000, 12, 31, 23, 59, 59); }), "");
    // While the suppressor is alive, an out-of-range Create returns 0 and the suppressor records
    // that an error occurred.
    RuntimeErrorSuppressor suppress;
    EXPECT_EQ(Create(1800, 1, 1, 0, 0, 0), 0);
    EXPECT_TRUE(suppress.ErrorOccurred());
    // Getters of a time that cannot be broken down give their presets.
    EXPECT_EQ(Real(date_get_year, {0.0}), -1);
    EXPECT_EQ(Real(date_get_day_of_year, {0.0}), 0);
    // For 0.0, far before 1970, days_in_year still gives 365 and inc_day gives -1.
    EXPECT_EQ(Real(date_days_in_year, {0.0}), 365);
    EXPECT_EQ(Real(date_days_in_month, {0.0}), 0);
    EXPECT_EQ(Real(date_inc_day, {0.0, 1}), -1);
    // NaN is treated like any other time that cannot be broken down.
    EXPECT_EQ(Real(date_get_second, {std::nan("")}), -1);
    EXPECT_EQ(Text(date_date_string, 0.0), "invalid time");
}

TEST_F(DateTest, TheFirstInstantsOf1970ConvertRelativeToTheEpoch)
{
    Zone("UTC0", false);
    // 0.00005 day = 4.32 seconds after the epoch: still 1970, not 70 years on.
    EXPECT_EQ(Real(date_get_year, {25569.00005}), 1970);
    EXPECT_EQ(Real(date_get_second, {25569.00005}), 4);
    EXPECT_EQ(Real(date_get_year, {25569.0}), 1970);
    EXPECT_EQ(Real(date_get_month, {25569.0}), 1);
    // 25568.99995 lies about 4.3 seconds before the epoch, so it falls out of range and the year
    // getter gives its preset -1.
    EXPECT_EQ(Real(date_get_year, {25568.99995}), -1);  // 4 seconds before 1970
    // Conversion to seconds drops the half-second offset. 25570.5 is 1.5 days past the epoch: 1.5
    // × 86400 = 129600.
    EXPECT_EQ(Date_ToSeconds(25569.0 + kHalfSecond), 0);
    EXPECT_EQ(Date_ToSeconds(25570.5), 129600);
    // Whole seconds survive a round trip through a day value.
    EXPECT_EQ(Date_ToSeconds(Date_FromSeconds(987654321)), 987654321);
}

TEST_F(DateTest, ValidDatetime)
{
    struct Case {
        int y, mo, d, h, mi, s;
        double expected;
    };
    // Unlike Create, validation does not normalise: hour 24, minute or second 60, month 0 or 13,
    // 31 April and day 0 are all rejected. Leap years follow the Gregorian rules, so 2000 and 2024
    // are leap and 1900 and 2023 are not. Years before 1970 fail, and year -4 fails even though it
    // divides by 4.
    const Case cases[] = {
        {2000, 2, 29, 0, 0, 0, 1}, {1900, 2, 29, 0, 0, 0, 0},     {2023, 2, 29, 0, 0, 0, 0},
        {2024, 2, 29, 0, 0, 0, 1}, {1969, 12, 31, 23, 59, 59, 0}, {1970, 1, 1, 0, 0, 0, 1},
        {2000, 1, 1, 24, 0, 0, 0}, {2000, 1, 1, 23, 59, 59, 1},   {2000, 1, 1, -1, 0, 0, 0},
        {2000, 1, 1, 0, 60, 0, 0}, {2000, 1, 1, 0, 0, 60, 0},     {2000, 0, 1, 0, 0, 0, 0},
        {2000, 13, 1, 0, 0, 0, 0}, {2000, 4, 31, 0, 0, 0, 0},     {2000, 4, 0, 0, 0, 0, 0},
        {-4, 2, 29, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Real(date_valid_datetime, {double(c.y), double(c.mo), double(c.d), double(c.h), double(c.mi), double(c.s)}),
            c.expected)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    }
}

TEST_F(DateTest, IncrementsWorkInUtcAndNormalise)
{
    // The switch is turned off only to build the start values in UTC, then turned back on, to show
    // that the increments give UTC results either way.
    Zone("EST5", true);  // increments ignore the switch and the zone
    g_DateState.useLocalTime = 0;
    double jan31 = Create(2001, 1, 31, 10, 0, 0);
    double leapJan31 = Create(2004, 1, 31, 10, 0, 0);
    g_DateState.useLocalTime = 1;
    // 31 January plus one month is 31 February, which normalises to 3 March in 2001: 36526 + 366 +
    // 31 + 28 + 2 = 36953, with the 10:00 fraction kept.
    EXPECT_DOUBLE_EQ(Real(date_inc_month, {jan31, 1}), 36953.0 + 10.0 / 24 + kHalfSecond);  // 3 March 2001
    g_DateState.useLocalTime = 0;
    // In leap 2004 February has 29 days, so the same overflow lands on 2 March.
    EXPECT_EQ(Real(date_get_day, {Real(date_inc_month, {leapJan31, 1})}), 2);  // 2 March 2004
    EXPECT_EQ(Real(date_get_month, {Real(date_inc_month, {leapJan31, 1})}), 3);
    EXPECT_EQ(Real(date_get_year, {Real(date_inc_year, {jan31, 3})}), 2004);
    // One week after 31 January is 7 February.
    EXPECT_EQ(Real(date_get_day, {Real(date_inc_week, {jan31, 1})}), 7);
    EXPECT_NEAR(Real(date_inc_day, {jan31, -2}), jan31 - 2, 1e-9);
    // 30 hours are 1.25 days, 90 minutes are 90/1440 of a day and 86400 seconds are one day. The
    // day, hour, minute and second increments add these fractions.
    EXPECT_NEAR(Real(date_inc_hour, {jan31, 30}), jan31 + 1.25, 1e-9);
    EXPECT_NEAR(Real(date_inc_minute, {jan31, 90}), jan31 + 90.0 / 1440, 1e-9);
    EXPECT_NEAR(Real(date_inc_second, {jan31, 86400}), jan31 + 1, 1e-9);
    EXPECT_EQ(Real(date_inc_year, {jan31, 2147483647}), -1);  // beyond what any calendar holds
}

TEST_F(DateTest, PositionsWithinTheYear)
{
    Zone("UTC0", false);
    // Monday 1 to Saturday 6 January 2001 are week 0 and Sunday 7 January opens week 1, so weeks
    // start on Sunday. 31 December, a Monday, falls in week 52.
    for (int day = 1; day <= 6; ++day)
        EXPECT_EQ(Real(date_get_week, {Create(2001, 1, day, 12, 0, 0)}), 0) << day;
    EXPECT_EQ(Real(date_get_week, {Create(2001, 1, 7, 0, 0, 0)}), 1);
    EXPECT_EQ(Real(date_get_week, {Create(2001, 12, 31, 0, 0, 0)}), 52);
    double d = Create(2000, 3, 1, 12, 34, 56);
    // Day of year counts from 1: January's 31 days and leap February's 29 put 1 March 2000 at day
    // 61. The hour, minute and second counts start from 0, so they build on 60 whole days.
    EXPECT_EQ(Real(date_get_day_of_year, {d}), 61);
    EXPECT_EQ(Real(date_get_hour_of_year, {d}), 60 * 24 + 12);
    EXPECT_EQ(Real(date_get_minute_of_year, {d}), (60 * 24 + 12) * 60 + 34);
    EXPECT_EQ(Real(date_get_second_of_year, {d}), ((60 * 24 + 12) * 60 + 34) * 60 + 56);
    // With Wednesday as 3, weekdays count from Sunday as 0.
    EXPECT_EQ(Real(date_get_weekday, {d}), 3);  // a Wednesday
    EXPECT_EQ(Real(date_days_in_month, {Create(2000, 2, 10, 0, 0, 0)}), 29);
    // 2100 is not a leap year, being divisible by 100 but not by 400.
    EXPECT_EQ(Real(date_days_in_month, {Create(2100, 2, 10, 0, 0, 0)}), 28);
    EXPECT_EQ(Real(date_days_in_month, {Create(2001, 4, 10, 0, 0, 0)}), 30);
    EXPECT_EQ(Real(date_days_in_year, {d}), 366);
    EXPECT_EQ(Real(date_leap_year, {d}), 1);
    EXPECT_EQ(Real(date_leap_year, {Create(2100, 6, 1, 0, 0, 0)}), 0);
    // An invalid year gives 0 seconds.
    EXPECT_EQ(Date_SecondsOfYear(-1, 5, 5, 5, 5, 5), 0);
}

TEST_F(DateTest, SpansAndComparisons)
{
    // Spans are absolute differences in days scaled to the unit, so argument order does not
    // matter. A year is 365.25 days and a month is 365.25/12 = 30.4375 days.
    EXPECT_DOUBLE_EQ(Real(date_day_span, {10.5, 12}), 1.5);
    EXPECT_DOUBLE_EQ(Real(date_day_span, {12, 10.5}), 1.5);
    EXPECT_NEAR(Real(date_year_span, {0, 365.25}), 1, 1e-12);
    EXPECT_NEAR(Real(date_month_span, {0, 30.4375}), 1, 1e-12);
    EXPECT_NEAR(Real(date_week_span, {0, 14}), 2, 1e-12);
    // 1.5 days are 36 hours, half a day is 720 minutes and a quarter day is 21600 seconds.
    EXPECT_DOUBLE_EQ(Real(date_hour_span, {0, 1.5}), 36);
    EXPECT_DOUBLE_EQ(Real(date_minute_span, {0, 0.5}), 720);
    EXPECT_DOUBLE_EQ(Real(date_second_span, {0, 0.25}), 21600);

    // Comparisons give 1, 0 or -1, and a NaN compares as earlier.
    EXPECT_EQ(Real(date_compare_datetime, {2, 1}), 1);
    EXPECT_EQ(Real(date_compare_datetime, {1, 1}), 0);
    EXPECT_EQ(Real(date_compare_datetime, {1, 2}), -1);
    EXPECT_EQ(Real(date_compare_datetime, {std::nan(""), 1}), -1);
    // date_compare_date looks only at the whole-day part, so 3.9 and 3.1 are the same date.
    EXPECT_EQ(Real(date_compare_date, {3.9, 3.1}), 0);
    EXPECT_EQ(Real(date_compare_date, {4.1, 3.9}), 1);
    // date_compare_time looks only at the fraction, so 3.25 and 9.25 share a time of day.
    EXPECT_EQ(Real(date_compare_time, {3.25, 9.25}), 0);
    EXPECT_EQ(Real(date_compare_time, {3.75, 9.25}), 1);
    EXPECT_EQ(Real(date_compare_time, {-3.25, 0.25}), -1);  // fractions keep their sign
    // date_date_of keeps the whole days of 36526.75 and date_time_of keeps its fraction.
    EXPECT_EQ(Real(date_date_of, {36526.75}), 36526);
    EXPECT_DOUBLE_EQ(Real(date_time_of, {36526.75}), 0.75);
}

TEST_F(DateTest, NowTodayAndTheSwitch)
{
    Zone("UTC0", true);
    // The bounds come from the C clock on either side of the call, each widened by kHalfSecond to
    // allow for the half-second offset that day values carry.
    double before = Date_FromSeconds(std::time(nullptr)) - kHalfSecond;
    double now = Real(date_current_datetime, {});
    double after = Date_FromSeconds(std::time(nullptr)) + kHalfSecond;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(Real(date_is_today, {now}), 1);
    // A day earlier, or a year ahead, is not today.
    EXPECT_EQ(Real(date_is_today, {now - 1}), 0);
    EXPECT_EQ(Real(date_is_today, {now + 366}), 0);

    // date_get_timezone reports the opposite of g_DateState.useLocalTime: with local time on it
    // gives 0, and date_set_timezone(1) turns the switch off while returning 0.
    EXPECT_EQ(Real(date_get_timezone, {}), 0);
    EXPECT_EQ(Real(date_set_timezone, {1}), 0);
    EXPECT_EQ(Real(date_get_timezone, {}), 1);
    EXPECT_EQ(g_DateState.useLocalTime, 0);
    // Setting 0 brings date_get_timezone back to 0.
    Real(date_set_timezone, {0});
    EXPECT_EQ(Real(date_get_timezone, {}), 0);
}

TEST_F(DateTest, TextsFollowTheBreakdown)
{
    Zone("UTC0", false);
    double d = Create(2001, 2, 3, 4, 5, 6);
    // The texts follow the user's locale; whatever it is, they are not empty
    // and the time text names the hour.
    EXPECT_FALSE(Text(date_datetime_string, d).empty());
    EXPECT_FALSE(Text(date_date_string, d).empty());
    // The time text is checked for 05, the minute of 04:05:06; the locale decides the hour's
    // format.
    EXPECT_NE(Text(date_time_string, d).find("05"), std::string::npos);
}

TEST_F(DateTest, MissingArgumentsAreReported)
{
    EXPECT_EQ(testsupport::ErrorOf([&] {
                  // Five arguments to a six-argument builtin raise an error that names the
                  // builtin.
                  Call(date_create_datetime, {1, 1, 1, 1, 1});
              }),
              "date_create_datetime() - wrong number of arguments");
    EXPECT_EQ(testsupport::ErrorOf([&] { Call(date_get_year, {}); }), "date_get_year() - wrong number of arguments");
}

TEST_F(DateTest, RegistrationInTableOrder)
{
    // Registering appends another 43 rows after those already present, in table order:
    // date_current_datetime first, a six-argument row next, date_get_week thirteenth, and
    // date_set_timezone and date_get_timezone last.
    int first = Function_Count();
    Date_AddFunctions();
    ASSERT_EQ(Function_Count() - first, 43);
    EXPECT_STREQ(Function_Row(first)->name, "date_current_datetime");
    EXPECT_EQ(Function_Row(first + 1)->argc, 6);
    EXPECT_STREQ(Function_Row(first + 12)->name, "date_get_week");
    EXPECT_STREQ(Function_Row(first + 42)->name, "date_get_timezone");
    EXPECT_EQ(Function_Row(first + 42)->argc, 0);
    EXPECT_EQ(Function_Row(first + 41)->handler, &date_set_timezone);
}

}  // namespace
