// The real clock's wait: poll() on the descriptors of what may wake it.
// No timing is asserted; only what woke the wait and what it reported.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/fake_clock.h"

namespace cvn::platform {
namespace {

// One end of a pipe or socket pair, read into a string when poll() says so.
struct End : Waitable {
    int fd = -1;
    std::string got;
    int readable = 0;
    bool eof = false;
    // After end of file the descriptor is withdrawn, because a hung-up pipe stays ready in poll()
    // and would wake later waits at once.
    int wait_fd() const override { return eof ? -1 : fd; }
    bool pending() const override { return !got.empty(); }
    void on_readable() override {
        // Counts calls, not bytes, so a test can tell a wake through the descriptor from one that
        // pending() caused.
        ++readable;
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
        } else {
            eof = true;
        }
    }
};

// Owns both ends of a pipe; -1 marks an end that is already closed, so the destructor skips it.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    void close_writer() {
        close(fds[1]);
        // Without this the destructor would close the same number again, by then possibly another
        // descriptor.
        fds[1] = -1;
    }
};

TEST(RealClock, DataWrittenLaterWakesTheWait) {
    RealClock clock;
    Pipe p;
    End line;
    line.fd = p.fds[0];
    // The 50 ms pause lets the main thread enter wait() first. If it is late the test still holds,
    // since the bytes are then simply ready.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(write(p.fds[1], "RING\r\n", 6), 6);
    });
    // A generous limit: only a broken wait ever reaches it.
    bool woke = clock.wait({&line}, 60.0);
    // The thread uses p and its descriptors by reference, so it has to end before they go out of
    // scope.
    writer.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(line.got, "RING\r\n");
    // Six bytes written in one call fit the 64-byte buffer, so a single on_readable() takes them
    // all.
    EXPECT_EQ(line.readable, 1);
}

TEST(RealClock, PendingInputReturnsAtOnceEvenWithoutLimit) {
    RealClock clock;
    End line;
    line.got = "x";  // already in user space; there is no descriptor at all
    // A negative limit means no time limit. With fd at -1 nothing could wake poll(), so the call
    // returns just because pending() is already true; a wait that skipped that check would hang
    // here.
    EXPECT_TRUE(clock.wait({&line}, -1));
    EXPECT_EQ(line.readable, 0);
}

TEST(RealClock, ObjectsWithoutDescriptorAreSkipped) {
    RealClock clock;
    Pipe p;
    // none keeps fd at -1, so wait_fd() gives the wait nothing to poll for it; the list below also
    // holds a null pointer.
    End none, line;
    line.fd = p.fds[0];
    ASSERT_EQ(write(p.fds[1], "k", 1), 1);
    EXPECT_TRUE(clock.wait({&none, nullptr, &line}, 60.0));
    EXPECT_EQ(none.readable, 0);
    EXPECT_EQ(line.got, "k");
}

TEST(RealClock, SilenceTimesOut) {
    RealClock clock;
    Pipe p;
    End line;
    line.fd = p.fds[0];
    // The write end stays open, so there is neither data nor a hang-up and the 0.05 s limit has to
    // end the wait.
    EXPECT_FALSE(clock.wait({&line}, 0.05));
    EXPECT_EQ(line.readable, 0);
    // A limit of zero looks once and returns without sleeping.
    EXPECT_FALSE(clock.wait({&line}, 0));
}

TEST(RealClock, HangUpIsReportedToTheObject) {
    RealClock clock;
    Pipe p;
    End line;
    line.fd = p.fds[0];
    // Closing the sole write end makes the pipe report a hang-up without any data. on_readable()
    // then reads 0 bytes and sets eof, which is how the object learns of it.
    p.close_writer();
    EXPECT_TRUE(clock.wait({&line}, 60.0));
    EXPECT_TRUE(line.eof);
    EXPECT_EQ(line.wait_fd(), -1);
}

extern "C" void ignore_signal(int) {}

TEST(RealClock, SignalDoesNotEndTheWait) {
    // old keeps the previous SIGUSR1 action, which is put back after the wait so that later tests
    // in this process see it unchanged.
    struct sigaction sa{}, old{};
    sa.sa_handler = ignore_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: poll() fails with EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    RealClock clock;
    Pipe p;
    End line;
    line.fd = p.fds[0];
    // The signal must hit the thread that sits in poll(). pthread_kill() aims it there, while a
    // signal sent to the process could be handled by the other thread.
    pthread_t waiter = pthread_self();
    std::atomic<bool> signalled{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pthread_kill(waiter, SIGUSR1);
        signalled = true;
        // The byte follows 100 ms after the signal. A wait that gave up on EINTR would return in
        // that gap with got still empty.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(write(p.fds[1], "z", 1), 1);
    });
    bool woke = clock.wait({&line}, 60.0);
    other.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(woke);
    EXPECT_EQ(line.got, "z");  // it was the data that ended the wait
}

