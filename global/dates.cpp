/*
 * Converts between separate date-time fields and one packed 32-bit stamp by shifts and masks, and
 * turns dates into day numbers. The one-argument JUDATE unpacks its stamp and hands year, month
 * and day to the three-argument form. No state is kept between calls.
 */
#include "global/dates.h"

#include <algorithm>

namespace cvn {

int32_t pack_date_time(const DateTimeFields& t) {
    // The clamp keeps the difference within 0..127, which just fits the seven bits from bit 25 up.
    const uint32_t year = static_cast<uint32_t>(std::clamp(t.year, 1980, 2107) - 1980);
    const uint32_t v = (static_cast<uint32_t>(t.second / 2) & 0x1F) |
                       (static_cast<uint32_t>(t.minute) & 0x3F) << 5 |
                       (static_cast<uint32_t>(t.hour) & 0x1F) << 11 |
                       (static_cast<uint32_t>(t.day) & 0x1F) << 16 |
                       (static_cast<uint32_t>(t.month) & 0x0F) << 21 | year << 25;
    return static_cast<int32_t>(v);
}

DateTimeFields unpack_date_time(int32_t packed) {
    const auto v = static_cast<uint32_t>(packed);
    DateTimeFields t;
    t.second = static_cast<int>(v & 0x1F) * 2;
    t.minute = static_cast<int>((v >> 5) & 0x3F);
    t.hour = static_cast<int>((v >> 11) & 0x1F);
    t.day = static_cast<int>((v >> 16) & 0x1F);
    t.month = static_cast<int>((v >> 21) & 0x0F);
    t.year = static_cast<int>(v >> 25) + 1980;
    return t;
}

int32_t JUDATE(int year, int month, int day) {
    static constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 1 March 1990 gives 9 * 365 + 1 = 3286, then 31 + 28 for the months before: 3345.
    int32_t n = (year - 1981) * 365 + day;
    const int before = std::clamp(month - 1, 0, 12);
    for (int m = 0; m < before; ++m) n += MONTH_DAYS[m];
    return n;
}

int32_t JUDATE(int32_t packed) {
    const DateTimeFields t = unpack_date_time(packed);
    if (t.year < 1990) return 0;
    return JUDATE(t.year, t.month, t.day);
}

}  // namespace cvn
