// The sysop console: status windows, the sysop's keys during a call, the
// caller information screen, export and import, the screen and text-mode
// switches, the errorlevel question.
#include "host/session/console.h"

#include <algorithm>

#include "global/config.h"
#include "global/constants.h"
#include "global/dates.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/events.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/menus/prompts.h"
#include "host/session/input.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace cvn::host {

namespace {

constexpr std::uint8_t STATUS_ATTR = 0x0F;  // white on black
// The vertical bar of the frame. The status lines draw it again at their ends after writing their
// text.
constexpr std::uint8_t VBAR = 186;

// Extended keys of a session, by scan code.
namespace key {
// An extended key arrives as 0 followed by one of these codes. CTRL_F1 starts a run of ten:
// SYSOP_KEY works out the other Ctrl function keys as offsets from 94.
constexpr std::uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                       F9 = 67, F10 = 68, UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77, ALT_W = 17,
                       ALT_E = 18, ALT_R = 19, ALT_T = 20, ALT_I = 23, ALT_P = 25, ALT_S = 31,
                       ALT_D = 32, ALT_H = 35, ALT_K = 37, ALT_X = 45, CTRL_F1 = 94;
}

// Twelve-hour clock without a leading zero: 0:07 gives "12:07am", 13:05 gives "1:05pm".
std::string clock_text(const platform::LocalTime& t) {
    int hour = t.hour % 12;
    if (hour == 0) hour = 12;
    return int_to_text(hour) + ":" + zero_pad(t.minute, 2) + (t.hour < 12 ? "am" : "pm");
}

// Minutes are not carried into hours: 3725 seconds gives "62:05".
std::string minutes_seconds(long seconds) {
    return int_to_text(seconds / 60) + ":" + zero_pad(seconds % 60, 2);
}

// Console questions and messages go straight to the screen, whether or not
// the session is shown there.
void console_write(Host& h, std::string_view text) {
    if (h.os.screen != nullptr) h.os.screen->write(text);
}

// Puts back the unfinished line, such as a prompt with its half-typed answer, after a local
// message has broken into it. It goes out through local_text, as the messages do.
void rewrite_line(Host& h, const std::string& kept) {
    if (!kept.empty()) local_text(h, kept);
}

bool call_on(const Host& h) { return h.session.mode != WAITING; }

}  // namespace

// Both conditions are needed: with BLANK_SCREEN off, switching the session display off still
// leaves the status windows in place.
bool screen_dark(const Host& h) {
    return !h.session.screen_on && GETBIT(h.config.FLAGS, BLANK_SCREEN);
}

bool status_windows(const Host& h) { return GETBIT(h.config.FLAGS, WINDOWS) && !screen_dark(h); }

void set_editing_display(Host& h, bool on) {
    h.console.editing = on;
    if (!on) {
        STATUS_FRAME(h);
        return;
    }
    if (h.os.screen != nullptr) h.os.screen->full_window();
}

void hide_cursor(Host& h) {
    if (h.os.screen != nullptr) h.os.screen->set_cursor_shape(platform::CursorShape::hidden);
}

// ------------------------------------------------------------------ frame

void STATUS_FRAME(Host& h) {
    platform::Screen* s = h.os.screen;
    if (s == nullptr) return;
    s->set_text_attr(STATUS_ATTR);
    s->full_window();
    s->clr_scr();
    s->set_cursor_shape(platform::CursorShape::underline);
    // The full-screen editor keeps the whole screen while it runs.
    if (!status_windows(h) || h.console.editing) return;
    const int rows = s->rows();
    std::string top(79, static_cast<char>(205));
    top.front() = static_cast<char>(200);
    top.back() = static_cast<char>(188);
    for (int col : {11, 37, 56}) top[static_cast<std::size_t>(col - 1)] = static_cast<char>(202);
    s->put_text(1, 2, top, STATUS_ATTR);
    std::string bottom(79, static_cast<char>(205));
    bottom.front() = static_cast<char>(201);
    bottom.back() = static_cast<char>(187);
    s->put_text(1, rows - 1, bottom, STATUS_ATTR);
    for (int col : {1, 11, 37, 56, 79}) s->put_text(col, 1, std::string(1, static_cast<char>(VBAR)), STATUS_ATTR);
    s->put_text(1, rows, std::string(1, static_cast<char>(VBAR)), STATUS_ATTR);
    s->put_text(79, rows, std::string(1, static_cast<char>(VBAR)), STATUS_ATTR);
    s->window(1, 3, platform::screen_columns, rows - 2);
}

