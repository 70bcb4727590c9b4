// The sysop's user maintenance from inside a call.
#include "host/users/sysop.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "global/bitmap.h"
#include "global/config.h"
#include "global/constants.h"
#include "global/dates.h"
#include "global/messages.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/menus/macros.h"
#include "host/menus/prompts.h"
#include "host/messages/conference.h"
#include "host/session/ask.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "host/users/logon.h"
#include "host/users/userfile.h"
#include "platform/process.h"

namespace cvn::host {

namespace {

constexpr int UPDATING_PROMPT = 58;

const char* const ACCESS_TEXTS[4] = {"0 -> None", "1 -> Read", "2 -> Normal", "3 -> SysOp"};

std::string on_off_text(bool on) { return on ? "ON " : "OFF"; }

bool is_online_user(const Host& h, std::string_view name) {
    return !name.empty() && upper(trim(name)) == upper(trim(h.session.user.NAME));
}

// A whole-line answer: words are not split off as type-ahead, and what runs
// past `max` is dropped rather than carried into the next question.
std::string read_answer(Host& h, int max, bool ucase) {
    std::string s = INPUT_LINE(h, max, h.core.input_chars, ucase, ECHO_ON, true);
    h.in.wrap_carry.clear();
    return s;
}

// Digits only: "-1", "1a" and "" are not numbers here.
bool digits_value(std::string_view text, long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return true;
}

std::int32_t today_date(const Host& h) {
    const platform::LocalTime t = h.os.clock->now();
    return pack_date_time(DateTimeFields{t.year, t.month, t.day, 0, 0, 0});
}

// Writes `after` over the file's copy of the user named in it, changing
// only what differs from `before`. The record is looked up again by name
// under the exclusive lock, so a file re-sorted meanwhile is no danger.
bool commit_edit(Host& h, const USERRECORD& before, const USERRECORD& after) {
    USERRECORD probe;
    probe.NAME = after.NAME;
    long number = -1;
    bool found = false;
    if (!FIND_USER(h, true, probe, number, found) || !found) {
        close_user_file(h);
        OUT_LINE(h, "User not found...");
        return false;
    }
    return patch_user_at(h, number, before, after);
}

bool password_visible(const Host& h) {
    return h.session.access_level >= h.config.SECURITY[11] &&
           (h.session.mode == LOCAL || GETBIT(h.config.FLAGS, REMOTE_PASSWORD));
}

std::string shown_password(const Host& h, const USERRECORD& u) {
    return password_visible(h) ? u.PASSWORD : std::string("########");
}

void show_user(Host& h, const USERRECORD& u) {
    OUT_LINE(h, "");
    OUT_LINE(h, pad_right("Name : " + u.NAME, 30) + "Access : " + int_to_text(u.ACCESSLEVEL));
    OUT_LINE(h, pad_right("Time limit : " + int_to_text(u.TIME_ALLOWED), 30) + "Message limit : " +
                    int_to_text(u.POST_LINES));
    OUT_LINE(h, pad_right("Password : " + shown_password(h, u), 30) + "pHone : " + u.PHONE_NUMBER);
    OUT_LINE(h, pad_right("Uploads : " + int_to_text(u.UPLOADS) + " (" + int_to_text(u.K_UPLOADS) + "k)", 30) +
                    "Downloads : " + int_to_text(u.DOWNLOADS) + " (" + int_to_text(u.K_DOWNLOADS) + "k)");
    OUT_LINE(h, std::string(34, ' ') + "Limit : " + int_to_text(u.K_DOWNLOAD_LIMIT));
    OUT_LINE(h, "Last on: " + macro_time(u.LAST_ON) + " at " + macro_date(u.LAST_ON));
    OUT_LINE(h, "");
    if (GETBIT(u.FLAGS, U_KILLED)) OUT_LINE(h, "This user has been killed");
    OUT_LINE(h, "");
}

void edit_help(Host& h) {
    OUT_LINE(h, "");
    OUT_LINE(h, "N = Change Name     A = Change Access");
    OUT_LINE(h, "H = Change Phone    T = Change Time limit");
    OUT_LINE(h, "P = Change Password V = Validate");
    OUT_LINE(h, "M = Change message length");
    OUT_LINE(h, "K = Kill / UnKill User");
    OUT_LINE(h, "L = Download limit");
    OUT_LINE(h, "S = Sub-board Access.");
    OUT_LINE(h, "Q = Quit");
    OUT_LINE(h, "<CR> for next user");
    OUT_LINE(h, "");
}

// S: conference access levels; true when one was set.
bool conference_access(Host& h, USERRECORD& u) {
    const int highest = highest_conference(h);
    const int n = NUMBER_INPUT(h, "Conference to change: ", 0, highest, 0);
    if (n == 0 || !ONLINE(h)) return false;
    for (;;) {
        OUT_TEXT(h, "Access level for conference " + int_to_text(n) + ": ");
        const std::string a = read_answer(h, 1, UCASE);
        if (!ONLINE(h)) return false;
        if (a == "?") {
            OUT_LINE(h, "Access levels:");
            for (const char* t : ACCESS_TEXTS) OUT_LINE(h, t);
            continue;
        }
        if (a.size() == 1 && a[0] >= '0' && a[0] <= '3') {
            SET_CONF_ACCESS(u.M_ACCESS, n, a[0] - '0');
            return true;
        }
    }
}

// One command on the edit screen of `u`; true when the record changed.
bool edit_command(Host& h, int key, USERRECORD& u) {
    switch (key) {
        case '?':
            edit_help(h);
            return false;
        case 'A': {
            OUT_TEXT(h, "New Access: ");
            long v = 0;
            if (!digits_value(trim(read_answer(h, 2, UCASE)), v)) return false;
            u.ACCESSLEVEL = static_cast<std::uint8_t>(v);
            return true;
        }
        case 'H': {
            OUT_LINE(h, "");
            OUT_LINE(h, "Current Phone number is: " + u.PHONE_NUMBER);
            OUT_TEXT(h, "    New Phone number is: ");
            const std::string phone = read_answer(h, 12, UCASE);
            if (!phone.empty()) u.PHONE_NUMBER = phone;
            OUT_LINE(h, "");
            return true;
        }
        case 'K': {
            OUT_LINE(h, "");
            const bool killed = GETBIT(u.FLAGS, U_KILLED);
            OUT_LINE(h, killed ? "User made active" : "User Inactivated.");
            SETBIT(u.FLAGS, U_KILLED, !killed);
            OUT_LINE(h, "");
            return true;
        }
        case 'L': {
            const auto v = NUMBER_INPUT(h, "New Download Limit (in Kbytes): ", 0, 65534, u.K_DOWNLOAD_LIMIT);
            if (v == u.K_DOWNLOAD_LIMIT) return false;
            u.K_DOWNLOAD_LIMIT = static_cast<std::uint16_t>(v);
            return true;
        }
        case 'M':
            OUT_LINE(h, "");
            OUT_LINE(h, "Current Message length is: " + int_to_text(u.POST_LINES));
            u.POST_LINES = static_cast<std::uint8_t>(NUMBER_INPUT(h, "    New Message length is: ", 0, 100, u.POST_LINES));
            OUT_LINE(h, "");
            return true;
        case 'P': {
            OUT_LINE(h, "");
            OUT_LINE(h, "Current Password: " + shown_password(h, u));
            OUT_TEXT(h, "New Password: ");
            const std::string p = trim(read_answer(h, 8, UCASE));
            if (p.empty()) {
                OUT_LINE(h, "Password unchanged...");
                return false;
            }
            u.PASSWORD = p;
            OUT_LINE(h, "Password changed.");
            return true;
        }
        case 'S':
            return conference_access(h, u);
        case 'T':
            OUT_LINE(h, "");
            OUT_LINE(h, "Current Time limit is: " + int_to_text(u.TIME_ALLOWED));
            u.TIME_ALLOWED = static_cast<std::uint16_t>(NUMBER_INPUT(h, "    New Time limit is: ", 0, 255, u.TIME_ALLOWED));
            OUT_LINE(h, "");
            return true;
        default:
            return false;
    }
}

}  // namespace

// ------------------------------------------------------------ the editor program

void RUN_USER_EDITOR(Host& h, std::string_view name) {
    const std::string kept_prompt = h.out.current_line;
    const bool online_user = is_online_user(h, name);
    const bool remote = h.session.mode == REMOTE;
    if (online_user) {
        if (remote) {
            OUT_LINE(h, "");
            OUT_TEXT(h, prompt(h, UPDATING_PROMPT));
        }
        SAVE_USER(h);
    }

    std::optional<std::string> program;
    const std::string own = platform::own_program_directory();
    if (!own.empty()) program = platform::find_program("CVUSER", own);
    if (!program) program = platform::find_program("CVUSER", h.os.env("PATH").value_or("/bin:/usr/bin"));
    if (!program) {
        h.errors.search_error = 2;
        SHOW_ERROR(h, false, "CVUSER not found");
    } else {
        std::vector<std::string> argv{*program,
                                      h.core.start_directory + "/CNFIG" + int_to_text(h.core.node) + ".CVN"};
        if (!name.empty()) argv.emplace_back(name);
        platform::SystemProcessRunner system_runner;
        platform::ProcessRunner& runner = h.os.runner ? *h.os.runner : system_runner;
        platform::RunOptions options;
        options.null_stdio = h.os.headless;
        if (h.os.console_suspend) h.os.console_suspend();
        const platform::RunResult r = runner.run(argv, options);
        if (h.os.console_resume) h.os.console_resume();
        if (!r.started) {
            h.errors.search_error = r.error;
            SHOW_ERROR(h, false, "CVUSER could not be started");
        }
    }

    if (online_user) {
        USERRECORD again;
        again.NAME = h.session.user.NAME;
        if (FIND_USER(h, false, again)) {
            h.session.user = again;
            h.session.access_level = again.ACCESSLEVEL;
        }
        DAILY_TIME_CHECK(h);
        STATUS_LINE_1(h);
        STATUS_LINE_2(h);
        if (remote) OUT_LINE(h, "");
    }
    OUT_TEXT(h, kept_prompt);
}

// ------------------------------------------------------------ the remote menu

void REMOTE_MAINTENANCE(Host& h, std::string_view name) {
    if (!trim(name).empty()) {
        EDIT_USER(h, name);
        return;
    }
    auto menu = [&] {
        OUT_LINE(h, "");
        OUT_LINE(h, "[C]hange user info");
        OUT_LINE(h, "[S]tatus flags");
        OUT_LINE(h, "[U]serlog");
        OUT_LINE(h, "[Q]uit");
        OUT_LINE(h, "");
    };
    menu();
    while (ONLINE(h)) {
        OUT_TEXT(h, "C, P, U, R (? for menu): ");
        const int key = std::toupper(GET_KEY(h));
        if (!ONLINE(h)) break;
        OUT_LINE(h, key >= ' ' && key < 127 ? std::string(1, static_cast<char>(key)) : std::string());
        if (key == 'Q') break;
        if (key == 'C') EDIT_USER(h, "");
        else if (key == '?') menu();
        else if (key == 'S') STATUS_TOGGLES(h);
        else if (key == 'U') WALK_USERS(h);
    }
}

bool EDIT_USER(Host& h, std::string_view given) {
    const bool one = !trim(given).empty();
    bool quit = false;
    OUT_LINE(h, "");
    while (ONLINE(h)) {
        std::string name;
        if (one) {
            name = std::string(given);
        } else {
            OUT_TEXT(h, "User name: ");
            name = read_answer(h, 25, UCASE);
        }
        name = upper(trim(name));
        if (name.empty() || !ONLINE(h)) break;

        USERRECORD u;
        u.NAME = name;
        if (!FIND_USER(h, false, u)) {
            OUT_LINE(h, "User not found...");
            if (one) break;
            continue;
        }
        // What the file held when the edit began: only what changed from it
        // is written.
        USERRECORD before = u;
        bool changed = false;
        int key = 13;
        const CHARSET keys = key_set("\r?AHKLMPQSTV");
        for (;;) {
            show_user(h, u);
            key = std::toupper(OPTION_INPUT(h, "Command: ", true, keys));
            OUT_LINE(h, "");
            if (!ONLINE(h) || key == 13 || key == 'Q') break;
            if (key == 'V') {
                // The validation goes on top of what this edit changed, and
                // both are written at once.
                apply_validation(h, u);
                if (commit_edit(h, before, u)) {
                    before = u;
                    changed = false;
                    OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "User Validated");
                }
                continue;
            }
            if (edit_command(h, key, u)) changed = true;
        }
        if (changed && commit_edit(h, before, u) && is_online_user(h, u.NAME))
            OUT_LINE(h, "Changes will take effect on next logon.");
        quit = key == 'Q';
        if (one || quit) break;
    }
    return quit;
}

