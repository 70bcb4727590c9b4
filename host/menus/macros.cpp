// The macro language. Pass 1 folds the codes to upper case, pass 2 replaces
// them; text between double quotes is left alone. The working text never
// grows past MACRO_TEXT_CAPACITY.
#include "host/menus/macros.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "global/dates.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/events.h"
#include "host/core/host.h"
#include "host/session/input.h"
#include "host/messages/spell.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

constexpr char ESC = '\x1b';

char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr std::array<std::string_view, 16> FOREGROUND = {
    "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "1;37",
    "0;37", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
constexpr std::array<std::string_view, 9> BACKGROUND = {"40", "41", "42", "43", "44",
                                                        "45", "46", "47", "5"};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::array<std::string_view, 12> MONTHS = {"January", "February", "March",     "April",
                                                     "May",     "June",     "July",      "August",
                                                     "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> WEEKDAYS = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// Day of the week (0 = Sunday) of a calendar date.
int weekday_of(int y, int m, int d) {
    static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + d) % 7;
}

platform::LocalTime from_packed(std::int32_t packed) {
    const DateTimeFields f = unpack_date_time(packed);
    platform::LocalTime t;
    t.year = f.year;
    // A damaged or empty stamp must not index past the name tables.
    t.month = std::clamp(f.month, 1, 12);
    t.day = std::clamp(f.day, 1, 31);
    t.hour = std::clamp(f.hour, 0, 23);
    t.minute = std::clamp(f.minute, 0, 59);
    t.second = f.second;
    t.weekday = weekday_of(t.year, t.month, t.day);
    return t;
}

// Text from outside the sysop's hands (names callers chose, answers they
// typed) is shown, never obeyed: its command characters become blanks so
// no macro or display-file command can hide in it.
std::string inert(std::string value, char cmd) {
    for (char& c : value)
        if (up(c) == up(cmd)) c = ' ';
    return value;
}

struct Work {
    std::string s;
    bool cut = false;

    void fit() {
        if (s.size() > MACRO_TEXT_CAPACITY) {
            s.resize(MACRO_TEXT_CAPACITY);
            cut = true;
        }
    }
    // Puts `value` in place of `len` characters at `at`; the length of
    // what remains of the value after the cut at the capacity.
    std::size_t put(std::size_t at, std::size_t len, std::string_view value) {
        s.replace(at, std::min(len, s.size() - at), value);
        fit();
        return std::min(value.size(), s.size() > at ? s.size() - at : 0);
    }
};

// Replaces up to ten unquoted occurrences of `pattern` from `from` on,
// `quotes` being the count of double quotes before `from`. Inserted values
// are stepped over, never searched again.
void replace_value(Work& w, std::size_t from, int quotes, std::string_view pattern,
                   std::string_view value) {
    int done = 0;
    std::size_t j = from;
    while (j < w.s.size() && done < 10) {
        if (w.s[j] == '"') {
            ++quotes;
            ++j;
            continue;
        }
        if (quotes % 2 == 0 && w.s.size() - j >= pattern.size() &&
            std::equal(pattern.begin(), pattern.end(), w.s.begin() + static_cast<long>(j),
                       [](char a, char b) { return up(a) == up(b); })) {
            j += w.put(j, pattern.size(), value);
            ++done;
            continue;
        }
        ++j;
    }
}

std::string number(long long n) { return int_to_text(n); }

// Every value macro: its code (matched in this order at the command
// character) and its value. One table, so a code can neither be matched
// without a value nor have a value that is never matched.
struct MacroCode {
    std::string_view code;
    std::string (*value)(Host& h);
};

const MacroCode MACRO_CODES[] = {
    {"CC#", [](Host& h) { return number(h.session.conference); }},
    {"CCF", [](Host& h) { return h.conferences.current.FILE_DIRECTORY; }},
    {"CCI", [](Host& h) { return h.conferences.current.FILE_NAME; }},
    {"CCM", [](Host& h) { return h.conferences.current.MENU_DIRECTORY; }},
    {"CCN", [](Host& h) { return h.conferences.current.NAME; }},
    {"CCP", [](Host& h) { return h.conferences.current.MESSAGE_DIRECTORY; }},
    {"CF#", [](Host& h) { return number(h.session.file_area); }},
    {"CFL", [](Host& h) { return h.files.area.FILE_LIST_FILENAME; }},
    {"CFN", [](Host& h) { return h.files.area.NAME; }},
    {"CFP", [](Host& h) { return h.files.area.FILE_DIRECTORY; }},
    {"CN", [](Host& h) { return number(h.core.node); }},
    {"CP", [](Host& h) { return number(h.session.mode == LOCAL ? 0 : h.config.COMM_PORT); }},
    {"CS", [](Host& h) { return h.config.SCRATCH_DIRECTORY; }},
    {"D", [](Host& h) { return macro_date(h.os.clock->now()); }},
    {"K", [](Host& h) { return number(MINUTES_TO_EVENT(h) + 1); }},
    {"O",
     [](Host& h) {
         const int hour = h.os.clock->now().hour;
         return std::string(hour < 12 ? "Morning" : hour < 18 ? "Afternoon" : "Evening");
     }},
    {"T", [](Host& h) { return macro_time(h.os.clock->now()); }},
    {"UAP", [](Host& h) { return number(h.session.user.ACCESSLEVEL); }},
    {"UAT", [](Host& h) { return number(h.session.access_level); }},
    {"UB", [](Host& h) { return number(h.session.connect_speed); }},
    {"UCS", [](Host& h) { return caller_number_form(h.log.caller_number); }},
    {"UCU", [](Host& h) { return number(h.session.user.TIMESON); }},
    {"UDK", [](Host& h) { return number(h.session.user.K_DOWNLOADS); }},
    {"UDL", [](Host& h) { return number(h.session.user.K_DOWNLOAD_LIMIT); }},
    {"UDN", [](Host& h) { return number(h.session.user.DOWNLOADS); }},
    {"UDT", [](Host& h) { return number(h.session.user.K_DOWNLOADS_TODAY); }},
    {"ULD", [](Host& h) { return macro_date(h.session.user.LAST_ON); }},
    {"ULT", [](Host& h) { return macro_time(h.session.user.LAST_ON); }},
    {"UNF", [](Host& h) { return inert(h.logon.first_name, h.config.COMMAND_CHAR); }},
    {"UNL", [](Host& h) { return inert(h.logon.last_name, h.config.COMMAND_CHAR); }},
    {"UNW", [](Host& h) { return inert(h.logon.whole_name, h.config.COMMAND_CHAR); }},
    {"UPN", [](Host& h) { return inert(h.log.last_user.NAME, h.config.COMMAND_CHAR); }},
    {"UPD", [](Host& h) { return macro_date(h.log.last_user.DATETIME); }},
    {"UPT", [](Host& h) { return macro_time(h.log.last_user.DATETIME); }},
    {"UTO", [](Host& h) { return minutes_seconds(h.session.seconds_on); }},
    {"UTL", [](Host& h) { return minutes_seconds(static_cast<long>(h.session.call_limit) - h.session.seconds_on); }},
    {"UUN", [](Host& h) { return number(h.session.user.UPLOADS); }},
    {"UUK", [](Host& h) { return number(h.session.user.K_UPLOADS); }},
    {"V", [](Host& h) { return std::string(SPELL_AVAILABLE(h) ? "available" : "not available"); }},
    {"Z", [](Host& h) { return std::string(h.session.sysop_available ? "Available" : "Not Available"); }},
};

const MacroCode* match_code(std::string_view rest) {
    for (const MacroCode& c : MACRO_CODES)
        if (rest.substr(0, c.code.size()) == c.code) return &c;
    return nullptr;
}

void pass_one(std::string& s, char cmd) {
    std::size_t i = 0;
    while (i + 1 < s.size()) {
        bool run = false;
        if (s[i] == cmd) {
            s[i] = up(s[i]);
            ++i;
            while (i < s.size() && alnum(s[i])) {
                s[i] = up(s[i]);
                ++i;
            }
            run = true;
        }
        if (i < s.size() && s[i] == '@') {
            if (i + 1 < s.size()) s[i + 1] = up(s[i + 1]);
            if (i + 2 < s.size() && (s[i + 2] == 'a' || s[i + 2] == 'f')) s[i + 2] = up(s[i + 2]);
        }
        // A code ended by the next command character: that one starts
        // a code of its own.
        if (run && i < s.size() && s[i] == cmd) continue;
        ++i;
    }
}

}  // namespace