// Works in minutes since midnight and acts once per weekday in each direction. With SYSOP_AVAIL at
// 540, the first pass after 9:00 turns availability and bell on and remembers the day; if the
// sysop then presses F3 to turn availability off, it stays off for that day instead of being
// switched back at the next pass.
void sysop_schedule(Host& h) {
    if (h.os.clock == nullptr) return;
    const platform::LocalTime t = h.os.clock->now();
    const int minute = t.hour * 60 + t.minute;
    SessionState& s = h.session;
    ConsoleState& c = h.console;
    if (!s.sysop_available && minute >= h.config.SYSOP_AVAIL && t.weekday != c.avail_day) {
        s.sysop_available = s.bell = true;
        c.avail_day = t.weekday;
        STATUS_LINE_2(h);
    }
    // Tested after the block above has run, so one pass can do both. With times 540 and 1320 and
    // no day remembered yet, a first pass at 23:00 turns availability on and straight off again.
    if (s.sysop_available && minute >= h.config.SYSOP_UNAVAIL && t.weekday != c.unavail_day) {
        s.sysop_available = s.bell = false;
        c.unavail_day = t.weekday;
        STATUS_LINE_2(h);
    }
}

void STATUS_LINE_1(Host& h) {
    // The schedule runs even when nothing is drawn: availability must not
    // depend on whether the sysop watches.
    sysop_schedule(h);
    platform::Screen* s = h.os.screen;
    if (s == nullptr || !status_windows(h) || h.console.editing || h.os.clock == nullptr) return;
    const platform::LocalTime t = h.os.clock->now();
    const SessionState& ss = h.session;

    s->put_text(3, 1, pad_right(clock_text(t) + " ", 8), STATUS_ATTR);

    const long left = std::max(0L, static_cast<long>(ss.call_limit) - static_cast<long>(ss.seconds_on));
    std::string field(23, ' ');  // columns 13..35
    const std::string name = trim(ss.user.NAME);
    if (!h.console.status_blank) {
        if (!name.empty()) {
            std::string shown = name.substr(0, 22);
            const std::size_t before = shown.size() < 22 ? 11 - shown.size() / 2 : 0;
            field.replace(before, shown.size(), shown);
        } else if (h.events.scheduled) {
            const std::string ev = "Event in " + int_to_text(MINUTES_TO_EVENT(h)) + " minutes ";
            field.replace(0, std::min(ev.size(), field.size()), ev.substr(0, field.size()));
        }
    }
    s->put_text(13, 1, field, STATUS_ATTR);

    if (!h.console.status_blank && ss.logged_on && ONLINE(h)) {
        s->put_text(40, 1, pad_right("Time on: " + minutes_seconds(ss.seconds_on) + " ", 16), STATUS_ATTR);
        s->put_text(59, 1, pad_right("Time left: " + minutes_seconds(left) + "  ", 20), STATUS_ATTR);
    } else {
        s->put_text(40, 1, std::string(16, ' '), STATUS_ATTR);
        if (GETBIT(h.config.FLAGS, UNDER_NETWORK))
            s->put_text(40, 1, "Node: " + int_to_text(h.core.node), STATUS_ATTR);
        s->put_text(59, 1, std::string(15, ' '), STATUS_ATTR);
    }
    s->put_text(79, 1, std::string(1, static_cast<char>(VBAR)), STATUS_ATTR);
}

