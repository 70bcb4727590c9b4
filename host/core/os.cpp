#include "host/core/os.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/core/exit_request.h"
#include "host/core/host.h"

namespace cvn::host {

namespace {

// A signal handler can only reach static storage: the stop flag and the
// write end of the pipe that wakes the wait.
volatile sig_atomic_t g_stop_signal = 0;
int g_wake_fd = -1;

void on_stop_signal(int sig) {
    const int saved = errno;
    g_stop_signal = sig;
    if (g_wake_fd >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wake_fd, &b, 1);
    }
    errno = saved;
}

// A screen refresh at most this often; waits are cut so none is missed.
constexpr double refresh_gap = 0.02;

}  // namespace

struct HostClock::Pipe : platform::Waitable {
    int fds[2] = {-1, -1};
    int wait_fd() const override { return fds[0]; }
    void on_readable() override {
        char buf[64];
        while (::read(fds[0], buf, sizeof buf) > 0) {
        }
    }
};

int stop_signal() { return g_stop_signal; }

HostClock::HostClock(platform::Clock& inner, std::function<void()> refresh)
    : inner_(inner), refresh_(std::move(refresh)) {}

HostClock::~HostClock() {
    if (pipe_) {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        for (int s : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(s, &sa, nullptr);
        g_wake_fd = -1;
        ::close(pipe_->fds[0]);
        ::close(pipe_->fds[1]);
    }
}

void HostClock::catch_stop_signals(Host& h) {
    host_ = &h;
    g_stop_signal = 0;
    if (pipe_) return;
    auto p = std::make_unique<Pipe>();
    if (::pipe2(p->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    pipe_ = std::move(p);
    g_wake_fd = pipe_->fds[1];
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(s, &sa, nullptr);
    // A caller's connection that goes away must not kill us on a write.
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, nullptr);
}

void HostClock::check_stop() {
    if (g_stop_signal != 0 && host_ != nullptr && !host_->core.ending) end_by_signal(*host_, g_stop_signal);
}

bool HostClock::wait(std::span<platform::Waitable* const> what, double seconds) {
    check_stop();
    std::vector<platform::Waitable*> all(what.begin(), what.end());
    if (pipe_ && host_ != nullptr && !host_->core.ending) all.push_back(pipe_.get());

    if (refresh_) {
        const double now = inner_.monotonic();
        const double since = last_refresh_ < 0 ? refresh_gap : now - last_refresh_;
        if (since >= refresh_gap) {
            refresh_();
            last_refresh_ = now;
        } else if (seconds < 0 || seconds > refresh_gap - since) {
            // Too soon to draw again: wait the rest of the gap first, then
            // draw what changed meanwhile and wait the remainder.
            const double first = refresh_gap - since;
            if (inner_.wait(all, first)) {
                check_stop();
                return true;
            }
            refresh_();
            last_refresh_ = inner_.monotonic();
            if (seconds >= 0) seconds -= first;
        }
    }
    const bool ready = inner_.wait(all, seconds);
    check_stop();
    return ready;
}

}  // namespace cvn::host
