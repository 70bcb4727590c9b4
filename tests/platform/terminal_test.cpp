// The PC character table, the renderer's output (checked by replaying it on a
// small terminal model) and the terminal guard under a pseudo-terminal.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace cvn::platform {
namespace {

// ---------------------------------------------------------------- child side
//
// The guard tests run this same program again on a pseudo-terminal with
// CVN_TERMINAL_CHILD set; it acts before any test runs and never returns
// into the test framework.

int child_main(const std::string& mode) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    Screen s;
    if (mode == "headless" || mode == "forced-headless") {
        auto d = Display::open(mode == "forced-headless");
        s.write("HEADLESS");
        d->refresh(s);
        return d->headless() ? 0 : 1;
    }
    if (mode == "chain") {
        // A handler the program had before the guard: it still runs, after
        // the terminal is back.
        struct sigaction sa {};
        sa.sa_handler = [](int) {
            const char msg[] = "<MINE>";
            if (::write(1, msg, sizeof msg - 1) < 0) ::_exit(8);
            ::_exit(9);
        };
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    auto d = Display::open(false);
    if (!d->terminal()) return 10;
    if (Terminal::open(0, 1)) return 11;  // only one at a time
    s.write("READY");
    d->refresh(s);
    char key = 0;
    if (::read(0, &key, 1) != 1) return 12;
    if (mode == "return") return 0;
    if (mode == "bell") {
        d->terminal()->bell();
        const std::string msg = output_is_terminal() ? "<RANG ON A TTY>" : "<RANG>";
        if (::write(1, msg.data(), msg.size()) < 0) return 16;
        return 0;
    }
    if (mode == "exit") std::exit(3);
    if (mode == "throw") throw std::runtime_error("uncaught");
    if (mode == "segv") ::raise(SIGSEGV);
    if (mode == "abort") std::abort();
    if (mode == "suspend") {
        d->suspend();
        const char msg[] = "<SUSPENDED>";
        if (::write(1, msg, sizeof msg - 1) < 0) return 13;
        char line[64];
        if (::read(0, line, sizeof line) <= 0) return 14;  // a whole line: cooked again
        d->resume();
        s.write("BACK");
        d->refresh(s);
        if (::read(0, &key, 1) != 1) return 15;  // killed here by the parent
        return 0;
    }
    return 20;
}

// This initialiser runs before main, so the child acts before the test framework starts, and _exit
// keeps it from going on to main. Objects defined further down in this file, such as
// restore_bytes, are not constructed yet, so child_main must not use them.
[[maybe_unused]] const int child_hook = [] {
    if (const char* mode = std::getenv("CVN_TERMINAL_CHILD")) ::_exit(child_main(mode));
    return 0;
}();

// ---------------------------------------------------------------- parent side

struct ChildRun {
    int status = -1;
    std::string before;  // output up to the ready marker
    std::string after;   // everything after it
    // The settings are read from the slave side at three moments: before the child starts, once it
    // is ready, and after it has ended.
    termios original{}, during{}, at_end{};
    bool ready = false;
};

// Waits up to timeout_ms for the first bytes, then drops the timeout to zero and takes only what
// is already there. A timeout, an end of file and a read error all just end the loop, so an empty
// result does not tell them apart.
std::string read_some(int fd, int timeout_ms) {
    std::string out;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        timeout_ms = 0;
    }
    return out;
}

