// The local text screen: 80 columns of PC character + attribute cells, 25 or
// 43/50 rows, with a CRT-style window, cursor and scrolling.
//
// This is pure memory. The renderer (platform/terminal.h) draws it onto a
// terminal when there is one; headless programs and tests just read cells.
//
// Coordinates are 1-based. goto_xy/where_x/where_y and everything the
// cursor does are relative to the current window, exactly as the Pascal
// CRT unit did it; cell()/put_cell()/put_text() take absolute screen
// positions and never move the cursor, so status lines can be drawn
// outside the session window.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::platform {

inline constexpr int screen_columns = 80;

// Text mode numbers as the BIOS/CRT knew them; the hand-over record stores
// one of these. Any mode with the 8x8-font bit set is the 43/50-line mode.
inline constexpr std::uint16_t text_mode_co80 = 3;
inline constexpr std::uint16_t text_mode_font8x8 = 0x0100;
inline constexpr std::uint16_t text_mode_co80_compressed = text_mode_co80 | text_mode_font8x8;

// PC attribute byte: bits 0-3 foreground (bit 3 bright), 4-6 background,
// bit 7 blink. Colours are in PC order (1 blue, 2 green, 4 red).
inline constexpr std::uint8_t attr_normal = 0x07;  // light grey on black
inline constexpr std::uint8_t attr_blink = 0x80;

namespace colour {
inline constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5,
                     brown = 6, light_grey = 7, dark_grey = 8, light_blue = 9,
                     light_green = 10, light_cyan = 11, light_red = 12,
                     light_magenta = 13, yellow = 14, white = 15, blink = 128;
}

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = attr_normal;
    friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t { hidden, underline, block };

// A window in absolute screen coordinates, corners included.
struct Window {
    int x1 = 1, y1 = 1, x2 = screen_columns, y2 = 25;
    friend bool operator==(const Window&, const Window&) = default;
};

// What status-line drawing saves and puts back: window, cursor (absolute),
// text attribute.
struct ScreenState {
    Window window;
    int x = 1, y = 1;
    std::uint8_t attr = attr_normal;
};

class Screen {
public:
    // `compressed_rows` is what the 43/50-line mode gives: 50 (VGA) or 43 (EGA).
    explicit Screen(std::uint16_t mode = text_mode_co80, int compressed_rows = 50);

    int rows() const { return rows_; }
    int columns() const { return screen_columns; }

    // ---- text mode
    std::uint16_t text_mode() const { return mode_; }
    // Switches mode: rows from the mode, screen cleared to light grey on
    // black, full-screen window, cursor home, attribute normal, cursor shape
    // underline. A request for the mode already set changes nothing and
    // returns false.
    bool set_text_mode(std::uint16_t mode);
    bool compressed() const { return (mode_ & text_mode_font8x8) != 0; }

    // ---- window
    // Sets the window (absolute corners) and homes the cursor in it. Corners
    // outside the screen or crossed are refused (returns false, nothing
    // changes), as the CRT unit ignored them.
    bool window(int x1, int y1, int x2, int y2);
    void full_window() { window(1, 1, screen_columns, rows_); }
    const Window& current_window() const { return win_; }
    int window_width() const { return win_.x2 - win_.x1 + 1; }
    int window_height() const { return win_.y2 - win_.y1 + 1; }

    // ---- cursor, relative to the window
    // Positions outside the window are ignored.
    void goto_xy(int x, int y);
    int where_x() const { return cx_ - win_.x1 + 1; }
    int where_y() const { return cy_ - win_.y1 + 1; }
    // Absolute cursor position.
    int cursor_x() const { return cx_; }
    int cursor_y() const { return cy_; }
    void set_cursor_shape(CursorShape shape);
    CursorShape cursor_shape() const { return shape_; }

    // ---- attribute
    std::uint8_t text_attr() const { return attr_; }
    void set_text_attr(std::uint8_t attr) { attr_ = attr; }
    // Foreground 0..15, plus 128 for blink.
    void text_color(int c);
    // Background 0..7.
    void text_background(int c);
    void high_video() { attr_ |= 0x08; }
    void low_video() { attr_ &= 0xF7; }
    void norm_video() { attr_ = attr_normal; }

