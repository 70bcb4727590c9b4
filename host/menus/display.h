// Display files: finding the colour or graphics variant, showing it line
// by line through the macro expander, with paging and ^C abort.
//
// A line that still holds the command character after expansion is
// interpreted: its text is written and each command token taken out of it.
// A built-in menu command (~READ, ~MENU2) runs as the menus run it; SHOW_FILE
// runs its own flow commands (~H ~X ~L ~SF ~SN ~FO ~FF ~*); the rest of the
// command set is in interpreter.h, questionnaire.h and bulletins.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::host {

struct Host;

inline constexpr std::string_view PAUSE_LINE = "< ^S to pause ^C to abort >";
inline constexpr int MAX_DISPLAY_DEPTH = 3;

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

inline constexpr int MAX_BULLETIN_LINES = 31;
inline constexpr std::size_t BULLETIN_LINE_CAPACITY = 80;
inline constexpr std::size_t BULLETIN_LIST_CAPACITY = 96;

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

void SHOW_FILE(Host& h, bool variants, bool pause_header, bool interpret, std::string_view file_name);
bool FILE_EXISTS_ANY(Host& h, std::string_view name);
void INTERPRET_LINE(Host& h, std::string_view line, DisplayFile& file);

}  // namespace cvn::host