// Output is added to acc and the search covers all of it from `from` on, so a marker split over
// two reads is still found. A caller passes an earlier offset to keep older output from matching.
bool wait_for(int fd, std::string& acc, const std::string& marker, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (acc.find(marker, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        acc += read_some(fd, 100);
    }
    return true;
}

// Runs the child in `mode` on a fresh pty; `act` does the parent's part
// once the child has drawn its ready marker.
template <class Act>
ChildRun run_child(const std::string& mode, Act act, bool stdout_to_pipe = false,
                   bool draws = true) {
    ChildRun r;
    int master = -1, slave = -1;
    // The terminal is 25 rows by 80 columns, the size of the default screen, so nothing is clipped
    // in these runs.
    winsize ws{25, 80, 0, 0};
    // An early return leaves ready false and status at -1, which the tests then report as a child
    // that never got going.
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return r;
    ::tcgetattr(slave, &r.original);
    int out_pipe[2] = {-1, -1};
    if (stdout_to_pipe && ::pipe(out_pipe) != 0) return r;

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, 0);
        ::dup2(stdout_to_pipe ? out_pipe[1] : slave, 1);
        ::close(master);
        ::close(slave);
        if (stdout_to_pipe) {
            ::close(out_pipe[0]);
            ::close(out_pipe[1]);
        }
        ::setenv("CVN_TERMINAL_CHILD", mode.c_str(), 1);
        ::setenv("TERM", "xterm", 1);
        // Under the address sanitizer SIGSEGV already has a handler, which
        // the guard would pass the signal on to; the default path is what
        // is under test here.
        std::string asan = "handle_segv=0";
        if (const char* o = std::getenv("ASAN_OPTIONS")) asan = std::string(o) + ":" + asan;
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ::execl("/proc/self/exe", "terminal-child", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent gives up its own write end, because a pipe reports its end only when no writer is
    // left.
    if (stdout_to_pipe) ::close(out_pipe[1]);
    const int reader = stdout_to_pipe ? out_pipe[0] : master;

    std::string out;
    // A child that draws nothing sends no marker to wait for, so it counts as ready at once.
    r.ready = !draws || wait_for(reader, out, "READY");
    ::tcgetattr(slave, &r.during);
    if (r.ready) act(master, slave, pid, out);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Output is read while waiting. A child that writes more than the terminal or pipe can hold
    // would otherwise block and never end. The parent keeps its slave descriptor open so that the
    // final settings can still be read.
    while (::waitpid(pid, &r.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &r.status, 0);
            // The status of the forced kill is thrown away. With -1 neither WIFEXITED nor
            // WIFSIGNALED holds, so a hung child cannot pass for one that ended by a signal.
            r.status = -1;
            break;
        }
        out += read_some(reader, 20);
    }
    out += read_some(reader, 50);
    if (stdout_to_pipe) out += read_some(master, 50);  // must stay empty too
    ::tcgetattr(slave, &r.at_end);
    const std::size_t split = draws ? out.find("READY") : 0;
    // READY itself goes to the start of `after`. If the marker never came, everything lands in
    // `before`, and for a child that draws nothing everything lands in `after`. Joining the two
    // always gives the full output back.
    r.before = out.substr(0, split == std::string::npos ? out.size() : split);
    r.after = split == std::string::npos ? "" : out.substr(split);
    ::close(master);
    ::close(slave);
    if (stdout_to_pipe) ::close(out_pipe[0]);
    return r;
}

// ICANON and ECHO are checked on top of the comparison, because two equal sets of flags would also
// agree if the terminal had been raw from the start.
void expect_cooked_like(const termios& want, const termios& got) {
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_cflag, want.c_cflag);
    EXPECT_NE(got.c_lflag & ICANON, 0u);
    EXPECT_NE(got.c_lflag & ECHO, 0u);
}

// With ISIG off, Ctrl-C arrives as a byte and not as a signal. Without ICRNL and IXON, Enter and
// Ctrl-S reach the program unchanged, and VMIN of 1 lets a read return after a single key.
void expect_raw(const termios& t) {
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
}

// Resets the colours, returns the cursor to its default shape, shows it and leaves the alternate
// screen. The tests search for the string as a whole, so a change of order in the guard has to be
// made here too.
const std::string restore_bytes = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";

