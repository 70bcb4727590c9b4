// A clock for tests: time stands still until the code under test waits.
//
// A wait that nothing ends moves time straight to its time-out; a test makes
// things happen in between by scheduling callbacks ("30 seconds from now the
// caller types JOHN") that run when the waiting code's time reaches them.
// The wall clock is a plain local calendar without time zones or DST.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace cvn::platform {

class FakeClock : public Clock {
public:
    // Starts at `start` (its weekday is ignored and computed from the date);
    // monotonic time starts at 1000 s, not 0, like any arbitrary origin.
    explicit FakeClock(const LocalTime& start = LocalTime{});

    LocalTime now() const override;
    double monotonic() const override;

    // Returns true at once when an entry is pending() (or a real descriptor
    // among them is readable). Otherwise time moves forward to the earliest
    // of: the time-out, the next scheduled callback, the next wake_time() of
    // an entry. Callbacks due are run in time order (ties in the order they
    // were scheduled); when one leaves an entry pending the wait returns
    // true at that moment. A wait without limit that nothing could end
    // aborts the test with a message instead of hanging it, and so does a
    // loop of ten million zero-length waits in a row that never find input.
    using Clock::wait;
    bool wait(std::span<Waitable* const> what, double seconds) override;

    // Tries the lock; while it is refused, time moves on to the next
    // scheduled callback (which may let the holder go) and the lock is
    // tried again, up to the time-out. Counted as one wait.
    bool wait_lock(int fd, bool exclusive, double seconds) override;
    // A wait set on this clock that checks, at every wait, that its objects
    // told it of every change in what they wait for.
    std::unique_ptr<WaitSet> make_wait_set() override;

    // Runs `action` when the waiting code's time reaches `seconds` from now.
    void after(double seconds, std::function<void()> action);
    // Same, at a monotonic() time (a time already past means at the next wait).
    void at(double monotonic_time, std::function<void()> action);
    std::size_t scheduled() const { return events_.size(); }

    // Sets the wall clock (the monotonic time is not touched), as a sysop
    // changing the PC's date would.
    void set_now(const LocalTime& t);

    // Number of wait() calls so far, and the fake seconds they let pass.
    std::uint64_t waits() const { return waits_; }
    double waited() const { return static_cast<double>(waited_us_) / 1e6; }

private:
    struct Event {
        std::int64_t due_us;
        std::uint64_t order;
        std::function<void()> action;
    };

    void advance_to(std::int64_t mono_us);
    bool run_due();                        // true when one ran
    bool ready(std::span<Waitable* const> what) const;
    [[noreturn]] void fail(const char* why) const;

    std::int64_t wall_us_ = 0;  // microseconds since 1970-01-01 00:00 of the fake calendar
    std::int64_t mono_us_ = 1000'000'000;
    std::int64_t waited_us_ = 0;
    std::uint64_t waits_ = 0;
    std::uint64_t idle_spins_ = 0;
    std::uint64_t next_order_ = 0;
    std::vector<Event> events_;
};

}  // namespace cvn::platform