    // ---- clearing and scrolling, all inside the window, blanks in the
    // current attribute
    void clr_scr();        // clears the window, cursor home
    void clr_eol();        // cursor to the window's right edge; cursor stays
    void ins_line();       // blank line at the cursor row, rows below move down
    void del_line();       // cursor row removed, rows below move up
    void scroll_up(int lines = 1);
    void scroll_down(int lines = 1);
    // Blanks the absolute rectangle (clamped to the screen) in `attr`.
    void fill(int x1, int y1, int x2, int y2, std::uint8_t attr, std::uint8_t ch = ' ');

    // ---- writing at the cursor
    // CR to the window's left edge, LF one row down (scrolling the window at
    // its bottom row), BS one column left within the window (not
    // destructive), BEL rings the bell. Every other byte is drawn with the
    // current attribute; after the window's last column the cursor goes to
    // the start of the next row at once.
    void write(std::uint8_t byte);
    void write(std::string_view text);
    void new_line() { write(13); write(10); }

    // ---- direct cell access, absolute positions; never moves the cursor
    Cell cell(int x, int y) const;
    void put_cell(int x, int y, Cell c);
    // Writes text from (x, y) along the row in `attr`, cut at column 80.
    void put_text(int x, int y, std::string_view text, std::uint8_t attr);
    // Characters of row y, for tests and logs (columns a..b).
    std::string row_text(int y, int from = 1, int to = screen_columns) const;
    std::span<const Cell> cells() const { return cells_; }

    // ---- bell: counted, and forwarded to the hook when one is set
    unsigned bells() const { return bells_; }
    void set_bell_hook(std::function<void()> hook) { bell_hook_ = std::move(hook); }

    // ---- saving
    ScreenState state() const;
    // Puts back a state from state(); a window that does not fit the current
    // mode becomes the full screen, and the cursor is clamped into it.
    void set_state(const ScreenState& s);

    struct Snapshot {
        std::uint16_t mode = text_mode_co80;
        int rows = 25;
        std::vector<Cell> cells;
        ScreenState state;
        CursorShape shape = CursorShape::underline;
    };
    // The whole screen with mode, window, cursor and attribute.
    Snapshot save() const;
    void restore(const Snapshot& snap);

    // Changes whenever a cell, the cursor, its shape or the mode changes; the
    // renderer skips a refresh when it has not moved.
    std::uint64_t version() const { return version_; }

private:
    Cell& at(int x, int y) { return cells_[static_cast<std::size_t>((y - 1) * screen_columns + (x - 1))]; }
    const Cell& at(int x, int y) const {
        return cells_[static_cast<std::size_t>((y - 1) * screen_columns + (x - 1))];
    }
    void line_feed();
    void touch() { ++version_; }
    void scroll_region_up(int top, int bottom, int lines);
    void scroll_region_down(int top, int bottom, int lines);

    std::uint16_t mode_;
    int compressed_rows_;
    int rows_;
    std::vector<Cell> cells_;
    Window win_;
    int cx_ = 1, cy_ = 1;
    std::uint8_t attr_ = attr_normal;
    CursorShape shape_ = CursorShape::underline;
    unsigned bells_ = 0;
    std::function<void()> bell_hook_;
    std::uint64_t version_ = 0;
};

// Keeps the window, cursor and attribute for the length of a scope: a status
// line switches to the full screen, draws, and the session carries on where
// it was.
class ScopedScreenState {
public:
    explicit ScopedScreenState(Screen& screen) : screen_(screen), saved_(screen.state()) {}
    ~ScopedScreenState() { screen_.set_state(saved_); }
    ScopedScreenState(const ScopedScreenState&) = delete;
    ScopedScreenState& operator=(const ScopedScreenState&) = delete;

private:
    Screen& screen_;
    ScreenState saved_;
};

}  // namespace cvn::platform
