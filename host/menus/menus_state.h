// The state of menus, prompts and display files. Held by Host; the
// operations are in the menus headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "global/constants.h"
#include "global/menus.h"

namespace cvn::host {

struct Host;

struct MenuState {
    // The current menu (its number is SessionState::menu).
    MENU_RECORD_TYPE current;
    bool loaded = false;
    // Visible entries in the key set last built by the menu loop; the loop
    // ends when a menu offers the caller nothing.
    int visible_in_last_set = 0;
};

struct PromptState {
    // Entries 1..61; entry 0 is unused. Survives from call to call.
    std::array<std::string, PROMPT_COUNT + 1> table;
    PromptState();
};

// One file being shown.
struct DisplayFile {
    std::string name;           // as asked for (a label search reopens it by this)
    std::string directory;      // directory part of the name, with its "\" (or empty)
    std::vector<std::string> lines;
    std::size_t next = 0;       // index of the next line to show
    std::uint8_t entry_scrl_lines = 0;  // SCRL_LINES at entry, restored at exit
    bool scrl_lines_set = false;        // ~SF or ~SN changed it, to scrl_lines_value
    std::uint8_t scrl_lines_value = 0;
    bool line_started = false;  // text written on this line without a line end
    bool screen_cleared = false;
    bool stop = false;          // ~X, ~H: nothing more of this file is shown
    // Questionnaire of this file.
    std::string answer_file;
    std::string temp_file;
    bool quest_active = false;
    bool quest_started = false;  // this file has recorded into the temporary file
};

// A display-file command: the token (upper case, command character gone)
// and the rest of the line starting at its delimiter. Returns true when
// it took the rest of the line as its argument (the line then ends).
using DisplayCommand =
    std::function<bool(Host& h, DisplayFile& file, const std::string& token, std::string& rest)>;

struct DisplayState {
    int depth = 0;           // nesting depth of files being shown
    int bulletin_level = 0;
    // The bulletin menu of the call: its lines, its commands (display-file
    // names, LIST, QUIT) and the selections that pick them.
    std::vector<std::string> bulletin_menu;
    std::vector<std::string> bulletin_commands;
    std::string bulletin_list;
    // The last questionnaire answer and "question: answer" pair.
    std::string last_answer;
    std::string last_pair;
    // Files being shown that have recorded into the node's temporary
    // questionnaire file: with none, what is in it is a leftover.
    int quest_files = 0;
    // Exit code of the last program run by ~RI (read by the IE condition).
    int exit_code = 0;
    // Random draws for ~W: a number below `bound`. Empty: a generator
    // seeded from the clock at its first use.
    std::function<std::uint64_t(std::uint64_t bound)> random;
    std::uint64_t random_state = 0;
    bool random_seeded = false;
    // Commands that belong to other subsystems and are not run here yet:
    // ~R (programs), ~UE1..~UE5 (door files) and ~UV (validation); empty,
    // they do nothing but take their argument. ~M posts through
    // DISPLAY_POST (host/messages/entry.h) unless this is installed.
    DisplayCommand command;
    // Runs at the end of every file shown, after FINISH_QUESTIONNAIRE.
    std::function<void(Host& h, DisplayFile& file)> finish;
};

}  // namespace cvn::host
