#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/cp437.h"

namespace cvn::platform {
namespace {

// PC colour order (blue = 1) to ANSI order (red = 1).
int pc_to_ansi(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }

void append_number(std::string& out, int n) {
    // The longest int, -2147483648, takes 11 characters plus the terminator, which fills the 12
    // bytes exactly.
    char buf[12];
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

void append_move(std::string& out, int x, int y) {
    out += "\x1b[";
    append_number(out, y);
    out += ';';
    append_number(out, x);
    out += 'H';
}

constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";

// Writes everything, waiting for a non-blocking fd to drain. False when the
// fd is gone or stays blocked for seconds.
bool write_all(int fd, const char* p, std::size_t n) {
    // Counts waits in a row without progress: after five polls of up to a second each, the next
    // EAGAIN gives up. Any bytes written start the count again.
    int stalls = 0;
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            stalls = 0;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls < 5) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, 1000);
            ++stalls;
            continue;
        }
        return false;
    }
    return true;
}

bool term_is(const char* name) {
    const char* term = ::getenv("TERM");
    return term && std::string_view(term) == name;
}

}  // namespace

// ------------------------------------------------------------------ renderer

RenderOptions render_options_for_terminal() {
    RenderOptions o;
    if (term_is("linux")) {
        o.bright_as_bold = true;
        o.cursor_shapes = false;
    }
    return o;
}

Renderer::Renderer(int fd, RenderOptions options) : fd_(fd), options_(options) {}

// Sets each tracked value to one that no drawing can match: -1 for attribute, visibility and
// shape, 0 for the 1-based cursor position. The bell count is kept, so an old bell does not ring
// again.
void Renderer::invalidate() {
    valid_ = false;
    out_attr_ = -1;
    cur_x_ = cur_y_ = 0;
    vis_ = -1;
    style_ = -1;
}

void Renderer::set_size(int rows, int columns) {
    // refresh() calls this whenever it can read the size, so an unchanged size must not throw the
    // shadow away.
    if (rows == term_rows_ && columns == term_cols_) return;
    term_rows_ = rows;
    term_cols_ = columns;
    invalidate();
}

// The leading 0 resets everything, so blink or bold from the previous cell can't linger. Attribute
// 0x1E has foreground 6 and background 1, which become ANSI 3 and 4: ESC[0;93;44m, or
// ESC[0;1;33;44m with bright_as_bold.
void Renderer::append_attr(std::string& out, std::uint8_t attr) {
    out += "\x1b[0";
    if (attr & 0x80) out += ";5";
    const int fg = pc_to_ansi(attr & 7);
    if (attr & 0x08) {
        if (options_.bright_as_bold) {
            out += ";1;3";
        } else {
            out += ";9";
        }
    } else {
        out += ";3";
    }
    out += static_cast<char>('0' + fg);
    out += ";4";
    out += static_cast<char>('0' + pc_to_ansi((attr >> 4) & 7));
    out += 'm';
    out_attr_ = attr;
}

