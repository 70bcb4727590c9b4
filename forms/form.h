// The field-form toolkit every record editor is built on: the framed 80 x 25
// form, labels and values, the single-line field editors, the key reader with
// its shared insert mode, the status line, and starting a sibling editor from
// a function key.
//
// Form positions (column, row) are counted inside the form window, screen
// rows 4..24, as the editors lay out their pages; the frame and title above
// it are drawn by SHOW_TITLE.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace cvn::forms {

// The sibling editors recognise one another by this second argument: with it
// they offer "F3=Return" instead of "F3=Quit".
inline constexpr std::string_view LAUNCH_TOKEN = "58104276";

// Colours of the form.
inline constexpr std::uint8_t LABEL_ATTR = 10;     // light green on black
inline constexpr std::uint8_t VALUE_ATTR = 14;     // yellow on black
inline constexpr std::uint8_t FIELD_ATTR = 0x70;   // black on light grey, the field being edited
inline constexpr std::uint8_t FRAME_ATTR = 9;      // light blue on black
inline constexpr std::uint8_t STATUS_ATTR = 12;    // light red on black
inline constexpr std::uint8_t MESSAGE_ATTR = 15;   // white on black

// The form window below the title frame.
inline constexpr int FORM_TOP = 4;
inline constexpr int FORM_BOTTOM = 24;
inline constexpr int STATUS_ROW = 21;   // of the form window
inline constexpr int MESSAGE_ROW = 20;  // of the form window

// Scan codes the form reacts to.
namespace key {
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t f2 = 60;
inline constexpr std::uint8_t f3 = 61;
inline constexpr std::uint8_t f4 = 62;
inline constexpr std::uint8_t f5 = 63;
inline constexpr std::uint8_t f6 = 64;
inline constexpr std::uint8_t f7 = 65;
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
inline constexpr std::uint8_t ins = 82;
inline constexpr std::uint8_t del = 83;
}  // namespace key

// Starts a sibling editor and waits for it. The real one hands the terminal
// to the child; tests record the calls.
class Launcher {
public:
    struct Result {
        bool started = false;
        int error = 0;  // DOS error number when not started
    };
    virtual ~Launcher() = default;
    // The program's path, or empty when it is nowhere to be found.
    virtual std::string find(std::string_view name) = 0;
    virtual Result run(const std::string& path, const std::vector<std::string>& args) = 0;
};

struct Form {
    Form(platform::Screen& s, platform::Keyboard& k, platform::Clock& c) : screen(s), keyboard(k), clock(c) {}

    platform::Screen& screen;
    platform::Keyboard& keyboard;
    platform::Clock& clock;
    Launcher* launcher = nullptr;

    bool insert = false;          // shared by all fields; overwrite at start
    bool extended = false;        // the last field ended with a navigation key
    std::uint8_t exit_key = 0;    // which one
    std::string status;           // the program's key help
    std::vector<std::uint8_t> launch_keys;  // of F4..F7
    // Function keys beyond the usual ones that end a field in this program
    // (the user editor's F4-F6).
    std::vector<std::uint8_t> extra_exit_keys;
    std::string work_directory;   // F4, F5
    std::string menu_directory;   // F6
    std::string file_directory;   // F7
    int cursor_bottom = 13;
    // The keyboard has gone (terminal closed, a test's keys used up): every
    // field ends as with F3 and the editors leave without writing.
    bool gone = false;

    // Draws the program's current page again (after a sibling editor ran).
    std::function<void()> redraw;
    // Brings the terminal up to date before the form waits.
    std::function<void()> refresh;
};

// ---- drawing
// Writes text at a form position in an attribute, cut at column 80; the
// cursor is left after it (or on column 80).
void put_at(Form& f, int column, int row, std::string_view text, std::uint8_t attr);
void goto_form(Form& f, int column, int row);
void SHOW_LABEL(Form& f, std::string_view label, std::string_view value);
void show_label_at(Form& f, int column, int row, std::string_view label, std::string_view value);
void SHOW_STATUS_LINE(Form& f);
// page 0: no page number.
void SHOW_TITLE(Form& f, std::string_view title, int page = 0);
void clear_form_window(Form& f);
void SET_CURSOR_SHAPE(Form& f, bool insert);
void BEEP(Form& f);
// A message at form row 20 in white for two seconds, then the row is cleared.
void show_message(Form& f, std::string_view text, int row = MESSAGE_ROW);
// Waits `seconds`, the terminal drawn first.
void pause_seconds(Form& f, double seconds);

// ---- keys
// A character (0..255), or a scan code with f.extended set. A launch key
// starts its sibling and gives 0 with the flag cleared.
int READ_KEY(Form& f);
// The next raw key byte, the terminal drawn first; -1 once the keyboard has
// gone (f.gone is then set).
int next_key_byte(Form& f);

// ---- fields
std::string EDIT_FIELD(Form& f, std::string value, int row, int column, int width);
std::int32_t EDIT_NUMBER(Form& f, std::int32_t value, int width, int row, int column, std::int32_t lowest,
                         std::int32_t highest);
bool EDIT_YES_NO(Form& f, bool value, int row, int column);
bool EDIT_ON_OFF(Form& f, bool value, int row, int column);

// A line typed at the cursor with echo (the start-up questions), ended by
// Enter; at most `width` characters.
std::string read_line(Form& f, int width = 80);
// Writes text at the cursor in white on black, as a plain program output line.
void write_line(Form& f, std::string_view text);

// ---- directories and text
std::string NORMALIZE_DIRECTORY(std::string_view text);
bool CREATE_DIRECTORY_PATH(Form& f, std::string_view directory);
// Replaces up to ten occurrences of `pattern`, each search from the start.
std::string replace_text(std::string text, std::string_view pattern, std::string_view with);
std::string minutes_to_time(int minutes);   // "HH:MM"
std::uint16_t time_to_minutes(std::string text);
// The directory argument of a record editor: trimmed, trailing backslashes
// removed; empty is the current directory.
std::string directory_argument(std::string_view arg);
// The status text a token-aware editor shows, by whether it was given the token.
bool has_launch_token(int argc, char** argv);

// ---- the sibling editors
// F4..F7 start CVCONF, CVCOMM, CVMENU, CVFILE.
void launch_sibling(Form& f, std::uint8_t scan_code);

}  // namespace cvn::forms
