// The ANSI-interpreting console writer: shows the byte stream a caller is
// sent on the local Screen, so colour and cursor sequences take effect
// locally too.
//
// Understood (CSI = ESC "["), all confined to the screen's current window:
//   CSI n m       SGR: 0 reset, 1 bright, 5 blink, 7 reverse, 8 hidden,
//                 22/25/27/28 off, 30-37 / 40-47 colours, 39/49 defaults,
//                 90-97 bright colours, 100-107 as 40-47;
//                 any number of them in one sequence
//   CSI n A/B/C/D cursor up/down/right/left (default 1), stopping at the
//                 window's edge
//   CSI r;c H, f  cursor to row r, column c of the window (defaults 1)
//   CSI s, u      save / restore the cursor; ESC 7 / ESC 8 the same
//   CSI n J       0 to the end of the window, 1 from its start, 2 all (and
//                 home, as the PC's ANSI driver did)
//   CSI n K       0 to the end of the row, 1 from its start, 2 the whole row
//   CSI n L/M     insert / delete lines at the cursor row
// Everything else that is a well-formed sequence is swallowed. A sequence
// that runs too long, or is broken by a control byte, is dropped and the
// byte is handled as text. Sequences may be split across write() calls.
// TAB moves to the next multiple-of-8 column, as a caller's terminal does.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace cvn::platform {

class AnsiWriter {
public:
    explicit AnsiWriter(Screen& screen) : screen_(screen) {}

    void write(std::uint8_t byte);
    void write(std::string_view bytes);
    // Back to plain text: a half-read sequence is dropped, reverse video off,
    // the saved cursor forgotten.
    void reset();

    static constexpr int max_params = 16;
    static constexpr int max_sequence = 64;  // bytes after ESC "["

private:
    enum class State : std::uint8_t { text, escape, escape_intermediate, csi };

    void text(std::uint8_t byte);
    void dispatch_csi(std::uint8_t final_byte);
    void sgr();
    int param(int i, int fallback) const;
    void save_cursor();
    void restore_cursor();

    Screen& screen_;
    State state_ = State::text;
    int params_[max_params] = {};
    int nparams_ = 0;
    bool have_digit_ = false;
    bool private_ = false;       // "?", "=", ">" or "<" after the "["
    bool intermediate_ = false;  // a byte 0x20..0x2F before the final byte
    int length_ = 0;
    // Logical colour state; composed_ is the attribute it last gave the
    // screen (0x100 before the first SGR: take the screen's as it is).
    int fg_ = 7, bg_ = 0;
    bool bold_ = false, blink_ = false, reverse_ = false, hidden_ = false;
    std::uint16_t composed_ = 0x100;
    int saved_x_ = 1, saved_y_ = 1;
};

}  // namespace cvn::platform