std::string Renderer::draw(const Screen& screen) {
    std::string out;
    // Checked before the early return, so a bell sounds even when no cell changed. The first draw
    // just notes the count, so earlier bells stay silent.
    if (options_.bell && bells_known_ && screen.bells() != bells_heard_) out += '\a';
    bells_heard_ = screen.bells();
    bells_known_ = true;
    const int rows = screen.rows();
    if (valid_ && shadow_rows_ == rows && drawn_version_ == screen.version()) return out;

    const bool full = !valid_ || shadow_rows_ != rows;
    // Cells outside the terminal are skipped and go stale in the shadow; set_size() invalidates
    // when the window grows, which gets them drawn.
    const int vis_rows = term_rows_ > 0 ? std::min(rows, term_rows_) : rows;
    const int vis_cols = term_cols_ > 0 ? std::min(screen_columns, term_cols_) : screen_columns;
    if (full) {
        // Also clears whatever lies beyond 80 x rows on a bigger terminal.
        out += "\x1b[0m\x1b[2J";
        out_attr_ = -1;
        cur_x_ = cur_y_ = 0;
        shadow_.assign(static_cast<std::size_t>(rows * screen_columns), Cell{});
        shadow_rows_ = rows;
    }

    const auto cells = screen.cells();
    for (int y = 1; y <= vis_rows; ++y) {
        for (int x = 1; x <= vis_cols; ++x) {
            const std::size_t i = static_cast<std::size_t>((y - 1) * screen_columns + (x - 1));
            const Cell c = cells[i];
            // On a full repaint the shadow holds default cells that were never sent, so equality
            // with it proves nothing.
            if (!full && shadow_[i] == c) continue;
            shadow_[i] = c;
            if (vis_ != 0) {
                out += hide_cursor;  // no cursor flying about while drawing
                vis_ = 0;
            }
            // Printing a glyph moves the cursor one to the right, so changed neighbours at x 5 and
            // 6 need one move, while 5 and 9 need two.
            if (cur_x_ != x || cur_y_ != y) append_move(out, x, y);
            if (out_attr_ != c.attr) append_attr(out, c.attr);
            append_cp437_utf8(out, c.ch);
            // At the terminal's last column the next glyph would wrap:
            // position explicitly after that.
            cur_x_ = x + 1;
            cur_y_ = y;
            if (cur_x_ > vis_cols || (term_cols_ > 0 && cur_x_ > term_cols_)) cur_x_ = cur_y_ = 0;
        }
    }

    const int cx = screen.cursor_x(), cy = screen.cursor_y();
    const bool want_visible =
        screen.cursor_shape() != CursorShape::hidden && cx <= vis_cols && cy <= vis_rows;
    if (want_visible) {
        if (cur_x_ != cx || cur_y_ != cy) {
            append_move(out, cx, cy);
            cur_x_ = cx;
            cur_y_ = cy;
        }
        const int shape = static_cast<int>(screen.cursor_shape());
        if (options_.cursor_shapes && style_ != shape) {
            // Blinking underline or blinking block, as the PC's cursor was.
            out += screen.cursor_shape() == CursorShape::block ? "\x1b[1 q" : "\x1b[3 q";
            style_ = shape;
        }
        if (vis_ != 1) {
            out += show_cursor;
            vis_ = 1;
        }
    } else if (vis_ != 0) {
        out += hide_cursor;
        vis_ = 0;
    }

    valid_ = true;
    drawn_version_ = screen.version();
    return out;
}