struct Ending {
    const char* name;
    // child_main does not know the mode "wait". It stays blocked in its read, where the signal
    // reaches it.
    const char* mode;
    int signal_sent;  // 0: send a key instead
    bool exits;       // true: exit code `value`; false: killed by signal `value`
    int value;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of raw bytes.
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class TerminalGuardEnding : public ::testing::TestWithParam<Ending> {};

// A signal has to end the child as that same signal and not as an exit code, so whoever waits for
// the program still sees the true cause.
TEST_P(TerminalGuardEnding, RestoresTheTerminalAndEndsAsItWould) {
    const Ending& e = GetParam();
    const ChildRun r = run_child(e.mode, [&](int master, int, pid_t pid, std::string&) {
        if (e.signal_sent)
            ::kill(pid, e.signal_sent);
        else
            ASSERT_EQ(::write(master, "k", 1), 1);
    });
    ASSERT_TRUE(r.ready) << r.before;
    expect_raw(r.during);
    EXPECT_NE(r.before.find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    if (e.exits) {
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), e.value);
    } else {
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
        EXPECT_EQ(WTERMSIG(r.status), e.value);
    }
    expect_cooked_like(r.original, r.at_end);
    const std::size_t at = r.after.find(restore_bytes);
    EXPECT_NE(at, std::string::npos) << "restore sequence after the screen was drawn";
    // Searching again one byte further on shows that the sequence occurs only once. A second copy
    // would mean that two ways out had both restored the terminal.
    EXPECT_EQ(r.after.find(restore_bytes, at + 1), std::string::npos) << "restored once";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalGuardEnding,
    ::testing::Values(Ending{"Destructor", "return", 0, true, 0},
                      Ending{"StdExit", "exit", 0, true, 3},
                      Ending{"UncaughtException", "throw", 0, false, SIGABRT},
                      Ending{"Abort", "abort", 0, false, SIGABRT},
                      Ending{"Segv", "segv", 0, false, SIGSEGV},
                      Ending{"Sigterm", "wait", SIGTERM, false, SIGTERM},
                      Ending{"Sigint", "wait", SIGINT, false, SIGINT},
                      Ending{"Sighup", "wait", SIGHUP, false, SIGHUP},
                      Ending{"Sigquit", "wait", SIGQUIT, false, SIGQUIT}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(TerminalGuard, AHandlerInstalledBeforeRunsAfterTheRestore) {
    const ChildRun r = run_child("chain", [](int, int, pid_t pid, std::string&) { ::kill(pid, SIGTERM); });
    ASSERT_TRUE(r.ready);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 9);
    // Searching for <MINE> from this offset proves the order: the older handler must find the
    // terminal already given back.
    const std::size_t restored = r.after.find(restore_bytes);
    ASSERT_NE(restored, std::string::npos);
    EXPECT_NE(r.after.find("<MINE>", restored), std::string::npos);
    expect_cooked_like(r.original, r.at_end);
}

TEST(TerminalGuard, SuspendHandsTheTerminalBackAndResumeTakesItAgain) {
    termios suspended{}, resumed{};
    std::size_t suspended_at = std::string::npos;
    bool back = false;
    const ChildRun r = run_child("suspend", [&](int master, int slave, pid_t pid, std::string& out) {
        ASSERT_EQ(::write(master, "k", 1), 1);
        ASSERT_TRUE(wait_for(master, out, "<SUSPENDED>"));
        suspended_at = out.find("<SUSPENDED>");
        ::tcgetattr(slave, &suspended);
        // The newline is needed. In line mode the terminal holds input back until the line is
        // complete, so the child's read returning also shows that suspend took effect.
        ASSERT_EQ(::write(master, "line\n", 5), 5);
        back = wait_for(master, out, "BACK", suspended_at);
        ::tcgetattr(slave, &resumed);
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.ready);
    expect_raw(r.during);
    expect_cooked_like(r.original, suspended);
    // suspended_at was measured in the running output, which run_child later cut at READY. Joining
    // the halves makes the offset valid again: the restore must lie at or before it, the new
    // alternate screen and repaint after it.
    const std::string all = r.before + r.after;
    ASSERT_NE(suspended_at, std::string::npos);
    EXPECT_NE(all.rfind(restore_bytes, suspended_at), std::string::npos)
        << "suspend wrote the restore sequence";
    ASSERT_TRUE(back);
    expect_raw(resumed);
    EXPECT_NE(all.find("\x1b[?1049h", suspended_at), std::string::npos) << "alternate screen again";
    EXPECT_NE(all.find("\x1b[2J", suspended_at), std::string::npos) << "full repaint after resume";
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
    expect_cooked_like(r.original, r.at_end);
}

TEST(TerminalGuard, TheBellRingsOnTheTerminalItself) {
    bool rang = false;
    std::string seen;
    const ChildRun r = run_child("bell", [&](int master, int, pid_t, std::string& out) {
        ASSERT_EQ(::write(master, "k", 1), 1);
        rang = wait_for(master, out, "<RANG");
        seen = out;
    });
    ASSERT_TRUE(r.ready);
    ASSERT_TRUE(rang) << seen;
    EXPECT_NE(seen.find("\a<RANG ON A TTY>"), std::string::npos) << seen;
}

TEST(TerminalGuard, HeadlessWritesNothingAndLeavesTheTerminalAlone) {
    for (const char* mode : {"headless", "forced-headless"}) {
        SCOPED_TRACE(mode);
        // The first mode gets a pipe as standard output and has to notice that by itself; the
        // second has a real terminal and is told to be headless. The last argument says that no
        // READY will come.
        const ChildRun r = run_child(mode, [](int, int, pid_t, std::string&) {},
                                     std::string(mode) == "headless", false);
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << "not headless";
        EXPECT_EQ(r.before + r.after, "");
        expect_cooked_like(r.original, r.at_end);
    }
}

// ---------------------------------------------------------------- renderer

// Just enough of a terminal to replay what the renderer sends: cursor
// positioning, 16-colour SGR, erase display, cursor visibility and shape,
// UTF-8 glyphs. Anything else it is sent is a fault.
struct TermModel {
    TermModel(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r * c), unpainted) {}
    // A cell the renderer forgets keeps this value and fails against the blank it ought to show.
    static constexpr Cell unpainted{'?', 0xFF};
    int rows, cols;
    std::vector<Cell> cells;
    int x = 1, y = 1;
    bool colour_set = false;
    int attr = 0;
    int visible = -1;
    int shape = -1;  // 1 block, 3 underline
    int bells = 0;
    std::string error;
    // feed, csi and glyph share this position. Each has to move it past the bytes it used, or feed
    // would read them again.
    std::size_t pos = 0;

    void fail(const std::string& why) {
        // Only the first error is kept and feed stops there, since whatever follows would be read
        // from a wrong state.
        if (error.empty()) error = why + " at byte " + std::to_string(pos);
    }
    void feed(const std::string& s) {
        pos = 0;
        while (pos < s.size() && error.empty()) {
            const auto b = static_cast<std::uint8_t>(s[pos]);
            if (b == 0x1b) {
                csi(s);
            } else if (b == 0x07) {
                ++bells;
                ++pos;
            } else if (b < 0x20 || b == 0x7f) {
                fail("control byte " + std::to_string(b));
            } else {
                glyph(s);
            }
        }
    }
    // Reads an optional question mark, numbers split by semicolons, a space and the final letter.
    // "\x1b[3;3H" gives the list 3,3 and puts the cursor in row 3, column 3.
    void csi(const std::string& s) {
        if (pos + 1 >= s.size() || s[pos + 1] != '[') return fail("bare ESC");
        std::size_t i = pos + 2;
        bool priv = false;
        if (i < s.size() && s[i] == '?') {
            priv = true;
            ++i;
        }
        // The list starts with one zero, so a sequence without numbers reads as parameter 0.
        std::vector<int> p{0};
        std::string inter;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (c >= '0' && c <= '9') {
                p.back() = p.back() * 10 + (c - '0');
            } else if (c == ';') {
                p.push_back(0);
            } else if (c == ' ') {
                inter += c;
            } else {
                break;
            }
        }
        if (i >= s.size()) return fail("unfinished CSI");
        const char f = s[i];
        pos = i + 1;
        if (priv && f == 'l' && p == std::vector<int>{25}) {
            visible = 0;
        } else if (priv && f == 'h' && p == std::vector<int>{25}) {
            visible = 1;
        } else if (inter == " " && f == 'q') {
            shape = p[0];
        } else if (!priv && inter.empty() && f == 'H' && p.size() == 2) {
            y = p[0];
            x = p[1];
            if (x < 1 || y < 1 || x > cols || y > rows) fail("move off the terminal");
        } else if (!priv && f == 'J' && p == std::vector<int>{2}) {
            // Erasing marks the cells as unpainted and not as blank, so the renderer has to send
            // the blanks as well after a clear.
            std::fill(cells.begin(), cells.end(), unpainted);
        } else if (!priv && f == 'm') {
            sgr(p);
        } else {
            fail(std::string("unexpected CSI ") + f);
        }
    }
    // Terminal colours have red in bit 0 and blue in bit 2, PC colours the other way round, so the
    // two bits trade places. Terminal red, 1, becomes 4, and cyan, 6, becomes 3.
    static int to_pc(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }
    // Codes apply from left to right. For 0;91;40 the attribute goes from 0x07 to 0x0C and keeps
    // that on black. 0;1;31;40 gives the same, because 30 to 37 leave the intensity bit alone, so
    // the 1 before them still counts.
    void sgr(const std::vector<int>& p) {
        bool fg = false, bg = false;
        for (int v : p) {
            if (v == 0) {
                attr = 0x07;
            } else if (v == 1) {
                attr |= 0x08;
            } else if (v == 5) {
                attr |= 0x80;
            } else if (v >= 30 && v <= 37) {
                attr = (attr & 0xF8) | to_pc(v - 30);
                fg = true;
            } else if (v >= 90 && v <= 97) {
                attr = (attr & 0xF8) | 0x08 | to_pc(v - 90);
                fg = true;
            } else if (v >= 40 && v <= 47) {
                attr = (attr & 0x8F) | (to_pc(v - 40) << 4);
                bg = true;
            } else {
                fail("SGR " + std::to_string(v));
            }
        }
        colour_set = fg && bg;  // the renderer never leaves a colour to the default
    }
    // The lead byte tells how many bytes follow, each adding six bits. E2 95 91 starts with 2,
    // becomes 0x95 and then 0x2551, which is looked up as PC character 0xBA.
    void glyph(const std::string& s) {
        auto b = static_cast<std::uint8_t>(s[pos]);
        char32_t cp = 0;
        int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        cp = more == 0 ? b : more == 1 ? (b & 0x1F) : more == 2 ? (b & 0x0F) : (b & 0x07);
        ++pos;
        for (; more > 0; --more, ++pos) {
            if (pos >= s.size()) return fail("cut UTF-8");
            cp = (cp << 6) | (static_cast<std::uint8_t>(s[pos]) & 0x3F);
        }
        const int ch = cp437_from_unicode(cp);
        if (ch < 0) return fail("glyph outside the PC set");
        if (!colour_set) return fail("glyph in default colours");
        // After the last column x stands one past the edge, which is allowed until something is
        // drawn there. The renderer thus has to send a new position for the next row and may not
        // rely on the terminal to wrap.
        if (x > cols) return fail("glyph past the last column");
        cells[static_cast<std::size_t>((y - 1) * cols + (x - 1))] =
            Cell{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(attr)};
        ++x;
    }
};

