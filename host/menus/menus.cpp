// The menu loop: MENUS.CVN of the current conference, the generated menu or
// its MENU<n> display file, and the dispatch of a chosen entry to a
// built-in command or a command file.
#include "host/menus/menus.h"

#include <array>
#include <cctype>

#include "global/bitmap.h"
#include "global/constants.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/files/files.h"
#include "host/menus/display.h"
#include "host/menus/prompts.h"
#include "host/messages/conference.h"
#include "host/messages/entry.h"
#include "host/messages/mail.h"
#include "host/messages/maintenance.h"
#include "host/messages/reader.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/users/settings.h"
#include "host/users/sysop.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

// A stored directory and a name below it ("\MENU3", "\HELP.CMD").
std::string in_directory(std::string_view dir, std::string_view name) {
    return std::string(dir) + "\\" + std::string(name);
}

}  // namespace

std::string menu_file_path(const Host& h) { return in_directory(menu_directory(h), "MENUS.CVN"); }

bool read_menu(Host& h, int n, MENU_RECORD_TYPE& menu) {
    bool ok = false;
    // Without a conference record there is no menu directory to look in.
    if (n >= 1 && h.conferences.loaded) {
        platform::File f = platform::open_file(menu_file_path(h), platform::OpenMode::read);
        if (f) {
            const std::int64_t size = f.size();
            const auto at = static_cast<std::uint64_t>(n - 1) * MENU_RECORD_TYPE::SIZE;
            if (size >= 0 && at + MENU_RECORD_TYPE::SIZE <= static_cast<std::uint64_t>(size)) {
                std::array<std::uint8_t, MENU_RECORD_TYPE::SIZE> buf{};
                if (f.read_exact_at(at, buf.data(), buf.size())) ok = menu.decode(buf);
            }
            f.close();
        }
    }
    if (!ok) {
        const std::string text = "Error reading menu #" + int_to_text(n);
        OUT_LINE(h, text);
        LOG_LINE(h, NOHEAD, PRIVATE, std::string(ERROR_ST) + text + " (" + menu_file_path(h) + ")");
    }
    return ok;
}

bool SELECT_MENU(Host& h, int n) {
    MENU_RECORD_TYPE menu;
    if (read_menu(h, n, menu)) {
        h.menus.current = menu;
        h.menus.loaded = true;
        h.session.menu = n;
        return true;
    }
    if (n != 1 && read_menu(h, 1, menu)) {
        h.menus.current = menu;
        h.menus.loaded = true;
        h.session.menu = 1;
        return true;
    }
    OUT_TEXT(h, CATEGORY_COLOUR(h, 5));
    SHOW_ERROR(h, true, "Fatal Error: No menus defined to board #:" + int_to_text(h.session.conference));
    h.menus.loaded = false;
    h.session.logoff_request = true;
    HANG_UP(h);
    return false;
}

int entry_count(const MENU_RECORD_TYPE& menu) {
    for (int i = 1; i <= MAX_MENU_MEMBERS; ++i)
        if (menu.MSEL[static_cast<size_t>(i)] == MENU_END) return i - 1;
    return MAX_MENU_MEMBERS;
}

bool entry_visible(const Host& h, const MENU_RECORD_TYPE& menu, int i) {
    if (i < 1 || i > entry_count(menu)) return false;
    const auto k = static_cast<size_t>(i);
    const char sel = menu.MSEL[k];
    if (sel == ' ' || sel == MENU_END) return false;
    if (trim(menu.MFILE[k]).empty()) return false;
    return h.session.access_level >= menu.MSEC[k];
}

void echo(Host& h, std::string_view text) {
    if (user_hot_keys(h.session.user)) OUT_LINE(h, EXPAND_PROMPT(h, text));
}

// ------------------------------------------------------------ SHOW_MENU

void SHOW_MENU(Host& h) {
    const std::string display = in_directory(menu_directory(h), "MENU" + int_to_text(h.session.menu));
    if (h.conferences.loaded && FILE_EXISTS_ANY(h, display)) {
        SHOW_FILE(h, true, false, true, display);
        return;
    }
    const MENU_RECORD_TYPE& m = h.menus.current;
    OUT_LINE(h, "");
    bool left = true;
    if (h.menus.loaded) {
        for (int i = 1; i <= MAX_MENU_MEMBERS && ONLINE(h); ++i) {
            if (!entry_visible(h, m, i)) continue;
            const auto k = static_cast<size_t>(i);
            std::string item = bright_red(h) + std::string(1, m.MSEL[k]) + "  " + bright_yellow(h);
            if (left) {
                OUT_TEXT(h, item + pad_right(m.MPROMPT[k], 30) + " ");
            } else {
                OUT_LINE(h, item + m.MPROMPT[k]);
            }
            left = !left;
        }
    }
    OUT_LINE(h, "");
    if (h.session.access_level >= h.config.SECURITY[11])
        OUT_TEXT(h, bright_red(h) + "#  " + bright_yellow(h) + pad_right("Sysop Menu ", 30) + " ");
    if (IS_CONF_SYSOP(h, h.session.conference))
        OUT_LINE(h, bright_red(h) + "!  " + bright_yellow(h) + "Conference Maintenance ");
}