bool Renderer::refresh(const Screen& screen) {
    if (failed_) return false;
    winsize ws{};
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        set_size(ws.ws_row, ws.ws_col);
    const std::string out = draw(screen);
    last_size_ = out.size();
    if (out.empty()) return true;
    if (!write_all(fd_, out.data(), out.size())) {
        // draw() has already recorded these cells as shown, so after a partial write the shadow
        // can't be relied on. The flag is never cleared, and later refreshes stop at the top.
        failed_ = true;
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ terminal
//
// What a signal handler needs to put the terminal back lives here, outside
// any object, in plain data written before the handlers are installed: the
// handler may run at any moment, even while the Terminal is being destroyed.

namespace {

// The position in this list is also the slot in guard.installed and guard.previous.
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                   SIGBUS, SIGFPE,  SIGILL, SIGABRT};
constexpr int n_guarded = sizeof guarded_signals / sizeof guarded_signals[0];

struct Guard {
    volatile sig_atomic_t active = 0;  // the terminal is in our modes
    volatile sig_atomic_t open = 0;    // a Terminal object exists
    int in_fd = -1;
    int out_fd = -1;
    // A forked child inherits the guard and the handlers; comparing pids keeps its exit from
    // resetting the parent's terminal.
    pid_t owner = 0;
    termios saved{};
    // With all options on, the sequence is 4 + 5 + 6 + 8 = 23 bytes, so it fits. It is built ahead
    // because a handler must not allocate a std::string.
    char restore[64] = {};
    std::size_t restore_len = 0;
    bool installed[n_guarded] = {};
    struct sigaction previous[n_guarded] = {};
    bool atexit_registered = false;
};

constinit Guard guard;

// Async-signal-safe: write() and tcsetattr() only.
void put_back() noexcept {
    if (!guard.active || ::getpid() != guard.owner) return;
    guard.active = 0;
    const char* p = guard.restore;
    std::size_t n = guard.restore_len;
    while (n > 0) {
        ssize_t w = ::write(guard.out_fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // When the output is gone the loop just ends, and the input modes are still put back.
        if (w <= 0) break;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    ::tcsetattr(guard.in_fd, TCSANOW, &guard.saved);
}

// Restores the terminal, then either chains to the handler found at install time and returns, or
// resets the signal to its default action and raises it again.
void on_signal(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    put_back();
    int slot = 0;
    while (slot < n_guarded && guarded_signals[slot] != sig) ++slot;
    if (slot < n_guarded && guard.installed[slot]) {
        const struct sigaction& prev = guard.previous[slot];
        if (prev.sa_flags & SA_SIGINFO) {
            if (prev.sa_sigaction) {
                prev.sa_sigaction(sig, info, context);
                errno = saved_errno;
                return;
            }
        } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
            errno = saved_errno;
            return;
        }
    }
    // Die of the same signal, so whoever waits for us sees what happened.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    // The signal is blocked while its handler runs, so the raise() above stays pending; unblocking
    // lets it strike here.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // A fault returns here and faults again, now with the default action.
    errno = saved_errno;
}

void at_exit() { put_back(); }

void install_handlers() {
    for (int i = 0; i < n_guarded; ++i) {
        struct sigaction old {};
        if (::sigaction(guarded_signals[i], nullptr, &old) != 0) continue;
        // An ignored signal (nohup) stays ignored.
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_sigaction = on_signal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        guard.previous[i] = old;
        if (::sigaction(guarded_signals[i], &sa, nullptr) == 0) guard.installed[i] = true;
    }
}

void remove_handlers() {
    for (int i = 0; i < n_guarded; ++i) {
        if (!guard.installed[i]) continue;
        ::sigaction(guarded_signals[i], &guard.previous[i], nullptr);
        guard.installed[i] = false;
    }
}

}  // namespace

TerminalOptions terminal_options_for_terminal() {
    TerminalOptions o;
    o.cursor_shapes = render_options_for_terminal().cursor_shapes;
    return o;
}

void restore_terminal_from_signal() noexcept { put_back(); }

namespace {
// Echo off for as long as it lives; the old modes come back however the
// read ends.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

bool read_line_from(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
}  // namespace

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) != 0; }

bool read_secret_line(std::string_view prompt, std::string& line) {
    if (!isatty(STDIN_FILENO)) return read_line_from(STDIN_FILENO, line);
    std::fprintf(stderr, "%.*s", static_cast<int>(prompt.size()), prompt.data());
    std::fflush(stderr);
    EchoOff quiet(STDIN_FILENO);
    return read_line_from(STDIN_FILENO, line);
}

bool standard_error_is_output() {
    struct stat out {}, err {};
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

bool terminal_size(int fd, int& rows, int& columns) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

Terminal::Terminal(int in_fd, int out_fd, TerminalOptions options)
    : in_fd_(in_fd), out_fd_(out_fd), options_(options) {}

std::string Terminal::restore_sequence() const {
    std::string s = "\x1b[0m";
    if (options_.cursor_shapes) s += "\x1b[0 q";
    s += show_cursor;
    if (options_.alternate_screen) s += "\x1b[?1049l";
    return s;
}

std::unique_ptr<Terminal> Terminal::open(int in_fd, int out_fd, TerminalOptions options) {
    if (guard.open || !::isatty(in_fd) || !::isatty(out_fd)) return nullptr;
    termios saved{};
    if (::tcgetattr(in_fd, &saved) != 0) return nullptr;

    std::unique_ptr<Terminal> t(new Terminal(in_fd, out_fd, options));
    const std::string restore = t->restore_sequence();
    // What a handler reads is filled in before install_handlers(). active is still 0 here, so a
    // signal before enter() leaves the terminal alone.
    guard.in_fd = in_fd;
    guard.out_fd = out_fd;
    guard.owner = ::getpid();
    guard.saved = saved;
    guard.restore_len = std::min(restore.size(), sizeof guard.restore);
    std::memcpy(guard.restore, restore.data(), guard.restore_len);
    guard.open = 1;
    if (!guard.atexit_registered) {
        std::atexit(at_exit);
        guard.atexit_registered = true;
    }
    if (options.handle_signals) install_handlers();
    if (!t->enter()) {
        t->restore();
        return nullptr;
    }
    return t;
}

bool Terminal::enter() {
    termios raw = guard.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT; the SIGINT handler is
    // there for signals sent by other means.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Mark active first: a signal between the two calls still restores.
    guard.active = 1;
    if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) {
        guard.active = 0;
        return false;
    }
    if (options_.alternate_screen) write_all(out_fd_, "\x1b[?1049h", 8);
    return true;
}

// Does nothing while suspended or after enter() failed. active is cleared last, so a signal midway
// still runs put_back() from the start.
void Terminal::leave() {
    if (!guard.active) return;
    const std::string restore = restore_sequence();
    write_all(out_fd_, restore.data(), restore.size());
    ::tcsetattr(in_fd_, TCSADRAIN, &guard.saved);
    guard.active = 0;
}

// The handlers stay installed, but with active at 0 they leave the terminal as the shell has it.
// guard.open stays 1, so no second Terminal can open meanwhile.
void Terminal::suspend() {
    if (restored_ || suspended_) return;
    leave();
    suspended_ = true;
}

bool Terminal::resume() {
    if (restored_) return false;
    if (!suspended_) return true;
    // Raw mode is made from the modes saved at open(), whatever the shell
    // left behind, and those are what the end restores.
    if (!enter()) return false;
    // Cleared only on success, so after a failure Display keeps quiet and resume() can be tried
    // again.
    suspended_ = false;
    return true;
}

void Terminal::bell() {
    const char bel = 7;
    ssize_t n;
    do {
        n = ::write(out_fd_, &bel, 1);
    } while (n < 0 && errno == EINTR);
}

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }

