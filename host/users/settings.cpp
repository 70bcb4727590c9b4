// The caller's own settings form and what hangs off it (zip-read, colours,
// alias), the userlog and the page to the sysop.
#include "host/users/settings.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "global/config.h"
#include "global/constants.h"
#include "global/dates.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/menus/macros.h"
#include "host/menus/menus.h"
#include "host/messages/conference.h"
#include "host/session/ask.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "host/users/userfile.h"
#include "platform/sound.h"

namespace cvn::host {

namespace {

// Takes the host non-const, so the order of these calls can matter. That is why most lines build
// their text in in_order's braces, where the language fixes left-to-right evaluation; operands of
// + have no such order.
std::string c(Host& h, int category) { return CATEGORY_COLOUR(h, category); }

// One dot per character: a password of five letters shows as five dots, an empty one as nothing.
std::string dots(std::string_view s) { return std::string(s.size(), '.'); }

bool flag(const Host& h, int bit) { return GETBIT(h.session.user.FLAGS, bit); }

// The system-wide switch. It gates settings 13 and 14, their lines in SHOW_SETTINGS, and
// USES_ALIAS.
bool aliases(const Host& h) { return GETBIT(h.config.FLAGS, SYSTEM_ALIAS); }

// The character set a modem bank serves the caller in; unknown when the
// line does not translate (a serial modem, stdio, a local logon). The
// choice lasts for the call: the user record has no room to keep it.
platform::LineCharset caller_charset(const Host& h) {
    if (h.session.mode != REMOTE || !h.serial.line) return platform::LineCharset::unknown;
    return h.serial.line->caller_charset();
}

const char* charset_text(platform::LineCharset c) { return c == platform::LineCharset::utf8 ? "UTF-8" : "CP437"; }

// Only offered where the line translates; elsewhere 15 is a number like any
// other that is no setting.
void change_charset(Host& h) {
    const platform::LineCharset now = caller_charset(h);
    if (now == platform::LineCharset::unknown) {
        OUT_LINE(h, "Invalid Selection");
        return;
    }
    const platform::LineCharset next =
        now == platform::LineCharset::utf8 ? platform::LineCharset::cp437 : platform::LineCharset::utf8;
    // What was queued goes out in the old set; the answer below in the new.
    drain_output(h);
    if (!h.serial.line->choose_charset(next)) return;
    OUT_LINE(h, c(h, 3) + "Character Set now " + c(h, 4) + charset_text(next));
}

// Words left over from the last answer go; keys still arriving on the line
// stay for the next prompt (unlike flush_input).
void clear_type_ahead(Host& h) { h.in.stacked.clear(); }

// A whole-line answer of at most `max` characters; the line editor's wrap
// carry is dropped so it cannot answer a later question.
std::string whole_line(Host& h, int max, bool ucase) {
    std::string s = INPUT_LINE(h, max, h.core.input_chars, ucase, ECHO_ON, true);
    // A carry means the caller typed past the end of the line, so the input still waiting belongs
    // to the same overlong answer and is flushed with it.
    if (!h.in.wrap_carry.empty()) {
        h.in.wrap_carry.clear();
        flush_input(h);
    }
    return s.substr(0, static_cast<std::size_t>(max));
}

// The last argument is false here and true in whole_line: words after the first stay in
// h.in.stacked and can answer the next prompt unless the caller of this function drops them.
std::string first_word(Host& h, int max) {
    return INPUT_LINE(h, max, h.core.input_chars, UCASE, ECHO_ON, false);
}

void toggle(Host& h, int bit, std::string_view text) {
    USERRECORD& u = h.session.user;
    SETBIT(u.FLAGS, bit, !GETBIT(u.FLAGS, bit));
    OUT_LINE(h, c(h, 3) + std::string(text) + c(h, 4) + on_off(GETBIT(u.FLAGS, bit)));
}

// A password read at a prompt; the rest of the typed line is dropped with it.
std::string read_password(Host& h, bool echo) {
    std::string p = INPUT_LINE(h, 8, h.core.input_chars, UCASE, echo, false);
    h.in.stacked.clear();
    return p.substr(0, 8);
}

void change_password(Host& h) {
    USERRECORD& u = h.session.user;
    OUT_LINE(h, "");
    OUT_LINE(h, c(h, 1) + "Current password: " + c(h, 2) + dots(u.PASSWORD));
    OUT_TEXT(h, c(h, 3) + "Enter new Password: " + c(h, 6));
    const std::string fresh = read_password(h, NOECHO);  // dots, never the password itself
    // A password cut off by a lost carrier is no new password.
    if (!ONLINE(h)) return;
    if (fresh.empty()) {
        OUT_LINE(h, "");
        OUT_LINE(h, c(h, 5) + "Password not changed.");
        return;
    }
    OUT_TEXT(h, c(h, 3) + "Enter again: " + c(h, 6));
    const std::string again = read_password(h, NOECHO);
    if (!ONLINE(h)) return;
    if (again == fresh) {
        u.PASSWORD = fresh;
        return;
    }
    OUT_LINE(h, "");
    OUT_LINE(h, c(h, 5) + "Password not changed...");
}

void change_terminator(Host& h) {
    while (ONLINE(h)) {
        OUT_TEXT(h, c(h, 3) + "New message terminator: " + c(h, 6));
        const std::string t = whole_line(h, 4, LCASE);
        if (!ONLINE(h)) return;
        const std::string head = upper(t.substr(0, 2));
        if (head == "/S" || head == "\\S" || head == "/A" || head == "\\A") {
            OUT_LINE(h, c(h, 5) + t + " is a system command.");
            OUT_LINE(h, "Please make another selection.");
            OUT_TEXT(h, reset_colour(h));
            continue;
        }
        h.session.user.TERMINATOR = t;
        OUT_LINE(h, "Messages must now end with: " + (t.empty() ? std::string("a blank line") : t));
        return;
    }
}

void change_alias(Host& h) {
    OUT_TEXT(h, c(h, 3) + "Alias Name: " + c(h, 6));
    const std::string alias = whole_line(h, 20, LCASE);
    if (!ONLINE(h)) return;
    if (NAME_IN_USE(h, alias)) {
        OUT_LINE(h, c(h, 5) + "Name already exists.  Alias unchanged.");
        return;
    }
    h.session.user.ALIAS = alias;
}

void run_setting(Host& h, int n) {
    USERRECORD& u = h.session.user;
    switch (n) {
        case 1: toggle(h, U_GRAPHICS, "Graphics toggled "); break;
        case 2: toggle(h, U_COLOR, "Color toggled "); break;
        case 3: toggle(h, U_FSEDIT, "Full Screen Edit toggled "); break;
        case 4: {
            const std::int32_t lines = NUMBER_INPUT(
                h, "Lines per page [" + int_to_text(u.SCRL_LINES) + "] (0=continuous): ", 0, 255, u.SCRL_LINES);
            u.SCRL_LINES = static_cast<std::uint8_t>(lines);
            break;
        }
        case 5: change_password(h); break;
        case 6: change_terminator(h); break;
        case 7: ZIP_SETTINGS(h); break;
        case 8: toggle(h, U_HOT_KEYS, "Hot Keys toggled "); break;
        case 9:
            if (user_color(u))
                CHANGE_COLOURS(h);
            else
                OUT_LINE(h, "Color Terminal Not Selected.");
            break;
        case 10: toggle(h, U_MESS_BEEP, "Personal message beep toggled "); break;
        case 11: toggle(h, U_XPERT_MODE, "Expert Mode Toggled "); break;
        case 12: toggle(h, U_MAIL_CHECK, "Mail Check Toggled "); break;
        case 13:
            if (aliases(h)) change_alias(h);
            break;
        case 14:
            if (aliases(h)) toggle(h, U_ALIAS, "Use Alias Name Toggled ");
            break;
        case 15: change_charset(h); break;
        default: OUT_LINE(h, "Invalid Selection"); break;
    }
}

// The name of conference n, or empty when its record cannot be read.
std::string conference_name(Host& h, int n) {
    CONFERENCE_TYPE rec;
    // An unreadable record costs only the name: list_zip then shows a blank description and
    // ZIP_SETTINGS empty brackets.
    if (!READ_CONFERENCE(h, n, rec)) return "";
    return rec.NAME;
}

void list_zip(Host& h) {
    const USERRECORD& u = h.session.user;
    begin_abortable_output(h);
    OUT_LINE(h, "");
    OUT_LINE(h, c(h, 3) + "Current Zip-Read Settings are:");
    OUT_LINE(h, c(h, 1) + " #  Zip  Description       #  Zip  Description       #  Zip  Description");
    const int highest = highest_conference(h);
    int column = 0;
    for (int n = 1; n <= highest && !output_aborted(h); ++n) {
        if (!may_read(h, n)) continue;
        std::string item = c(h, 3) + pad_left(int_to_text(n), 3) + " " + c(h, 5) + on_off(IN_SET255(u.ZIP, n)) + " " +
                           c(h, 3) + pad_right(conference_name(h, n), 17);
        if (++column == 3) {
            OUT_LINE(h, item);
            column = 0;
        } else {
            OUT_TEXT(h, item + " ");
        }
    }
    if (column != 0) OUT_LINE(h, "");
    OUT_LINE(h, "");
    end_abortable_output(h);
}

// "03/10/26" of a packed stamp.
std::string short_date(std::int32_t packed) {
    // Only the last two digits of the year are kept, so 2026 prints as "26".
    const DateTimeFields d = unpack_date_time(packed);
    return zero_pad(d.month, 2) + "/" + zero_pad(d.day, 2) + "/" + zero_pad(d.year % 100, 2);
}

// Lists the records whose NAME holds `needle` (all for an empty one).
void list_users(Host& h, const std::string& needle) {
    const bool search = !needle.empty();
    begin_abortable_output(h);
    if (OPEN_USER_FILE(h, false)) {
        bool header = false;
        auto write_header = [&] {
            OUT_LINE(h, c(h, 5) + std::string(PAUSE_LINE));
            OUT_LINE(h, "");
            OUT_LINE(h, c(h, 1) + "Name                  Last Called");
            OUT_LINE(h, c(h, 2) + "--------------------  -------------------" + c(h, 7));
            header = true;
        };
        if (!search) write_header();
        std::vector<std::uint8_t> buf(USERRECORD::SIZE);
        for (long n = 0; n < h.users.user_count && !output_aborted(h) && ONLINE(h); ++n) {
            const std::size_t got = h.users.file.read_at(static_cast<std::uint64_t>(n) * USERRECORD::SIZE,
                                                         buf.data(), buf.size());
            if (got != buf.size()) {
                const int err = h.users.file.error();
                CHECK_RESULT(h, err != 0 ? err : 100, "-Read/User");
                break;
            }
            ++h.users.record_reads;
            const USERRECORD r = USERRECORD::from_bytes(buf);
            if (search && r.NAME.find(needle) == std::string::npos) continue;
            if (!header) write_header();
            OUT_LINE(h, pad_right(r.NAME, 21) + " " + pad_right(short_date(r.LAST_ON), 10) + " " +
                            macro_time(r.LAST_ON));
        }
        close_user_file(h);
        if (search && !header) OUT_LINE(h, c(h, 5) + "No matching users found." + reset_colour(h));
    }
    end_abortable_output(h);
    OUT_LINE(h, "");
}

}  // namespace

// Both results are three characters wide, which keeps the columns in the settings and zip lists
// aligned.
std::string on_off(bool on) { return on ? "On " : "Off"; }

void SHOW_SETTINGS(Host& h) {
    const USERRECORD& u = h.session.user;
    clear_type_ahead(h);
    OUT_LINE(h, "");
    OUT_LINE(h, c(h, 1) + "Current User Settings:");
    OUT_TEXT(h, c(h, 3) + "  1) Graphics: " + c(h, 4) + pad_right(on_off(flag(h, U_GRAPHICS)), 16));
    OUT_LINE(h, c(h, 3) + " 2) Color: " + c(h, 4) + on_off(flag(h, U_COLOR)));
    OUT_TEXT(h, c(h, 3) + "  3) Full Screen Edit: " + c(h, 4) + pad_right(on_off(flag(h, U_FSEDIT)), 8));
    OUT_LINE(h, c(h, 3) + " 4) Lines Per page: " + c(h, 4) + int_to_text(u.SCRL_LINES));
    OUT_TEXT(h, c(h, 3) + "  5) Password: " + c(h, 4) + pad_right(dots(u.PASSWORD), 16));
    OUT_LINE(h, c(h, 3) + " 6) Message Terminator: " + c(h, 4) +
                    (u.TERMINATOR.empty() ? std::string("Blank line") : u.TERMINATOR));
    OUT_TEXT(h, c(h, 3) + pad_right("  7) Zip-Read Settings ", 30));
    OUT_LINE(h, c(h, 3) + "  8) Hot Keys: " + c(h, 4) + on_off(flag(h, U_HOT_KEYS)));
    OUT_TEXT(h, c(h, 3) + pad_right("  9) Set Custom Colors", 29));
    OUT_LINE(h, c(h, 3) + "  10) Personal Message Beep: " + c(h, 4) + on_off(flag(h, U_MESS_BEEP)));
    OUT_TEXT(h, c(h, 3) + " 11) Expert Mode " + c(h, 4) + pad_right(on_off(flag(h, U_XPERT_MODE)), 13));
    OUT_LINE(h, c(h, 3) + " 12) Check Mail at logon: " + c(h, 4) + on_off(flag(h, U_MAIL_CHECK)));
    if (aliases(h)) {
        OUT_TEXT(h, c(h, 3) + " 13) Alias: " + c(h, 4) + pad_right(u.ALIAS, 18));
        OUT_LINE(h, c(h, 3) + " 14) Use Alias When Allowed: " + c(h, 4) + on_off(flag(h, U_ALIAS)));
    }
    if (const platform::LineCharset cs = caller_charset(h); cs != platform::LineCharset::unknown)
        OUT_LINE(h, c(h, 3) + " 15) Character Set: " + c(h, 4) + charset_text(cs));
    OUT_LINE(h, "");
}

void SETTINGS_FORM(Host& h, int selection) {
    if (selection != -1) {
        run_setting(h, selection);
        return;
    }
    SHOW_SETTINGS(h);
    while (ONLINE(h)) {
        // Runs before each prompt, so keys typed during the previous setting's output cannot pick
        // another setting.
        flush_input(h);
        OUT_TEXT(h, c(h, 3) + "Select (?=List Blank=quit): ");
        const std::string answer = trim(first_word(h, 5)).substr(0, 3);
        if (!ONLINE(h) || answer.empty()) return;
        if (answer == "?") {
            SHOW_SETTINGS(h);
            continue;
        }
        const ValResult v = text_to_int(answer);
        // Text that is not a number is passed over and the prompt simply returns; a number out of
        // range goes to run_setting, which reports it.
        if (v.ok()) run_setting(h, v.value);
    }
}

void ZIP_SETTINGS(Host& h) {
    USERRECORD& u = h.session.user;
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        OUT_TEXT(h, c(h, 3) + "Zip Setting to toggle (CR to quit ?=List): " + c(h, 6));
        const std::string answer = upper(trim(first_word(h, 3)));
        if (!ONLINE(h) || answer.empty()) return;
        if (answer == "?") {
            list_zip(h);
            continue;
        }
        const ValResult v = text_to_int(answer);
        if (!v.ok()) continue;
        if (v.value < 1 || v.value > highest_conference(h)) {
            OUT_LINE(h, "Invalid Conference number");
            continue;
        }
        const int n = v.value;
        OUT_LINE(h, "");
        PUT_SET255(u.ZIP, n, !IN_SET255(u.ZIP, n));
        const std::string name = conference_name(h, n);
        OUT_LINE(h, c(h, 3) + "Conference #" + c(h, 5) + int_to_text(n) + c(h, 1) + " [" + c(h, 2) + name + c(h, 1) +
                        "] " + c(h, 3) + "turned " + c(h, 5) + on_off(IN_SET255(u.ZIP, n)));
    }
}

