// Display files: the variant for the caller's terminal, shown line by line
// through the macros, with the page pause and ^C abort of the output path.
#include "host/menus/display.h"

#include <algorithm>

#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/menus/interpreter.h"
#include "host/menus/macros.h"
#include "host/menus/menus.h"
#include "host/menus/prompts.h"
#include "host/menus/questionnaire.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "platform/screen.h"

namespace cvn::host {

namespace {

constexpr std::size_t DISPLAY_LINE_CAPACITY = 255;

bool delimiter(char c, char cmd) { return c == ' ' || c == ',' || c == cmd; }

// The commands that steer the showing itself; true when the line ends.
bool run_command(Host& h, DisplayFile& d, const std::string& token, std::string& rest) {
    if (token.empty()) return false;
    if (token.size() > 3 && IS_BUILTIN(token.substr(0, 4))) {
        std::string command = token;
        RUN_BUILTIN(h, command);
        return false;
    }
    switch (token[0]) {
        case 'H':
            h.session.logoff_request = true;
            d.stop = true;
            return true;
        case 'X':
            d.stop = true;
            return true;
        case 'L': {
            const std::string name = trim(rest);
            if (h.display.depth < MAX_DISPLAY_DEPTH)
                SHOW_FILE(h, true, false, true, name);
            else
                SHOW_ERROR(h, true, "Nesting Depth - " + upper(name));
            return true;
        }
        case '*':
            LOAD_PROMPTS(h, trim(rest));
            return true;
        case 'S':
            if (token == "SF" || token == "SN") {
                h.session.user.SCRL_LINES = token == "SF" ? 0 : d.entry_scrl_lines;
                d.scrl_lines_set = true;
                d.scrl_lines_value = h.session.user.SCRL_LINES;
                return false;
            }
            break;
        case 'F':
            if (token == "FO") h.out.abort_allowed = true;
            if (token == "FF") h.out.abort_allowed = false;
            if (token == "FO" || token == "FF") return false;
            break;
        default: break;
    }
    return DISPLAY_COMMAND(h, d, token, rest);
}

// Keeps the nesting depth right however the showing ends (a HALT_WITH
// unwinds through here).
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

// Gives the temporary questionnaire file up however the showing ends.
struct QuestGuard {
    const DisplayFile& file;
    int& files;
    ~QuestGuard() {
        if (file.quest_started) --files;
    }
};

std::string directory_of(std::string_view name) {
    const std::size_t sep = name.find_last_of("\\/:");
    return sep == std::string_view::npos ? std::string() : std::string(name.substr(0, sep + 1));
}

}  // namespace

bool FILE_EXISTS_ANY(Host& h, std::string_view name) { return DISPLAY_FILE_EXISTS(h, name); }

void SHOW_FILE(Host& h, bool variants, bool pause_header, bool interpret, std::string_view file_name) {
    DepthGuard guard(h.display.depth);
    h.in.stacked.clear();
    DisplayFile d;
    QuestGuard quest_guard{d, h.display.quest_files};
    d.name = std::string(file_name);
    d.directory = directory_of(file_name);
    d.entry_scrl_lines = h.session.user.SCRL_LINES;
    flush_input(h);

    if (h.session.logged_on) OUT_TEXT(h, CATEGORY_COLOUR(h, 7));
    if (pause_header) OUT_LINE(h, PAUSE_LINE);

    const bool failed = variants ? OPEN_DISPLAY_FILE(h, d.name, d.lines) : open_text_read(h, d.name, d.lines);
    if (failed) return;  // reported by name and error

    // A nested file hands its caller back the abort state it found, or ^C
    // would stop working for the rest of the outer file.
    const bool nested = h.display.depth > 1;
    OutputAbortScope listing = OutputAbortScope::listing(h, nested ? OutputAbortScope::ABORT_ALLOWED : 0u);
    const char cmd = h.config.COMMAND_CHAR;
    while (d.next < d.lines.size() && !d.stop && !output_aborted(h)) {
        std::string line = d.lines[d.next++];
        if (line.size() > DISPLAY_LINE_CAPACITY) line.resize(DISPLAY_LINE_CAPACITY);
        if (!line.empty() && line[0] == ':') continue;  // a label: a jump target only
        if (interpret && line.find(cmd) != std::string::npos) {
            INTERPRET_LINE(h, line, d);
            continue;
        }
        if (line.find("[2J", 1) != std::string::npos && !d.screen_cleared && h.session.screen_on &&
            status_windows(h) && h.os.screen != nullptr) {
            // A full-screen picture gets the whole screen; the status lines
            // come back when the file is done.
            h.os.screen->full_window();
            d.screen_cleared = true;
        }
        OUT_LINE(h, for_caller(h, line));
    }

    // Only what ~SF/~SN did is undone: a page length the caller chose in
    // the settings form, or a re-read record brought, stays.
    if (d.scrl_lines_set && h.session.user.SCRL_LINES == d.scrl_lines_value)
        h.session.user.SCRL_LINES = d.entry_scrl_lines;
    listing.restore();
    if (d.screen_cleared) {
        STATUS_FRAME(h);
        STATUS_LINE_1(h);
        STATUS_LINE_2(h);
    }
    h.display.bulletin_level = std::max(0, h.display.bulletin_level - 1);
    FINISH_QUESTIONNAIRE(h, d);
    if (h.display.finish) h.display.finish(h, d);
}

void INTERPRET_LINE(Host& h, std::string_view line, DisplayFile& d) {
    const char cmd = h.config.COMMAND_CHAR;
    std::string s = EXPAND_MACROS(h, line);
    if (s.find(cmd) == std::string::npos) {
        OUT_LINE(h, for_caller(h, s));
        return;
    }
    d.line_started = false;
    while (!s.empty() && ONLINE(h)) {
        const std::size_t at = s.find(cmd);
        if (at == std::string::npos) {
            OUT_TEXT(h, for_caller(h, s));
            d.line_started = true;
            break;
        }
        OUT_TEXT(h, for_caller(h, s.substr(0, at)));
        d.line_started = true;
        std::size_t end = at + 1;
        while (end < s.size() && !delimiter(s[end], cmd)) ++end;
        const std::string token = upper(s.substr(at + 1, end - at - 1));
        std::string rest = s.substr(end);
        if (run_command(h, d, token, rest) || d.stop) break;
        s = rest;
    }
    if (d.line_started) OUT_LINE(h, "");
}

}  // namespace cvn::host
