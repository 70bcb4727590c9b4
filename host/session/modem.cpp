// Modem control and the waiting screen.
#include "host/session/modem.h"

#include <algorithm>
#include <vector>

#include "global/config.h"
#include "global/constants.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/events.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace cvn::host {

namespace {

// Waiting keys by scan code.
namespace key {
// Drives the modem and the idle console between calls. WAIT_FOR_CALL resets the modem, draws the
// screen and then either counts down for a call to be answered at once or loops over keys, events
// and the clock until carrier appears or a local logon is made. Carrier leads to CONNECT_SPEED,
// which derives the line speed from the modem's reply; a console key leads to LOCAL_LOGON. The
// session mode links these steps: HANG_UP sets WAITING, and leaving that state is what ends the
// loop for a local user. A reply caught while a command was being sent is kept in early_reply
// until CONNECT_SPEED takes it.
constexpr std::uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F9 = 67, ALT_L = 38,
                       ALT_W = 17, ALT_T = 20, ALT_P = 25, ALT_R = 19, ALT_X = 45, ALT_D = 32,
                       CTRL_F1 = 94, CTRL_F10 = 103;
}

// The longest the waiting loop sleeps between looks at the clock: the
// status line's minute must not fall behind.
// How long the waiting screen sleeps: until the time of day reaches the
// next whole minute, or a second on a line whose carrier must be asked for.
double waiting_slice(const Host& h) {
    if (h.os.clock == nullptr) return 1.0;
    if (h.serial.line && !h.serial.line->carrier_changes_wake()) return 1.0;
    const platform::LocalTime t = h.os.clock->now();
    return std::clamp(60.0 - t.second - t.hundredths / 100.0, 0.01, 60.0);
}

// In a command string "~" is a half-second pause and "|" a carriage return, so neither can be sent
// as itself. "ATZ|~ATE0" sends ATZ, a return, waits 0.5 s, then sends ATE0 and the closing return.
void send_command_text(Host& h, std::string_view text) {
    for (char c : text) {
        if (c == '~')
            DELAY_SECONDS(h, 0.5);
        else if (c == '|')
            SEND_BYTE(h, 13);
        else
            SEND_BYTE(h, static_cast<std::uint8_t>(c));
    }
    SEND_BYTE(h, 13);
    OUTPUT_EMPTY(h);  // on its way to the modem now, not at the next poll
}

void console_text(Host& h, std::string_view text) {
    if (h.os.screen != nullptr) h.os.screen->write(text);
}

// Writes text at a position of the session window.
void window_text(Host& h, int x, int y, std::string_view text) {
    platform::Screen* s = h.os.screen;
    if (s == nullptr) return;
    // Positions computed from text length can fall below 1: a name of 80 characters centred on
    // column 38 would start at -2.
    s->goto_xy(std::max(1, x), std::max(1, y));
    s->write(text);
}

int middle_row(const Host& h) {
    return h.os.screen != nullptr ? (h.os.screen->window_height() + 1) / 2 : 12;
}

void clear_window(Host& h) {
    if (h.os.screen != nullptr) h.os.screen->clr_scr();
}

void cursor_home(Host& h) {
    if (h.os.screen != nullptr) h.os.screen->goto_xy(1, 1);
}

void blank_status_fields(Host& h) {
    // Raised for this one drawing only; left on, later status lines would be drawn with it too.
    h.console.status_blank = true;
    STATUS_LINE_1(h);
    h.console.status_blank = false;
}

void wait_slice(Host& h, double seconds) {
    if (h.os.clock == nullptr) return;
    // A COM port that went away is watched for its return as well.
    const double retry = reattach_wait(h);
    if (retry >= 0) seconds = std::min(seconds, std::max(retry, 0.01));
    platform::Waitable* what[3] = {serial_waitable(h), h.os.keyboard, line_watch(h)};
    h.os.clock->wait(std::span<platform::Waitable* const>(what, 3), seconds);
    act_on_stop(h);
    SERIAL_POLL(h);
}

// The COM port went away under a waiting node (the modem bank ended): the
// loss is logged once, the port opened again when it is back, and the new
// modem reset as before every wait (the init string stays the start-up's
// and F6's: a bank's fresh modem is in its reset state already, and a
// reattached node answers the sooner). True when it came back now.
bool line_back(Host& h) {
    if (!line_gone(h)) return false;
    const std::string com = "COM" + int_to_text(h.serial.port);
    if (!h.modem.line_lost) {
        h.modem.line_lost = true;
        LOG_LINE(h, NOHEAD, PRIVATE, com + " gone; waiting for it to come back");
        FLUSH_LOG(h);
    }
    if (!reattach_line(h)) return false;
    h.modem.line_lost = false;
    h.modem.holding = false;  // a new modem is on hook: busy it again
    LOG_LINE(h, NOHEAD, PRIVATE, com + " back");
    FLUSH_LOG(h);
    RESET_MODEM(h);
    return true;
}

// Ctrl-F1..F10 at the waiting screen: the sysop's macro file, shown as a
// display file on the local console.
void show_macro_file(Host& h, int n) {
    // The file is shown in local mode. The mode must be WAITING again on return, or WAIT_FOR_CALL
    // would take the display for a local logon and leave its loop.
    h.session.mode = LOCAL;
    CLEAR_SCREEN(h);
    SHOW_FILE(h, true, false, true, work_file(h, "CTL-F" + int_to_text(n) + ".MAC"));
    h.session.mode = WAITING;
}

}  // namespace

