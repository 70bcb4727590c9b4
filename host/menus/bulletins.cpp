// Bulletin menus: the blocks are read from the lines that follow their
// command in the file; selections pick a command by its place in the list.
#include "host/menus/bulletins.h"

#include "global/text.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/menus/interpreter.h"
#include "host/session/input.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

// The lines after the block's command up to the one holding the end marker
// (the command again), at most 31 kept. False when 32 lines pass without
// it or the file ends first: the lines read are used up all the same.
bool read_block(Host& h, DisplayFile& d, const std::string& marker, bool commands, std::vector<std::string>& into) {
    into.clear();
    for (int passed = 0; passed < BULLETIN_BLOCK_LIMIT; ++passed) {
        if (d.next >= d.lines.size()) return false;
        const std::string& line = d.lines[d.next++];
        if (upper(line).find(upper(marker)) != std::string::npos) return true;
        if (static_cast<int>(into.size()) >= MAX_BULLETIN_LINES) continue;
        std::string kept = commands ? upper(trim(line)) : line;
        if (kept.size() > BULLETIN_LINE_CAPACITY) kept.resize(BULLETIN_LINE_CAPACITY);
        into.push_back(kept);
    }
    (void)h;
    return false;
}

void block_failed(Host& h, const std::string& text) {
    local_beep(h);
    local_line(h, text);
}

void show_menu(Host& h) {
    begin_abortable_output(h);
    for (const std::string& l : h.display.bulletin_menu) {
        if (output_aborted(h)) break;
        OUT_LINE(h, for_caller(h, l));
    }
    end_abortable_output(h);
}

bool delimiter(char c, char cmd) { return c == ' ' || c == ',' || c == cmd; }

// The command number of a selection: 1 + the delimiters in the list before
// the place it is found; 0 when it is not there.
std::size_t selection_number(const Host& h, const std::string& sel) {
    const char cmd = h.config.COMMAND_CHAR;
    if (sel.empty() || delimiter(sel[0], cmd)) return 0;
    const std::string& list = h.display.bulletin_list;
    const std::size_t at = list.find(sel);
    if (at == std::string::npos) return 0;
    std::size_t n = 1;
    for (std::size_t i = 0; i < at; ++i)
        if (delimiter(list[i], cmd)) ++n;
    return n;
}

void menu_loop(Host& h, const std::string& rest) {
    const std::string prompt = trim_left(rest);
    // No abort while selections are read (a ^C there would silence the
    // prompt); the file's own abort state comes back when the menu is left.
    OutputAbortScope file_abort(h, OutputAbortScope::ABORT_ALLOWED);
    show_menu(h);
    while (ONLINE(h)) {
        OUT_TEXT(h, for_caller(h, prompt));
        const std::string sel = upper(trim(INPUT_LINE(h, 2, h.core.input_chars, UCASE, ECHO_ON, true)));
        if (!ONLINE(h)) break;
        const std::size_t n = selection_number(h, sel);
        const auto& commands = h.display.bulletin_commands;
        if (n == 0 || n > commands.size()) continue;
        const std::string& command = commands[n - 1];
        if (command == "QUIT") break;
        if (command == "LIST") {
            show_menu(h);
            continue;
        }
        if (command.empty()) continue;
        SHOW_FILE(h, true, true, true, command);
    }
}

}  // namespace

bool BULLETIN_COMMAND(Host& h, DisplayFile& d, const std::string& token, const std::string& rest) {
    DisplayState& ds = h.display;
    const std::string cmd(1, h.config.COMMAND_CHAR);
    if (token == "BL") {
        if (ds.bulletin_level != 0) {
            OUT_LINE(h, "Bulletins cannot be nested!");
            return false;
        }
        ++ds.bulletin_level;
        if (!read_block(h, d, cmd + "BL", false, ds.bulletin_menu))
            block_failed(h, "Menu larger than " + int_to_text(BULLETIN_BLOCK_LIMIT) + " lines - Function terminated");
        return true;
    }
    if (token == "BC") {
        if (ds.bulletin_level > 1) return false;
        if (!read_block(h, d, cmd + "BC", true, ds.bulletin_commands))
            block_failed(h, "More than " + int_to_text(BULLETIN_BLOCK_LIMIT) + " commands - Function terminated");
        return true;
    }
    if (token == "BO") {
        ds.bulletin_list = upper(trim(rest));
        if (ds.bulletin_list.size() > BULLETIN_LIST_CAPACITY) ds.bulletin_list.resize(BULLETIN_LIST_CAPACITY);
        return true;
    }
    if (token == "BM") {
        if (ds.bulletin_level <= 1) menu_loop(h, rest);
        return true;
    }
    return false;
}

}  // namespace cvn::host
