/*
 * Compares datetime_datetime_to_timestamp and the calendar helpers against the host's timegm,
 * which works in UTC. The comparison runs over every year from 1970 to 2600 and over sampled years
 * up to 65535. It also checks how out-of-range fields behave and that contract violations halt the
 * firmware.
 */
#include "toolbox/datetime.h"

#include <gtest/gtest.h>

#include "on_board.h"

#include <ctime>
#include <random>

namespace {

// timegm reads the fields as UTC and normalizes overflowing ones, so day 32 or hour 24 roll
// forward the same way the tests below expect of the code under test.
int64_t host_timestamp(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return (int64_t)timegm(&t);
}

int64_t ours(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DateTime dt = {(uint16_t)year, (uint8_t)month, (uint8_t)day, 0, (uint8_t)hour, (uint8_t)minute, (uint8_t)second};
    return datetime_datetime_to_timestamp(&dt);
}

TEST(DateTimeTest, KnownDate) {
    EXPECT_EQ(ours(2024, 2, 29, 12, 0, 0), 1709208000);
    EXPECT_EQ(ours(1970, 1, 1), 0);
}

TEST(DateTimeTest, EqualsTimegmOverTheWholeRange) {
    static_assert(sizeof(time_t) == 8, "the comparison needs a 64-bit time_t");
    std::mt19937 random(5);
    auto check_year = [&](int year, int samples_per_month) {
        bool leap = datetime_is_leap_year((uint16_t)year);
        // A year's day count times 86400 must equal the span between two consecutive New Year
        // midnights, for example 366 * 86400 = 31622400 seconds for 2024.
        ASSERT_EQ(datetime_get_days_per_year((uint16_t)year) * 86400LL, host_timestamp(year + 1, 1, 1, 0, 0, 0) - host_timestamp(year, 1, 1, 0, 0, 0)) << year;
        for(int month = 1; month <= 12; ++month) {
            int days = datetime_get_days_per_month(leap, (uint8_t)month);
            // This checks the month length itself: the day after the last day must normalize to
            // the first of the next month, and month 13 rolls into the next year.
            ASSERT_EQ(host_timestamp(year, month, days + 1, 0, 0, 0), host_timestamp(year, month + 1, 1, 0, 0, 0)) << year << "-" << month;
            ASSERT_EQ(ours(year, month, days, 23, 59, 59), host_timestamp(year, month, days, 23, 59, 59)) << year << "-" << month;
            ASSERT_EQ(ours(year, month, 1), host_timestamp(year, month, 1, 0, 0, 0)) << year << "-" << month;
            for(int i = 0; i < samples_per_month; ++i) {
                int day = 1 + (int)(random() % (unsigned)days);
                int hour = (int)(random() % 24), minute = (int)(random() % 60), second = (int)(random() % 60);
                ASSERT_EQ(ours(year, month, day, hour, minute, second), host_timestamp(year, month, day, hour, minute, second))
                    << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":" << second;
            }
        }
    };
    for(int year = 1970; year <= 2600; ++year) check_year(year, 4);
    // Random strides of 1 to 40 years keep the sweep up to 65535 short while still mixing leap and
    // common years.
    for(int year = 2601; year <= 65535; year += 1 + (int)(random() % 40)) check_year(year, 1);
    // Century years and the years at the end of the range are always checked, including 65535, the
    // largest value a uint16_t year can hold.
    for(int year : {2700, 2800, 3000, 4000, 9999, 10000, 65532, 65535}) check_year(year, 1);
}

TEST(DateTimeTest, LeapYears) {
    EXPECT_TRUE(datetime_is_leap_year(2024));
    EXPECT_TRUE(datetime_is_leap_year(2000));
    EXPECT_FALSE(datetime_is_leap_year(1900));
    EXPECT_FALSE(datetime_is_leap_year(2023));
    EXPECT_EQ(datetime_get_days_per_month(true, 2), 29);
    EXPECT_EQ(datetime_get_days_per_month(false, 2), 28);
}

TEST(DateTimeTest, FieldsOutOfRangeAreAddedAsTheyAre) {
    EXPECT_EQ(ours(1969, 5, 5, 1, 2, 3), ours(1970, 5, 5, 1, 2, 3)); // before 1970 counts as 1970
    EXPECT_EQ(ours(0, 1, 1), 0);
    EXPECT_EQ(ours(2023, 1, 32), host_timestamp(2023, 2, 1, 0, 0, 0));
    // Hour 24, minute 60 and second 60 each carry into the next unit, which gives March 2 at
    // 01:01:00.
    EXPECT_EQ(ours(2023, 3, 1, 24, 60, 60), host_timestamp(2023, 3, 2, 1, 1, 0));
    EXPECT_EQ(ours(2023, 13, 1), host_timestamp(2024, 1, 1, 0, 0, 0));
    // Months past 13 read no calendar data beyond December.
    EXPECT_EQ(ours(2023, 255, 1), ours(2023, 13, 1));
    // Month 0 is counted like January and adds no months.
    EXPECT_EQ(ours(2023, 0, 1), ours(2023, 1, 1));
}

TEST(DateTimeDeathTest, ContractViolationsStopTheSystem) {
    // Each call runs as firmware through on_board, where a failed vora_check prints the text that
    // the death test matches.
    EXPECT_DEATH(on_board([&] { datetime_datetime_to_timestamp(nullptr); }), "vora_check failed");
    EXPECT_DEATH(on_board([&] { datetime_get_days_per_month(false, 13); }), "vora_check failed");
    EXPECT_DEATH(on_board([&] { datetime_get_days_per_month(false, 0); }), "vora_check failed");
}

} // namespace
