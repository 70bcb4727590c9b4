/*
 * Reads wall-clock and monotonic time and waits on a set of descriptors with poll(). A wait first
 * asks each object for input already pending, then polls their descriptors and tells the ready
 * ones through on_readable().
 */
#include "modem/system_clock.h"

#include <ctime>
#include <poll.h>
#include <vector>

namespace cvn::modem {

platform::LocalTime SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    platform::LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.weekday = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // Whole hundredths, 0 to 99: 987654321 ns gives 98.
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
}

double SystemClock::monotonic() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool SystemClock::wait(std::span<platform::Waitable* const> what, double seconds) {
    // Input already held by an object would not make its descriptor readable, so poll() could
    // sleep despite it.
    for (auto* w : what)
        if (w && w->pending()) return true;
    std::vector<pollfd> fds;
    std::vector<platform::Waitable*> owners;
    for (auto* w : what) {
        if (w && w->wait_fd() >= 0) {
            fds.push_back({w->wait_fd(), POLLIN, 0});
            owners.push_back(w);
        }
    }
    // The deadline is fixed once, so a poll() cut short by a signal resumes with only the time
    // left.
    const double until = monotonic() + seconds;
    while (true) {
        int ms = -1;
        if (seconds >= 0) {
            double left = until - monotonic();
            if (left <= 0) return false;
            // Rounds up so as not to wake early: 0.0101 s left becomes 11 ms, not 10.
            ms = static_cast<int>(left * 1000.0 + 0.999);
        }
        int rc = poll(fds.data(), fds.size(), ms);
        if (rc > 0) {
            bool any = false;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents) {
                    owners[i]->on_readable();
                    any = true;
                }
            }
            if (any) return true;
        }
        if (rc == 0 && seconds >= 0) return false;
    }
}

}  // namespace cvn::modem
