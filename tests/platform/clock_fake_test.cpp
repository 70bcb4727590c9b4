// The fake clock: time moves only when code waits, scheduled callbacks run
// at their moment, and the midnight rule of the modem routines' delay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fake_clock.h"

namespace cvn::platform {
namespace {

// A waitable the test switches by hand.
struct Flag : Waitable {
    bool ready = false;
    // A negative value means that the object names no moment at which it wants to be woken.
    double wake = -1.0;
    // With -1 there is no descriptor to look at, so only pending() and wake_time() can influence a
    // wait.
    int wait_fd() const override { return -1; }
    bool pending() const override { return ready; }
    double wake_time() const override { return wake; }
};

// The weekday is not set here; the clock works it out from the date, and the w digit in the
// expected strings checks that, with 0 for Sunday.
LocalTime at(int y, int mo, int d, int h, int mi, int s, int hs = 0) {
    LocalTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.hundredths = hs;
    return t;
}

// Puts every field into one string, so a single comparison covers a carry through all of them and
// a failure shows the whole date.
std::string text(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d w%d %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.weekday,
                  t.hour, t.minute, t.second, t.hundredths);
    return buf;
}

TEST(FakeClock, TimeMovesOnlyWhenCodeWaits) {
    FakeClock clock(at(2026, 3, 14, 9, 30, 0));
    const double start = clock.monotonic();
    EXPECT_EQ(text(clock.now()), "2026-03-14 w6 09:30:00.00");
    EXPECT_EQ(clock.monotonic(), start);
    EXPECT_EQ(text(clock.now()), "2026-03-14 w6 09:30:00.00");

    Flag idle;
    // False means that the time-out ran out with nothing pending.
    EXPECT_FALSE(clock.wait({&idle}, 2.5));
    EXPECT_NEAR(clock.monotonic() - start, 2.5, 1e-9);
    EXPECT_EQ(text(clock.now()), "2026-03-14 w6 09:30:02.50");

    clock.sleep(0.07);
    EXPECT_EQ(text(clock.now()), "2026-03-14 w6 09:30:02.57");
    // sleep() counts as a wait as well, so there are two, and their lengths add up to 2.5 + 0.07.
    EXPECT_EQ(clock.waits(), 2u);
    EXPECT_DOUBLE_EQ(clock.waited(), 2.57);
}

TEST(FakeClock, PendingEndsTheWaitWithoutTimePassing) {
    FakeClock clock;
    Flag idle, ready;
    ready.ready = true;
    const double start = clock.monotonic();
    // Null entries are skipped, and the ready object stands last, so the whole list has to be
    // looked at before any time may pass.
    EXPECT_TRUE(clock.wait({&idle, nullptr, &ready}, 600));
    EXPECT_TRUE(clock.wait({&ready}, -1));  // no limit, but input is there
    EXPECT_EQ(clock.monotonic(), start);
}

TEST(FakeClock, ScheduledCallbackEndsTheWaitAtItsMoment) {
    FakeClock clock(at(2026, 1, 1, 12, 0, 0));
    const double start = clock.monotonic();
    Flag line;
    clock.after(30, [&] { line.ready = true; });
    bool late_ran = false;
    clock.after(90, [&] { late_ran = true; });

    EXPECT_TRUE(clock.wait({&line}, 60));
    EXPECT_NEAR(clock.monotonic() - start, 30, 1e-9);
    EXPECT_EQ(text(clock.now()), "2026-01-01 w4 12:00:30.00");
    EXPECT_FALSE(late_ran);
    // Only the callback due at 90 is left; the one that ended the wait is removed once it has run.
    EXPECT_EQ(clock.scheduled(), 1u);

    // A callback that leaves nothing pending does not end the wait early.
    line.ready = false;
    // The clock stands at 30, so this wait may last until 130. The callback at 90 runs on the way,
    // and the wait then goes on for its remaining 40 seconds.
    EXPECT_FALSE(clock.wait({&line}, 100));
    EXPECT_TRUE(late_ran);
    EXPECT_NEAR(clock.monotonic() - start, 130, 1e-9);
}

TEST(FakeClock, CallbacksRunInTimeOrderAndMayScheduleMore) {
    FakeClock clock;
    const double start = clock.monotonic();
    std::vector<std::string> log;
    Flag done;
    clock.after(5, [&] { log.push_back("b"); });
    clock.after(2, [&] {
        log.push_back("a");
        // The delay counts from the moment the outer callback runs, so this one is due at 2 + 1 =
        // 3, ahead of those at 5. The clock must therefore look for the next due callback again
        // after each one it runs.
        clock.after(1, [&] { log.push_back("a+1"); });
    });
    clock.after(5, [&] { log.push_back("c"); });  // same moment as b: after it
    // at() takes a moment on the monotonic clock, not a delay, hence the added start.
    clock.at(start + 7, [&] {
        log.push_back("d");
        done.ready = true;
    });
    EXPECT_TRUE(clock.wait({&done}, -1));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a+1", "b", "c", "d"}));
    EXPECT_NEAR(clock.monotonic() - start, 7, 1e-9);
}

TEST(FakeClock, WaitEndsAtAWakeTime) {
    FakeClock clock;
    Flag held;
    held.wake = clock.monotonic() + 0.25;
    // The object turns pending at its wake time; the wait must stop there
    // rather than sleep through its whole time-out (or forever).
    clock.after(0.25, [&] { held.ready = true; });
    const double start = clock.monotonic();
    EXPECT_TRUE(clock.wait({&held}, 10));
    EXPECT_NEAR(clock.monotonic() - start, 0.25, 1e-9);

    Flag lone;
    lone.wake = clock.monotonic() + 0.5;
    // Nothing is scheduled for this object, so its wake time alone must move the clock, and must
    // also keep the unlimited wait from being taken for one that cannot end.
    struct Timed : Waitable {
        const Clock* clock;
        double when;
        int wait_fd() const override { return -1; }
        bool pending() const override { return clock->monotonic() >= when; }
        double wake_time() const override { return when; }
    } timed;
    timed.clock = &clock;
    timed.when = clock.monotonic() + 0.5;
    EXPECT_TRUE(clock.wait({&timed}, -1));
    EXPECT_GE(clock.monotonic(), timed.when);
    // Stopping a hair early would leave pending() false, so the clock may land slightly past the
    // moment, by less than 10 microseconds.
    EXPECT_LT(clock.monotonic(), timed.when + 1e-5);
}

TEST(FakeClock, RealDescriptorsAreLookedAtWithoutWaiting) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // pending() is not overridden, so the read count is what shows that the wait noticed the
    // descriptor and called on_readable().
    struct Pipe : Waitable {
        int fd;
        int reads = 0;
        int wait_fd() const override { return fd; }
        void on_readable() override {
            char buf[16];
            if (read(fd, buf, sizeof buf) > 0) ++reads;
        }
    } p;
    p.fd = fds[0];
    FakeClock clock;
    const double start = clock.monotonic();
    // The pipe is empty, so the three seconds pass on the fake clock only.
    EXPECT_FALSE(clock.wait({&p}, 3));
    EXPECT_NEAR(clock.monotonic() - start, 3, 1e-9);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(clock.wait({&p}, 3));
    EXPECT_EQ(p.reads, 1);
    // Still 3 in total: the second wait found its byte at once and cost no time.
    EXPECT_NEAR(clock.monotonic() - start, 3, 1e-9);
    close(fds[0]);
    close(fds[1]);
}

