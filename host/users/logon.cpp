// The logon sequence: greeting, name, special requests, password, the new
// caller's registration, the access checks and the time for this call.
#include "host/users/logon.h"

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
#include "host/messages/conference.h"
#include "host/session/ask.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "host/users/settings.h"
#include "host/users/userfile.h"

namespace cvn::host {

namespace {

// Takes a call from the greeting to a logged-on session, or ends it. LOGON loops over enter_name,
// which leaves the name and any password in h.logon, then looks the name up with FIND_USER and
// goes on to check_password for a known caller or new_caller for an unknown one. Whoever gets
// through passes access_checks and then complete_logon, where DAILY_TIME_CHECK sets the call limit
// before EVENT_TIME_CHECK fits it to a forced event. The steps share the record in h.session.user,
// and they test ONLINE after input because the caller may be gone at any prompt. A refusal goes
// through drop_line.
constexpr int NAME_INPUT_MAX = 20;
constexpr std::size_t PASSWORD_MAX = 8;
constexpr int NAME_ATTEMPTS = 5;
constexpr std::size_t TRASHCAN_LINE_CAP = 80;

std::string node_suffix(const Host& h) {
    if (!GETBIT(h.config.FLAGS, UNDER_NETWORK)) return "";
    return " (" + int_to_text(h.core.node) + ")";
}

// The first character of the constant is cut off before the rest is joined to the work path. The
// constant must not be empty, or substr throws.
std::string board_file(const Host& h, std::string_view constant) {
    return work_file(h, constant.substr(1));
}

std::string name_of(const Host& h) { return trim(h.session.user.NAME); }

// Hangs up and makes sure the call ends even where there is no carrier to
// lose (a local logon, a modem that keeps the line).
void drop_line(Host& h) {
    HANG_UP(h);
    h.session.logoff_request = true;
}

void show_plain(Host& h, std::string_view constant) { SHOW_FILE(h, false, false, true, board_file(h, constant)); }
void show_graphics(Host& h, std::string_view constant) { SHOW_FILE(h, true, false, true, board_file(h, constant)); }

// Colours 0 to 14 are kept and a larger value becomes 7, so 15 turns into 7. This changes the
// online record itself, not a copy.
void clamp_colours(USERRECORD& u) {
    for (auto& c : u.COLOR)
        if (c > 14) c = 7;
}

// Each round removes one blank of a pair and searches again from the start, so a run of any length
// shrinks to one: three blanks take two rounds. Blanks at both ends go last.
std::string collapse_spaces(std::string s) {
    for (std::size_t p = s.find("  "); p != std::string::npos; p = s.find("  ")) s.erase(p, 1);
    return trim(s);
}

// A password typed at a prompt. Whatever followed it on the line is dropped,
// so no part of a password can answer the next question.
std::string read_password(Host& h, bool echo) {
    std::string p = INPUT_LINE(h, static_cast<int>(PASSWORD_MAX), h.core.input_chars, UCASE, echo, false);
    h.in.stacked.clear();
    // The same cap of 8 applies to a password typed after ";" at the name prompt, so both ways of
    // entering one give comparable text.
    return p.substr(0, PASSWORD_MAX);
}

// A whole-line answer; the line editor's word-wrap carry must not leak into
// a later question.
std::string read_whole_line(Host& h, int max, bool& overflowed, bool ucase = UCASE) {
    std::string s = INPUT_LINE(h, max, h.core.input_chars, ucase, ECHO_ON, true);
    // The carry is the sign that the answer ran past max, so it has to be tested before the next
    // line empties it.
    overflowed = !h.in.wrap_carry.empty();
    h.in.wrap_carry.clear();
    return s;
}

// City and phone are kept as the caller typed them.
std::string read_text(Host& h, int max) {
    bool overflowed = false;
    std::string s = read_whole_line(h, max, overflowed, LCASE);
    // The input is thrown away just when the answer ran over, since its cut-off tail would answer
    // the next question. After an answer that fits, whatever the caller typed ahead is kept.
    if (overflowed) flush_input(h);
    return trim(s).substr(0, static_cast<std::size_t>(max));
}

void greeting(Host& h) {
    flush_input(h);
    h.out.line_counter = 0;
    if (h.config.CONNECT_DELAY > 0) DELAY_SECONDS(h, h.config.CONNECT_DELAY);
    OUT_LINE(h, "");
    OUT_LINE(h, connect_line(h));
    if (h.session.error_correcting) OUT_LINE(h, "Error Correcting Modem Detected");
    SIGN_ON_BANNER(h, true);
    OUT_LINE(h, "");
    show_plain(h, WELCOME_FILENAME);
}

// Ends the host for a special request, or refuses it outside its window.
// Returns only on refusal (the line then dropped).
void special_request(Host& h, int k, const std::string& name) {
    const SPECIAL_REQUEST& e = h.logon.specreq.table[static_cast<std::size_t>(k)];
    if (in_request_window(e, minute_of_day(h))) {
        h.core.ending = true;
        LOG_LINE(h, NOHEAD, PRIVATE, "Input: " + name + " Termination Errorlevel: " + int_to_text(e.ERRORLEVEL));
        FLUSH_LOG(h);
        HALT_WITH(h, restart_level(e.ERRORLEVEL));
    }
    OUT_LINE(h, "Mail not accepted at this time.");
    LOG_LINE(h, NOHEAD, PRIVATE, "Input: " + name + " Outside Allowable Time Limits");
    FLUSH_LOG(h);
    drop_line(h);
}

// With got, h.logon.typed_name holds a name that is not empty. With gone, the call is over and
// LOGON gives up.
enum class NameResult { got, gone };

// Up to five attempts at a name; the typed name and any ";" password land
// in h.logon.
NameResult enter_name(Host& h, bool& preset_used) {
    LogonState& L = h.logon;
    // An overlong line and an empty name each use up an attempt, just as a prompt does, so a
    // caller who sends nothing useful is dropped after the fifth.
    for (int attempt = 1; attempt <= NAME_ATTEMPTS; ++attempt) {
        flush_input(h);
        L.typed_name.clear();
        L.typed_password.clear();
        std::string name;
        bool typed = false;
        bool overflowed = false;
        if (h.modem.local_sysop_logon) {
            name = upper(trim(h.config.SYSOP_NAME));
        } else if (h.core.b_given && !h.core.b_name.empty() && !preset_used) {
            // The flag belongs to LOGON and outlives this call. A caller who then chooses to enter
            // the name again gets the prompt, where otherwise the same preset name would come back
            // each time.
            preset_used = true;
            name = upper(trim(h.core.b_name));
            OUT_LINE(h, "You are " + name);
        } else {
            OUT_TEXT(h, prompt(h, 1));
            name = upper(trim(read_whole_line(h, NAME_INPUT_MAX, overflowed)));
            typed = true;
        }
        // Tested before the name is looked at, so that a line broken off by a lost caller is not
        // taken for a name or a special request.
        if (!ONLINE(h)) return NameResult::gone;
        if (overflowed) {
            // Longer than the prompt allows: what was cut off is still
            // coming in and must not answer the password question.
            flush_input(h);
            OUT_LINE(h, "");
            continue;
        }
        // A request ID must be typed at the prompt; a name from the configuration or the preset is
        // not compared. The whole typed line is matched, before blanks are collapsed or a ";" is
        // split off.
        if (typed) {
            const int k = find_special_request(h, name);
            if (k != 0) {
                special_request(h, k, name);
                return NameResult::gone;
            }
        }
        name = collapse_spaces(name);
        const std::size_t semi = name.find(';');
        if (semi != std::string::npos) {
            // "JOHN SMITH;SECRET123" has its semicolon at position 10, so the name becomes "JOHN
            // SMITH" and the password the next eight characters, "SECRET12". check_password then
            // uses it as the first try without asking.
            L.typed_password = name.substr(semi + 1, PASSWORD_MAX);
            name = trim(name.substr(0, semi));
        }
        // A lookup sees only the first 20 characters: a longer name could
        // register but never log on again.
        name = trim(name.substr(0, NAME_TYPE_CAP));
        // Input such as ";SECRET" leaves no name, so the password is forgotten with it and the
        // attempt is spent.
        if (name.empty()) {
            L.typed_password.clear();
            OUT_LINE(h, "");
            continue;
        }
        L.typed_name = name;
        return NameResult::got;
    }
    if (ONLINE(h)) drop_line(h);
    return NameResult::gone;
}

enum class PasswordResult { ok, failed };

PasswordResult check_password(Host& h) {
    LogonState& L = h.logon;
    USERRECORD& u = h.session.user;
    // A local session is asked for a password only when LOCAL_PASSWORD is set. Otherwise the
    // stored password is copied into typed_password below, and the comparison succeeds by itself.
    const bool ask = h.session.mode != LOCAL || GETBIT(h.config.FLAGS, LOCAL_PASSWORD);
    // t counts tries and has no step in the loop header. The first two failures show prompt 3 and
    // raise t to 2 and 3; the third shows the file instead, raises t to 4 and drops the line. A
    // password given with the name counts as a try.
    for (int t = 1;;) {
        if (L.typed_password.empty()) {
            if (ask) {
                if (!trim(u.PASSWORD).empty()) {
                    OUT_TEXT(h, prompt(h, 2));
                    L.typed_password = read_password(h, NOECHO);
                } else {
                    // A record with a blank password has nothing to compare with, so the caller
                    // chooses one here. Taking it over as the typed password makes the comparison
                    // below succeed.
                    ENTER_PASSWORD(h);
                    L.typed_password = u.PASSWORD;
                }
            } else {
                L.typed_password = u.PASSWORD;
            }
        }
        // A password cut short by a lost line must not be compared or counted as a try.
        if (!ONLINE(h)) return PasswordResult::failed;
        if (L.typed_password != u.PASSWORD) {
            // Emptying it makes the next round ask again; a wrong password left here would be
            // compared over and over without a prompt.
            L.typed_password.clear();
            if (t == 3)
                show_plain(h, NO_PASS_FILENAME);
            else
                OUT_LINE(h, prompt(h, 3));
            ++t;
        } else {
            L.typed_password.clear();
            OUT_LINE(h, "");
            return PasswordResult::ok;
        }
        if (t > 3) {
            drop_line(h);
            return PasswordResult::failed;
        }
        if (!ONLINE(h)) return PasswordResult::failed;
    }
}

// again sends LOGON back to the name prompt, registered lets it go on to the access checks, and
// gone ends the logon.
enum class NewCaller { registered, again, gone };

NewCaller new_caller(Host& h) {
    LogonState& L = h.logon;
    USERRECORD& u = h.session.user;
    const std::string name = L.typed_name;
    OUT_LINE(h, "");
    // No new caller may take the name another user goes by as an alias.
    if (NAME_IN_USE(h, name)) {
        OUT_LINE(h, "That name is already in use.  Please use your own name.");
        LOG_LINE(h, NOHEAD, PRIVATE, name + " >> refused: another user's alias <<");
        return ONLINE(h) ? NewCaller::again : NewCaller::gone;
    }
    OUT_LINE(h, prompt(h, 4));
    SETBIT(u.FLAGS, U_HOT_KEYS, false);
    int choice = 0;
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        OUT_LINE(h, "You are: " + name);
        OUT_LINE(h, "");
        OUT_LINE(h, "Do you want to:");
        OUT_LINE(h, " E) Enter Name Again.");
        OUT_LINE(h, " C) Continue.");
        OUT_LINE(h, " D) Disconnect");
        choice = std::toupper(OPTION_INPUT(h, "?: ", false, key_set("CDE")));
        if (choice == 'C' || choice == 'D' || choice == 'E') break;
    }
    if (!ONLINE(h)) return NewCaller::gone;
    if (choice == 'E') return NewCaller::again;
    if (choice == 'D') {
        LOG_LINE(h, NOHEAD, PRIVATE, " >> " + name + " Hung up During Log On  << ");
        OUT_LINE(h, "");
        OUT_LINE(h, "Thanks for calling.");
        h.session.logged_on = false;
        drop_line(h);
        return NewCaller::gone;
    }
    if (TRASHCANNED(h, name)) {
        OUT_LINE(h, "");
        OUT_LINE(h, name + " is not a valid name.");
        OUT_LINE(h, "Your real name is required for access.");
        OUT_LINE(h, "");
        OUT_LINE(h, "");
        LOG_LINE(h, NOHEAD, PRIVATE, name + " >> Trashcanned! <<");
        drop_line(h);
        return NewCaller::gone;
    }
    if (CHECK_DISK_SPACE(h, std::string(h.config.WORK_DIRECTORY) + "\\")) {
        drop_line(h);
        return NewCaller::gone;
    }
    LOG_LINE(h, NOHEAD, PUBLIC, "ON LINE: " + name + node_suffix(h));
    LOG_LINE(h, NOHEAD, PRIVATE, "** NEW USER **");
    show_plain(h, NEWUSER_FILENAME);
    u.NAME = name;
    NEW_USER_DEFAULTS(h);
    u.NAME = name;
    u.TIMESON = 0;
    L.new_user = true;
    OUT_LINE(h, "");
    if (!ONLINE(h)) {
        LOG_LINE(h, NOHEAD, PRIVATE, "Hung up During Log On");
        return NewCaller::gone;
    }
    OUT_LINE(h, "");
    OUT_TEXT(h, "Sorting you into the user list...");
    if (!INSERT_USER(h, u)) {
        if (h.users.name_taken && ONLINE(h)) {
            // Another node registered the same name a moment ago.
            OUT_LINE(h, "");
            OUT_LINE(h, "That name was just taken by another caller.  Please enter another.");
            L.new_user = false;
            return NewCaller::again;
        }
        drop_line(h);
        return NewCaller::gone;
    }
    OUT_LINE(h, "");
    OUT_LINE(h, "");
    const std::string second = board_file(h, NEWUSER_FILENAME) + "2";
    if (FILE_EXISTS_ANY(h, second)) SHOW_FILE(h, true, false, true, second);
    return NewCaller::registered;
}

// False when the caller is refused (and dropped).
bool access_checks(Host& h) {
    USERRECORD& u = h.session.user;
    // Level 0 is refused by itself, before the comparison with SECURITY[7]: with that minimum set
    // to 0, a level of 0 would pass the second test.
    if (u.ACCESSLEVEL == 0 || user_killed(u)) {
        TIME_CHECK(h, 0);
        clamp_colours(u);
        show_graphics(h, LOCKED_OUT_FILENAME);
        LOG_LINE(h, NOHEAD, PRIVATE, name_of(h) + " >> LOCKED OUT <<" + node_suffix(h));
        // A killed record stays in the file until the packer removes it; its
        // level must not let the caller back in.
        drop_line(h);
        return false;
    }
    // A level equal to the minimum is enough: with SECURITY[7] at 10, level 9 is refused and level
    // 10 goes on.
    if (ONLINE(h) && u.ACCESSLEVEL < h.config.SECURITY[7]) {
        show_graphics(h, LOW_ACCESS);
        LOG_LINE(h, NOHEAD, PRIVATE, name_of(h) + " >> Access too low <<" + node_suffix(h));
        drop_line(h);
        return false;
    }
    return ONLINE(h);
}

bool complete_logon(Host& h) {
    SessionState& s = h.session;
    clamp_colours(s.user);
    // new_caller has already written this line for someone who registered during this call, so it
    // is left out here to avoid a second entry.
    if (!h.logon.new_user) LOG_LINE(h, NOHEAD, PUBLIC, "ON LINE: " + name_of(h) + node_suffix(h));
    s.logon_time = h.os.clock->now();
    s.logged_on = true;
    h.log.caller_number = READ_CALLER_NUMBER(h) + 1;
    s.seconds_on = 0;
    s.seconds_since_logon = 0;
    // Time checks stay off until the two calls below have set this call's limit, and are switched
    // on just before the first TIME_CHECK that uses it.
    s.time_checks = false;
    s.access_level = s.user.ACCESSLEVEL;
    if (!DAILY_TIME_CHECK(h)) {
        s.logoff_request = true;
        return false;
    }
    // This compares the event with the limit DAILY_TIME_CHECK has just stored, so the two cannot
    // change places.
    EVENT_TIME_CHECK(h);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
    s.time_checks = true;
    TIME_CHECK(h, 0);
    h.out.line_counter = 0;
    if (!h.modem.local_sysop_logon) {
        const std::string logon = board_file(h, LOGON_FILENAME);
        if (FILE_EXISTS_ANY(h, logon)) {
            OUT_LINE(h, "^S to pause Listings.");
            OUT_LINE(h, "^C to abort Listings.");
            SHOW_FILE(h, true, false, true, logon);
        }
    }
    return ONLINE(h);
}

// Only the calendar date is compared. A call at 23:59 and one two minutes later fall on different
// days.
bool today(const Host& h, std::int32_t packed) {
    const platform::LocalTime now = h.os.clock->now();
    const DateTimeFields d = unpack_date_time(packed);
    return d.year == now.year && d.month == now.month && d.day == now.day;
}

}  // namespace