unsigned connect_message_speed(std::string_view reply) {
    // Tried from the highest down, so a reply naming two speeds yields the faster. A bare
    // "CONNECT" or an empty reply falls through to 300.
    for (unsigned speed : {19200u, 9600u, 4800u, 2400u, 1200u})
        if (reply.find(int_to_text(speed)) != std::string_view::npos) return speed;
    return 300;
}

void SEND_MODEM_COMMAND(Host& h, std::string_view text, bool wait_for_ok) {
    if (h.config.COMM_PORT == 0) return;
    DTR_ON(h);
    DELAY_SECONDS(h, 0.4);
    send_command_text(h, text);
    if (!wait_for_ok || GETBIT(h.config.FLAGS, IGNORE_MODEM)) return;
    // No port, no modem to ask: the waiting screen waits for it to come
    // back instead of ending the node as if a modem had gone silent.
    if (line_gone(h)) return;

    std::string reply;
    int count = 1;
    bool ok = false;
    do {
        reply.clear();
        for (int i = 0; i < 20 && !BYTE_READY(h); ++i) DELAY_SECONDS(h, 0.1);
        DELAY_SECONDS(h, 0.1);
        if (BYTE_READY(h)) {
            do {
                while (BYTE_READY(h)) reply += static_cast<char>(GET_BYTE(h));
                DELAY_SECONDS(h, 0.2);
            } while (BYTE_READY(h));
        } else {
            send_command_text(h, text);
        }
        ++count;
        if (line_gone(h)) return;
        ok = upper(reply).find("OK") != std::string::npos;
        // A caller the modem answered while the command was on its way: the
        // modem is plainly there, and the call must not end the node.
        if (!ok && CARRIER(h)) {
            h.modem.early_reply = reply;
            return;
        }
    } while (count < h.config.MODEM_RESET_TRIES && !ok);
    if (ok) return;

    console_text(h, std::string(1, BEL));
    console_text(h, "\r\nModem is not responding.\r\n");
    const std::string answer = local_input(h, "Do you want to continue?", 80);
    if (answer.empty() || (answer[0] != 'Y' && answer[0] != 'y')) HALT_WITH(h, 99);
}

void HANG_UP(Host& h) {
    if (serial_installed(h)) {
        // Output goes out before DTR drops, or the caller would lose the last lines.
        drain_output(h);
        DTR_OFF(h);
        if (CARRIER(h)) {
            // Dropping DTR normally ends the call. The steps below are for a modem that ignores
            // it, and each one looks at carrier again so that a line already down costs little
            // time.
            DELAY_SECONDS(h, 0.25);
            if (CARRIER(h)) {
                // With the 0.25 s above this makes one second of silence, the guard time a Hayes
                // modem wants before "+++"; the pause after it is the guard on the other side.
                DELAY_SECONDS(h, 0.75);
                SEND_STRING(h, "+++");
                OUTPUT_EMPTY(h);
                if (CARRIER(h)) DELAY_SECONDS(h, 1.0);
                for (int i = 0; i < 10 && CARRIER(h); ++i) {
                    SEND_STRING(h, "ATH0 S1=0\r");
                    OUTPUT_EMPTY(h);
                    if (CARRIER(h)) DELAY_SECONDS(h, 1.0);
                }
            }
        }
    }
    // Done even with no serial port: a reply from an earlier call must not be read as the next
    // caller's speed.
    h.modem.early_reply.clear();
    h.session.mode = WAITING;
}