// Seven slots of four characters. A flag that is off leaves blanks, so the others never move along
// the line. Import and export share the last slot, with INX when both run.
std::string status_flags(const Host& h) {
    const SessionState& s = h.session;
    std::string f;
    f += s.sysop_available ? "AVL " : "    ";
    f += s.bell ? "BEL " : "    ";
    f += s.screen_on ? "SCR " : "    ";
    f += s.sysop_next ? "SYS " : "    ";
    f += h.core.exit_after_call ? "OFF " : "    ";
    f += s.user_chat ? "USR " : "    ";
    if (h.out.export_on && h.in.import_on) f += "INX ";
    else if (h.out.export_on) f += "EXP ";
    else if (h.in.import_on) f += "IMP ";
    else f += "    ";
    return f;
}

void STATUS_LINE_2(Host& h) {
    platform::Screen* s = h.os.screen;
    if (s == nullptr || !status_windows(h) || h.console.editing) return;
    const int row = s->rows();
    s->put_text(2, row, std::string(77, ' '), STATUS_ATTR);
    std::string text = status_flags(h);
    const std::string last = trim(h.log.last_user.NAME);
    if (call_on(h) || last == "NONE")
        text += GETBIT(h.config.FLAGS, DISPATCH_LOG) ? "PRN " : "    ";
    else
        text += "Last on: " + last;
    if (call_on(h)) text += h.console.page_pending ? pad_right("Chat requested", 25) : std::string(25, ' ');
    s->put_text(5, row, text.substr(0, 74), STATUS_ATTR);
    if (call_on(h)) {
        const std::string level =
            h.session.logged_on ? "Level: " + int_to_text(h.session.access_level) + " " : std::string(6, ' ');
        s->put_text(67, row, level.substr(0, 12), STATUS_ATTR);
    }
    s->put_text(1, row, std::string(1, static_cast<char>(VBAR)), STATUS_ATTR);
    s->put_text(79, row, std::string(1, static_cast<char>(VBAR)), STATUS_ATTR);
}

// ------------------------------------------------------------------ switches

void SET_TEXT_MODE(Host& h, int mode) {
    if (h.os.screen == nullptr) return;
    h.os.screen->set_text_mode(static_cast<std::uint16_t>(mode));
}

// Without BLANK_SCREEN only the flag changes, and what is on the screen stays. With it, switching
// off clears everything, status rows included, and switching on has to build the screen again.
void SCREEN_TOGGLE(Host& h) {
    platform::Screen* s = h.os.screen;
    const bool blank = GETBIT(h.config.FLAGS, BLANK_SCREEN);
    if (h.session.screen_on) {
        h.session.screen_on = false;
        if (blank && s != nullptr) {
            s->full_window();
            s->clr_scr();
            hide_cursor(h);
        }
        return;
    }
    // Must be set before the redraw: STATUS_FRAME and both status lines ask screen_dark, which
    // reads this flag, and would otherwise draw no windows.
    h.session.screen_on = true;
    if (!blank) return;
    if (call_on(h))
        STATUS_FRAME(h);
    else
        WAIT_SCREEN(h);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
}

std::string local_input(Host& h, std::string_view prompt, std::size_t max) {
    console_write(h, prompt);
    std::string line;
    platform::Keyboard* kb = h.os.keyboard;
    if (h.os.headless || kb == nullptr || h.os.clock == nullptr) {
        console_write(h, "\r\n");
        return line;
    }
    for (;;) {
        if (!kb->key_available()) {
            if (!kb->present()) break;
            platform::Waitable* what[2] = {serial_waitable(h), kb};
            h.os.clock->wait(std::span<platform::Waitable* const>(what, 2), 1.0);
            act_on_stop(h);
            SERIAL_POLL(h);
            continue;
        }
        const int k = kb->read_key();
        if (k < 0) continue;
        if (k == 0) {
            if (kb->key_available()) kb->read_key();  // an extended key has no place here
            continue;
        }
        if (k == 13) break;
        if (k == 8 || k == 127) {
            if (!line.empty()) {
                line.pop_back();
                console_write(h, "\b \b");
            }
            continue;
        }
        if (k < 32 || line.size() >= max) continue;
        line += static_cast<char>(k);
        console_write(h, std::string(1, static_cast<char>(k)));
    }
    console_write(h, "\r\n");
    return line;
}