std::string macro_date(const platform::LocalTime& t) {
    const int m = std::clamp(t.month, 1, 12);
    const int wd = ((t.weekday % 7) + 7) % 7;
    return std::string(WEEKDAYS[static_cast<std::size_t>(wd)]) + " " +
           std::string(MONTHS[static_cast<std::size_t>(m - 1)]) + " " + int_to_text(t.day) + ", " +
           int_to_text(t.year);
}

std::string macro_time(const platform::LocalTime& t) { return time_text(t); }

std::string macro_date(std::int32_t packed) { return macro_date(from_packed(packed)); }
std::string macro_time(std::int32_t packed) { return macro_time(from_packed(packed)); }

std::string minutes_seconds(long seconds) {
    if (seconds < 0) seconds = 0;
    return int_to_text(seconds / 60) + ":" + zero_pad(seconds % 60, 2);
}

std::string caller_number_form(double n) {
    std::string digits = int_to_text(static_cast<long long>(std::floor(n + 0.5)));
    if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
    return digits;
}

namespace {
// Slot n (1..5) of the call's questionnaire records: QUESTION then ANSWER,
// each a length byte and 80 characters.
std::string quest_field(const Host& h, int slot, int field) {
    if (slot < 1 || slot > 5) return "";
    const std::size_t at = static_cast<std::size_t>(slot - 1) * 162 + static_cast<std::size_t>(field) * 81;
    const auto& a = h.session.answers;
    const std::size_t len = std::min<std::size_t>(static_cast<unsigned char>(a[at]), 80);
    return std::string(a.data() + at + 1, len);
}
}  // namespace

