// The clock and the one wait primitive every idle loop goes through.
//
// Nothing in the suite sleeps or spins on its own: a pause, a key wait or a
// modem answer wait is Clock::wait() on the things that may wake it. The real
// clock poll()s their descriptors; the fake clock only moves its time forward
// when the code waits, so a test of a ten-minute limit runs instantly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace cvn::platform {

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
    virtual int wait_fd() const = 0;
    // True when input is already waiting in user space (decoded but unread
    // bytes, a fake's scripted input that is due): the wait returns at once.
    virtual bool pending() const { return false; }
    // Called by the wait after poll() reports the descriptor readable or hung
    // up, so the object can pull the bytes into its own buffer.
    virtual void on_readable() {}
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    // Seconds since an arbitrary origin; never goes backwards.
    virtual double monotonic() const = 0;
    // Waits until one of `what` has input or `seconds` have passed (a
    // negative time-out waits without limit). Returns true when something
    // is ready, false on time-out.
    virtual bool wait(std::span<Waitable* const> what, double seconds) = 0;

    bool wait(std::initializer_list<Waitable*> what, double seconds) {
        return wait(std::span<Waitable* const>(what.begin(), what.size()), seconds);
    }
    void sleep(double seconds) { wait(std::span<Waitable* const>(), seconds); }
};

// Seconds since midnight with hundredths, as the time-of-day service gave it.
inline double seconds_of_day(const LocalTime& t) {
    return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

}  // namespace cvn::platform
