// CHAT: the line editor run over and over until the next chat request.
#include "host/session/chat.h"

#include <string>

#include "global/constants.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/session/reentry.h"
#include "host/session/serial.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace cvn::host {

void CHAT(Host& h) {
    if (h.console.chat_running) return reentry_breach(h, "CHAT inside a chat");
    LOG_LINE(h, NOHEAD, PRIVATE, "CHAT INITIATED");
    if (!h.session.screen_on && h.os.screen != nullptr) h.os.screen->goto_xy(1, 1);
    if (h.os.speaker != nullptr) h.os.speaker->no_sound();

    const std::string kept = h.out.current_line;
    // A chat can start in the middle of another INPUT_LINE (the key poll runs
    // inside GET_KEY): that line's text and carry live in InputState, and the
    // chat's own lines would otherwise overwrite them.
    const std::string outer_typed = h.in.typed;
    const std::string outer_carry = h.in.wrap_carry;
    h.in.wrap_carry.clear();

    h.console.chat_running = true;
    h.console.page_pending = false;
    STATUS_LINE_2(h);

    const bool length_relaxed = h.in.length_relaxed;
    const bool screen_on = h.session.screen_on;
    OutputAbortScope outer_abort(h, OutputAbortScope::ABORTED);
    h.in.length_relaxed = true;
    h.session.screen_on = true;

    SHOW_FILE(h, true, false, true, work_file(h, START_YELL_FILENAME.substr(1)));

    outer_abort.keep(OutputAbortScope::ABORT_ALLOWED);
    h.out.abort = false;
    h.out.abort_allowed = false;
    h.console.chat_request = false;

    OUT_TEXT(h, CATEGORY_COLOUR(h, 6));
    while (!h.console.chat_request && ONLINE(h)) {
        INPUT_LINE(h, 75, h.core.input_chars, LCASE, ECHO_ON, true);
        TIME_CHECK(h, 0);
    }

    SHOW_FILE(h, true, false, true, work_file(h, END_YELL_FILENAME.substr(1)));
    LOG_LINE(h, NOHEAD, PRIVATE, "CHAT TERMINATED");
    flush_key_ring(h);
    FLUSH_INPUT(h);

    h.session.screen_on = screen_on;
    outer_abort.restore();
    h.in.length_relaxed = length_relaxed;
    h.console.chat_running = false;
    h.console.chat_request = false;
    h.in.typed = outer_typed;
    h.in.wrap_carry = outer_carry;

    if (kept.rfind("Paging", 0) != 0) OUT_TEXT(h, kept);
    if (!h.session.screen_on && h.os.screen != nullptr) {
        h.os.screen->clr_scr();
        hide_cursor(h);
    }
}

}  // namespace cvn::host
