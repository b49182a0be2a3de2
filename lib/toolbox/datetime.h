#pragma once
// Calendar date and time (UTC) to seconds since 1970-01-01 00:00:00.
#include <cstdint>

typedef struct {
    uint16_t year;
    uint8_t month; // 1..12
    uint8_t dayofmonth; // 1..31
    uint8_t dayofweek;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} DateTime;

bool datetime_is_leap_year(uint16_t year);
uint16_t datetime_get_days_per_year(uint16_t year);
// month 1..12.
uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month);
// Years before 1970 count as 1970. Fields out of range are not rejected: they
// are added as they are (day 32 is the next month's first), except that
// months past 12 add no more than the 12 months of the year.
int64_t datetime_datetime_to_timestamp(const DateTime* datetime);