TEST(FakeClock, CalendarRollsOver) {
    struct Case {
        LocalTime start;
        double seconds;
        const char* expect;
    };
    // The rows cover a carry through every field up to the year, the leap day of 2024, its absence
    // in 2023, 99 + 1 hundredths becoming a full second, and a span of several days in one sleep.
    const Case cases[] = {
        {at(1999, 12, 31, 23, 59, 59, 50), 1.0, "2000-01-01 w6 00:00:00.50"},
        {at(2024, 2, 28, 12, 0, 0), 86400, "2024-02-29 w4 12:00:00.00"},
        {at(2023, 2, 28, 23, 0, 0), 3600, "2023-03-01 w3 00:00:00.00"},
        {at(2026, 6, 30, 23, 59, 0, 99), 0.01, "2026-06-30 w2 23:59:01.00"},
        {at(1980, 1, 1, 0, 0, 0), 7 * 86400.0, "1980-01-08 w2 00:00:00.00"},
    };
    for (const Case& c : cases) {
        FakeClock clock(c.start);
        clock.sleep(c.seconds);
        EXPECT_EQ(text(clock.now()), c.expect) << text(c.start) << " + " << c.seconds;
    }
}

TEST(FakeClock, SettingTheWallClockLeavesMonotonicAlone) {
    FakeClock clock(at(2026, 5, 1, 8, 0, 0));
    const double before = clock.monotonic();
    // The date goes backwards here, which must not show in the monotonic time that waits and
    // callbacks are measured by.
    clock.set_now(at(2026, 4, 30, 23, 0, 0));
    EXPECT_EQ(clock.monotonic(), before);
    EXPECT_EQ(text(clock.now()), "2026-04-30 w4 23:00:00.00");
}

