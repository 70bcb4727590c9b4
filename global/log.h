// One line of the activity log (LOGFILE.CVN and TEMPLOG.<node>).
#pragma once

#include <string>

#include "global/bytes.h"

namespace cvn {

struct LOGLINE : Record<LOGLINE, 83> {
    bool HEADER = false;   // first line of a call, node start or event
    bool PRIVATE = false;  // sysop-level viewers only
    std::string LINE;      // 80: date, blank, time, blank, text

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.boolean(0, r.HEADER);
        io.boolean(1, r.PRIVATE);
        io.str(2, 80, r.LINE);
    }

    // Record 0 of a new log: 83 blanks.
    static LOGLINE blank() { return filled(0x20); }

    // A line as the host writes it: blanks behind the text, flags as 0 or 1.
    static LOGLINE entry(bool header, bool is_private, const std::string& line) {
        auto b = blank().raw;
        b[0] = header ? 1 : 0;
        b[1] = is_private ? 1 : 0;
        LOGLINE l = from_bytes(b);
        l.LINE = line;
        return l;
    }
};

}  // namespace cvn
