// What the main loop and the resume get until the logon, user-file, menu
// and conference code exists (see calls.h). Nothing here logs anybody on:
// a caller is greeted and the line is hung up - "answered, hung up".
#include "host/core/calls.h"

#include "global/constants.h"
#include "global/dates.h"
#include "global/text.h"
#include "host/core/host.h"

namespace cvn::host {

// Each of these gives way to the real operation as soon as its own code is
// linked in: they are weak definitions.
#define CVN_INTERIM __attribute__((weak))

CVN_INTERIM bool LOGON(Host& h) {
    // No logon yet: greet the caller and end the call.
    SIGN_ON_BANNER(h, true);
    h.session.logoff_request = true;
    return false;
}

CVN_INTERIM CVN_INTERIM bool DAILY_TIME_CHECK(Host& h) {
    auto& s = h.session;
    auto& u = s.user;
    const platform::LocalTime now = h.os.clock->now();
    const DateTimeFields last = unpack_date_time(u.LAST_ON);
    const bool today = last.year == now.year && last.month == now.month && last.day == now.day;
    long limit;
    if (today) {
        if (GETBIT(h.config.FLAGS, DAILY_TIME_LIMIT))
            limit = u.TIME_ON < u.TIME_ALLOWED ? (u.TIME_ALLOWED - u.TIME_ON) * 60L : 0;
        else
            limit = u.TIME_ALLOWED * 60L;
    } else {
        u.K_DOWNLOADS_TODAY = 0;
        limit = u.TIME_ALLOWED * 60L;
    }
    s.call_limit = static_cast<std::uint16_t>(limit > 32767 ? 32767 : limit);
    if (limit > 59) return true;
    flush_input(h);
    OUT_LINE(h, "");
    LOG_LINE(h, NOHEAD, PRIVATE, " >> Time limit expired. <<");
    OUT_TEXT(h, CATEGORY_COLOUR(h, 5));
    OUT_LINE(h, "Sorry your time limit for today is used up.");
    OUT_LINE(h, "Please call again tommorow.");
    OUT_LINE(h, "");
    s.logged_on = false;
    HANG_UP(h);
    return false;
}

CVN_INTERIM void EVENT_TIME_CHECK(Host& h) {
    if (!forced_event(h)) return;
    const int m = MINUTES_TO_EVENT(h);
    if (m >= 0 && h.session.call_limit / 60 < m) return;
    if (!h.core.resuming) {
        // The prompt table's macros come with the prompt code; the text is
        // shown plain until then.
        OUT_LINE(h, "Time limit adjusted to " + int_to_text(m + 1) + " minutes due to upcoming event.");
        OUT_LINE(h, "");
    }
    const int limit = m * 60 + 60;
    h.session.call_limit = static_cast<std::uint16_t>(limit < 0 ? 0 : limit);
}

CVN_INTERIM CVN_INTERIM void LOAD_SPECIAL_REQUESTS(Host&) {}

CVN_INTERIM void SET_NAME_FORMS(Host&) {}

}  // namespace cvn::host
