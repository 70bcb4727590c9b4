// The user record (USERFILE.CVN), the last-caller record and the user-flag
// tests.
#pragma once

#include <string>

#include "global/bitmap.h"
#include "global/bytes.h"

namespace cvn {

using COLOR_TABLE_TYPE = OneBased<uint8_t, 7>;   // colour slots 1..7
using LAST_READ_TYPE = OneBased<int32_t, 255>;   // conferences 1..255

// The offsets in map are the file layout, so the order of the fields here matters less than the
// numbers there. A new or wider field would move what follows it, and the total must stay 1300,
// which HANDOVER_RECORD also relies on: it places its own fields from offset 1300.
struct USERRECORD : Record<USERRECORD, 1300> {
    std::string NAME;          // 30
    std::string ALIAS;         // 30
    std::string CALLING_FROM;  // 30
    std::string PASSWORD;      // 8
    std::string PHONE_NUMBER;  // 20
    uint8_t ACCESSLEVEL = 0;
    uint8_t SCRL_LINES = 0;
    uint8_t POST_LINES = 0;
    uint8_t LASTBOARD = 0;
    std::string TERMINATOR;  // 4
    BITMAP FLAGS;
    std::string TRANSFER_TYPE;  // 8
    // Minutes a day. DAILY_TIME_CHECK turns them into seconds and cuts at 32767, so 546 minutes
    // (32760) is the most that passes uncut.
    uint16_t TIME_ALLOWED = 0;
    // Minutes used. Taken off TIME_ALLOWED only if LAST_ON is today and the configuration has
    // DAILY_TIME_LIMIT set.
    uint16_t TIME_ON = 0;
    uint16_t TIMESON = 0;
    uint16_t UPLOADS = 0;
    uint16_t K_UPLOADS = 0;
    uint16_t DOWNLOADS = 0;
    uint16_t K_DOWNLOADS = 0;
    uint16_t K_DOWNLOAD_LIMIT = 0;
    // DAILY_TIME_CHECK sets this to 0 when LAST_ON falls on another day.
    uint16_t K_DOWNLOADS_TODAY = 0;
    int32_t FIRST_CALL = 0;  // packed date-times
    // Its date part decides whether a call counts as the first of the day.
    int32_t LAST_ON = 0;
    int32_t MAINT_DATE = 0;
    LAST_READ_TYPE LAST_READ;
    MACTYPE M_ACCESS;
    ZIPTYPE ZIP;
    COLOR_TABLE_TYPE COLOR;
    uint8_t LASTFILE = 0;

    // R is deduced, so the same list of offsets can serve a const record as well as a changeable
    // one.
    template <class Io, class R>
    static void map(Io& io, R& r) {
        // Each string takes one byte more than its text width: 30 characters here, and the next
        // field starts at 31.
        io.str(0, 30, r.NAME);
        io.str(31, 30, r.ALIAS);
        io.str(62, 30, r.CALLING_FROM);
        io.str(93, 8, r.PASSWORD);
        io.str(102, 20, r.PHONE_NUMBER);
        io.u8(123, r.ACCESSLEVEL);
        io.u8(124, r.SCRL_LINES);
        io.u8(125, r.POST_LINES);
        io.u8(126, r.LASTBOARD);
        io.str(127, 4, r.TERMINATOR);
        io.bytes(132, r.FLAGS.BITS);
        io.str(137, 8, r.TRANSFER_TYPE);
        io.u16(146, r.TIME_ALLOWED);
        io.u16(148, r.TIME_ON);
        io.u16(150, r.TIMESON);
        io.u16(152, r.UPLOADS);
        io.u16(154, r.K_UPLOADS);
        io.u16(156, r.DOWNLOADS);
        io.u16(158, r.K_DOWNLOADS);
        io.u16(160, r.K_DOWNLOAD_LIMIT);
        io.u16(162, r.K_DOWNLOADS_TODAY);
        io.i32(164, r.FIRST_CALL);
        io.i32(168, r.LAST_ON);
        io.i32(172, r.MAINT_DATE);
        // 255 entries of 4 bytes fill 176..1195, right up to M_ACCESS at 1196.
        for (size_t i = 1; i <= 255; ++i) io.i32(176 + (i - 1) * 4, r.LAST_READ[i]);
        io.bytes(1196, r.M_ACCESS.BITS);
        io.bytes(1260, r.ZIP.BITS);
        for (size_t i = 1; i <= 7; ++i) io.u8(1292 + (i - 1), r.COLOR[i]);
        io.u8(1299, r.LASTFILE);
    }
};

// Bit numbers of USERRECORD.FLAGS.
inline constexpr int U_KILLED = 1;
// Lets display files be taken from their 'G' variant.
inline constexpr int U_GRAPHICS = 2;
// Lets display files be taken from their 'C' variant, which is tried before the 'G' one.
inline constexpr int U_COLOR = 3;
inline constexpr int U_FSEDIT = 4;
inline constexpr int U_HOT_KEYS = 5;
inline constexpr int U_MESS_BEEP = 6;
inline constexpr int U_XPERT_MODE = 7;
inline constexpr int U_MAIL_CHECK = 8;
inline constexpr int U_ALIAS = 9;

// One test per user flag, so callers need not pair a record with a bit.
inline bool user_killed(const USERRECORD& u) { return GETBIT(u.FLAGS, U_KILLED); }
inline bool user_graphics(const USERRECORD& u) { return GETBIT(u.FLAGS, U_GRAPHICS); }
inline bool user_color(const USERRECORD& u) { return GETBIT(u.FLAGS, U_COLOR); }
inline bool user_fsedit(const USERRECORD& u) { return GETBIT(u.FLAGS, U_FSEDIT); }
inline bool user_hot_keys(const USERRECORD& u) { return GETBIT(u.FLAGS, U_HOT_KEYS); }
inline bool user_mess_beep(const USERRECORD& u) { return GETBIT(u.FLAGS, U_MESS_BEEP); }
inline bool user_xpert_mode(const USERRECORD& u) { return GETBIT(u.FLAGS, U_XPERT_MODE); }
inline bool user_mail_check(const USERRECORD& u) { return GETBIT(u.FLAGS, U_MAIL_CHECK); }
inline bool user_alias(const USERRECORD& u) { return GETBIT(u.FLAGS, U_ALIAS); }

// LASTUSER.<node>.
struct LAST_USER_RECORD : Record<LAST_USER_RECORD, 35> {
    std::string NAME;      // 30
    int32_t DATETIME = 0;  // packed date-time of that caller's logon

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.str(0, 30, r.NAME);
        // Four bytes from 31 on complete the 35 of the record.
        io.i32(31, r.DATETIME);
    }
};

}  // namespace cvn