std::string connect_line(const Host& h) {
    const platform::LocalTime t = h.os.clock->now();
    // Hours 0 and 12 both show as 12: 00:05 gives "12:05am", 12:05 gives "12:05pm" and 13:05 gives
    // "1:05pm".
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return "Connect " + zero_pad(t.month, 2) + "/" + zero_pad(t.day, 2) + "/" + zero_pad(t.year % 100, 2) + " " +
           int_to_text(hour12) + ":" + zero_pad(t.minute, 2) + (t.hour < 12 ? "am" : "pm") + " " +
           int_to_text(h.session.connect_speed) + " baud";
}

bool LOGON(Host& h) {
    LogonState& L = h.logon;
    // The fields may still hold the last call's values. A leftover password would be tried for
    // this caller, and new_user would suppress the log line in complete_logon.
    L.new_user = false;
    L.typed_name.clear();
    L.typed_password.clear();
    if (!h.modem.local_sysop_logon) greeting(h);
    bool preset_used = false;
    bool logged = false;
    while (!logged && ONLINE(h)) {
        h.out.line_counter = 0;
        OUT_LINE(h, "");
        if (enter_name(h, preset_used) != NameResult::got) return false;
        // The name goes into the record before the lookup, because the registration path keeps
        // using that record when nobody is found.
        h.session.user.NAME = L.typed_name;
        SET_DISPLAY_NAMES(h, L.typed_name);
        FIND_USER(h, false, h.session.user);
        if (h.users.found) {
            if (check_password(h) != PasswordResult::ok) return false;
            logged = true;
        } else if (ONLINE(h)) {
            const NewCaller r = new_caller(h);
            if (r == NewCaller::gone) return false;
            logged = r == NewCaller::registered;
        }
    }
    if (!logged) return false;
    // Someone who has just registered is checked too, with the level from SECURITY[1], so a
    // minimum above that level turns new callers away.
    if (!access_checks(h)) return false;
    return complete_logon(h);
}