void OFF_HOOK(Host& h) {
    HANG_UP(h);
    DELAY_SECONDS(h, 0.5);
    SEND_MODEM_COMMAND(h, h.config.MODEM_OFF_HOOK_STRING, true);
}

void RESET_MODEM(Host& h) {
    FLUSH_INPUT(h);
    // The setting counts in units of 300, so 8 means 2400. The speed is set again because
    // CONNECT_SPEED may have moved the port to the last caller's.
    SET_SPEED(h, h.config.BAUD_RATE * 300u);
    SET_FORMAT(h, 0, 1);
    SEND_MODEM_COMMAND(h, h.config.MODEM_RESET_STRING, true);
}

void INIT_MODEM(Host& h) {
    // Unlike RESET_MODEM this ends any call first, and it sends the init string in place of the
    // reset string.
    HANG_UP(h);
    SET_SPEED(h, h.config.BAUD_RATE * 300u);
    SET_FORMAT(h, 0, 1);
    SEND_MODEM_COMMAND(h, h.config.MODEM_INIT_STRING, true);
}

void CONNECT_SPEED(Host& h) {
    cursor_home(h);
    // Carrier can come up before the modem has finished its result line; the pause lets the rest
    // arrive.
    DELAY_SECONDS(h, 0.5);
    std::string reply = std::move(h.modem.early_reply);
    // A moved-from string has no defined content, so it is emptied before it can be used again.
    h.modem.early_reply.clear();
    while (BYTE_READY(h)) reply += static_cast<char>(GET_BYTE(h));
    h.modem.connect_reply = reply;
    const unsigned speed = connect_message_speed(reply);
    h.session.connect_speed = speed;
    h.session.mode = REMOTE;
    // A locked port keeps its own speed whatever the caller's; connect_speed still records the
    // reported one.
    if (!GETBIT(h.config.FLAGS, LOCKED_MODEM)) SET_SPEED(h, speed);
    LOG_LINE(h, HEAD, PUBLIC, "Connected at " + int_to_text(speed) + " Baud");
    h.session.error_correcting = reply.find("ARQ") != std::string::npos;
    // Only after the reply has been read, so that none of it is taken as the caller's typing.
    FLUSH_INPUT(h);
}

void LOCAL_LOGON(Host& h, std::string_view name) {
    cursor_home(h);
    console_text(h, "Local Logon as " + std::string(name));
    OFF_HOOK(h);
    // Must follow OFF_HOOK, whose HANG_UP sets the mode to WAITING.
    h.session.mode = LOCAL;
    h.modem.local_name = std::string(name);
    h.session.connect_speed = h.config.BAUD_RATE * 300u;
    if (!h.session.screen_on) {
        const bool was_dark = screen_dark(h);
        h.session.screen_on = true;
        if (was_dark) {
            STATUS_FRAME(h);
            STATUS_LINE_1(h);
            STATUS_LINE_2(h);
        }
    }
    LOG_LINE(h, HEAD, PUBLIC, "Connected at local console");
}

