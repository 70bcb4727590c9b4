// The local keyboard as the PC's keyboard service delivered it: a stream of
// bytes in which an ordinary key is its character and an extended key (a
// function key, an arrow, an Alt combination) is a 0 followed by its scan
// code on the next read.
//
// On a terminal the keys arrive as escape sequences; TerminalKeyboard turns
// the sequences of xterm-style terminals, the Linux console, rxvt, tmux and
// screen into that stream. It only reads the descriptor it is given: raw mode
// belongs to whoever owns the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace cvn::platform {

// Scan codes of the extended keys.
namespace scan {
inline constexpr std::uint8_t ctrl_at = 3;  // Ctrl-@ / Ctrl-Space: the NUL key
inline constexpr std::uint8_t alt_backspace = 14;
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t alt_enter = 28;
inline constexpr std::uint8_t f1 = 59;  // F1..F10 = 59..68
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t shift_f1 = 84;  // 84..93
inline constexpr std::uint8_t ctrl_f1 = 94;   // 94..103
inline constexpr std::uint8_t alt_f1 = 104;   // 104..113
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t ctrl_end = 117;
inline constexpr std::uint8_t ctrl_page_down = 118;
inline constexpr std::uint8_t ctrl_home = 119;
inline constexpr std::uint8_t alt_1 = 120;  // Alt-1..Alt-9 = 120..128, Alt-0 129, Alt-- 130, Alt-= 131
inline constexpr std::uint8_t ctrl_page_up = 132;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t shift_f11 = 135;
inline constexpr std::uint8_t shift_f12 = 136;
inline constexpr std::uint8_t ctrl_f11 = 137;
inline constexpr std::uint8_t ctrl_f12 = 138;
inline constexpr std::uint8_t alt_f11 = 139;
inline constexpr std::uint8_t alt_f12 = 140;
inline constexpr std::uint8_t ctrl_up = 141;
inline constexpr std::uint8_t ctrl_down = 145;
inline constexpr std::uint8_t ctrl_insert = 146;
inline constexpr std::uint8_t ctrl_del = 147;
inline constexpr std::uint8_t alt_home = 151;
inline constexpr std::uint8_t alt_up = 152;
inline constexpr std::uint8_t alt_page_up = 153;
inline constexpr std::uint8_t alt_left = 155;
inline constexpr std::uint8_t alt_right = 157;
inline constexpr std::uint8_t alt_end = 159;
inline constexpr std::uint8_t alt_down = 160;
inline constexpr std::uint8_t alt_page_down = 161;
inline constexpr std::uint8_t alt_insert = 162;
inline constexpr std::uint8_t alt_del = 163;
inline constexpr std::uint8_t alt_tab = 165;

// F1..F10 (n = 1..10) plain and with a modifier.
constexpr std::uint8_t f(int n) { return static_cast<std::uint8_t>(f1 + n - 1); }
constexpr std::uint8_t shift_f(int n) { return static_cast<std::uint8_t>(shift_f1 + n - 1); }
constexpr std::uint8_t ctrl_f(int n) { return static_cast<std::uint8_t>(ctrl_f1 + n - 1); }
constexpr std::uint8_t alt_f(int n) { return static_cast<std::uint8_t>(alt_f1 + n - 1); }
// Alt with a key of the main block (letters in either case, digits, the
// US-layout punctuation), or 0 when the PC had no scan code for it.
std::uint8_t alt(char key);
}  // namespace scan

class Keyboard : public Waitable {
public:
    // True when read_key() has a byte to give. Pulls what the device holds
    // without blocking, so a key poll needs no wait.
    virtual bool key_available() = 0;
    // The next byte of the key stream (0..255; 0 means a scan code follows),
    // or -1 when there is none. Never blocks.
    virtual int read_key() = 0;
    // Drops every key typed and not yet read.
    virtual void discard() = 0;
    // False when there is no keyboard (headless) or it has gone (the
    // terminal closed); a question asked locally then gets no answer.
    virtual bool present() const { return true; }
};

// Waits through the clock for the next byte of the key stream; -1 when
// `seconds` pass first (negative: no limit), there is no keyboard, or the
// clock has a stop request.
int wait_key(Clock& clock, Keyboard& keyboard, double seconds = -1.0);

// Turns terminal input bytes into the key stream. Kept apart from the
// descriptor so tests can feed it byte sequences directly.
//
// Bytes are read as UTF-8; characters the PC code page has arrive as their
// code-page byte, others are dropped. Backspace (127) becomes 8, Ctrl-@ (NUL)
// becomes the extended key 3. A sequence nobody knows is consumed whole and
// yields nothing. An ESC not followed by more input within `escape_time`
// seconds is the ESC key (27); ESC followed by a key within that time is Alt
// with that key, as terminals in meta-sends-escape mode send it. Terminals
// write a whole sequence at once, so the wait is short: a sysop who presses
// ESC for a chat and starts typing must not send Alt-H (hang up) instead.
class KeyDecoder {
public:
    explicit KeyDecoder(double escape_time = 0.05) : escape_time_(escape_time) {}

    // Decodes bytes read at monotonic time `now`, appending keys to `out`.
    void feed(const std::uint8_t* bytes, std::size_t size, double now, std::deque<std::uint8_t>& out);
    void feed(std::string_view bytes, double now, std::deque<std::uint8_t>& out) {
        feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now, out);
    }
    // Settles a held sequence whose time is up (a lone ESC becomes 27).
    void expire(double now, std::deque<std::uint8_t>& out);
    // True while the start of a sequence is held back; deadline() says until when.
    bool holding() const { return state_ != State::ground; }
    double deadline() const { return deadline_; }
    double escape_time() const { return escape_time_; }
    void reset();

private:
    enum class State { ground, escape, csi, ss3, linux_fkey, utf8 };

    void ground(std::uint8_t b, double now, std::deque<std::uint8_t>& out);
    void finish_csi(std::uint8_t final_byte, std::deque<std::uint8_t>& out);
    void finish_ss3(std::uint8_t final_byte, std::deque<std::uint8_t>& out);
    void character(std::uint32_t code, unsigned mods, std::deque<std::uint8_t>& out);

    double escape_time_;
    State state_ = State::ground;
    double deadline_ = -1.0;
    std::string params_;     // parameter and intermediate bytes of a CSI/SS3
    bool overlong_ = false;  // more parameter bytes than kept: swallowed
    std::uint32_t code_ = 0; // UTF-8 character being assembled
    int more_ = 0;           // continuation bytes still due
    bool alt_utf8_ = false;  // the character followed an ESC: dropped
};

// The keyboard of a terminal: reads `fd` (it is not closed, and its flags
// are not changed: readiness is checked with poll() before each read).
class TerminalKeyboard : public Keyboard {
public:
    TerminalKeyboard(int fd, Clock& clock, double escape_time = 0.05);

    int wait_fd() const override { return closed_ ? -1 : fd_; }
    bool pending() const override;
    void on_readable() override;
    double wake_time() const override;

    bool key_available() override;
    int read_key() override;
    void discard() override;
    bool present() const override { return !closed_ || !keys_.empty() || decoder_.holding(); }

private:
    std::size_t pull();  // bytes read

    int fd_;
    Clock& clock_;
    KeyDecoder decoder_;
    std::deque<std::uint8_t> keys_;
    bool closed_ = false;
};

// No console at all: never a key.
class HeadlessKeyboard : public Keyboard {
public:
    int wait_fd() const override { return -1; }
    bool key_available() override { return false; }
    int read_key() override { return -1; }
    void discard() override {}
    bool present() const override { return false; }
};

}  // namespace cvn::platform