bool local_yes_no(Host& h, std::string_view prompt) {
    // Headless, every answer is empty: no answer is no.
    if (h.os.headless || h.os.keyboard == nullptr || !h.os.keyboard->present()) return false;
    for (;;) {
        const std::string a = upper(local_input(h, prompt, 40));
        if (!a.empty() && (a[0] == 'Y' || a[0] == 'N')) return a[0] == 'Y';
        // A call that ends while the question stands counts as no, so the loop does not go on for
        // a caller who has left.
        if (call_on(h) && !ONLINE(h)) return false;
        // Without this the loop would spin, because local_input returns at once when the keyboard
        // is gone.
        if (!h.os.keyboard->present()) return false;
    }
}

// The result tells whether an exit with a nonzero errorlevel is now set, not whether one was
// typed: a blank answer returns true if a level was set earlier. Typing 0 sets the exit but
// returns false.
bool ASK_ERRORLEVEL(Host& h) {
    if (!call_on(h) && h.os.screen != nullptr) h.os.screen->goto_xy(1, 1);
    console_write(h, "\r\n");
    const std::string a = trim(local_input(h, "ERRORLEVEL: ", 3));
    // The empty test matters: all_of is true for an empty string, and stoi would then throw. Three
    // digits at most keep the number within an int.
    if (!a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int level = std::stoi(a);
        // 256 to 999 can be typed but are ignored, leaving the earlier setting as it was.
        if (level <= 255) {
            h.core.exit_level = level;
            h.core.exit_after_call = true;
        }
    }
    return h.core.exit_after_call && h.core.exit_level != 0;
}

// ------------------------------------------------------------------ keys

std::string complete_file_name(const Host& h, std::string_view name) {
    // Here "/" separates as well as "\": a Linux path the sysop types is
    // taken as it stands.
    if (name.find_first_of(":\\/") != std::string_view::npos) return std::string(name);
    // A bare name without drive or directory is placed by work_file.
    return work_file(h, name);
}