void WAIT_SCREEN(Host& h) {
    STATUS_FRAME(h);
    platform::Screen* s = h.os.screen;
    if (s == nullptr || screen_dark(h)) return;
    // The block is centred on the window's height: a bottom row of 25 gives 7, one of 43 gives 16.
    const int base = (s->current_window().y2 - 1) / 2 - 5;
    const std::string name = trim(h.config.SYSTEM_NAME);
    window_text(h, 38 - static_cast<int>(name.size()) / 2, base, name);
    window_text(h, 14, base + 1, product_line("      Corvane Professional "));
    window_text(h, 14, base + 4, "        +++ Waiting for Call or Event +++");
    window_text(h, 7, base + 7, "F1 - Go Online     F2 - Sysop Online     F3 - Available   F4 - Bell");
    window_text(h, 7, base + 8, "F5 - Force Online  F6 - Initialize Modem F9 - Screen Mode");
    std::vector<std::string> lines;
    if (!open_text_read_quiet(h, work_file(h, "MENU.MAC"), lines)) {
        std::size_t most = lines.size();
        // Keeps the menu inside the window: with base 7 it starts on row 17, and five lines end on
        // row 21.
        if (base < 10) most = 5;
        else if (base > 10) most = 14;
        most = std::min(most, lines.size());
        if (most > 0) s->goto_xy(1, base + 10);
        for (std::size_t i = 0; i < most; ++i) {
            std::string l = lines[i].substr(0, 79);
            // Control bytes would move the cursor; the file is shown as text.
            for (char& c : l)
                if (static_cast<unsigned char>(c) < 32) c = ' ';
            s->write(l);
            // No new line after the last one, as that could scroll the window when it sits on the
            // bottom row.
            if (i + 1 < most) s->new_line();
        }
    }
    hide_cursor(h);
}

void sysop_next_sweeps(Host& h) {
    platform::Speaker* sp = h.os.speaker;
    if (sp == nullptr) return;
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (unsigned f = 100; f <= 5000; ++f) {
            sp->sound(f);
            // Pausing only at each full 1000 gives five stops going up and four coming down, about
            // 0.45 s a sweep and 1.35 s for the three.
            if (f % 1000 == 0) DELAY_SECONDS(h, 0.05);
        }
        for (unsigned f = 4999; f >= 100; --f) {
            sp->sound(f);
            if (f % 1000 == 0) DELAY_SECONDS(h, 0.05);
        }
    }
    sp->no_sound();
}

void waiting_keys(Host& h) {
    platform::Keyboard* kb = h.os.keyboard;
    SessionState& s = h.session;
    const bool key = kb != nullptr && kb->key_available();
    if (!key && !s.sysop_next) return;
    // A reserved sysop logon goes ahead of a waiting key and needs none; the key stays unread.
    if (s.sysop_next) {
        LOCAL_LOGON(h, h.config.SYSOP_NAME);
        h.modem.local_sysop_logon = true;
        if (s.bell) sysop_next_sweeps(h);
        if (h.os.speaker != nullptr) h.os.speaker->no_sound();
        // Cleared here, or the next wait would log the sysop on again.
        s.sysop_next = false;
        return;
    }
    const int k = kb->read_key();
    // An extended key arrives as 0 followed by its scan code. Ordinary keys are read and dropped,
    // so they do not pile up in front of the next function key.
    if (k != 0 || !kb->key_available()) return;  // only extended keys count
    const int scan = kb->read_key();
    // screen: the waiting screen and status line 1 are redrawn afterwards.
    bool screen = false, line2 = false;
    switch (scan) {
        case key::F1: LOCAL_LOGON(h, "Normal User"); break;
        case key::F2:
        case key::ALT_L:
            LOCAL_LOGON(h, h.config.SYSOP_NAME);
            h.modem.local_sysop_logon = true;
            break;
        case key::F3: s.sysop_available = !s.sysop_available; line2 = true; break;
        case key::F4: s.bell = !s.bell; line2 = true; break;
        // No wait for OK: the result to look for is carrier, which the waiting loop tests itself.
        case key::F5: SEND_MODEM_COMMAND(h, h.config.MODEM_FORCE_ONLINE, false); break;
        case key::F6:
            INIT_MODEM(h);
            RESET_MODEM(h);
            break;
        case key::F9: SCREEN_TOGGLE(h); line2 = true; break;
        case key::ALT_W:
            SETBIT(h.config.FLAGS, WINDOWS, !GETBIT(h.config.FLAGS, WINDOWS));
            screen = line2 = true;
            break;
        case key::ALT_T: {
            // Toggles between the normal and the compressed text mode, judged by the rows now on
            // screen; the changed height moves the layout, hence the full redraw.
            const bool few = h.os.screen != nullptr && h.os.screen->rows() < 31;
            SET_TEXT_MODE(h, few ? platform::text_mode_co80_compressed : platform::text_mode_co80);
            screen = line2 = true;
            break;
        }
        case key::ALT_P:
            SETBIT(h.config.FLAGS, DISPATCH_LOG, !GETBIT(h.config.FLAGS, DISPATCH_LOG));
            line2 = true;
            break;
        case key::ALT_R:
            if (ASK_ERRORLEVEL(h)) TERMINATE(h, h.core.exit_level);
            screen = line2 = true;
            break;
        case key::ALT_X: TERMINATE(h, 0);
        case key::ALT_D:
            DOS_SHELL(h, "");
            REPORT_DOS_ERROR(h, " - DOS SHELL");
            line2 = true;
            break;
        default:
            if (scan >= key::CTRL_F1 && scan <= key::CTRL_F10) {
                // Scan codes 94 to 103 become 1 to 10, so 96 shows CTL-F3.MAC.
                show_macro_file(h, scan - key::CTRL_F1 + 1);
                screen = line2 = true;
            }
            break;
    }
    // The logon keys set neither flag, so the waiting screen is not painted over the local session
    // they have just begun.
    if (screen) {
        WAIT_SCREEN(h);
        STATUS_LINE_1(h);
    }
    if (line2) STATUS_LINE_2(h);
}

