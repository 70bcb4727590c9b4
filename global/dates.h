// Packed date-times (the DOS file time stamp) and day numbers.
#pragma once

#include <cstdint>

namespace cvn {

// Bits 0-4 seconds/2, 5-10 minutes, 11-15 hours, 16-20 day, 21-24 month,
// 25-31 year - 1980. Stored as a longint; 0 means never.
struct DateTimeFields {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateTimeFields&) const = default;
};

// The year is held to 1980..2107 and every other field is masked to its
// bit width; odd seconds lose one (the stamp counts two-second steps).
int32_t pack_date_time(const DateTimeFields& t);
// Fields exactly as stored, even when they do not form a real date.
DateTimeFields unpack_date_time(int32_t packed);

// Minute of day 0..1439.
inline int minute_of_day(int hour, int minute) { return hour * 60 + minute; }

// Day number: (Y - 1981) * 365 + days of the months before M (no leap days)
// + D. A month outside 1..12 (possible in a damaged stamp) counts the months
// before it as none below 1 and as the whole year above 12.
int32_t JUDATE(int year, int month, int day);
// The form used on stored stamps: 0 for a stamp whose year is before 1990.
int32_t JUDATE(int32_t packed);

}  // namespace cvn