// The model shows what the screen holds, within the model's size; NUL
// shows as a blank.
void expect_shows(const TermModel& m, const Screen& s) {
    // ASSERT only leaves this helper, not the calling test, so a caller that loops has to look for
    // failures itself.
    ASSERT_EQ(m.error, "");
    for (int y = 1; y <= std::min(m.rows, s.rows()); ++y)
        for (int x = 1; x <= std::min(m.cols, screen_columns); ++x) {
            Cell want = s.cell(x, y);
            if (want.ch == 0) want.ch = ' ';
            const Cell got = m.cells[static_cast<std::size_t>((y - 1) * m.cols + (x - 1))];
            ASSERT_EQ(got.ch, want.ch) << x << "," << y;
            ASSERT_EQ(got.attr, want.attr) << x << "," << y;
        }
    // A cursor that is hidden or off the terminal need not be anywhere in particular, so its
    // position and shape are compared only if it shows.
    if (s.cursor_shape() == CursorShape::hidden || s.cursor_x() > m.cols || s.cursor_y() > m.rows) {
        EXPECT_EQ(m.visible, 0);
    } else {
        EXPECT_EQ(m.visible, 1);
        EXPECT_EQ(m.x, s.cursor_x());
        EXPECT_EQ(m.y, s.cursor_y());
        EXPECT_EQ(m.shape, s.cursor_shape() == CursorShape::block ? 1 : 3);
    }
}