void NEW_USER_DEFAULTS(Host& h) {
    USERRECORD& u = h.session.user;
    // The fill below overwrites the whole record, so the name is held in a local copy and put
    // back.
    const std::string name = u.NAME;
    u = USERRECORD::filled(' ');
    u.NAME = name;
    // Every text the registration does not set starts empty, not as blanks.
    u.ALIAS.clear();
    u.CALLING_FROM.clear();
    u.PASSWORD.clear();
    u.PHONE_NUMBER.clear();
    u.TRANSFER_TYPE = std::string(1, '\0');
    u.TERMINATOR.clear();
    // Member 0 is left out of the set and members 1 to 255 are put in.
    for (int c = 0; c <= 255; ++c) PUT_SET255(u.ZIP, c, c >= 1);
    u.UPLOADS = u.DOWNLOADS = u.K_UPLOADS = u.K_DOWNLOADS = u.K_DOWNLOADS_TODAY = u.TIME_ON = 0;
    u.MAINT_DATE = 0;
    u.LASTFILE = 0;
    u.FLAGS = BITMAP{};
    SETBIT(u.FLAGS, U_HOT_KEYS, true);
    SETBIT(u.FLAGS, U_MESS_BEEP, true);
    SETBIT(u.FLAGS, U_MAIL_CHECK, true);
    u.LASTBOARD = 1;
    for (auto& r : u.LAST_READ) r = 0;
    const platform::LocalTime t = h.os.clock->now();
    // Both dates take the same moment, so DAILY_TIME_CHECK sees a caller who was already on today,
    // with TIME_ON at 0 and therefore the full time.
    u.FIRST_CALL = u.LAST_ON = pack_date_time(DateTimeFields{t.year, t.month, t.day, t.hour, t.minute, t.second});
    u.ACCESSLEVEL = h.config.SECURITY[1];
    u.TIME_ALLOWED = h.config.SECURITY[2];
    u.POST_LINES = h.config.SECURITY[3];
    u.K_DOWNLOAD_LIMIT = h.config.NEW_K_DOWNLOAD;
    const std::uint8_t colours[7] = {11, 10, 10, 2, 8, 7, 7};
    // COLOR is filled from position 1, so COLOR[1] takes colours[0] and COLOR[7] takes colours[6].
    for (std::size_t i = 1; i <= 7; ++i) u.COLOR[i] = colours[i - 1];
    u.M_ACCESS = MACTYPE{};
    u.TIMESON = 0;
    const int highest = highest_conference(h);
    for (int c = 1; c <= highest; ++c) {
        CONFERENCE_TYPE conf;
        // A conference that cannot be read ends the loop: it and those after it keep the access of
        // the empty M_ACCESS, and the highest number is set to 0.
        if (!READ_CONFERENCE(h, c, conf)) {
            h.conferences.highest = 0;
            break;
        }
        // The mask keeps the two lowest bits, so a stored 7 gives 3 and a stored 4 gives 0.
        SET_CONF_ACCESS(u.M_ACCESS, c, conf.DEFAULT_ACCESS & 3);
    }
    u.SCRL_LINES = 23;
    // This comes last because it asks for the password, city and phone that were emptied above;
    // run earlier, the answers would be wiped.
    ENTER_PASSWORD(h);
}

