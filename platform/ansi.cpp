/*
 * Interprets a byte stream with ANSI escape sequences and applies it to a Screen. A state machine
 * takes text, ESC and CSI bytes one at a time, while runs of text bypass it and go to the screen
 * together. Its state outlives each call, so a sequence may be split between writes. A finished
 * CSI sequence is dispatched with its collected parameters; colour changes are kept as separate
 * attributes and composed into one PC attribute byte.
 */
#include "platform/ansi.h"

#include <algorithm>

#include "platform/text_run.h"

namespace cvn::platform {
namespace {

constexpr std::uint8_t esc = 27;
constexpr int max_value = 9999;

// ANSI colour numbers run red-green-blue from bit 0; the PC's run blue-green-red.
int ansi_to_pc(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }

}  // namespace

void AnsiWriter::reset() {
    state_ = State::text;
    reverse_ = false;
    hidden_ = false;
    composed_ = 0x100;  // no attribute: re-read the screen's
    saved_x_ = saved_y_ = 1;
}

void AnsiWriter::write(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Plain text goes to the screen a run at a time.
        if (state_ == State::text) {
            // Control bytes other than ESC and tab stay in the run and are left to the screen. The
            // run is empty only when one of those two comes first, and then the single-byte path
            // below takes it.
            std::size_t j = i;
            for (;;) {
                j += run_without_controls(bytes.data() + j, bytes.size() - j);
                if (j == bytes.size() || bytes[j] == static_cast<char>(esc) || bytes[j] == '\t') break;
                ++j;
            }
            if (j > i) {
                screen_.write(bytes.substr(i, j - i));
                i = j;
                continue;
            }
        }
        write(static_cast<std::uint8_t>(bytes[i++]));
    }
}

void AnsiWriter::write(std::uint8_t b) {
    switch (state_) {
    case State::text:
        if (b == esc)
            state_ = State::escape;
        else
            text(b);
        return;
    case State::escape:
        if (b == '[') {
            state_ = State::csi;
            nparams_ = 0;
            have_digit_ = false;
            private_ = false;
            intermediate_ = false;
            length_ = 0;
            params_[0] = 0;
        } else if (b == esc) {
            // stays in escape: the first ESC was stray
        } else if (b == '7') {
            save_cursor();
            state_ = State::text;
        } else if (b == '8') {
            restore_cursor();
            state_ = State::text;
        } else if (b >= 0x20 && b <= 0x2F) {
            state_ = State::escape_intermediate;  // e.g. ESC ( B: one more byte
        } else if (b > 0x2F && b < 0x7F) {
            state_ = State::text;  // unknown two-byte sequence
        } else {
            // A control byte or a byte from 0x7F up cancels the sequence but is itself still
            // processed as text.
            state_ = State::text;
            text(b);
        }
        return;
    case State::escape_intermediate:
        if (b == esc) {
            state_ = State::escape;
        } else if (b >= 0x20 && b <= 0x2F) {
            // more intermediates
        } else {
            state_ = State::text;
            if (b < 0x20 || b >= 0x7F) text(b);
        }
        return;
    case State::csi:
        break;
    }

    // Inside ESC "[".
    if (b == esc) {
        state_ = State::escape;
        return;
    }
    // The length limit keeps an unfinished sequence from swallowing the stream without end; the
    // byte that exceeds it is written as text.
    if (b < 0x20 || b >= 0x7F || ++length_ > max_sequence) {
        state_ = State::text;
        text(b);
        return;
    }
    if (b >= '0' && b <= '9') {
        if (intermediate_) return;  // malformed; wait for the final byte
        if (nparams_ < max_params) {
            // The cap keeps long digit strings from overflowing: the largest intermediate value is
            // 9999 * 10 + 9 = 99999.
            params_[nparams_] = std::min(params_[nparams_] * 10 + (b - '0'), max_value);
        }
        have_digit_ = true;
        return;
    }
    if (b == ';') {
        // Until the final byte, nparams_ is the index of the parameter being read. For "1;31", the
        // semicolon moves it from 0 to 1 and the final byte makes it 2. Parameters beyond
        // max_params are dropped.
        if (nparams_ < max_params) ++nparams_;
        if (nparams_ < max_params) params_[nparams_] = 0;
        have_digit_ = false;
        return;
    }
    if (b >= 0x3C && b <= 0x3F) {  // < = > ?
        private_ = true;
        return;
    }
    if (b == ':') {
        private_ = true;  // sub-parameters: not ours
        return;
    }
    if (b >= 0x20 && b <= 0x2F) {
        intermediate_ = true;
        return;
    }
    // Final byte 0x40..0x7E.
    if (nparams_ < max_params && (have_digit_ || nparams_ > 0)) ++nparams_;
    // Private sequences and those with intermediates are consumed up to here but have no effect,
    // so their bytes do not show up as text.
    state_ = State::text;
    if (!private_ && !intermediate_) dispatch_csi(b);
}