TEST(Renderer, ReplayedOutputAlwaysShowsTheScreen) {
    // The seed is fixed and the numbers are reduced with %, so the same operations come up on each
    // run and a reported round can be repeated.
    std::mt19937 rng(2024);
    Screen s;
    // Only draw is called here, which returns the bytes, so the renderer needs no real descriptor.
    Renderer r(-1);
    TermModel m(25, 80);
    for (int round = 0; round < 300; ++round) {
        // Zero operations is a possible draw, so unchanged screens are covered too.
        const int ops = static_cast<int>(rng() % 6);
        for (int i = 0; i < ops; ++i) {
            switch (rng() % 9) {
            case 0:
                s.set_text_attr(static_cast<std::uint8_t>(rng()));
                break;
            case 1: {
                std::string t;
                for (int n = static_cast<int>(rng() % 40); n > 0; --n) t += static_cast<char>(rng() % 256);
                s.write(t);
                break;
            }
            case 2:
                s.goto_xy(static_cast<int>(rng() % 80) + 1, static_cast<int>(rng() % 25) + 1);
                break;
            case 3:
                s.put_cell(static_cast<int>(rng() % 80) + 1, static_cast<int>(rng() % 25) + 1,
                           Cell{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
                break;
            case 4:
                s.set_cursor_shape(static_cast<CursorShape>(rng() % 3));
                break;
            case 5:
                s.scroll_up(static_cast<int>(rng() % 3) + 1);
                break;
            case 6: {
                // The window starts no further than 40,12 and grows by at most 39 columns and 12
                // rows. It ends at 79,24 at the latest, so it is a valid window each time.
                const int x1 = static_cast<int>(rng() % 40) + 1, y1 = static_cast<int>(rng() % 12) + 1;
                s.window(x1, y1, x1 + static_cast<int>(rng() % 40), y1 + static_cast<int>(rng() % 13));
                break;
            }
            case 7:
                s.clr_eol();
                break;
            case 8:
                if (rng() % 10 == 0) s.clr_scr();
                break;
            }
        }
        // The model is never reset between rounds. Each output has to be right on top of
        // everything sent before, which is how a wrong idea of the terminal's state would come to
        // light.
        m.feed(r.draw(s));
        expect_shows(m, s);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(Renderer, SecondRefreshSendsOnlyTheChangedCell) {
    Screen s;
    s.set_text_attr(0x1F);
    for (int i = 0; i < 24; ++i) s.write("The quick brown fox jumps over the lazy dog, 0123456789!\r\n");
    s.put_text(1, 25, "\xc9\xcd\xcd\xbb status", 0x4E);
    Renderer r(-1);
    TermModel m(25, 80);
    const std::string first = r.draw(s);
    m.feed(first);
    expect_shows(m, s);
    EXPECT_GT(first.size(), 2000u);

    EXPECT_EQ(r.draw(s), "") << "nothing changed, nothing sent";

    // The 48 bytes allowed below leave room for a move, a colour, the glyph and the cursor's way
    // back, but not for sending a whole row of 80.
    s.put_cell(40, 12, Cell{'Q', 0x2E});
    const std::string second = r.draw(s);
    m.feed(second);
    expect_shows(m, s);
    EXPECT_LE(second.size(), 48u) << second;
    EXPECT_NE(second.find('Q'), std::string::npos);

    s.goto_xy(3, 3);  // a cursor move alone is one positioning
    const std::string third = r.draw(s);
    m.feed(third);
    expect_shows(m, s);
    EXPECT_EQ(third, "\x1b[3;3H");
}

TEST(Renderer, ModeSwitchAndInvalidateRepaintEverything) {
    Screen s;
    Renderer r(-1);
    s.write("twenty-five");
    TermModel m25(25, 80);
    m25.feed(r.draw(s));
    expect_shows(m25, s);

    s.set_text_mode(text_mode_co80_compressed);
    s.put_text(1, 50, "fifty", 0x0A);
    TermModel m50(50, 80);
    m50.shape = m25.shape;  // same terminal, only bigger
    m50.visible = m25.visible;
    const std::string out = r.draw(s);
    // A result of 0 from rfind with start 0 means the output begins with this sequence: the
    // colours are reset before the erase, and both come before any drawing.
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
    m50.feed(out);
    expect_shows(m50, s);

    r.invalidate();
    // This model knows neither the cursor's visibility nor its shape. After invalidate the
    // renderer has to send both again along with the cells, or expect_shows fails.
    TermModel again(50, 80);
    again.feed(r.draw(s));
    expect_shows(again, s);
}

TEST(Renderer, ClipsToASmallerTerminal) {
    Screen s;
    // Each row gets a letter of its own, from B to Z, so a row drawn in the wrong place is
    // noticed.
    for (int y = 1; y <= 25; ++y) s.put_text(1, y, std::string(80, static_cast<char>('A' + y % 26)), 0x07);
    s.goto_xy(70, 25);
    Renderer r(-1);
    r.set_size(24, 60);
    TermModel m(24, 60);
    m.feed(r.draw(s));
    expect_shows(m, s);  // also: no glyph past column 60, no move to row 25
    EXPECT_EQ(m.visible, 0) << "cursor off the terminal is hidden";
}

TEST(Renderer, BellsSinceTheLastRefreshRingOnce) {
    Screen s;
    s.write("\a");  // before the first refresh: long gone
    Renderer r(-1), quiet(-1, RenderOptions{false, true, false});
    TermModel m(25, 80);
    m.feed(r.draw(s));
    quiet.draw(s);
    EXPECT_EQ(m.bells, 0);
    // Two bells between refreshes come out as a single one. The renderer with bells switched off
    // has to stay silent for the same screen.
    s.write("\a\a");
    const std::string out = r.draw(s);
    EXPECT_EQ(out, "\a") << "a bell alone changes no cell";
    m.feed(out);
    EXPECT_EQ(m.bells, 1);
    EXPECT_EQ(r.draw(s), "");
    EXPECT_EQ(quiet.draw(s), "");
}

TEST(Renderer, BrightAsBoldOption) {
    Screen s;
    s.put_cell(1, 1, Cell{'b', 0x0C});
    Renderer aix(-1), bold(-1, RenderOptions{true, false, true});
    // Attribute 0x0C is bright red on black. By default that is sent as colour 91, and with the
    // option as bold plus the plain red 31.
    EXPECT_NE(aix.draw(s).find("\x1b[0;91;40mb"), std::string::npos);
    const std::string b = bold.draw(s);
    EXPECT_NE(b.find("\x1b[0;1;31;40mb"), std::string::npos);
    EXPECT_EQ(b.find(" q"), std::string::npos) << "no cursor shape sequences";
}

TEST(Renderer, RefreshWritesOneBatchAndStopsWhenTheTerminalIsGone) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Screen s;
    s.write("hello");
    Renderer r(fds[1]);
    ASSERT_TRUE(r.refresh(s));
    const std::string got = read_some(fds[0], 100);
    // A fresh renderer drawing the same screen must produce the same bytes, so refresh sends
    // exactly what draw builds.
    EXPECT_EQ(got, Renderer(-1).draw(s));
    EXPECT_EQ(r.last_write_size(), got.size());

    ASSERT_TRUE(r.refresh(s));
    EXPECT_EQ(r.last_write_size(), 0u);

    ::close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the test program. With
    // the signal ignored the write simply fails, and the renderer can report it.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    s.write("!");
    EXPECT_FALSE(r.refresh(s));
    EXPECT_TRUE(r.failed());
    s.write("?");
    // The failure sticks: a later refresh is refused although there is something new to draw.
    EXPECT_FALSE(r.refresh(s));
    ::sigaction(SIGPIPE, &old, nullptr);
    ::close(fds[1]);
}

TEST(Renderer, RefreshOnAPtyClipsToItsWindowSize) {
    int master = -1, slave = -1;
    // The terminal has 20 rows and set_size is not called, so the renderer has to ask the
    // descriptor for its size. Row 20 is the last it may draw.
    winsize ws{20, 80, 0, 0};
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    Screen s;
    s.put_text(1, 20, "row twenty", 0x07);
    s.put_text(1, 21, "row twenty-one", 0x07);
    Renderer r(slave);
    ASSERT_TRUE(r.refresh(s));
    const std::string got = read_some(master, 200);
    TermModel m(20, 80);
    m.feed(got);
    expect_shows(m, s);
    EXPECT_EQ(got.find("twenty-one"), std::string::npos);
    ::close(master);
    ::close(slave);
}

// ---------------------------------------------------------------- cp437

TEST(Cp437, HighHalfMatchesTheSystemCodePage) {
    // Naming the byte order keeps iconv from putting a byte order mark in front, so one character
    // fills the four bytes exactly. On a little-endian machine the copy below is then the code
    // point itself.
    iconv_t cd = ::iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 in iconv";
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        char out[4] = {};
        char* ip = &in;
        char* op = out;
        // iconv moves the pointers and counts down the sizes, so they are set up afresh for each
        // byte.
        std::size_t il = 1, ol = 4;
        ASSERT_NE(::iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << b;
        char32_t want = 0;
        std::memcpy(&want, out, 4);
        EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(b)), want) << b;
    }
    ::iconv_close(cd);
}

TEST(Cp437, EveryByteHasAPrintableGlyphThatMapsBack) {
    // Byte 0 is left out because it shows as a blank, like 0x20. The blank therefore has two bytes
    // behind it, which is why 0x20 is not asked to map back either.
    for (int b = 1; b <= 0xFF; ++b) {
        const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_GE(u, 0x20u) << b << ": control bytes are drawn as symbols";
        EXPECT_NE(u, 0x7Fu) << b;
        if (b != 0x20) {
            EXPECT_EQ(cp437_from_unicode(u), b) << b;
        }
    }
    EXPECT_EQ(cp437_to_unicode(0), U' ');
    EXPECT_EQ(cp437_to_unicode(0xCD), U'\u2550');  // the frames' double line
    EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);
    // The carriage return itself is accepted as byte 13, although that byte is drawn as a symbol,
    // so two code points lead to the same byte.
    EXPECT_EQ(cp437_from_unicode(U'\r'), 13);
    std::string s;
    append_cp437_utf8(s, 0xBA);
    EXPECT_EQ(s, "\xe2\x95\x91");
}

}  // namespace
}  // namespace cvn::platform