void CHANGE_COLOURS(Host& h) {
    USERRECORD& u = h.session.user;
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        for (int k = 1; k <= 7; ++k)
            OUT_LINE(h, c(h, 3) + int_to_text(k) + " " + c(h, k) +
                            std::string(COLOUR_CATEGORY_NAMES[static_cast<std::size_t>(k)]));
        OUT_LINE(h, "");
        const std::int32_t choice = NUMBER_INPUT(h, c(h, 3) + "Color to change: " + c(h, 6), 0, 8, 0);
        if (choice == 0 || !ONLINE(h)) return;
        if (choice == 8) continue;
        const auto k = static_cast<std::size_t>(choice);
        while (ONLINE(h)) {
            OUT_TEXT(h, c(h, 3) + "New Color for " + c(h, 1) + std::string(COLOUR_CATEGORY_NAMES[k]) + c(h, 3) +
                            " (?=List): " + c(h, 7));
            const std::string answer = upper(trim(whole_line(h, 3, UCASE)));
            // "1" of an unfinished "12" is no choice.
            if (!ONLINE(h)) return;
            if (answer.empty()) break;
            if (answer == "?") {
                LIST_COLOURS(h, u.COLOR[k]);
                continue;
            }
            const ValResult v = text_to_int(answer);
            if (v.ok() && v.value >= 1 && v.value <= 14) {
                u.COLOR[k] = static_cast<std::uint8_t>(v.value);
                break;
            }
        }
    }
}