void AnsiWriter::text(std::uint8_t b) {
    if (b == 9) {
        const int x = screen_.where_x();
        // Tab stops are at columns 1, 9, 17 and so on: from column 8 the cursor goes to 9, from 9
        // to 17. It stops at the window's right edge, and nothing is overwritten.
        const int next = std::min((x - 1) / 8 * 8 + 9, screen_.window_width());
        screen_.goto_xy(next, screen_.where_y());
        return;
    }
    screen_.write(b);
}

// An explicit 0 counts as missing, so ESC [ 0 A moves up one row just like ESC [ A.
int AnsiWriter::param(int i, int fallback) const {
    if (i >= nparams_ || params_[i] == 0) return fallback;
    return params_[i];
}

void AnsiWriter::save_cursor() {
    saved_x_ = screen_.where_x();
    saved_y_ = screen_.where_y();
}

void AnsiWriter::restore_cursor() {
    // The window may be smaller now than when the position was saved.
    screen_.goto_xy(std::min(saved_x_, screen_.window_width()),
                    std::min(saved_y_, screen_.window_height()));
}

// Cursor moves use window-relative positions, clamped to 1 and the window's width or height. The
// fills use cursor_x() and cursor_y() instead, in the same coordinates as the window's corners.
void AnsiWriter::dispatch_csi(std::uint8_t f) {
    Screen& s = screen_;
    const Window& w = s.current_window();
    const int x = s.where_x();
    const int y = s.where_y();
    const int width = s.window_width();
    const int height = s.window_height();
    const std::uint8_t attr = s.text_attr();
    switch (f) {
    case 'm':
        sgr();
        break;
    case 'A':
        s.goto_xy(x, std::max(1, y - param(0, 1)));
        break;
    case 'B':
        s.goto_xy(x, std::min(height, y + param(0, 1)));
        break;
    case 'C':
        s.goto_xy(std::min(width, x + param(0, 1)), y);
        break;
    case 'D':
        s.goto_xy(std::max(1, x - param(0, 1)), y);
        break;
    case 'H':
    case 'f':
        // The row comes first in the sequence: ESC [ 5;10 H goes to column 10, row 5.
        s.goto_xy(std::min(width, param(1, 1)), std::min(height, param(0, 1)));
        break;
    case 's':
        save_cursor();
        break;
    case 'u':
        restore_cursor();
        break;
    case 'J': {
        // Read directly rather than through param(), because 0 is a mode of its own here.
        const int mode = nparams_ > 0 ? params_[0] : 0;
        const int ax = s.cursor_x(), ay = s.cursor_y();
        if (mode == 0) {
            // The erased area is not a rectangle, so it takes two fills: the rest of the cursor's
            // row, then the full rows below it.
            s.fill(ax, ay, w.x2, ay, attr);
            s.fill(w.x1, ay + 1, w.x2, w.y2, attr);
        } else if (mode == 1) {
            s.fill(w.x1, w.y1, w.x2, ay - 1, attr);
            s.fill(w.x1, ay, ax, ay, attr);
        } else if (mode == 2) {
            s.clr_scr();
        }
        break;
    }
    case 'K': {
        const int mode = nparams_ > 0 ? params_[0] : 0;
        const int ax = s.cursor_x(), ay = s.cursor_y();
        if (mode == 0)
            s.fill(ax, ay, w.x2, ay, attr);
        else if (mode == 1)
            s.fill(w.x1, ay, ax, ay, attr);
        else if (mode == 2)
            s.fill(w.x1, ay, w.x2, ay, attr);
        break;
    }
    case 'L':
        // More lines than the window is high would change nothing further, so a count of 9999 does
        // not cost 9999 calls.
        for (int i = std::min(param(0, 1), height); i > 0; --i) s.ins_line();
        break;
    case 'M':
        for (int i = std::min(param(0, 1), height); i > 0; --i) s.del_line();
        break;
    default:
        break;  // not ours: swallowed
    }
}