std::string quest_question(const Host& h, int slot) { return quest_field(h, slot, 0); }
std::string quest_answer(const Host& h, int slot) { return quest_field(h, slot, 1); }

std::vector<std::string_view> value_macro_codes() {
    std::vector<std::string_view> codes;
    for (const MacroCode& c : MACRO_CODES) codes.push_back(c.code);
    return codes;
}

std::string EXPAND_MACROS(Host& h, std::string_view text) { return EXPAND_MACROS(h, text, nullptr); }

std::string EXPAND_MACROS(Host& h, std::string_view text, std::string (*value_form)(std::string_view),
                          bool* cut) {
    const char cmd = h.config.COMMAND_CHAR;
    auto form = [value_form](std::string v) { return value_form ? value_form(v) : v; };
    Work w;
    w.s = std::string(text.substr(0, MACRO_TEXT_CAPACITY));
    pass_one(w.s, cmd);

    const std::string down = std::string(1, up(cmd)) + "DOWN";
    // A program line keeps its start-up directory code for the program runner.
    const bool program_line = w.s.find(std::string(1, up(cmd)) + "RI") != std::string::npos;
    int quotes = 0;
    for (std::size_t i = 1; i < w.s.size() && ONLINE(h); ++i) {
        const std::size_t p = i - 1;
        if (w.s[p] == '"') ++quotes;
        if (up(w.s[p]) != up(cmd) || quotes % 2 != 0) continue;
        const char sel = w.s[i];
        std::size_t inserted = 0;
        if (sel == '!') {
            const char n = i + 1 < w.s.size() ? w.s[i + 1] : '\0';
            std::string seq;
            if (n >= '1' && n <= '7') {
                const int colour = h.session.user.COLOR[static_cast<std::size_t>(n - '0')];
                // A colour value outside the table gives nothing.
                if (colour >= 1 && colour <= 14)
                    seq = std::string(1, ESC) + "[" +
                          std::string(COLOR_TABLE[static_cast<std::size_t>(colour)].attribute) + "m";
            }
            inserted = w.put(p, 3, seq);
        } else if (sel == '@') {
            const int f = i + 1 < w.s.size() ? hex_digit(w.s[i + 1]) : -1;
            const char b = i + 2 < w.s.size() ? w.s[i + 2] : '\0';
            if (f >= 0 && b >= '0' && b <= '8') {
                const std::string seq = std::string(1, ESC) + "[" +
                                        std::string(FOREGROUND[static_cast<std::size_t>(f)]) + ";" +
                                        std::string(BACKGROUND[static_cast<std::size_t>(b - '0')]) + "m";
                inserted = w.put(p, 4, seq);
            } else {
                inserted = w.put(p, 2, std::string(1, ESC) + "[0m");
            }
        } else {
            const MacroCode* macro = match_code(std::string_view(w.s).substr(i));
            if (macro == nullptr) continue;
            const std::string_view code = macro->code;
            if (code == "D" && w.s.find(down) != std::string::npos) continue;
            if (code == "D" && program_line && i + 1 < w.s.size() && up(w.s[i + 1]) == 'D') continue;
            const std::string pattern = std::string(1, w.s[p]) + std::string(code);
            const std::string value = form(macro->value(h));
            replace_value(w, p, quotes, pattern, value);
            inserted = std::min(value.size(), w.s.size() - std::min(w.s.size(), p));
        }
        // The scan goes on after what was put in (never through it), and
        // looks at the character that now follows.
        i = p + inserted;
    }

    for (int n = 1; n <= 5; ++n) {
        const std::string pattern = std::string(1, cmd) + "QR" + std::string(1, static_cast<char>('0' + n));
        if (w.s.find(pattern) == std::string::npos) continue;
        replace_value(w, 0, 0, pattern, form(inert(quest_answer(h, n), cmd)));
    }

    if (w.cut) {
        // A colour sequence cut in half would swallow the next character on
        // the caller's terminal: drop what is left of it.
        const std::size_t esc = w.s.rfind(ESC);
        if (esc != std::string::npos) {
            std::size_t j = esc + 1;
            if (j < w.s.size() && w.s[j] == '[') {
                ++j;
                while (j < w.s.size() && !std::isalpha(static_cast<unsigned char>(w.s[j]))) ++j;
            }
            if (j >= w.s.size()) w.s.resize(esc);
        }
    }
    if (cut != nullptr) *cut = w.cut || text.size() > MACRO_TEXT_CAPACITY;
    return w.s;
}

}  // namespace cvn::host