void ENTER_PASSWORD(Host& h) {
    USERRECORD& u = h.session.user;
    OUT_LINE(h, "");
    while (ONLINE(h)) {
        do {
            OUT_TEXT(h, prompt(h, 5));
            // Shown as dots like every other password entry: the session is
            // mirrored on the local screen and may be exported to a file.
            u.PASSWORD = read_password(h, NOECHO);
        } while (u.PASSWORD.empty() && ONLINE(h));
        if (!ONLINE(h)) break;
        OUT_TEXT(h, prompt(h, 6));
        const std::string again = read_password(h, NOECHO);
        if (!ONLINE(h)) break;
        if (again == u.PASSWORD) break;
        OUT_LINE(h, "Passwords don't match.  Try again.");
        OUT_LINE(h, "");
    }
    OUT_LINE(h, prompt(h, 7));
    OUT_LINE(h, "");
    if (ONLINE(h)) {
        OUT_TEXT(h, prompt(h, 8));
        u.CALLING_FROM = read_text(h, 30);
        h.session.contact_entered = true;
    }
    while (ONLINE(h)) {
        OUT_TEXT(h, prompt(h, 9));
        u.PHONE_NUMBER = read_text(h, 12);
        if (u.PHONE_NUMBER.size() > 6) break;
    }
    if (ONLINE(h)) SETTINGS_FORM(h, -1);
}