// Updates the separate attributes from the parameters in order, then composes them anew. They are
// kept apart because reverse and hidden could not be undone from the attribute byte alone.
void AnsiWriter::sgr() {
    // Colours set on the screen directly (a status line putting its own
    // back) become the base of the next change.
    if (screen_.text_attr() != composed_) {
        // For example 0x1F gives foreground 7 on background 1 with bold. Reverse and hidden cannot
        // be read from the byte, so they start off.
        const std::uint8_t a = screen_.text_attr();
        fg_ = a & 7;
        bg_ = (a >> 4) & 7;
        bold_ = (a & 8) != 0;
        blink_ = (a & 0x80) != 0;
        reverse_ = hidden_ = false;
    }
    if (nparams_ == 0) params_[nparams_++] = 0;  // ESC [ m is a reset
    for (int i = 0; i < nparams_; ++i) {
        const int p = params_[i];
        if (p == 0) {
            fg_ = 7;
            bg_ = 0;
            bold_ = blink_ = reverse_ = hidden_ = false;
        } else if (p == 1) {
            bold_ = true;
        } else if (p == 5 || p == 6) {
            blink_ = true;
        } else if (p == 7) {
            reverse_ = true;
        } else if (p == 8) {
            hidden_ = true;
        } else if (p == 22) {
            bold_ = false;
        } else if (p == 25) {
            blink_ = false;
        } else if (p == 27) {
            reverse_ = false;
        } else if (p == 28) {
            hidden_ = false;
        } else if (p >= 30 && p <= 37) {
            fg_ = ansi_to_pc(p - 30);
        } else if (p == 39) {
            fg_ = 7;
        } else if (p >= 40 && p <= 47) {
            bg_ = ansi_to_pc(p - 40);
        } else if (p == 49) {
            bg_ = 0;
        } else if (p >= 90 && p <= 97) {
            fg_ = ansi_to_pc(p - 90);
            // The bright colours share the bold bit: 91 gives foreground 4 plus 8, which is 12. A
            // later 22 therefore removes the brightness too.
            bold_ = true;
        } else if (p >= 100 && p <= 107) {
            // Shown as the normal background colours, since the bit above them is used for
            // blinking.
            bg_ = ansi_to_pc(p - 100);
        }
    }
    // Reverse swaps only the colours; the bright bit stays with whatever is now the foreground.
    int f = reverse_ ? bg_ : fg_;
    const int b = reverse_ ? fg_ : bg_;
    int bright = bold_ ? 8 : 0;
    if (hidden_) {
        // Text in the background's own colour is invisible; the bright bit must go too or it would
        // show.
        f = b;
        bright = 0;
    }
    // Remembered so that the next call can notice a change made by others. ESC [ 1;31;44 m gives
    // 0x10 | 8 | 4 = 0x1C.
    composed_ = static_cast<std::uint16_t>((blink_ ? 0x80 : 0) | (b << 4) | bright | f);
    screen_.set_text_attr(static_cast<std::uint8_t>(composed_));
}

}  // namespace cvn::platform
