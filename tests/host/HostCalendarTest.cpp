// The machine's calendar: breakdown, building back with carries, local zones
// (POSIX TZ texts, no zone files needed) and formatted texts.
#include "host/HostCalendar.h"
#include "support/EnvScope.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>

namespace {

// Zone replaces the environment scope with a new one holding TZ and calls tzset so the C library
// rereads it. TearDown destroys the scope first and only then calls tzset, so the zone rules
// reloaded are those of the environment the scope leaves behind.
class HostCalendarTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_env.reset();
        tzset();
    }
    void Zone(const char* tz)
    {
        m_env = std::make_unique<kiln::test::EnvScope>();
        m_env->Set("TZ", tz);
        tzset();
    }

private:
    std::unique_ptr<kiln::test::EnvScope> m_env;
};

// Years count from 1900, months and year days from 0, and weekdays from Sunday as 0, as the cases
// show: {70, 0, 1, ...} is 1 January 1970, a Thursday, weekday 4.
struct Fields {
    int year, month, day, hour, minute, second, weekday, yearDay;
};

void ExpectFields(const HostCalendarTime& t, const Fields& f, const std::string& label)
{
    EXPECT_EQ(t.year, f.year) << label;
    EXPECT_EQ(t.month, f.month) << label;
    EXPECT_EQ(t.day, f.day) << label;
    EXPECT_EQ(t.hour, f.hour) << label;
    EXPECT_EQ(t.minute, f.minute) << label;
    EXPECT_EQ(t.second, f.second) << label;
    EXPECT_EQ(t.weekday, f.weekday) << label;
    EXPECT_EQ(t.yearDay, f.yearDay) << label;
}

TEST_F(HostCalendarTest, UtcBreakdownAndBuildingBackAgree)
{
    struct Case {
        int64_t seconds;
        Fields fields;
    };
    // 29 February 2000 has year day 31 + 28 = 59. The last case lies beyond what a 32-bit seconds
    // count can hold.
    const Case cases[] = {
        {0, {70, 0, 1, 0, 0, 0, 4, 0}},                       // Thursday 1 January 1970
        {951782400, {100, 1, 29, 0, 0, 0, 2, 59}},            // Tuesday 29 February 2000
        {1709251199, {124, 1, 29, 23, 59, 59, 4, 59}},        // the last second of February 2024
        {32535215999LL, {1100, 11, 31, 23, 59, 59, 3, 364}},  // the end of the year 3000
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.seconds);
        HostCalendarTime t;
        ASSERT_TRUE(HostCalendar_Breakdown(c.seconds, false, &t)) << label;
        ExpectFields(t, c.fields, label);
        EXPECT_EQ(t.utcOffset, 0) << label;
        // Only the six date and time fields are set, so the check on back proves Make fills in
        // weekday and year day itself.
        HostCalendarTime back;
        back.year = c.fields.year;
        back.month = c.fields.month;
        back.day = c.fields.day;
        back.hour = c.fields.hour;
        back.minute = c.fields.minute;
        back.second = c.fields.second;
        EXPECT_EQ(HostCalendar_Make(&back, false), c.seconds) << label;
        ExpectFields(back, c.fields, label + " built");
    }
}

TEST_F(HostCalendarTest, BuildingCarriesFieldsOutOfRangeAndRewritesThem)
{
    // 31 January 2001 plus one month is 3 March; hour 24 is the next day.
    HostCalendarTime t;
    t.year = 101;
    t.month = 1;
    t.day = 31;
    t.hour = 24;
    int64_t seconds = HostCalendar_Make(&t, false);
    // February 2001 has 28 days, so day 31 lands in March, and hour 24 moves it on to the 4th.
    // That gives year day 31 + 28 + 3 = 62, a Sunday.
    EXPECT_EQ(seconds, 983664000);  // 4 March 2001 00:00 UTC
    ExpectFields(t, {101, 2, 4, 0, 0, 0, 0, 62}, "carried");
}

TEST_F(HostCalendarTest, LocalTimeFollowsTheZone)
{
    // Five hours west of UTC, with daylight time (one hour less) from the
    // second Sunday of March to the first Sunday of November.
    Zone("XST5XDT,M3.2.0,M11.1.0");
    HostCalendarTime t;
    // In winter the epoch lies five hours back, at 31 December 1969 19:00, year day 364. In July
    // daylight time takes one hour off, so 12:00 UTC reads as 08:00.
    ASSERT_TRUE(HostCalendar_Breakdown(0, true, &t));
    ExpectFields(t, {69, 11, 31, 19, 0, 0, 3, 364}, "epoch in winter");
    EXPECT_EQ(t.isDst, 0);
    EXPECT_EQ(t.utcOffset, -5 * 3600);
    ASSERT_TRUE(HostCalendar_Breakdown(1719835200, true, &t));  // 1 July 2024 12:00 UTC
    ExpectFields(t, {124, 6, 1, 8, 0, 0, 1, 182}, "summer");
    EXPECT_GT(t.isDst, 0);

    HostCalendarTime back;
    back.year = 124;
    back.month = 6;
    back.day = 1;
    back.hour = 8;
    // isDst -1 leaves daylight time to be decided from the zone rules, and Make writes back what
    // it chose. Read as UTC, 08:00 is four hours before 12:00 UTC.
    back.isDst = -1;
    EXPECT_EQ(HostCalendar_Make(&back, true), 1719835200);
    EXPECT_GT(back.isDst, 0);
    EXPECT_EQ(HostCalendar_Make(&back, false), 1719835200 - 4 * 3600) << "the same fields read as UTC";
}

TEST_F(HostCalendarTest, FormattingWritesTheFieldsAndTheZoneName)
{
    Zone("XST5");
    HostCalendarTime t;
    ASSERT_TRUE(HostCalendar_Breakdown(951800400, true, &t));  // 29 February 2000 05:00 UTC
    char text[64];
    // 05:00 UTC in a zone five hours west is midnight, and 23 is the length of the written text
    // without its terminator. Further down, the eight bytes of small cannot hold the ten
    // characters of the date plus its terminator.
    EXPECT_EQ(HostCalendar_Format(t, "%Y-%m-%d %H:%M:%S %Z", text, sizeof text), 23u);
    EXPECT_STREQ(text, "2000-02-29 00:00:00 XST");
    char small[8] = "garbage";
    EXPECT_EQ(HostCalendar_Format(t, "%Y-%m-%d", small, sizeof small), 0u);
    EXPECT_STREQ(small, "") << "a text that does not fit is cut to nothing, terminated";
}

TEST_F(HostCalendarTest, NowIsTheWallClock)
{
    // Reading the clock before and after brackets the call, so a second ticking over during it
    // still passes.
    int64_t before = static_cast<int64_t>(time(nullptr));
    int64_t now = HostCalendar_Now();
    int64_t after = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
