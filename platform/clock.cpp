#include "platform/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/files_internal.h"
#include "platform/wait_internal.h"

namespace cvn::platform {

namespace {

struct Watch {
    Waitable* object;
    bool input;        // polled for input (wait_fd)
    bool output;       // polled for room to send (output_fd)
    bool hangup_only;  // input not wanted: polled for the peer's hang-up
};

// The descriptors to poll for `what`, gathered afresh for every poll() so an
// object that closed in its callback drops out. An object that reads and
// sends on one descriptor has one entry, so the entries never outnumber the
// descriptors (poll() refuses more than the descriptor limit).
void gather(std::span<Waitable* const> what, std::vector<pollfd>& fds, std::vector<Watch>& watches) {
    fds.clear();
    watches.clear();
    for (Waitable* w : what) {
        if (w == nullptr) continue;
        const int in = w->wait_fd();
        const int out = w->output_fd();
        if (in >= 0) {
            const bool wanted = w->wants_input();
            short events = wanted ? POLLIN : POLLRDHUP;
            if (out == in) events |= POLLOUT;
            fds.push_back(pollfd{in, events, 0});
            watches.push_back(Watch{w, true, out == in, !wanted});
        }
        if (out >= 0 && out != in) {
            fds.push_back(pollfd{out, POLLOUT, 0});
            watches.push_back(Watch{w, false, true, false});
        }
    }
}

// Hands what poll() reported to the objects; true when anything reported.
bool dispatch(const std::vector<pollfd>& fds, const std::vector<Watch>& watches) {
    bool any = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short r = fds[i].revents;
        if (r == 0) continue;
        any = true;
        const Watch& w = watches[i];
        detail::deliver(*w.object, detail::FdRole{w.input, w.output, w.hangup_only},
                        static_cast<unsigned short>(r));
    }
    return any;
}

bool any_pending(std::span<Waitable* const> what) {
    for (Waitable* w : what)
        if (w != nullptr && w->pending()) return true;
    return false;
}

// Earliest wake_time() still in the future, or +inf.
double next_wake(std::span<Waitable* const> what, double now) {
    double best = INFINITY;
    for (Waitable* w : what) {
        if (w == nullptr) continue;
        double t = w->wake_time();
        if (t >= 0 && t > now && t < best) best = t;
    }
    return best;
}

}  // namespace

namespace detail {

int timeout_ms(double seconds) {
    if (seconds <= 0) return 0;
    double ms = std::ceil(seconds * 1000.0);  // never wake before the time
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(ms);
}

void deliver(Waitable& w, const FdRole& role, unsigned r) {
    // Everything but room to send (hang-up, error, POLLNVAL too) is the
    // input side's to learn of, on its next read.
    const bool for_input = role.input && (!role.output || (r & ~static_cast<unsigned>(POLLOUT)) != 0);
    if (for_input) {
        if (role.hangup_only) w.on_hangup();
        else w.on_readable();
    }
    if (role.output && (!role.input || (r & POLLOUT) != 0)) w.on_writable();
}

}  // namespace detail

LocalTime RealClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm parts{};
    localtime_r(&secs, &parts);
    return local_time_of(parts, static_cast<int>(ts.tv_nsec / 10'000'000));
}

LocalTime local_time_of(const std::tm& parts, int hundredths) {
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.weekday = parts.tm_wday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    t.hundredths = hundredths;
    return t;
}

double RealClock::monotonic() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool RealClock::wait(std::span<Waitable* const> what, double seconds) {
    if (any_pending(what)) return true;
    if (std::isnan(seconds)) seconds = 0;
    const bool limited = seconds >= 0;
    const double deadline = limited ? monotonic() + seconds : INFINITY;
    std::vector<pollfd> fds;
    std::vector<Watch> watches;
    for (;;) {
        double now = monotonic();
        double until = std::min(deadline, next_wake(what, now));
        int timeout = std::isinf(until) ? -1 : detail::timeout_ms(until - now);
        gather(what, fds, watches);
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR) continue;  // the loop recomputes what is left
            return false;
        }
        if (n > 0 && dispatch(fds, watches)) return true;
        if (any_pending(what)) return true;
        if (limited && monotonic() >= deadline) return false;
    }
}