void WALK_USERS(Host& h) {
    bool quit = false;
    for (long n = 0; !quit && ONLINE(h); ++n) {
        if (!OPEN_USER_FILE(h, false)) return;
        if (n >= h.users.user_count) {
            close_user_file(h);
            return;
        }
        std::array<std::uint8_t, USERRECORD::SIZE> b{};
        const bool ok = h.users.file.read_exact_at(static_cast<std::uint64_t>(n) * USERRECORD::SIZE, b.data(),
                                                   b.size());
        const int error = h.users.file.error();
        close_user_file(h);
        if (!ok) {
            REPORT_ERROR(h, error, "-Read/User");
            return;
        }
        const USERRECORD u = USERRECORD::from_bytes(std::span<const std::uint8_t>(b.data(), b.size()));
        if (trim(u.NAME).empty()) continue;
        quit = EDIT_USER(h, u.NAME);
    }
}

// ------------------------------------------------------------ validation

void apply_validation(Host& h, USERRECORD& u) {
    const auto& cfg = h.config;
    u.ACCESSLEVEL = std::max(u.ACCESSLEVEL, cfg.SECURITY[4]);
    u.POST_LINES = std::max(u.POST_LINES, cfg.SECURITY[6]);
    u.TIME_ALLOWED = std::max<std::uint16_t>(u.TIME_ALLOWED, cfg.SECURITY[5]);
    u.K_DOWNLOAD_LIMIT = std::max(u.K_DOWNLOAD_LIMIT, cfg.VALIDATED_K_DOWNLOAD);
    u.MAINT_DATE = today_date(h);
    const int highest = highest_conference(h);
    for (int n = 1; n <= highest; ++n) {
        CONFERENCE_TYPE c;
        if (!READ_CONFERENCE(h, n, c)) break;
        if (GET_CONF_ACCESS(u.M_ACCESS, n) < c.VALIDATED_ACCESS) SET_CONF_ACCESS(u.M_ACCESS, n, c.VALIDATED_ACCESS);
    }
}