void LIST_COLOURS(Host& h, int current) {
    OUT_TEXT(h, reset_colour(h));
    for (int v = 1; v <= 14; ++v) {
        std::string item;
        // Pads one-digit numbers so the names line up: with 9 current the items start " *9" and "
        // 10"; with 10 current, "  9" and "*10".
        if (v < 10) item += ' ';
        item += v == current ? '*' : ' ';
        item += int_to_text(v);
        // Switched on after the number, so the name alone appears in the colour it stands for; the
        // reset at the end of the item keeps it from running into the next.
        item += COLOR_BY_NUMBER(h, v);
        item += ' ';
        item += pad_right(COLOR_TABLE[static_cast<std::size_t>(v)].name, 10);
        item += reset_colour(h);
        OUT_TEXT(h, item);
        // Four to a row: 1-4, 5-8, 9-12, then 13 and 14, whose short row is ended by the OUT_LINE
        // after the loop.
        if (v % 4 == 0)
            OUT_LINE(h, "");
        else
            OUT_TEXT(h, "   ");
    }
    OUT_LINE(h, "");
}

void USERLOG(Host& h) {
    const int key = std::toupper(
        OPTION_INPUT(h, c(h, 3) + "All users, Log of calls, or Search? " + c(h, 6), false, key_set("\rALNS")));
    echo(h, key == 13 ? std::string() : std::string(1, static_cast<char>(key)));
    if (!ONLINE(h)) return;
    switch (key) {
        case 'A':
            clear_type_ahead(h);
            OUT_LINE(h, c(h, 7));
            list_users(h, "");
            break;
        case 'S': {
            OUT_LINE(h, "");
            OUT_TEXT(h, c(h, 3) + "String to search for: " + c(h, 6));
            const std::string needle = upper(whole_line(h, 20, UCASE));
            clear_type_ahead(h);
            OUT_LINE(h, c(h, 7));
            if (needle.empty() || !ONLINE(h)) return;
            list_users(h, needle);
            break;
        }
        case 'L': SHOW_LOG(h); break;
        case 'N':
            if (h.session.access_level < h.config.SECURITY[11]) break;
            if (!OPEN_USER_FILE(h, false)) break;
            {
                const long count = h.users.user_count;
                close_user_file(h);
                OUT_LINE(h, "");
                OUT_LINE(h, c(h, 5) + "There are " + int_to_text(count - 2) + " users." + reset_colour(h));
                OUT_LINE(h, "");
            }
            break;
        default: break;
    }
}

