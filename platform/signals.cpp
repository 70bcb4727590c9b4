#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace cvn::platform {

const int signal_term = SIGTERM;
const int signal_int = SIGINT;
const int signal_hup = SIGHUP;

namespace {

// What the handler may touch: static storage only.
volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_wake_fd = -1;
bool g_held = false;

struct Caught {
    unsigned bit;
    int sig;
};
constexpr Caught caught_signals[] = {{stop_on_term, SIGTERM}, {stop_on_int, SIGINT}, {stop_on_hup, SIGHUP}};

// Dispositions before we took them, put back by the destructor.
struct sigaction g_previous[3];
struct sigaction g_previous_pipe;
struct sigaction g_previous_xfsz;

void on_stop(int sig) {
    const int saved = errno;
    if (g_caught == 0) g_caught = sig;
    const int fd = g_wake_fd;
    if (fd >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(unsigned which) : which_(which) {
    if (g_held) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    g_held = true;
    g_caught = 0;
    g_wake_fd = write_fd_;

    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(caught_signals); ++i)
        if (which_ & caught_signals[i].bit) ::sigaction(caught_signals[i].sig, &sa, &g_previous[i]);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, &g_previous_pipe);
    // Past a file size limit a write fails (and is reported) instead of
    // killing the node in the middle of a record.
    ::sigaction(SIGXFSZ, &ign, &g_previous_xfsz);
}

StopSignals::~StopSignals() {
    if (!ok()) return;
    for (std::size_t i = 0; i < std::size(caught_signals); ++i)
        if (which_ & caught_signals[i].bit) ::sigaction(caught_signals[i].sig, &g_previous[i], nullptr);
    ::sigaction(SIGPIPE, &g_previous_pipe, nullptr);
    ::sigaction(SIGXFSZ, &g_previous_xfsz, nullptr);
    g_wake_fd = -1;
    ::close(read_fd_);
    ::close(write_fd_);
    g_held = false;
}

int StopSignals::signal() const { return ok() ? static_cast<int>(g_caught) : 0; }

void StopSignals::clear() {
    if (!ok()) return;
    g_caught = 0;
    on_readable();
}

void StopSignals::on_readable() {
    char buf[64];
    while (::read(read_fd_, buf, sizeof buf) > 0) {
    }
}

}  // namespace cvn::platform