bool VALIDATE_USER(Host& h, std::string_view name, USERRECORD& rec) {
    rec = USERRECORD{};
    rec.NAME = upper(trim(name));
    long number = -1;
    bool found = false;
    USERRECORD current;
    current.NAME = rec.NAME;
    if (!FIND_USER(h, true, current, number, found) || !found) {
        close_user_file(h);
        OUT_LINE(h, "User not found, Validation terminated.");
        return false;
    }
    rec = current;
    apply_validation(h, rec);
    return patch_user_at(h, number, current, rec);
}

// ------------------------------------------------------------ status toggles

void STATUS_TOGGLES(Host& h) {
    SessionState& s = h.session;
    const CHARSET keys = key_set("\r?ABLOPQSUY");
    auto toggle = [&](std::string_view what, bool& value) {
        value = !value;
        OUT_LINE(h, std::string(what) + " is " + on_off_text(value));
    };
    auto config_toggle = [&](std::string_view what, int bit) {
        const bool value = !GETBIT(h.config.FLAGS, bit);
        SETBIT(h.config.FLAGS, bit, value);
        OUT_LINE(h, std::string(what) + " is " + on_off_text(value));
    };
    while (ONLINE(h)) {
        const int key = std::toupper(OPTION_INPUT(h, "Toggle: ", true, keys));
        if (!ONLINE(h) || key == 13 || key == 'Q') break;
        switch (key) {
            case 'A': toggle("Available", s.sysop_available); break;
            case 'B': toggle("Bell", s.bell); break;
            case 'S':
                SCREEN_TOGGLE(h);
                OUT_LINE(h, std::string("Screen is ") + on_off_text(s.screen_on));
                break;
            case 'U': toggle("User Chat", s.user_chat); break;
            case 'Y': toggle("Sysop Next", s.sysop_next); break;
            case 'O': config_toggle("Drop to DOS", DOS_RECYCLE); break;
            case 'P': config_toggle("Printer", DISPATCH_LOG); break;
            case '?':
                OUT_LINE(h, "");
                OUT_LINE(h, "Available Toggles");
                OUT_LINE(h, "A)vailable   B)ell");
                OUT_LINE(h, "S)creen      s(Y)sOp Next");
                OUT_LINE(h, "U)ser Chat   P)rinter toggle");
                OUT_LINE(h, "O)ff Line    L)ist Current Status");
                break;
            case 'L':
                OUT_LINE(h, "");
                OUT_LINE(h, "Available: " + on_off_text(s.sysop_available) + "   Bell      : " + on_off_text(s.bell));
                OUT_LINE(h, "Screen   : " + on_off_text(s.screen_on) + "   SysOp Next: " + on_off_text(s.sysop_next));
                OUT_LINE(h, "User Chat: " + on_off_text(s.user_chat) + "   Printer   : " +
                                on_off_text(GETBIT(h.config.FLAGS, DISPATCH_LOG)));
                OUT_LINE(h, "Off Line : " + on_off_text(GETBIT(h.config.FLAGS, DOS_RECYCLE)));
                OUT_LINE(h, "");
                break;
            default: break;
        }
        STATUS_LINE_1(h);
        STATUS_LINE_2(h);
    }
    OUT_LINE(h, "");
}

void USER_MAINTENANCE_KEY(Host& h, std::string_view name) {
    if (h.session.mode == LOCAL)
        RUN_USER_EDITOR(h, upper(trim(name)));
    else
        REMOTE_MAINTENANCE(h, name);
}

}  // namespace cvn::host