namespace {

void caller_information(Host& h) {
    const USERRECORD& u = h.session.user;
    auto row = [&h](const std::string& left, const std::string& right) {
        local_text(h, pad_right(left, 30) + right + "\r\n");
    };
    local_text(h, "\r\n");
    row("On-Line : " + u.NAME, "Calling From: " + u.CALLING_FROM);
    // The password itself never appears, nor its length.
    row("Password: " + std::string(8, '#'), "Phone : " + u.PHONE_NUMBER);
    row("Speed   : " + int_to_text(h.session.connect_speed) + " baud", "Access : " + int_to_text(u.ACCESSLEVEL));
    row("Time limit : " + int_to_text(u.TIME_ALLOWED), "Message limit : " + int_to_text(u.POST_LINES));
    row("Uploads : " + int_to_text(u.UPLOADS), "Downloads : " + int_to_text(u.DOWNLOADS));
    const DateTimeFields t = unpack_date_time(u.LAST_ON);
    // Only hour and minute are filled in, because clock_text reads nothing else.
    platform::LocalTime lt;
    lt.hour = t.hour;
    lt.minute = t.minute;
    local_text(h, "Last on: " + clock_text(lt) + " at " + zero_pad(t.month, 2) + "-" + zero_pad(t.day, 2) + "-" +
                      zero_pad(t.year % 100, 2) + "\r\n");
    local_text(h, "\r\n");
    local_text(h, "\r- F1-MENU      F2-User Chat   F3-Available   F4-Bell   F5-Update User\r\n");
    local_text(h, "- F6-Perm Time F7-Perm Level  F8-Sysop-Next  F9-Screen F10-Refresh\r\n");

    const std::string menu = work_file(h, "MENU.KEY");
    if (!FILE_EXISTS(h, menu)) return;
    const bool remote = h.out.remote_output;
    const int counter = h.out.line_counter;
    // SHOW_FILE writes through the session's output, so the remote side is switched off while the
    // sysop's own key menu is shown. The line count is saved with it, and both are put back so
    // that the caller's output carries on as before.
    h.out.remote_output = false;
    h.out.line_counter = -1;
    SHOW_FILE(h, false, false, true, menu);
    h.out.remote_output = remote;
    h.out.line_counter = counter;
}

void toggle_export(Host& h) {
    OutputState& out = h.out;
    // The same key starts and ends an export, so a running one is closed before a name is asked
    // for.
    if (out.export_on) {
        local_text(h, "\r");
        local_text(h, "Export terminated\r\n");
        out.export_on = false;
        out.export_path.clear();
        return;
    }
    const std::string name = trim(local_input(h, "Export Filename: ", 255));
    if (name.empty()) return;
    const std::string path = complete_file_name(h, name);
    if (FILE_EXISTS(h, path) && !local_yes_no(h, "File already exists.  Overwrite it? ")) return;
    // A true result means the file could not be created. The path and the flag are set only after
    // this, so a failure leaves export off.
    if (create_text(h, path, "")) return;  // reported
    out.export_path = path;
    out.export_on = true;
}

void shell_during_call(Host& h, const std::string& kept) {
    // Only a remote caller is told about the pause; in a local session the sysop is at the same
    // screen.
    const bool remote = h.session.mode == REMOTE;
    if (remote) {
        OUT_LINE(h, "");
        OUT_LINE(h, EXPAND_PROMPT(h, "Sysop has exited to DOS.  Please wait..."));
    }
    if (h.os.screen != nullptr) h.os.screen->clr_scr();
    DOS_SHELL(h, "");
    // The PC's timer was out of the way while the shell ran.
    restart_ticks(h);
    REPORT_DOS_ERROR(h, " - DOS SHELL");
    OUT_LINE(h, "");
    if (remote) OUT_LINE(h, "Sysop has returned.  Normal operations resumed.");
    // Sent with OUT_TEXT rather than rewrite_line, because the caller's line was broken by the
    // messages as well. That is why the Alt-D case does not ask for a rewrite.
    OUT_TEXT(h, kept);
}

}  // namespace

// Alt-I asks for the name; Ctrl-F1..F5 name their own file.
void toggle_import(Host& h, std::string path) {
    // While an import runs, any import key stops it, even one that names another file; starting
    // that other file takes a second press.
    if (h.in.import_on) {
        stop_import(h);
        return;
    }
    if (path.empty()) {
        local_text(h, "\r");
        const std::string name = trim(local_input(h, "Import Filename: ", 255));
        if (name.empty()) return;
        path = complete_file_name(h, name);
    }
    const int rc = start_import(h, path);
    if (rc != 0) REPORT_OPEN_FAILURE(h, path, rc);
}

