/*
 * Keeps the text screen as one row-major vector of cells and changes it through a window, a cursor
 * and an attribute. The cursor is stored in absolute coordinates and stays inside the window; only
 * goto_xy() translates from window-relative positions. Written bytes land at the cursor, and
 * running past the window's bottom row scrolls the window by moving cells and blanking the freed
 * rows with fill(). Visible changes advance the version counter a renderer compares.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

#include "platform/text_run.h"

namespace cvn::platform {
namespace {

int rows_for(std::uint16_t mode, int compressed_rows) {
    return (mode & text_mode_font8x8) ? compressed_rows : 25;
}

}  // namespace

Screen::Screen(std::uint16_t mode, int compressed_rows)
    : mode_(mode),
      compressed_rows_(compressed_rows == 43 ? 43 : 50),
      rows_(rows_for(mode, compressed_rows_)),
      cells_(static_cast<std::size_t>(rows_ * screen_columns)) {
    win_ = Window{1, 1, screen_columns, rows_};
}

bool Screen::set_text_mode(std::uint16_t mode) {
    if (mode == mode_) return false;
    mode_ = mode;
    rows_ = rows_for(mode, compressed_rows_);
    cells_.assign(static_cast<std::size_t>(rows_ * screen_columns), Cell{});
    win_ = Window{1, 1, screen_columns, rows_};
    cx_ = cy_ = 1;
    attr_ = attr_normal;
    shape_ = CursorShape::underline;
    touch();
    return true;
}

bool Screen::window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > screen_columns || y2 > rows_ || x1 > x2 || y1 > y2)
        return false;
    win_ = Window{x1, y1, x2, y2};
    cx_ = x1;
    cy_ = y1;
    touch();
    return true;
}

void Screen::goto_xy(int x, int y) {
    if (x < 1 || y < 1 || x > window_width() || y > window_height()) return;
    // In a window whose left edge is column 10, x = 1 is absolute column 10.
    cx_ = win_.x1 + x - 1;
    cy_ = win_.y1 + y - 1;
    touch();
}

void Screen::set_cursor_shape(CursorShape shape) {
    if (shape == shape_) return;
    shape_ = shape;
    touch();
}

void Screen::text_color(int c) {
    // The mask takes blink from c along with the foreground, so a colour without 128 turns
    // blinking off: 0x9F with colour 4 becomes 0x14.
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (c & 0x8F));
}

void Screen::text_background(int c) {
    // Blink and foreground survive; only bits 4-6 are replaced.
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((c & 0x07) << 4));
}

void Screen::fill(int x1, int y1, int x2, int y2, std::uint8_t attr, std::uint8_t ch) {
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, screen_columns);
    y2 = std::min(y2, rows_);
    if (x1 > x2 || y1 > y2) return;
    const Cell blank{ch, attr};
    for (int y = y1; y <= y2; ++y) {
        Cell* row = &at(x1, y);
        for (int x = 0; x <= x2 - x1; ++x) std::memcpy(&row[x], &blank, sizeof blank);
    }
    touch();
}

void Screen::clr_scr() {
    fill(win_.x1, win_.y1, win_.x2, win_.y2, attr_);
    cx_ = win_.x1;
    cy_ = win_.y1;
    touch();
}

void Screen::clr_eol() { fill(cx_, cy_, win_.x2, cy_, attr_); }

void Screen::scroll_region_up(int top, int bottom, int lines) {
    if (lines <= 0 || top > bottom) return;
    const int height = bottom - top + 1;
    // Scrolling by the full height or more moves nothing and leaves the fill below to blank the
    // whole region.
    lines = std::min(lines, height);
    // Row by row as whole spans (one move when the window is full width):
    // the session window scrolls once for every line a listing shows.
    const int width = win_.x2 - win_.x1 + 1;
    if (width == screen_columns) {
        Cell* first = &at(1, top);
        // Full-width rows are adjacent in memory, so one forward copy will do; the destination
        // lies before the source, which makes the overlap harmless. Scrolling 25 rows by one moves
        // 24 * 80 = 1920 cells.
        std::copy(first + lines * screen_columns, first + height * screen_columns, first);
    } else {
        // Going from the top down reads each row before it is overwritten.
        for (int y = top; y + lines <= bottom; ++y) std::copy_n(&at(win_.x1, y + lines), width, &at(win_.x1, y));
    }
    fill(win_.x1, bottom - lines + 1, win_.x2, bottom, attr_);
    touch();
}

void Screen::scroll_region_down(int top, int bottom, int lines) {
    if (lines <= 0 || top > bottom) return;
    const int height = bottom - top + 1;
    lines = std::min(lines, height);
    const int width = win_.x2 - win_.x1 + 1;
    if (width == screen_columns) {
        Cell* first = &at(1, top);
        // Here the destination lies after the source, so the copy must run from the end or it
        // would overwrite cells not yet moved.
        std::copy_backward(first, first + (height - lines) * screen_columns, first + height * screen_columns);
    } else {
        for (int y = bottom; y - lines >= top; --y) std::copy_n(&at(win_.x1, y - lines), width, &at(win_.x1, y));
    }
    fill(win_.x1, top, win_.x2, top + lines - 1, attr_);
    touch();
}

void Screen::scroll_up(int lines) { scroll_region_up(win_.y1, win_.y2, lines); }
void Screen::scroll_down(int lines) { scroll_region_down(win_.y1, win_.y2, lines); }
void Screen::ins_line() { scroll_region_down(cy_, win_.y2, 1); }
void Screen::del_line() { scroll_region_up(cy_, win_.y2, 1); }

// Does not advance the version itself; both write() overloads do that after calling it.
void Screen::line_feed() {
    if (cy_ < win_.y2)
        ++cy_;
    else
        scroll_up(1);
}

void Screen::write(std::uint8_t byte) {
    switch (byte) {
    case 7:
        ++bells_;
        // Returns without touching the version, since a bell changes nothing on the screen.
        if (bell_hook_) bell_hook_();
        return;
    case 8:
        if (cx_ > win_.x1) --cx_;
        break;
    case 10:
        line_feed();
        break;
    case 13:
        cx_ = win_.x1;
        break;
    default:
        at(cx_, cy_) = Cell{byte, attr_};
        if (++cx_ > win_.x2) {
            cx_ = win_.x1;
            line_feed();
        }
        break;
    }
    touch();
}

void Screen::write(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        // These four bytes act on the cursor or the bell, so they go through the single-byte
        // version.
        if (b == 7 || b == 8 || b == 10 || b == 13) {
            write(b);
            ++i;
            continue;
        }
        // Drawn bytes up to the window's right edge in one go, as write(byte)
        // would draw them one by one.
        const auto room = static_cast<std::size_t>(win_.x2 - cx_ + 1);
        const std::size_t limit = std::min(room, text.size() - i);
        std::size_t n = 0;
        for (;;) {
            n += run_without_controls(text.data() + i + n, limit - n);
            // Tested before the next byte is read, which keeps the index inside the text.
            if (n == limit) break;
            const auto c = static_cast<std::uint8_t>(text[i + n]);
            if (c == 7 || c == 8 || c == 10 || c == 13) break;
            // A byte that stopped the scan but is not one of the four is drawn like any other, so
            // the run continues past it.
            ++n;
        }
        Cell* cell = &at(cx_, cy_);
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data() + i);
        const std::uint8_t attr = attr_;
        for (std::size_t k = 0; k < n; ++k) {
            const Cell c{p[k], attr};
            std::memcpy(&cell[k], &c, sizeof c);
        }
        i += n;
        cx_ += static_cast<int>(n);
        if (cx_ > win_.x2) {
            cx_ = win_.x1;
            line_feed();
        }
        // Advances by one per drawn cell. The first byte of a run is always drawable, so n is at
        // least 1 and a wrap or scroll above is covered too.
        version_ += static_cast<std::uint64_t>(n);
    }
}

Cell Screen::cell(int x, int y) const {
    if (x < 1 || y < 1 || x > screen_columns || y > rows_) return Cell{};
    return at(x, y);
}

void Screen::put_cell(int x, int y, Cell c) {
    if (x < 1 || y < 1 || x > screen_columns || y > rows_) return;
    at(x, y) = c;
    touch();
}

void Screen::put_text(int x, int y, std::string_view text, std::uint8_t attr) {
    if (y < 1 || y > rows_) return;
    for (char c : text) {
        if (x > screen_columns) break;
        // Columns left of the screen are skipped but still use up text: "ABCD" at x = -1 shows
        // "CD" from column 1.
        if (x >= 1) at(x, y) = Cell{static_cast<std::uint8_t>(c), attr};
        ++x;
    }
    touch();
}

std::string Screen::row_text(int y, int from, int to) const {
    std::string out;
    if (y < 1 || y > rows_) return out;
    from = std::max(from, 1);
    to = std::min(to, screen_columns);
    for (int x = from; x <= to; ++x) out += static_cast<char>(at(x, y).ch);
    return out;
}

ScreenState Screen::state() const { return ScreenState{win_, cx_, cy_, attr_}; }

void Screen::set_state(const ScreenState& s) {
    const Window& w = s.window;
    // A window saved with 50 rows does not fit 25, so the full screen replaces it and a cursor at
    // row 40 is clamped to 25.
    if (w.x1 < 1 || w.y1 < 1 || w.x2 > screen_columns || w.y2 > rows_ || w.x1 > w.x2 || w.y1 > w.y2)
        win_ = Window{1, 1, screen_columns, rows_};
    else
        win_ = w;
    cx_ = std::clamp(s.x, win_.x1, win_.x2);
    cy_ = std::clamp(s.y, win_.y1, win_.y2);
    attr_ = s.attr;
    touch();
}

Screen::Snapshot Screen::save() const { return Snapshot{mode_, rows_, cells_, state(), shape_}; }

void Screen::restore(const Snapshot& snap) {
    // A snapshot whose cell count disagrees with its rows, such as a default-constructed one, is
    // ignored; accepting it would let at() index past the vector.
    if (snap.cells.size() != static_cast<std::size_t>(snap.rows * screen_columns)) return;
    mode_ = snap.mode;
    rows_ = snap.rows;
    cells_ = snap.cells;
    shape_ = snap.shape;
    // Comes last because it checks the window against the rows just restored; it also advances the
    // version.
    set_state(snap.state);
}

}  // namespace cvn::platform