bool Clock::wait_lock(int fd, bool exclusive, double seconds) {
    if (detail::lock_whole(fd, exclusive)) return true;
    if (!(seconds > 0)) return false;
    sleep(seconds);
    return detail::lock_whole(fd, exclusive);
}

namespace {

// The timer that bounds a blocking lock wait interrupts it with this signal;
// its handler does nothing, and is installed without SA_RESTART so the
// fcntl() returns EINTR.
void on_lock_timer(int) {}

int lock_timer_signal() {
    static const int sig = [] {
        const int s = SIGRTMIN + 2;
        struct sigaction sa {};
        sa.sa_handler = on_lock_timer;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        return ::sigaction(s, &sa, nullptr) == 0 ? s : -1;
    }();
    return sig;
}

timespec timespec_of(double seconds) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_sec == 0 && ts.tv_nsec == 0) ts.tv_nsec = 1;
    return ts;
}

}  // namespace

bool RealClock::wait_lock(int fd, bool exclusive, double seconds) {
    if (detail::lock_whole(fd, exclusive)) return true;
    if (!(seconds > 0)) return false;
    const int sig = lock_timer_signal();
    timer_t timer{};
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = sig;
    ev._sigev_un._tid = ::gettid();
    if (sig < 0 || ::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return Clock::wait_lock(fd, exclusive, seconds);
    const double deadline = monotonic() + seconds;
    // The timer repeats after its first shot, so one that fired just before
    // the fcntl() was entered is followed by another that ends it.
    itimerspec when{};
    when.it_value = timespec_of(seconds);
    when.it_interval = timespec_of(0.01);
    ::timer_settime(timer, 0, &when, nullptr);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    bool held = false;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
            held = true;
            break;
        }
        if (errno != EINTR || monotonic() >= deadline) break;
    }
    ::timer_delete(timer);
    return held;
}

bool poll_now(std::span<Waitable* const> what) {
    std::vector<pollfd> fds;
    std::vector<Watch> watches;
    gather(what, fds, watches);
    if (fds.empty()) return false;
    int n;
    do {
        n = poll(fds.data(), fds.size(), 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && dispatch(fds, watches);
}

namespace {

// Hides a pumped object's held input from the wait, so a delay lasts its
// full length while the line keeps being read.
class Pumped : public Waitable {
public:
    explicit Pumped(Waitable* inner) : inner_(inner) {}
    int wait_fd() const override { return inner_->wait_fd(); }
    void on_readable() override { inner_->on_readable(); }
    int output_fd() const override { return inner_->output_fd(); }
    void on_writable() override { inner_->on_writable(); }
    bool wants_input() const override { return inner_->wants_input(); }
    void on_hangup() override { inner_->on_hangup(); }

private:
    Waitable* inner_;
};

}  // namespace

void delay_seconds(Clock& clock, double seconds, std::span<Waitable* const> pump) {
    if (!(seconds > 0)) return;
    std::vector<Pumped> wrapped;
    wrapped.reserve(pump.size());
    for (Waitable* w : pump)
        if (w != nullptr) wrapped.emplace_back(w);
    std::vector<Waitable*> what;
    for (Pumped& p : wrapped) what.push_back(&p);

    // Counted in whole hundredths, the resolution of the reading, so that
    // rounding can never leave a remainder too small to wait for.
    auto hundredths_of_day = [](const LocalTime& t) {
        return ((t.hour * 60L + t.minute) * 60L + t.second) * 100L + t.hundredths;
    };
    const long need = static_cast<long>(std::ceil(std::min(seconds, 86399.0) * 100.0 - 1e-6));
    const long start = hundredths_of_day(clock.now());
    for (;;) {
        long passed = hundredths_of_day(clock.now()) - start;
        if (passed < 0) passed += 8640000L;
        if (passed >= need || clock.stop_request() != 0) return;
        clock.wait(std::span<Waitable* const>(what), static_cast<double>(need - passed) / 100.0);
    }
}

}  // namespace cvn::platform
