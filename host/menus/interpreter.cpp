// The commands of display-file lines and the conditions of ~I.
#include "host/menus/interpreter.h"

#include <algorithm>
#include <charconv>

#include "global/dates.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/bulletins.h"
#include "host/menus/display.h"
#include "host/menus/doors.h"
#include "host/menus/macros.h"
#include "host/menus/questionnaire.h"
#include "host/messages/conference.h"
#include "host/messages/entry.h"
#include "host/session/ask.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "host/users/logon.h"
#include "host/users/sysop.h"
#include "host/users/userfile.h"
#include "platform/files.h"
#include "platform/sound.h"

namespace cvn::host {

// Runs the commands found in display-file lines and evaluates the conditions of ~I. INTERPRET_LINE
// cuts a token out of a line and run_command hands what it does not handle itself to
// DISPLAY_COMMAND, which picks a helper by the first letter. The bool that comes back decides the
// rest of the line: true ends it, false lets the text after the token be shown. Flow works through
// d.next, which already points past the current line, so raising it skips one line and assigning
// it jumps. Time, level and status changes go to the shared session in Host.
std::string for_caller(const Host& h, std::string_view text) {
    return user_color(h.session.user) ? std::string(text) : STRIP_COLOUR(text);
}

namespace {

// Year first and fixed width, so comparing two of these as text orders them by date: "20231231" is
// below "20240101".
std::string eight_digit_date(std::int32_t packed) {
    const DateTimeFields f = unpack_date_time(packed);
    return zero_pad(f.year, 4) + zero_pad(f.month, 2) + zero_pad(f.day, 2);
}

// A clock before 1990 gives day 0, which makes days_since negative for real dates; CONDITION
// raises such results to 0.
long day_number_today(const Host& h) {
    const platform::LocalTime t = h.os.clock->now();
    return t.year < 1990 ? 0 : JUDATE(t.year, t.month, t.day);
}

long days_since(const Host& h, std::int32_t packed) { return day_number_today(h) - JUDATE(packed); }

// Commands that belong to the programs and door-file subsystems (and the
// validation of the user maintenance): the hook, or nothing. They still
// take their argument with them, so it is never shown as text.
bool elsewhere(Host& h, DisplayFile& d, const std::string& token, std::string& rest) {
    if (h.display.command) return h.display.command(h, d, token, rest);
    if (token[0] == 'R' || token.rfind("UE", 0) == 0) return DOOR_COMMAND(h, d, token, rest);
    return token[0] == 'M';
}

void update_status(Host& h) {
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
}

// The upper bound also fits a signed 16-bit number. A negative limit becomes 0 instead of wrapping
// to a huge one in the unsigned type.
std::uint16_t clamp_limit(long seconds) {
    return static_cast<std::uint16_t>(std::clamp(seconds, 0L, 32767L));
}

// The lookup fills a separate record, so the session's copy stays whole when the name is not
// found. On success the access level comes from the record again, which drops a level set for this
// call by ~UWT. A failed DAILY_TIME_CHECK ends the call the same way as a missing record.
void reread_user(Host& h) {
    SessionState& s = h.session;
    USERRECORD rec;
    rec.NAME = s.user.NAME;
    const bool found = FIND_USER(h, false, rec);
    if (found) {
        s.user = rec;
        s.access_level = rec.ACCESSLEVEL;
        if (DAILY_TIME_CHECK(h)) {
            update_status(h);
            return;
        }
    }
    SHOW_ERROR(h, true, trim(s.user.NAME) + " record missing on re-read");
    h.session.logoff_request = true;
    HANG_UP(h);
}

bool user_command(Host& h, DisplayFile& d, const std::string& token, std::string& rest) {
    SessionState& s = h.session;
    if (token == "UE0") {
        SAVE_USER(h);
        return false;
    }
    if (token.rfind("UE", 0) == 0) return elsewhere(h, d, token, rest);
    if (token == "UR") {
        reread_user(h);
        return false;
    }
    if (token == "UV") {
        bool took = false;
        if (h.display.command) {
            took = elsewhere(h, d, token, rest);
        } else {
            USERRECORD validated;
            if (VALIDATE_USER(h, s.user.NAME, validated)) s.user = validated;
        }
        update_status(h);
        return took;
    }
    const bool time = token == "UST" || token == "USP";
    const bool level = token == "UWT" || token == "UWP";
    if (!time && !level) return token.rfind("US", 0) == 0 || token.rfind("UW", 0) == 0;
    long n = 0;
    if (whole_number(first_word(rest), n)) {
        if (time) {
            // n minutes from the logon, whatever the call has used since.
            const long at_logon = static_cast<long>(s.seconds_on) - s.seconds_since_logon;
            s.call_limit = clamp_limit(n * 60 + at_logon);
            if (token == "USP") s.user.TIME_ALLOWED = static_cast<std::uint16_t>(std::min(n, 65535L));
        } else if (n <= 255) {
            s.access_level = static_cast<std::uint8_t>(n);
            if (token == "UWP") s.user.ACCESSLEVEL = static_cast<std::uint8_t>(n);
        }
    }
    update_status(h);
    return true;
}

void pause_text(Host& h, const std::string& rest) {
    if (stacked_pending(h)) {
        // While words typed ahead are pending nothing is written: the next
        // word is the key, rather than a wait before a text never shown
        // (and backspaces over text that is not there).
        INPUT_LINE(h, 70, h.core.input_chars, LCASE, ECHO_ON, false);
        return;
    }
    const std::string text = for_caller(h, trim(rest));
    OUT_TEXT(h, text);
    GET_KEY(h);
    // Counts the text without its colour sequences, because those take no columns on the screen.
    for (std::size_t i = 0; i < STRIP_COLOUR(text).size(); ++i) OUT_CHAR(h, 1);
}

void yes_no_line(Host& h, DisplayFile& d, const std::string& token, const std::string& rest) {
    const char kind = token.size() > 1 ? token[1] : '?';
    const int def = kind == 'Y' ? YYES : kind == 'N' ? YNO : YNONE;
    // Drops the delimiter that rest starts with. The empty case is kept apart because substr(1) on
    // an empty string throws.
    const std::string question = STRIP_COLOUR(rest.empty() ? rest : rest.substr(1));
    // Cleared so that INTERPRET_LINE adds no line end of its own after the question.
    d.line_started = false;
    if (!YES_NO(h, question, def) && d.next < d.lines.size()) ++d.next;
}

}  // namespace

std::uint64_t display_random(Host& h, std::uint64_t bound) {
    if (bound == 0) return 0;
    DisplayState& ds = h.display;
    // The remainder keeps an installed source below bound even when it returns more, so callers
    // can use the result as an index.
    if (ds.random) return ds.random(bound) % bound;
    if (!ds.random_seeded) {
        const platform::LocalTime t = h.os.clock->now();
        // Hundredths of a second since midnight, mixed with the monotonic clock in microseconds:
        // 12:34:56.78 gives 4529678 for the first part. Seeding happens once per DisplayState, and
        // later draws continue the sequence.
        ds.random_state = static_cast<std::uint64_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths) ^
                          static_cast<std::uint64_t>(h.os.clock->monotonic() * 1e6);
        ds.random_seeded = true;
    }
    // splitmix64: good enough to pick a paragraph.
    std::uint64_t z = (ds.random_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return (z ^ (z >> 31)) % bound;
}

void local_beep(Host& h) {
    if (h.os.speaker == nullptr) return;
    platform::Waitable* pump[1] = {serial_waitable(h)};
    h.os.speaker->tone(800, 0.25, std::span<platform::Waitable* const>(pump, pump[0] != nullptr ? 1 : 0));
    act_on_stop(h);
}

bool CONDITION(Host& h, std::string_view token_in, std::string_view value_in) {
    const std::string token = upper(token_in);
    // Three characters are the least that hold a letter and an operator; a shorter token would
    // also make the length size - 3 below wrap.
    if (token.size() < 3 || token[0] != 'I') return false;
    const char op = token.back();
    const std::string extra = token.substr(2, token.size() - 3);
    const std::string value = upper(trim(value_in));
    const SessionState& s = h.session;
    const USERRECORD& u = s.user;
    std::string v;
    // Cleared for B and Q, which compare as plain text: for B, a value of "03" does not equal "3".
    bool padded = true;
    long n = 0;
    switch (token[1]) {
        case 'A': v = int_to_text(s.access_level); break;
        case 'B': {
            if (!whole_number(extra, n) || n > highest_conference(h)) return false;
            // A conference sysop counts as 3, whatever conference_level would give.
            v = int_to_text(IS_CONF_SYSOP(h, static_cast<int>(n)) ? 3 : conference_level(h, static_cast<int>(n)));
            padded = false;
            break;
        }
        case 'C': v = int_to_text(u.TIMESON); break;
        case 'D': {
            const char which = extra.empty() ? ' ' : extra[0];
            if (which == 'F') v = eight_digit_date(u.FIRST_CALL);
            else if (which == 'L') v = eight_digit_date(u.LAST_ON);
            else if (which == 'M') v = eight_digit_date(u.MAINT_DATE);
            else {
                const platform::LocalTime t = h.os.clock->now();
                // The time of day as hours and minutes in one number: 14:05 is 1405, and 00:07 is
                // 7, which still equals "0007" after padding.
                v = int_to_text(t.hour * 100 + t.minute);
            }
            break;
        }
        case 'E': v = int_to_text(h.display.exit_code); break;
        // Held at 0 because a minus sign would upset the padded text comparison below.
        case 'F': v = int_to_text(std::max(0L, days_since(h, u.FIRST_CALL))); break;
        // Whole minutes left, rounded down: 59 seconds count as 0.
        case 'L': v = int_to_text(std::max(0L, (static_cast<long>(s.call_limit) - s.seconds_on) / 60)); break;
        case 'M': v = int_to_text(std::max(0L, days_since(h, u.MAINT_DATE))); break;
        case 'N': v = int_to_text(h.core.node); break;
        case 'Q': {
            if (!whole_number(extra, n) || n < 1 || n > 5) return false;
            // Both sides are upper case, so the case of the caller's answer does not matter.
            v = upper(quest_answer(h, static_cast<int>(n)));
            padded = false;
            break;
        }
        case 'R': {
            const char which = extra.empty() ? ' ' : extra[0];
            // Whole-number ratio: 250 down and 100 up give 2. With no uploads the downloads
            // themselves stand as the ratio, which avoids dividing by zero.
            if (which == 'B') v = int_to_text(u.K_UPLOADS == 0 ? u.K_DOWNLOADS : u.K_DOWNLOADS / u.K_UPLOADS);
            else if (which == 'F') v = int_to_text(u.UPLOADS == 0 ? u.DOWNLOADS : u.DOWNLOADS / u.UPLOADS);
            else return false;
            break;
        }
        case 'S': v = int_to_text(s.connect_speed); break;
        case 'T': v = int_to_text(u.TIME_ALLOWED); break;
        case 'W': v = int_to_text(h.os.clock->now().weekday); break;
        default: return false;
    }
    std::string c = value;
    if (padded) {
        // The numbers compare by size; a value that is not a number is a
        // bad argument, and the condition is false.
        if (!whole_number(c, n)) return false;
        // Equal widths make text order match number order: 9 against 10 becomes "09" against "10",
        // where unpadded "9" would sort above "10".
        const std::size_t w = std::max(v.size(), c.size());
        v = zero_pad(v, w);
        c = zero_pad(c, w);
    }
    switch (op) {
        case '<': case 'L': return v < c;
        case '=': case 'E': return v == c;
        case '>': case 'G': return v > c;
        default: return false;
    }
}

void JUMP_TO_LABEL(Host& h, DisplayFile& d, std::string_view label_in) {
    // A file that jumps round in a loop writing nothing still sees the
    // sysop's keys, the time limit and a hang-up.
    POLL_KEYS(h);
    std::string label = upper(trim(label_in));
    if (label.empty() || label[0] != ':') label = ":" + label;
    // Matches anywhere in a line, so ":END" is also found in ":ENDING"; labels that begin alike
    // depend on their order in the file.
    auto holds = [&](std::size_t i) { return upper(trim(d.lines[i])).find(label) != std::string::npos; };
    // Lines ahead are tried first, so with duplicate labels the nearest one below wins, and the
    // search from the top runs only when none is left there.
    for (std::size_t i = d.next; i < d.lines.size(); ++i)
        if (holds(i)) {
            d.next = i + 1;
            return;
        }
    for (std::size_t i = 0; i < d.lines.size(); ++i)
        if (holds(i)) {
            d.next = i + 1;
            return;
        }
    local_line(h, "Label: \"" + label + "\" not found");
    // Putting next at the end stops the loop of SHOW_FILE, so nothing more of the file is shown.
    d.next = d.lines.size();
}

void RANDOM_PARAGRAPH(Host& h, std::string_view file_name) {
    std::vector<std::uint8_t> bytes;
    if (open_bytes_read(h, file_name, bytes) || bytes.empty()) return;
    // The draw is a byte position, not a paragraph number, so the chance of a paragraph depends on
    // the length of the text before it.
    std::size_t at = static_cast<std::size_t>(display_random(h, bytes.size()));
    auto next_line = [&](std::string& line) {
        line.clear();
        if (at >= bytes.size()) return false;
        // Carriage returns end lines and line feeds are dropped, so a CR LF pair counts once. A
        // last line without a carriage return is still delivered.
        while (at < bytes.size() && bytes[at] != '\r') {
            if (bytes[at] != '\n') line += static_cast<char>(bytes[at]);
            ++at;
        }
        if (at < bytes.size()) ++at;  // the carriage return
        return true;
    };
    std::string line;
    bool passed = false;
    while (!passed && next_line(line)) passed = trim(line).empty();
    if (!passed) return;  // drawn inside the last paragraph
    // Part of the file that holds the ~W: its abort state holds here too.
    while (next_line(line) && !trim(line).empty() && !output_aborted(h)) {
        if (line.size() > 255) line.resize(255);
        OUT_LINE(h, for_caller(h, line));
    }
}

bool DISPLAY_COMMAND(Host& h, DisplayFile& d, const std::string& token, std::string& rest) {
    if (token.empty()) return false;
    switch (token[0]) {
        case '1': LOG_LINE(h, NOHEAD, PRIVATE, trim(rest)); return true;
        case '2': LOG_LINE(h, NOHEAD, PUBLIC, trim(rest)); return true;
        case 'A':
            if (token == "AO" || token == "AF") {
                // One command switches both the sysop's availability and the bell, and ~GL beeps
                // only while the bell is on.
                h.session.sysop_available = h.session.bell = token == "AO";
                update_status(h);
            }
            return false;
        case 'B': return BULLETIN_COMMAND(h, d, token, rest);
        case 'E': DELAY_SECONDS(h, 0.5); return false;
        case 'G':
            if (token == "GR") OUT_CHAR(h, 7);
            if (token == "GL" && h.session.bell) local_beep(h);
            return false;
        case 'I':
            if (!CONDITION(h, token, rest) && d.next < d.lines.size()) ++d.next;
            return true;
        case 'J': JUMP_TO_LABEL(h, d, rest); return true;
        case 'M':
            // An installed hook still sees it first (tests, later seams).
            if (h.display.command) return elsewhere(h, d, token, rest);
            // Text written straight after the M is part of the argument, so it is joined back to
            // rest; it arrives in upper case because the token was folded.
            return DISPLAY_POST(h, token.substr(1) + rest);
        case 'R': return elsewhere(h, d, token, rest);
        case 'P': pause_text(h, rest); return true;
        case 'Q': return QUESTIONNAIRE_COMMAND(h, d, token, rest);
        case 'U': return user_command(h, d, token, rest);
        case 'W': RANDOM_PARAGRAPH(h, trim(rest)); return true;
        case 'Y': yes_no_line(h, d, token, rest); return true;
        // An unknown command vanishes from the line, and the text after it is shown.
        default: return false;
    }
}

}  // namespace cvn::host
