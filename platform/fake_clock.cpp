#include "platform/fake_clock.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/files_internal.h"
#include "platform/wait_set.h"

namespace cvn::platform {

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// A hundred years: longer time-outs are taken as this, which keeps the
// calendar arithmetic far from overflow.
constexpr double kLongest = 100.0 * 366 * 86400;
constexpr std::uint64_t kSpinLimit = 10'000'000;

// Only the upper end is clamped, so callers sort out negative values first. Rounding is to the
// nearest microsecond: a wait of 0.0000004 s becomes 0.
std::int64_t span_us(double seconds) {
    if (seconds > kLongest) seconds = kLongest;
    return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

// First microsecond at which monotonic() reads at least `t`.
std::int64_t at_or_after_us(double t) {
    if (t > kLongest) t = kLongest;
    // The product can round to just below the true value, so the loop repeats the division
    // monotonic() does until the result really reaches `t`. Otherwise an entry could be woken and
    // still see its time as not yet come.
    auto us = static_cast<std::int64_t>(std::ceil(t * 1e6));
    while (static_cast<double>(us) / 1e6 < t) ++us;
    return us;
}

// Plain division truncates toward zero, which is wrong for dates before 1970: -1 us must be second
// -1 with 999999 us left over (hundredth 99), not second 0 with a negative fraction.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

FakeClock::FakeClock(const LocalTime& start) { set_now(start); }

void FakeClock::set_now(const LocalTime& t) {
    tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    // timegm treats the fields as a plain calendar, normalising overflows
    // (hour 24 is the next day), which is all the fake needs.
    time_t secs = timegm(&parts);
    wall_us_ = static_cast<std::int64_t>(secs) * 1'000'000 + static_cast<std::int64_t>(t.hundredths) * 10'000;
}

LocalTime FakeClock::now() const {
    std::int64_t secs = floor_div(wall_us_, 1'000'000);
    std::int64_t frac = wall_us_ - secs * 1'000'000;
    time_t tt = static_cast<time_t>(secs);
    tm parts{};
    gmtime_r(&tt, &parts);
    return local_time_of(parts, static_cast<int>(frac / 10'000));
}

double FakeClock::monotonic() const { return static_cast<double>(mono_us_) / 1e6; }

void FakeClock::after(double seconds, std::function<void()> action) {
    // Zero, negative and NaN delays are due now, but the callback still runs only from a wait(),
    // not from here.
    std::int64_t due = mono_us_ + (seconds > 0 ? span_us(seconds) : 0);
    events_.push_back(Event{due, next_order_++, std::move(action)});
}

void FakeClock::at(double monotonic_time, std::function<void()> action) {
    events_.push_back(Event{at_or_after_us(monotonic_time), next_order_++, std::move(action)});
}

void FakeClock::advance_to(std::int64_t mono_us) {
    if (mono_us <= mono_us_) return;
    std::int64_t step = mono_us - mono_us_;
    mono_us_ = mono_us;
    wall_us_ += step;
    waited_us_ += step;
}

bool FakeClock::run_due() {
    bool ran = false;
    for (;;) {
        // An index of events_.size() stands for "none due yet".
        std::size_t pick = events_.size();
        for (std::size_t i = 0; i < events_.size(); ++i) {
            const Event& e = events_[i];
            if (e.due_us > mono_us_) continue;
            if (pick == events_.size() || e.due_us < events_[pick].due_us ||
                (e.due_us == events_[pick].due_us && e.order < events_[pick].order))
                pick = i;
        }
        if (pick == events_.size()) return ran;
        // Taken out of the list before it is called, because the action may append to events_ and
        // move its storage. The search then starts afresh, so an event added with no delay runs in
        // this same call.
        std::function<void()> action = std::move(events_[pick].action);
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(pick));
        ran = true;
        if (action) action();  // may schedule further events
    }
}

bool FakeClock::ready(std::span<Waitable* const> what) const {
    for (Waitable* w : what)
        if (w != nullptr && w->pending()) return true;
    return false;
}

void FakeClock::fail(const char* why) const {
    std::fprintf(stderr, "FakeClock: %s (at monotonic %.6f s)\n", why, monotonic());
    std::fflush(stderr);
    std::abort();
}

bool FakeClock::wait_lock(int fd, bool exclusive, double seconds) {
    ++waits_;
    const std::int64_t deadline = mono_us_ + (seconds > 0 ? span_us(seconds) : 0);
    for (;;) {
        if (detail::lock_whole(fd, exclusive)) return true;
        std::int64_t next = deadline;
        for (const Event& e : events_)
            if (e.due_us < next) next = e.due_us;
        advance_to(next);
        const bool ran = run_due();
        if (!ran && mono_us_ >= deadline) return detail::lock_whole(fd, exclusive);
    }
}

std::unique_ptr<WaitSet> FakeClock::make_wait_set() { return make_listed_wait_set(*this, true); }

bool FakeClock::wait(std::span<Waitable* const> what, double seconds) {
    ++waits_;
    if (std::isnan(seconds)) seconds = 0;
    // Real descriptors (a pipe a test writes to) are looked at without
    // waiting; fake time never waits for real input.
    if (poll_now(what) || ready(what)) {
        // Callbacks already due stay queued on this path; they run in a later wait that finds
        // nothing ready at its start.
        idle_spins_ = 0;
        return true;
    }
    // A negative time-out means no limit.
    const bool limited = seconds >= 0;
    const std::int64_t deadline = limited ? mono_us_ + span_us(seconds) : kNever;
    bool progress = false;
    for (;;) {
        if (run_due()) {
            progress = true;
            if (poll_now(what) || ready(what)) break;
        }
        std::int64_t next = deadline;
        for (const Event& e : events_)
            if (e.due_us < next) next = e.due_us;
        for (Waitable* w : what) {
            if (w == nullptr) continue;
            double t = w->wake_time();
            if (t < 0) continue;
            std::int64_t us = at_or_after_us(t);
            // Wake times not in the future are skipped: as `next` they would keep time from
            // advancing, and the loop would never reach its deadline.
            if (us > mono_us_ && us < next) next = us;
        }
        if (next == kNever)
            fail("a wait without time-out has nothing scheduled that could end it");
        if (next > mono_us_) {
            advance_to(next);
            progress = true;
        }
        if (run_due()) progress = true;
        if (poll_now(what) || ready(what)) break;
        // A wait of 0.02 s with a callback at 0.01 s passes here twice: first at the callback's
        // time, going round again if nothing became ready, then at the deadline.
        if (mono_us_ >= deadline) {
            if (progress) {
                // Only waits that neither moved time nor ran a callback count as idle, and the
                // count carries over from call to call.
                idle_spins_ = 0;
            } else if (++idle_spins_ >= kSpinLimit) {
                fail("ten million zero-length waits in a row found nothing: the code is spinning");
            }
            return false;
        }
    }
    idle_spins_ = 0;
    return true;
}

}  // namespace cvn::platform
