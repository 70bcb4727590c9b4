// An idle node must use no processor time: wait on a silent COM-port-like
// descriptor and a silent keyboard, in the one-second slices the host's
// tick loop uses, and measure the processor time that took.
//
// bench_idle_wait [SECONDS]   (default 10) — prints the share of one core
// and PASS when it is under 1 %.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace {

using cvn::platform::Waitable;

// The host's end of a line whose modem says nothing.
struct SilentLine : Waitable {
    int fd;
    long wakeups = 0;
    int wait_fd() const override { return fd; }
    void on_readable() override { ++wakeups; }
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0)) seconds = 10.0;

    int line_fds[2], key_fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line_fds) != 0 || pipe(key_fds) != 0) {
        std::perror("bench_idle_wait");
        return 2;
    }
    cvn::platform::RealClock clock;
    SilentLine line;
    line.fd = line_fds[0];
    cvn::platform::TerminalKeyboard keyboard(key_fds[0], clock);

    const double wall0 = clock.monotonic();
    const double cpu0 = cpu_seconds();
    long slices = 0;
    while (clock.monotonic() - wall0 < seconds) {
        double left = seconds - (clock.monotonic() - wall0);
        clock.wait({&line, &keyboard}, left < 1.0 ? left : 1.0);
        keyboard.key_available();  // the key poll every pass makes
        ++slices;
    }
    const double cpu = cpu_seconds() - cpu0;
    const double wall = clock.monotonic() - wall0;
    const double share = 100.0 * cpu / wall;
    const bool pass = share < 1.0 && line.wakeups == 0;
    std::printf("idle wait: %.2f s wall, %.4f s processor (user+sys) in %ld waits = %.3f%% of one core: %s\n",
                wall, cpu, slices, share, pass ? "PASS" : "FAIL");
    close(line_fds[0]);
    close(line_fds[1]);
    close(key_fds[0]);
    close(key_fds[1]);
    return pass ? 0 : 1;
}
