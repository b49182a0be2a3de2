/*
 * Converts a calendar date to seconds since 1970 by counting whole days. Leap years between 1970
 * and the given year give the days of the whole years, the month table adds the whole months, and
 * then the day, hour, minute and second are added. The leap rule and the tables also serve the
 * public day-count queries.
 */
#include "datetime.h"

#include "vora/core/check.h"

namespace {

constexpr uint16_t kDaysPerYear[2] = {365, 366};
constexpr uint8_t kDaysPerMonth[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Leap years from year 1 to year y included.
int64_t leap_years_through(int64_t y) {
    return y / 4 - y / 100 + y / 400;
}

} // namespace

bool datetime_is_leap_year(uint16_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t datetime_get_days_per_year(uint16_t year) {
    return kDaysPerYear[datetime_is_leap_year(year) ? 1 : 0];
}

uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month) {
    vora_check(month >= 1 && month <= 12);
    return kDaysPerMonth[leap_year ? 1 : 0][month - 1];
}

int64_t datetime_datetime_to_timestamp(const DateTime* datetime) {
    vora_check(datetime != nullptr);
    int64_t year = datetime->year < 1970 ? 1970 : datetime->year;
    // Worked example for the year 2000: leap_years_through(1999) is 484 and
    // leap_years_through(1969) is 477, giving 7 leap years. That makes 366 × 7 + 365 × 23 = 10957
    // days before 2000-01-01.
    int64_t leap_years = leap_years_through(year - 1) - leap_years_through(1969);
    int64_t days = 366 * leap_years + 365 * (year - 1970 - leap_years);

    bool leap = datetime_is_leap_year((uint16_t)year);
    int months = datetime->month > 12 ? 12 : datetime->month - 1;
    for(int month = 1; month <= months; ++month) days += datetime_get_days_per_month(leap, (uint8_t)month);
    days += (int64_t)datetime->dayofmonth - 1;

    return days * 86400 + (int64_t)datetime->hour * 3600 + (int64_t)datetime->minute * 60 + datetime->second;
}