// ------------------------------------------------------------ RUN_ENTRY

void RUN_ENTRY(Host& h, char key) {
    const MENU_RECORD_TYPE m = h.menus.current;  // the entry may load another menu
    if (!h.menus.loaded) return;
    for (int i = 1; i <= MAX_MENU_MEMBERS; ++i) {
        const auto k = static_cast<size_t>(i);
        if (!entry_visible(h, m, i) || m.MSEL[k] != key) continue;
        std::string command = upper(trim(m.MFILE[k]));
        if (command.size() > 8) command.resize(8);
        echo(h, m.MPROMPT[k]);
        h.display.bulletin_level = 0;  // a bulletin menu left open by an earlier entry
        if (IS_BUILTIN(command)) {
            RUN_BUILTIN(h, command);
            return;
        }
        const std::string file = command + ".CMD";
        const std::string in_menus = in_directory(menu_directory(h), file);
        const std::string in_work = work_file(h, file);
        if (FILE_EXISTS_ANY(h, in_menus))
            SHOW_FILE(h, true, false, true, in_menus);
        else if (FILE_EXISTS_ANY(h, in_work))
            SHOW_FILE(h, true, false, true, in_work);
        return;
    }
}

// ---------------------------------------------------------- built-ins

namespace {

// The number after a code: a whole number, else nothing.
bool parse_number(std::string_view text, std::int32_t& n) {
    if (text.empty()) return false;
    const ValResult v = text_to_int(text);
    if (!v.ok()) return false;
    n = v.value;
    return true;
}

void menu_command(Host& h, const std::string& rest) {
    OUT_LINE(h, "");
    std::int32_t n = 0;
    if (!parse_number(rest, n) || n < 1) {
        OUT_LINE(h, "Invalid Menu: " + rest);
        return;
    }
    SELECT_MENU(h, n);
}

void conference_command(Host& h, const std::string& rest) {
    if (rest.empty()) {
        CONFERENCE_CHOICE(h);
        return;
    }
    std::int32_t n = 0;
    if (!parse_number(rest, n) || n < 1 || n > highest_conference(h)) {
        OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Invalid Conference Number: " + rest);
        return;
    }
    ENTER_CONFERENCE(h, n);
}

// STAT alone is the whole form; STAT<n> runs setting n once (the form
// itself answers a number it does not know).
void settings_command(Host& h, const std::string& rest) {
    if (rest.empty()) {
        SETTINGS_FORM(h, -1);
        return;
    }
    std::int32_t n = 0;
    if (!parse_number(rest, n) || n < 1) n = 0;
    SETTINGS_FORM(h, n);
}

// FARA<n> picks area n; FARA alone is the area change of the file commands.
void file_menu_command(Host& h, const std::string& rest) {
    if (rest.empty())
        FILE_COMMAND(h, 'A');
    else
        select_area_number(h, rest);
}

// Every built-in command: its four-letter code, whether a number may follow
// it (MENU3, STAT2; the code alone is one too) or the code stands alone, and
// what it runs.
struct Builtin {
    std::string_view code;
    bool numbered;
    void (*run)(Host& h, const std::string& rest);
};

constexpr Builtin BUILTINS[] = {
    {"MENU", true, menu_command},
    {"MARA", true, conference_command},
    {"STAT", true, settings_command},
    {"FARA", true, file_menu_command},
    {"COMM", false, [](Host& h, const std::string&) { COMMENT_COMMAND(h); }},
    {"USER", false, [](Host& h, const std::string&) { USERLOG(h); }},
    {"MAIL", false, [](Host& h, const std::string&) { MESSAGE_COMMAND(h, 'M'); }},
    {"POST", false, [](Host& h, const std::string&) { POST_COMMAND(h); }},
    {"QSCA", false, [](Host& h, const std::string&) { MESSAGE_COMMAND(h, 'Q'); }},
    {"READ", false, [](Host& h, const std::string&) { READ_COMMAND(h); }},
    {"YELL", false, [](Host& h, const std::string&) { PAGE_SYSOP(h); }},
    {"ZIPR", false, [](Host& h, const std::string&) { MESSAGE_COMMAND(h, 'Z'); }},
    {"DOWN", false, [](Host& h, const std::string&) { FILE_COMMAND(h, 'D'); }},
    {"FIND", false, [](Host& h, const std::string&) { FILE_COMMAND(h, 'F'); }},
    {"LIST", false, [](Host& h, const std::string&) { FILE_COMMAND(h, 'L'); }},
    {"RAWD", false, [](Host& h, const std::string&) { FILE_COMMAND(h, 'R'); }},
    {"TYPE", false, [](Host& h, const std::string&) { FILE_COMMAND(h, 'T'); }},
    {"UPLO", false, [](Host& h, const std::string&) { FILE_COMMAND(h, 'U'); }},
    {"NEWF", false, [](Host& h, const std::string&) { FILE_COMMAND(h, 'N'); }},
    {"SCAN", false, [](Host& h, const std::string&) { MESSAGE_COMMAND(h, 'S'); }},
};

const Builtin* find_builtin(std::string_view command) {
    if (command.size() < 4) return nullptr;
    for (const Builtin& b : BUILTINS)
        if (command.substr(0, 4) == b.code && (b.numbered || command.size() == 4)) return &b;
    return nullptr;
}

}  // namespace

