// The clock and the one wait primitive every idle loop goes through.
//
// Nothing in the suite sleeps or spins on its own: a pause, a key wait or a
// modem answer wait is Clock::wait() on the things that may wake it. The real
// clock poll()s their descriptors; the fake clock only moves its time forward
// when the code waits, so a test of a ten-minute limit runs instantly.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <span>

namespace cvn::platform {

class WaitSet;

// Local wall-clock reading, as the PC's date and time services gave it.
struct LocalTime {
    int year = 1980;     // full year
    int month = 1;       // 1..12
    int day = 1;         // 1..31
    int weekday = 0;     // 0 = Sunday
    int hour = 0;        // 0..23
    int minute = 0;      // 0..59
    int second = 0;      // 0..59
    int hundredths = 0;  // 0..99
};

// Something a wait can be woken by: a line, the keyboard, a child's pty.
class Waitable {
public:
    virtual ~Waitable() = default;
    // Descriptor to poll for input, or -1 when there is none (fakes, closed).
    // An object whose descriptor has hung up should return -1 once it has
    // noticed (in on_readable()), or every later wait on it returns at once.
    virtual int wait_fd() const = 0;
    // True when input is already waiting in user space (decoded but unread
    // bytes, a fake's scripted input that is due): the wait returns at once.
    virtual bool pending() const { return false; }
    // Called by the wait after poll() reports the descriptor readable or hung
    // up, so the object can pull the bytes into its own buffer.
    virtual void on_readable() {}

    // Monotonic time (of the clock the object was given) at which pending()
    // turns true with no further input, e.g. a lone ESC held back to see
    // whether a key sequence follows; negative when there is none. A wait
    // ends no later than that moment when pending() is then true.
    virtual double wake_time() const { return -1.0; }
    // Descriptor to poll for writability while the object has output queued
    // that the peer has not taken yet; -1 when nothing is queued. When poll()
    // reports it writable the wait calls on_writable() and returns true.
    virtual int output_fd() const { return -1; }
    virtual void on_writable() {}

    // False while the object has no room for more input: its descriptor is
    // then watched only for the peer hanging up, the unread bytes stay with
    // the kernel (so back-pressure reaches the peer), and on_hangup() is
    // called instead of on_readable() when that is reported.
    virtual bool wants_input() const { return true; }
    virtual void on_hangup() { on_readable(); }
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    // Seconds since an arbitrary origin; never goes backwards.
    virtual double monotonic() const = 0;
    // Waits until one of `what` has input or `seconds` have passed (a
    // negative time-out waits without limit). Returns true when something
    // is ready, false on time-out. Null entries are skipped.
    virtual bool wait(std::span<Waitable* const> what, double seconds) = 0;

    // The signal that asked the program to stop, once the clock's waits have
    // seen one; 0 for none. A wait that sees the request simply returns; a
    // loop that waits again and again (a pause, a key wait, the relay) ends
    // early instead, and the program ends in its own frames.
    virtual int stop_request() const { return 0; }

    // Waits up to `seconds` for the whole-file lock of the open file `fd`
    // (exclusive, or shared) and takes it; true once it is held. The wait
    // ends the moment the conflicting holder lets go. This base version,
    // for clocks that cannot block on a lock, tries, waits the whole time
    // and tries once more.
    virtual bool wait_lock(int fd, bool exclusive, double seconds);

    // A wait set (platform/wait_set.h) whose waits run on this clock. This
    // base version hands each wait to wait() with what the set watches,
    // which is right for any clock but costs every object on every wait.
    virtual std::unique_ptr<WaitSet> make_wait_set();

    bool wait(std::initializer_list<Waitable*> what, double seconds) {
        return wait(std::span<Waitable* const>(what.begin(), what.size()), seconds);
    }
    void sleep(double seconds) { wait(std::span<Waitable* const>(), seconds); }
};

// Seconds since midnight with hundredths, as the time-of-day service gave it.
inline double seconds_of_day(const LocalTime& t) {
    return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

// The machine's clock: local time from the system clock and time zone,
// monotonic time from CLOCK_MONOTONIC, waits by poll().
//
// wait(): returns true at once when an entry is pending(); otherwise polls
// every wait_fd() (and output_fd()) that is not -1 until one reports, the
// time-out passes or the earliest future wake_time() comes with its object
// pending. Readable or hung-up descriptors get on_readable() (on_hangup()
// when input is not wanted) before the wait returns true. A signal does not
// end the wait early.
class RealClock : public Clock {
public:
    LocalTime now() const override;
    double monotonic() const override;
    using Clock::wait;
    bool wait(std::span<Waitable* const> what, double seconds) override;
    // Blocks on the lock itself (F_OFD_SETLKW), bounded by a timer signal
    // aimed at the calling thread.
    bool wait_lock(int fd, bool exclusive, double seconds) override;
    // Backed by epoll: a wait costs what reported and what changed.
    std::unique_ptr<WaitSet> make_wait_set() override;
};

// One non-blocking poll() pass over the descriptors of `what`: calls
// on_readable()/on_writable() on those that report and returns true when any
// did. The fake clock uses it so tests may mix real pipes with fake time.
bool poll_now(std::span<Waitable* const> what);

// A broken-down time as a LocalTime reading (a leap second reads as :59).
// Both clocks make their readings with it.
LocalTime local_time_of(const std::tm& parts, int hundredths);

// The pause the modem routines use: the time of day is read until it has
// moved on by at least `seconds` from the start, counting a pass through
// midnight as +86400. While it waits, `pump` (the line) is still polled and
// read, but input it already holds does not end the pause. A stop request
// ends it early.
void delay_seconds(Clock& clock, double seconds, std::span<Waitable* const> pump = {});
inline void delay_seconds(Clock& clock, double seconds, std::initializer_list<Waitable*> pump) {
    delay_seconds(clock, seconds, std::span<Waitable* const>(pump.begin(), pump.size()));
}

}  // namespace cvn::platform