void WAIT_FOR_CALL(Host& h) {
    SessionState& s = h.session;
    RESET_MODEM(h);

    h.out.pause = false;
    WAIT_SCREEN(h);
    s.time_checks = false;
    h.modem.holding = false;
    h.modem.local_sysop_logon = false;
    s.mode = WAITING;
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
    FLUSH_INPUT(h);
    if (h.os.keyboard != nullptr) h.os.keyboard->discard();
    flush_key_ring(h);
    hide_cursor(h);

    if (h.core.answer_at_once) {
        SEND_MODEM_COMMAND(h, h.config.MODEM_FORCE_ONLINE, false);
        clear_window(h);
        const int row = middle_row(h);
        window_text(h, 10, row, "Waiting for Connect:");
        for (int count = h.core.answer_seconds; count > 0 && !CARRIER(h); --count) {
            window_text(h, 41, row, pad_left(int_to_text(count), 4));
            TIME_CHECK(h, 0);
            DELAY_SECONDS(h, 1.0);
        }
    } else {
        h.modem.last_minute = -1;
        while (!CARRIER(h) && s.mode != LOCAL) {
            if (line_back(h)) continue;
            hide_cursor(h);
            waiting_keys(h);
            if (s.mode != WAITING) continue;

            const int minute = minute_of_day(h);
            if (h.events.scheduled) {
                const int to_event = MINUTES_TO_EVENT(h);
                if (to_event < 2 || (forced_event(h) && to_event < 5)) {
                    cursor_home(h);
                    DELAY_SECONDS(h, 0.5);
                    if (!h.modem.holding) {
                        h.modem.holding = true;
                        clear_window(h);
                        OFF_HOOK(h);
                        window_text(h, 25, middle_row(h), "Holding for Next Event.");
                        STATUS_LINE_1(h);
                        hide_cursor(h);
                    }
                    h.modem.last_minute = -1;
                    TIME_CHECK(h, 100);
                    if (MINUTES_TO_EVENT(h) <= 0) RUN_EVENT(h);
                }
            }
            if (minute != h.modem.last_minute) {
                h.modem.last_minute = minute;
                STATUS_LINE_1(h);
                hide_cursor(h);
            }
            TIME_CHECK(h, 5);
            // The PC looped here; this sleeps until the line or a key, or
            // the next minute, when the clock and the events move on.
            if (!CARRIER(h) && s.mode == WAITING && !h.modem.holding) wait_slice(h, waiting_slice(h));
        }
    }

    s.logoff_request = false;
    clear_window(h);
    blank_status_fields(h);
    reset_inactivity(h);
    if (h.os.screen != nullptr) h.os.screen->set_cursor_shape(platform::CursorShape::underline);
    if (CARRIER(h)) CONNECT_SPEED(h);
}

}  // namespace cvn::host