using FakeClockDeathTest = ::testing::Test;

TEST_F(FakeClockDeathTest, WaitWithoutLimitThatNothingCanEndFailsLoudly) {
    // In this style the child process runs the test again from its start instead of continuing
    // from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeClock clock;
    Flag idle;
    // The statement runs in the child, so the clock of this process is unchanged and the next
    // check starts from the same state.
    EXPECT_DEATH(clock.wait({&idle}, -1), "FakeClock: a wait without time-out has nothing scheduled");
    // Callbacks that run but never make anything pending do not save it.
    EXPECT_DEATH(
        {
            clock.after(10, [] {});
            clock.wait({&idle}, -1);
        },
        "nothing scheduled");
}

TEST_F(FakeClockDeathTest, EndlessZeroLengthPollingFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeClock clock;
    Flag idle;
    // Waits of zero length never move the time, so this loop can end only if the clock itself
    // counts them and aborts.
    EXPECT_DEATH(
        {
            for (;;) clock.wait({&idle}, 0);
        },
        "spinning");
}

// The modem routines' pause reads the time of day, not the monotonic clock.
TEST(DelaySeconds, CountsThroughMidnight) {
    struct Case {
        LocalTime start;
        double seconds;
        const char* expect;
    };
    // The time of day drops to zero at midnight, so a plain difference from the start would turn
    // negative. From 23:59:59.90 a pause of 0.25 must end at 00:00:00.15, neither early nor a day
    // late.
    const Case cases[] = {
        {at(2026, 12, 31, 23, 59, 59, 50), 1.0, "2027-01-01 w5 00:00:00.50"},
        {at(2026, 3, 1, 23, 59, 59, 90), 0.25, "2026-03-02 w1 00:00:00.15"},
        {at(2026, 3, 1, 23, 59, 59, 99), 0.05, "2026-03-02 w1 00:00:00.04"},
        {at(2026, 3, 1, 12, 0, 0, 0), 0.4, "2026-03-01 w0 12:00:00.40"},
        {at(2026, 3, 1, 12, 0, 0, 0), 0.75, "2026-03-01 w0 12:00:00.75"},
    };
    for (const Case& c : cases) {
        FakeClock clock(c.start);
        delay_seconds(clock, c.seconds);
        EXPECT_EQ(text(clock.now()), c.expect) << text(c.start) << " + " << c.seconds;
    }
}

TEST(DelaySeconds, LastsItsTimeWhileTheLineHoldsInputAndKeepsItRead) {
    FakeClock clock(at(2026, 3, 1, 10, 0, 0));
    Flag line;
    line.ready = true;  // bytes the caller sent wait unread
    const double start = clock.monotonic();
    // A plain wait would return at once because the line is already pending; the pause has to last
    // its full half second all the same.
    delay_seconds(clock, 0.5, {&line});
    EXPECT_NEAR(clock.monotonic() - start, 0.5, 1e-9);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Pipe : Waitable {
        int fd;
        std::string got;
        int wait_fd() const override { return fd; }
        bool pending() const override { return !got.empty(); }
        void on_readable() override {
            char buf[16];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
    } modem;
    modem.fd = fds[0];
    // ASSERT_EQ may be used in this callback because the lambda returns void.
    clock.after(0.1, [&] { ASSERT_EQ(write(fds[1], "OK\r\n", 4), 4); });
    const double before = clock.monotonic();
    // The bytes arrive after 0.1 and make the object pending, yet they must be read into got while
    // the remaining 0.9 seconds still pass.
    delay_seconds(clock, 1.0, {&modem});
    EXPECT_EQ(modem.got, "OK\r\n");
    EXPECT_NEAR(clock.monotonic() - before, 1.0, 1e-9);
    close(fds[0]);
    close(fds[1]);
}

TEST(DelaySeconds, NothingForNoTime) {
    FakeClock clock;
    delay_seconds(clock, 0);
    delay_seconds(clock, -1);
    // Zero and negative lengths return before any wait is made, so not even a zero-length one is
    // counted.
    EXPECT_EQ(clock.waits(), 0u);
}

}  // namespace
}  // namespace cvn::platform