TEST(RealClock, WritableOutputIsReported) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Has output to send but nothing to read: wait_fd() stays -1 and output_fd() offers the
    // descriptor while something is queued.
    struct Out : Waitable {
        int fd = -1;
        bool queued = true;
        int writable = 0;
        int wait_fd() const override { return -1; }
        int output_fd() const override { return queued ? fd : -1; }
        void on_writable() override {
            ++writable;
            // Clearing queued turns output_fd() into -1. A socket with room is writable all the
            // time, so leaving it offered would make the second wait return true as well.
            queued = false;
        }
    } out;
    out.fd = sv[0];
    RealClock clock;
    EXPECT_TRUE(clock.wait({&out}, 60.0));
    EXPECT_EQ(out.writable, 1);
    EXPECT_FALSE(clock.wait({&out}, 0));  // nothing queued any more
    close(sv[0]);
    close(sv[1]);
}

// An object with no room for input: bytes waiting on its socket do not wake
// the wait (they stay with the kernel), the peer hanging up does, reported
// as a hang-up; with room again the bytes are read as usual. The fake clock
// looks at real descriptors the same way.
TEST(RealClock, InputNotWantedIsLeftUnreadButAHangUpIsReported) {
    struct Full : End {
        bool room = false;
        int hangups = 0;
        bool wants_input() const override { return room; }
        void on_hangup() override { ++hangups; }
    };
    RealClock real;
    FakeClock fake;
    for (Clock* clock : {static_cast<Clock*>(&real), static_cast<Clock*>(&fake)}) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        Full f;
        f.fd = sv[0];
        ASSERT_EQ(write(sv[1], "abc", 3), 3);
        EXPECT_FALSE(clock->wait({&f}, 0));
        EXPECT_EQ(f.readable, 0);
        EXPECT_EQ(f.hangups, 0);
        shutdown(sv[1], SHUT_WR);
        EXPECT_TRUE(clock->wait({&f}, 0));
        EXPECT_EQ(f.hangups, 1);
        EXPECT_EQ(f.readable, 0);
        f.room = true;
        EXPECT_TRUE(clock->wait({&f}, 0));
        EXPECT_EQ(f.got, "abc");
        close(sv[0]);
        close(sv[1]);
    }
}

// Reading and sending on one descriptor: one wait reports both, input
// first, and room to send alone does not pass for input.
TEST(RealClock, OneDescriptorForInputAndOutputReportsEach) {
    struct Both : End {
        bool queued = true;
        std::string order;
        int output_fd() const override { return queued ? fd : -1; }
        void on_readable() override {
            order += 'r';
            End::on_readable();
        }
        void on_writable() override {
            order += 'w';
            queued = false;
        }
    };
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RealClock clock;
    Both b;
    b.fd = sv[0];
    EXPECT_TRUE(clock.wait({&b}, 0));
    EXPECT_EQ(b.order, "w");
    b.queued = true;
    b.order.clear();
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    b.got.clear();
    EXPECT_TRUE(clock.wait({&b}, 0));
    EXPECT_EQ(b.order, "rw");
    EXPECT_EQ(b.got, "x");
    close(sv[0]);
    close(sv[1]);
}

TEST(RealClock, WakeTimeEndsTheWait) {
    RealClock clock;
    // Woken by time alone. wake_time() tells the wait when to look again, and from that moment
    // pending() answers true, which is what makes wait() return true long before the 60 s limit.
    struct Timed : Waitable {
        const Clock* clock;
        double when;
        int wait_fd() const override { return -1; }
        bool pending() const override { return clock->monotonic() >= when; }
        double wake_time() const override { return when; }
    } timed;
    timed.clock = &clock;
    timed.when = clock.monotonic() + 0.05;
    EXPECT_TRUE(clock.wait({&timed}, 60.0));
}

TEST(RealClock, ReadsLocalDateAndTime) {
    RealClock clock;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // time() reads a coarser clock that can lag CLOCK_REALTIME by a tick,
        // so the reference is taken from the same clock as the one under test.
        timespec before{}, after{};
        clock_gettime(CLOCK_REALTIME, &before);
        LocalTime now = clock.now();
        clock_gettime(CLOCK_REALTIME, &after);
        if (before.tv_sec != after.tv_sec) continue;  // a second boundary passed in between
        time_t t0 = before.tv_sec;
        tm parts{};
        localtime_r(&t0, &parts);
        EXPECT_EQ(now.year, parts.tm_year + 1900);
        EXPECT_EQ(now.month, parts.tm_mon + 1);
        EXPECT_EQ(now.day, parts.tm_mday);
        EXPECT_EQ(now.weekday, parts.tm_wday);
        EXPECT_EQ(now.hour, parts.tm_hour);
        EXPECT_EQ(now.minute, parts.tm_min);
        EXPECT_EQ(now.second, parts.tm_sec);
        EXPECT_GE(now.hundredths, 0);
        EXPECT_LE(now.hundredths, 99);
        break;
    }
    double a = clock.monotonic();
    double b = clock.monotonic();
    EXPECT_LE(a, b);
}

TEST(RealClockDelay, PumpsTheLine) {
    RealClock clock;
    Pipe p;
    End line;
    line.fd = p.fds[0];
    ASSERT_EQ(write(p.fds[1], "OK", 2), 2);
    delay_seconds(clock, 0.05, {&line});
    EXPECT_EQ(line.got, "OK");  // read while it waited; held input did not end it
}

}  // namespace
}  // namespace cvn::platform