void PAGE_SYSOP(Host& h) {
    SessionState& s = h.session;
    platform::Speaker* sp = h.os.speaker;
    if (s.sysop_available) {
        // Marks the page as unanswered. The loop stops once this is found cleared, and it is still
        // set when the paging runs out without an answer.
        h.console.page_pending = true;
        STATUS_LINE_2(h);
        begin_abortable_output(h);
        for (int cycle = 1; cycle <= h.config.YELL_LENGTH; ++cycle) {
            // Keys are polled at the start of each cycle, so an answer, an abort or a lost carrier
            // is noticed between cycles, not in the middle of a sweep.
            POLL_KEYS(h);
            if (!ONLINE(h) || output_aborted(h) || !h.console.page_pending) break;
            OUT_TEXT(h, " .");
            for (int sweep = 0; sweep < 2; ++sweep) {
                for (unsigned f = 200; f <= 5000; ++f) {
                    if (sp != nullptr && s.bell) sp->sound(f);
                    // Pauses when f is 1199, 2199, 3199 and 4199, which makes 0.04 seconds of
                    // delay per sweep. The delay does not depend on the speaker or the bell
                    // setting, so the dots keep much the same pace when silent.
                    if ((f - 200) % 1000 == 999) DELAY_SECONDS(h, 0.01);
                }
            }
            // A tone set by sound is stopped here so that it does not drone on through the pause
            // between cycles.
            if (sp != nullptr) sp->no_sound();
            if (cycle != 10) DELAY_SECONDS(h, 0.3);
        }
        OUT_LINE(h, "");
        if (sp != nullptr) sp->no_sound();
        // One more poll catches an answer given during the last cycle, before the no-answer text
        // is chosen.
        POLL_KEYS(h);
        if (h.console.page_pending && !output_aborted(h) && ONLINE(h))
            SHOW_FILE(h, true, false, true, work_file(h, NOANSWER_FILENAME.substr(1)));
    } else {
        SHOW_FILE(h, true, false, true, work_file(h, NA_FILENAME.substr(1)));
    }
    end_abortable_output(h);
    // Logged on both paths, whether the sysop was available or not and even if the caller broke
    // off the page.
    LOG_LINE(h, NOHEAD, PRIVATE, "Yelled ");
}

// All three must agree: the system allows aliases, the current conference allows them, and the
// caller has chosen to use his.
bool USES_ALIAS(Host& h) {
    return aliases(h) && byte_flag(h.conferences.current.FLAGS, ALLOW_ALIAS) && user_alias(h.session.user);
}

}  // namespace cvn::host
