// Small records of the host: clock readings, the node status entry and the
// declared next-event record.
#pragma once

#include <string>

#include "global/bytes.h"

namespace cvn {

struct DATE_TYPE : Record<DATE_TYPE, 8> {
    uint16_t MONTH = 0;
    uint16_t DAY = 0;
    uint16_t YEAR = 0;
    uint16_t WEEK_DAY = 0;  // 0 = Sunday

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.u16(0, r.MONTH);
        io.u16(2, r.DAY);
        io.u16(4, r.YEAR);
        io.u16(6, r.WEEK_DAY);
    }
};

struct TIME_TYPE : Record<TIME_TYPE, 8> {
    uint16_t HOUR = 0;
    uint16_t MIN = 0;
    uint16_t SEC = 0;
    uint16_t HUND_SEC = 0;

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.u16(0, r.HOUR);
        io.u16(2, r.MIN);
        io.u16(4, r.SEC);
        io.u16(6, r.HUND_SEC);
    }
};

// Declared for other nodes' use; the host keeps no node status file.
struct NODE_REC_TYPE : Record<NODE_REC_TYPE, 36> {
    std::string STATUS;  // 3
    uint8_t REQUEST_FROM = 0;
    std::string NAME;  // 30

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.str(0, 3, r.STATUS);
        io.u8(4, r.REQUEST_FROM);
        io.str(5, 30, r.NAME);
    }
};

// The declared 4-byte form; the host itself carries the 5-byte
// NEXT_EVENT_STATE of the hand-over record.
struct NEXT_EVENT_REC : Record<NEXT_EVENT_REC, 4> {
    int16_t TIME = 0;
    uint8_t LEVEL = 0;
    bool FORCED = false;

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.i16(0, r.TIME);
        io.u8(2, r.LEVEL);
        io.boolean(3, r.FORCED);
    }
};

}  // namespace cvn
