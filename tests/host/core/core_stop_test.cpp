// A stop signal while a program runs on the caller's line: the real relay,
// a real child on a real pseudo-terminal, the real clock and a real terminal
// for the console, so what is left behind can be looked at in /proc.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/host/core/core_support.h"
#include "host/core/errors.h"
#include "host/core/os.h"
#include "host/core/startup.h"
#include "platform/comport.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace cvn::test {
namespace {

// Descriptor number -> what it points at, for this process.
std::map<int, std::string> open_descriptors() {
    std::map<int, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(e.path(), ec);
        out[std::stoi(e.path().filename().string())] = ec ? std::string("?") : target.string();
    }
    return out;
}

int pty_masters(const std::map<int, std::string>& fds) {
    int n = 0;
    for (const auto& [fd, target] : fds) n += target.find("ptmx") != std::string::npos;
    return n;
}

bool canonical(const termios& t) { return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0; }

class StopDuringAProgram : public CoreFixture {};

TEST_F(StopDuringAProgram, EndsTheChildClosesEverythingAndHangsUp) {
    as_node_1();
    // The sysop's terminal: a pseudo-terminal of our own, in the modes a
    // shell leaves it.
    int term_master = -1, term_slave = -1;
    ASSERT_EQ(::openpty(&term_master, &term_slave, nullptr, nullptr, nullptr), 0);
    termios original{};
    ASSERT_EQ(::tcgetattr(term_slave, &original), 0);
    ASSERT_TRUE(canonical(original));
    // The caller's connection: our end and the host's.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const int caller = sv[0];
    const int host_end = sv[1];

    const auto before = open_descriptors();
    pid_t child = -1;
    bool raw_meanwhile = false;
    int masters_meanwhile = 0;
    bool hung_up = false;
    std::string caller_got;
    int level = -2;
    {
        platform::RealClock real;
        host::HostClock clock(real, {});
        std::unique_ptr<platform::Terminal> terminal = platform::Terminal::open(term_slave, term_slave);
        ASSERT_TRUE(terminal);
        platform::TerminalKeyboard keys(terminal->input_fd(), clock);
        h.os.clock = &clock;
        h.os.keyboard = &keys;
        h.os.headless = false;
        h.os.open_line = [&](int) { return platform::open_stdio_com_port(host_end, host_end); };
        clock.catch_stop_signals(h);

        // The caller's side: waits for the program to say who it is, looks
        // at the process while it runs, stops the host, then reads to the
        // end of the connection.
        std::thread far_end([&] {
            char buf[512];
            for (;;) {
                const ssize_t n = ::read(caller, buf, sizeof buf);
                if (n <= 0) {
                    hung_up = n == 0;
                    return;
                }
                caller_got.append(buf, static_cast<std::size_t>(n));
                if (child < 0 && caller_got.find("READY") != std::string::npos) {
                    child = static_cast<pid_t>(std::atol(caller_got.c_str()));
                    termios now{};
                    ::tcgetattr(term_slave, &now);
                    raw_meanwhile = !canonical(now);
                    masters_meanwhile = pty_masters(open_descriptors());
                    ::kill(::getpid(), SIGTERM);
                }
            }
        });

        level = host::run_until_halt(h, [&] {
            ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
            h.session.mode = REMOTE;
            h.session.connect_speed = 19200;
            // A program that would run for ten minutes.
            host::run_on_line(h, {"sh", "-c", "echo $$; echo READY; exec sleep 600"});
            ADD_FAILURE() << "the run went on after the stop";
        });
        host::exit_handler(h);
        far_end.join();
        EXPECT_EQ(clock.stop_signal(), SIGTERM);
        h.os.clock = &this->clock;
        h.os.keyboard = &keyboard;
    }

    EXPECT_EQ(level, 0);
    EXPECT_FALSE(h.core.orderly_end);
    EXPECT_TRUE(logged("stopped by signal 15"));
    // The program was on the line and then ended (and reaped: no zombie).
    ASSERT_GT(child, 0) << caller_got;
    EXPECT_EQ(masters_meanwhile, pty_masters(before) + 1) << "the program ran on a pty of its own";
    errno = 0;
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The line was hung up: the caller read the end of the connection.
    EXPECT_TRUE(hung_up);
    EXPECT_FALSE(host::serial_installed(h));
    // The console's terminal was raw while the host ran and is itself again.
    EXPECT_TRUE(raw_meanwhile);
    termios after{};
    ASSERT_EQ(::tcgetattr(term_slave, &after), 0);
    EXPECT_TRUE(canonical(after));
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_oflag, original.c_oflag);
    // Nothing the run opened is still open: no pty master, no pidfd, no
    // signal pipe. A hung-up stdio line keeps its descriptor number, held by
    // /dev/null so nothing reaches the caller by accident.
    auto expected = before;
    expected[host_end] = "/dev/null";
    EXPECT_EQ(open_descriptors(), expected);

    ::close(caller);
    ::close(host_end);
    ::close(term_master);
    ::close(term_slave);
}

}  // namespace
}  // namespace cvn::test