void Terminal::restore() {
    if (restored_) return;
    // Comes before remove_handlers(), so a signal during leave() still finds our handler.
    leave();
    remove_handlers();
    restored_ = true;
    guard.open = 0;
}

Terminal::~Terminal() { restore(); }

// ------------------------------------------------------------------ display

std::unique_ptr<Display> Display::open(bool headless) {
    return open(headless, terminal_options_for_terminal(), render_options_for_terminal());
}

std::unique_ptr<Display> Display::open(bool headless, TerminalOptions terminal,
                                       RenderOptions render) {
    auto d = std::make_unique<Display>();
    if (headless) return d;
    d->terminal_ = Terminal::open(STDIN_FILENO, STDOUT_FILENO, terminal);
    // The renderer exists exactly when the terminal does, which lets the methods below test
    // terminal_ alone. If Terminal::open() fails, the caller gets a headless display, not null.
    if (d->terminal_) d->renderer_ = std::make_unique<Renderer>(d->terminal_->output_fd(), render);
    return d;
}

void Display::refresh(const Screen& screen) {
    if (!terminal_ || terminal_->suspended()) return;
    renderer_->refresh(screen);
}

void Display::suspend() {
    if (terminal_) terminal_->suspend();
}

void Display::resume() {
    if (!terminal_) return;
    terminal_->resume();
    // Others may have drawn meanwhile, so the shadow no longer holds. If the terminal could not be
    // retaken it is still suspended, and refresh() stays silent.
    renderer_->invalidate();
}

}  // namespace cvn::platform