bool TRASHCANNED(Host& h, std::string_view name) {
    const std::string path = board_file(h, TRASHCAN_FILENAME);
    if (!FILE_EXISTS(h, path)) return false;
    std::vector<std::string> lines;
    // A true result means the file could not be read. The error is reported and the name is then
    // accepted.
    if (open_text_read_quiet(h, path, lines)) {
        SYSTEM_ERROR(h, 21);
        return false;
    }
    std::vector<std::string> words;
    std::string word;
    // The added blank closes the last word, which would otherwise never reach the list.
    // "Smith,John" gives SMITH and JOHN.
    for (char c : upper(name) + " ") {
        if (c == ' ' || c == ',' || c == '.') {
            // "SMITH, JOHN" leaves an empty word between the comma and the
            // blank; a blank line in the file must not match it.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // A line must equal a whole word exactly: "SMITH" does not stop "SMITHSON". The words are in
    // upper case while the lines are compared as they stand, so an entry in lower case matches
    // nothing.
    for (const std::string& raw : lines) {
        const std::string line = raw.substr(0, TRASHCAN_LINE_CAP);
        for (const std::string& w : words)
            if (w == line) return true;
    }
    return false;
}

DisplayNames display_names_of(std::string_view name) {
    DisplayNames n;
    std::string whole(name);
    // Proper case; the first letter counts as following a blank.
    bool after_space = true;
    for (char& c : whole) {
        // Letters after a blank are left as they are and not raised, so the form relies on a name
        // in capitals: "MARY O'NEIL" becomes "Mary O'neil".
        if (!after_space && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        after_space = c == ' ';
    }
    n.whole = whole.substr(0, 20);
    // The split works on the name already cut to 20 characters. "Mary Ann Lee" gives "Mary" and
    // "Ann Lee"; a single word becomes the first name and leaves the last name empty.
    const std::size_t sp = n.whole.find(' ');
    n.first = (sp == std::string::npos || sp == 0) ? n.whole : n.whole.substr(0, sp);
    if (n.first.size() + 1 < n.whole.size()) n.last = n.whole.substr(n.first.size() + 1);
    return n;
}

void SET_DISPLAY_NAMES(Host& h, std::string_view name) {
    const DisplayNames n = display_names_of(trim(name));
    h.logon.whole_name = n.whole;
    h.logon.first_name = n.first;
    h.logon.last_name = n.last;
}

void SET_NAME_FORMS(Host& h) { SET_DISPLAY_NAMES(h, h.session.user.NAME); }

bool DAILY_TIME_CHECK(Host& h) {
    SessionState& s = h.session;
    USERRECORD& u = s.user;
    long limit;
    if (today(h, u.LAST_ON)) {
        // With the flag set, minutes used earlier today are taken off: 60 allowed and 45 used
        // leave 900 seconds. Without it, each call gets the full allowance.
        if (GETBIT(h.config.FLAGS, DAILY_TIME_LIMIT))
            limit = u.TIME_ON < u.TIME_ALLOWED ? (u.TIME_ALLOWED - u.TIME_ON) * 60L : 0;
        else
            limit = u.TIME_ALLOWED * 60L;
    } else {
        // The first call of a new day starts the download count again.
        u.K_DOWNLOADS_TODAY = 0;
        limit = u.TIME_ALLOWED * 60L;
    }
    // The limit is held to 32767 seconds, so an allowance of 600 minutes (36000 seconds) is cut to
    // a little over 546.
    s.call_limit = static_cast<std::uint16_t>(limit > 32767 ? 32767 : limit);
    // The limit moves in steps of 60, so one minute is enough to get in and zero is refused.
    if (limit > 59) return true;
    flush_input(h);
    OUT_LINE(h, "");
    LOG_LINE(h, NOHEAD, PRIVATE, " >> Time limit expired. <<");
    OUT_TEXT(h, CATEGORY_COLOUR(h, 5));
    OUT_LINE(h, "Sorry your time limit for today is used up.");
    OUT_LINE(h, "Please call again tommorow.");
    OUT_LINE(h, "");
    // complete_logon set this before calling, so a refusal has to take it back.
    s.logged_on = false;
    drop_line(h);
    return false;
}

void EVENT_TIME_CHECK(Host& h) {
    if (!forced_event(h)) return;
    const int m = MINUTES_TO_EVENT(h);
    // The division drops the odd seconds: with 30 minutes to the event, a limit of 1799 seconds
    // counts as 29 and stays. A negative m never returns here.
    if (m >= 0 && h.session.call_limit / 60 < m) return;
    // When resuming, the message is left out but the limit is still applied.
    if (!h.core.resuming) {
        OUT_LINE(h, prompt(h, 53, PromptParams{int_to_text(m + 1)}));
        OUT_LINE(h, "");
    }
    // One minute is added to match the m + 1 shown to the caller: for m = 30, a limit of 3600
    // becomes 1860 seconds. With m at -1 or below the result is 0.
    const long limit = m * 60L + 60;
    h.session.call_limit = static_cast<std::uint16_t>(limit < 0 ? 0 : (limit > 32767 ? 32767 : limit));
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
}

}  // namespace cvn::host