void SYSOP_KEY(Host& h, std::uint8_t scan) {
    const std::string kept = h.out.current_line;
    OutputAbortScope outer_abort(h, OutputAbortScope::ABORT_ALLOWED);
    SessionState& s = h.session;
    bool line2 = false, line1 = false, rewrite = false;
    switch (scan) {
        case key::F2: s.user_chat = !s.user_chat; line2 = true; break;
        case key::F3: s.sysop_available = !s.sysop_available; line2 = true; break;
        case key::F4: s.bell = !s.bell; line2 = true; break;
        case key::F8: s.sysop_next = !s.sysop_next; line2 = true; break;
        case key::F9: SCREEN_TOGGLE(h); line2 = rewrite = true; break;
        case key::F10: STATUS_FRAME(h); line1 = line2 = rewrite = true; break;
        case key::UP: {
            const bool refused =
                (forced_event(h) && s.call_limit / 60 + 1 >= MINUTES_TO_EVENT(h)) || s.call_limit >= 65474;
            if (refused) {
                local_text(h, "\r");
                local_text(h, "Can't change time.  No more time available before forced event.\r\n");
                rewrite_line(h, kept);
            } else {
                s.call_limit = static_cast<std::uint16_t>(s.call_limit + 60);
            }
            line1 = line2 = true;
            break;
        }
        case key::DOWN:
            if (s.call_limit > 60) s.call_limit = static_cast<std::uint16_t>(s.call_limit - 60);
            line1 = line2 = true;
            break;
        case key::LEFT:
            if (s.access_level > 0) --s.access_level;
            line2 = true;
            break;
        case key::RIGHT:
            if (s.access_level < 255) ++s.access_level;
            line2 = true;
            break;
        case key::ALT_W:
            SETBIT(h.config.FLAGS, WINDOWS, !GETBIT(h.config.FLAGS, WINDOWS));
            STATUS_FRAME(h);
            line1 = line2 = rewrite = true;
            break;
        case key::ALT_R: ASK_ERRORLEVEL(h); line2 = rewrite = true; break;
        case key::ALT_T: {
            const bool few = h.os.screen != nullptr && h.os.screen->rows() < 31;
            SET_TEXT_MODE(h, few ? platform::text_mode_co80_compressed : platform::text_mode_co80);
            STATUS_FRAME(h);
            line1 = line2 = rewrite = true;
            break;
        }
        case key::ALT_P:
            SETBIT(h.config.FLAGS, DISPATCH_LOG, !GETBIT(h.config.FLAGS, DISPATCH_LOG));
            line2 = true;
            break;
        case key::ALT_H: HANG_UP(h); break;
        case key::ALT_X:
            h.core.exit_after_call = !h.core.exit_after_call;
            if (!h.core.exit_after_call) h.core.exit_level = 0;
            line2 = true;
            break;
        case key::F1: caller_information(h); rewrite = true; break;
        // The user editor program is not there yet: F5 redraws only.
        case key::F5: line2 = rewrite = true; break;
        case key::F6: {
            const long left =
                std::max(0L, static_cast<long>(s.call_limit) - static_cast<long>(s.seconds_on));
            s.user.TIME_ALLOWED = static_cast<std::uint16_t>(left / 60);
            local_text(h, "\r- Permanent Time Limit is: " + int_to_text(s.user.TIME_ALLOWED) + "min.\x1b[K\r\n");
            rewrite = true;
            break;
        }
        case key::F7:
            s.user.ACCESSLEVEL = s.access_level;
            local_text(h, "\r- Permanent Access Level is: " + int_to_text(s.access_level) + "\x1b[K\r\n");
            break;
        case key::ALT_E: toggle_export(h); line2 = rewrite = true; break;
        case key::ALT_I: toggle_import(h, ""); line2 = rewrite = true; break;
        case key::ALT_S:
            local_text(h, "\r\n" + status_flags(h) + "\r\n");
            line1 = line2 = rewrite = true;
            break;
        case key::ALT_D: shell_during_call(h, kept); line1 = line2 = true; break;
        case key::ALT_K:
            OUT_LINE(h, "");
            SHOW_FILE(h, true, false, true, work_file(h, KICKED_OFF_FILENAME.substr(1)));
            OUT_LINE(h, "");
            s.logoff_request = true;
            break;
        default:
            if (scan >= key::CTRL_F1 && scan < key::CTRL_F1 + 5) {
                toggle_import(h, work_file(h, "CTL-F" + int_to_text(scan - key::CTRL_F1 + 1) + ".KEY"));
            } else if (scan >= key::CTRL_F1 + 5 && scan <= key::CTRL_F1 + 9) {
                SHOW_FILE(h, true, false, true, work_file(h, "CTL-F" + int_to_text(scan - key::CTRL_F1 + 1) + ".KEY"));
            }
            break;
    }
    if (rewrite && s.screen_on) rewrite_line(h, kept);
    if (line2) STATUS_LINE_2(h);
    if (line1) STATUS_LINE_1(h);
}

}  // namespace cvn::host
