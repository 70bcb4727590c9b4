// Drawing the Screen on a real terminal, and owning that terminal's modes.
//
// Renderer: keeps a shadow of what the terminal shows and, on refresh(),
// sends only the cells that changed (UTF-8 glyphs of the PC characters,
// 16-colour SGR), the cursor position and its visibility, all in one write.
//
// Terminal: the guard around the process's terminal. open() puts it in raw
// mode (no echo, no line editing, no signal keys, no flow control, CR not
// turned into LF, 8-bit input; output post-processing left alone) and
// switches to the alternate screen. The saved modes are put back on every
// way out: destructor, restore(), std::exit (atexit), and the signals
// INT, TERM, HUP, QUIT, SEGV, BUS, FPE, ILL and ABRT, after which the
// signal is raised again with its default action so the exit status tells
// what happened. Only one Terminal is open at a time.
//
// Display: what a program holds — a Terminal and a Renderer when standard
// input and output are a terminal, nothing at all otherwise (headless: not a
// byte goes to standard output, which may belong to a caller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace cvn::platform {

struct RenderOptions {
    // Bright foregrounds as SGR 1 (bold) instead of 90-97; some consoles
    // show only one of them bright.
    bool bright_as_bold = false;
    // Send DECSCUSR for underline/block cursors. Off for terminals that
    // would print the sequence (the Linux console ignores the shape anyway).
    bool cursor_shapes = true;
    // Bells the screen rang since the last refresh sound as one terminal
    // bell (the PC speaker's stand-in).
    bool bell = true;
};

// RenderOptions suited to $TERM.
RenderOptions render_options_for_terminal();

class Renderer {
public:
    // `fd` is where the bytes go; it is not owned.
    explicit Renderer(int fd, RenderOptions options = {});

    // Brings the terminal up to date with `screen` in one write. Does
    // nothing when neither the screen nor the terminal size changed since
    // the last refresh. Returns false once writing to fd has failed for good
    // (terminal gone); the renderer then stays quiet.
    bool refresh(const Screen& screen);

    // The bytes refresh() would write, with the shadow updated as if they
    // had been written. For tests and for callers with their own output.
    std::string draw(const Screen& screen);

    // Forget the shadow: the next refresh repaints everything (after the
    // terminal was used by someone else, a resize, a resume).
    void invalidate();

    // Terminal size in cells to clip to; 0 = unknown (taken as big enough).
    // refresh() reads it from the fd each time; draw() uses what was set.
    void set_size(int rows, int columns);

    std::size_t last_write_size() const { return last_size_; }
    bool failed() const { return failed_; }

private:
    void append_attr(std::string& out, std::uint8_t attr);

    int fd_;
    RenderOptions options_;
    std::vector<Cell> shadow_;
    int shadow_rows_ = 0;
    bool valid_ = false;
    std::uint64_t drawn_version_ = 0;
    unsigned bells_heard_ = 0;
    bool bells_known_ = false;
    int term_rows_ = 0, term_cols_ = 0;
    // What the terminal is known to be in; -1 / 0 = unknown.
    int out_attr_ = -1;          // attribute
    int cur_x_ = 0, cur_y_ = 0;  // cursor position
    int vis_ = -1;               // cursor shown (1) or hidden (0)
    int style_ = -1;             // CursorShape last sent as DECSCUSR
    std::size_t last_size_ = 0;
    bool failed_ = false;
};

struct TerminalOptions {
    bool alternate_screen = true;
    bool handle_signals = true;
    // Whether the restore sequence resets the cursor shape (DECSCUSR);
    // match RenderOptions::cursor_shapes.
    bool cursor_shapes = true;
};

// TerminalOptions suited to $TERM.
TerminalOptions terminal_options_for_terminal();

class Terminal {
public:
    // Takes over the terminal on in_fd/out_fd. Returns null when either is
    // not a terminal, when another Terminal is open, or when its modes cannot
    // be read or set.
    static std::unique_ptr<Terminal> open(int in_fd = 0, int out_fd = 1,
                                          TerminalOptions options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The keyboard reads here (raw: VMIN 1, VTIME 0, blocking as it was
    // found, so poll() before reading). The renderer writes to output_fd().
    int input_fd() const { return in_fd_; }
    int output_fd() const { return out_fd_; }

    // Hands the terminal back for a while (the sysop's shell): modes as
    // found, main screen, cursor shown. resume() takes it again; a renderer
    // must then be invalidated. Both are idempotent.
    void suspend();
    bool resume();
    bool suspended() const { return suspended_; }

    // Puts everything back for good; the destructor does the same.
    void restore();

    // Rings the terminal's bell.
    void bell();

    // What is written to the terminal on restore: colours reset, cursor
    // shape reset and cursor shown, main screen.
    std::string restore_sequence() const;

private:
    Terminal(int in_fd, int out_fd, TerminalOptions options);
    bool enter();
    void leave();

    int in_fd_;
    int out_fd_;
    TerminalOptions options_;
    bool suspended_ = false;
    bool restored_ = false;
};

// The size of the terminal on `fd` in cells; false when it is not a
// terminal or does not say.
bool terminal_size(int fd, int& rows, int& columns);

// True when standard output is a terminal (a program then draws for a
// person; otherwise it writes plain lines for a file or a pipe).
bool output_is_terminal();

// Restores the open Terminal, if any, from a signal handler of someone
// else's: only async-signal-safe calls. Safe to call when none is open.
void restore_terminal_from_signal() noexcept;

// Reads one line that must not be seen (a password): from the terminal with
// echo off, the prompt on standard error, when standard input is one;
// otherwise the next line of standard input. False at end of input.
bool read_secret_line(std::string_view prompt, std::string& line);
bool standard_input_is_terminal();

// Standard error is the same file as standard output (inetd and socket
// units hand a caller's connection over as both): nothing local may go there.
bool standard_error_is_output();

class Display {
public:
    // Headless when `headless` is asked for (the COM port is stdio) or when
    // standard input/output are not a terminal. Options follow $TERM.
    static std::unique_ptr<Display> open(bool headless);
    static std::unique_ptr<Display> open(bool headless, TerminalOptions terminal,
                                         RenderOptions render);
    // A headless display, for tests and services.
    Display() = default;

    bool headless() const { return !terminal_; }
    Terminal* terminal() { return terminal_.get(); }
    Renderer* renderer() { return renderer_.get(); }

    // Draws the screen (nothing when headless or suspended).
    void refresh(const Screen& screen);
    void suspend();
    void resume();

private:
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<Renderer> renderer_;
};

}  // namespace cvn::platform
