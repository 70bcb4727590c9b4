// EXITDATA.<node>: the session frozen while the host is away for an external
// program (1351 bytes).
#pragma once

#include "global/bitmap.h"
#include "global/bytes.h"
#include "global/user.h"

namespace cvn {

// The next event as the host keeps it.
struct NEXT_EVENT_STATE : Record<NEXT_EVENT_STATE, 5> {
    static constexpr int16_t NO_EVENT = 32767;

    int16_t TIME = NO_EVENT;  // minute of the week, Sunday 00:00 = 0
    uint8_t LEVEL = 0;        // errorlevel
    bool WRAPPED = false;     // lies in the following week (10080 added)
    bool FORCED = false;

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.i16(0, r.TIME);
        io.u8(2, r.LEVEL);
        io.boolean(3, r.WRAPPED);
        io.boolean(4, r.FORCED);
    }
};

// Bit numbers (0 = least significant) of HANDOVER_RECORD.STAT_FLAGS.
inline constexpr int STAT_SCREEN_ON = 0;
inline constexpr int STAT_SYSOP_AVAILABLE = 1;
inline constexpr int STAT_BELL = 2;
inline constexpr int STAT_USER_CHAT = 3;
inline constexpr int STAT_LOCAL = 4;
inline constexpr int STAT_SYSOP_NEXT = 5;

struct HANDOVER_RECORD : Record<HANDOVER_RECORD, 1351> {
    USERRECORD USER;          // LASTBOARD holds the current conference
    uint8_t BAUDRATE = 0;     // connect speed / 300
    uint8_t COMM_PORT = 0;    // 0 when the caller is local
    uint8_t MODEM_SPEED = 0;  // BAUD_RATE of the configuration
    uint8_t MENU_NUMBER = 0;
    uint16_t TIME_LOGGED = 0;  // minutes on so far
    uint16_t EXITTIME = 0;     // minute of day the record was written
    uint8_t STAT_FLAGS = 0;
    WELCOME_FLAG_TYPE WELCOME_FLAG;
    uint8_t RESERVED = 0;
    uint16_t TIME_LEFT = 0;  // minutes
    uint16_t TEXT_MODE = 0;
    NEXT_EVENT_STATE EVENT;

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.record(0, r.USER);
        io.u8(1300, r.BAUDRATE);
        io.u8(1301, r.COMM_PORT);
        io.u8(1302, r.MODEM_SPEED);
        io.u8(1303, r.MENU_NUMBER);
        io.u16(1304, r.TIME_LOGGED);
        io.u16(1306, r.EXITTIME);
        io.u8(1308, r.STAT_FLAGS);
        io.bytes(1309, r.WELCOME_FLAG.BITS);
        io.u8(1341, r.RESERVED);
        io.u16(1342, r.TIME_LEFT);
        io.u16(1344, r.TEXT_MODE);
        io.record(1346, r.EVENT);
    }
};

}  // namespace cvn