bool IS_BUILTIN(std::string_view command) { return find_builtin(command) != nullptr; }

void RUN_BUILTIN(Host& h, std::string& command) {
    if (const Builtin* b = find_builtin(command)) b->run(h, command.size() > 4 ? command.substr(4) : std::string());
    command.clear();
}

// ------------------------------------------------------------ MENU_LOOP

namespace {

void post_logon(Host& h) {
    SessionState& s = h.session;
    const bool resuming = h.core.resumed;
    if (user_mail_check(s.user) && !resuming) MESSAGE_COMMAND(h, 'C');
    OUT_LINE(h, "");
    int start = s.user.LASTBOARD;
    h.conferences.highest = -1;  // the sysop may have added conferences since the last call
    const int highest = highest_conference(h);
    if (start == 0 || start > highest) start = 1;
    if (!MAY_ENTER(h, start)) start = 1;
    begin_abortable_output(h);
    if (!resuming) {
        const std::string stat = work_file(h, USERSTAT.substr(1));
        if (FILE_EXISTS_ANY(h, stat)) SHOW_FILE(h, true, false, true, stat);
    }
    if (!resuming) s.menu = 1;
    ENTER_CONFERENCE(h, start);
    // The abort allowed for the status file ends with the logon's output:
    // left on (no file shown to end it), a ^C at any later prompt would
    // silence everything after it.
    end_abortable_output(h);
    OUT_LINE(h, "");
}

}  // namespace

void MENU_LOOP(Host& h) {
    SessionState& s = h.session;
    post_logon(h);
    while (ONLINE(h) && h.menus.loaded) {
        if (!h.core.resumed && !user_xpert_mode(s.user)) SHOW_MENU(h);
        h.core.resumed = false;
        if (!ONLINE(h)) break;

        const MENU_RECORD_TYPE& m = h.menus.current;
        CHARSET keys = key_set("?\r");
        int visible = 0;
        for (int i = 1; i <= MAX_MENU_MEMBERS; ++i) {
            if (!entry_visible(h, m, i)) continue;
            ++visible;
            PUT_SET255(keys, static_cast<std::uint8_t>(m.MSEL[static_cast<size_t>(i)]), true);
        }
        const bool conf_sysop = IS_CONF_SYSOP(h, s.conference);
        if (conf_sysop) PUT_SET255(keys, '!', true);
        if (s.access_level >= h.config.SECURITY[11]) PUT_SET255(keys, '#', true);
        h.menus.visible_in_last_set = visible;
        if (visible == 0)
            LOG_LINE(h, NOHEAD, PRIVATE,
                     std::string(ERROR_ST) + "Menu #" + int_to_text(s.menu) + " has nothing for level " +
                         int_to_text(s.access_level));

        h.out.line_counter = 0;
        h.in.stacked.clear();
        const std::string cline = CATEGORY_COLOUR(h, 3) + EXPAND_PROMPT(h, m.CLINE) + CATEGORY_COLOUR(h, 6);
        const int key = std::toupper(OPTION_INPUT(h, cline, true, keys));
        if (!ONLINE(h)) break;

        if (key == 13) {
            OUT_LINE(h, "");
        } else if (key == '?') {
            echo(h, "?");
            SHOW_MENU(h);
            OUT_LINE(h, "");
        } else if (key == '!') {
            echo(h, "Sub-Board Maintinance");
            CONFERENCE_MAINTENANCE(h);
        } else if (key == '#') {
            echo(h, "User Maintinance");
            USER_MAINTENANCE_KEY(h, "");
        } else {
            RUN_ENTRY(h, static_cast<char>(key));
        }
        if (visible == 0) break;
    }
}

}  // namespace cvn::host
