// Wait sets: the epoll one of the real clock and the listed one any clock
// gets, run through the same cases on socket pairs; and the fake clock's
// checking set, which must catch an object that changed what it waits for
// without saying so. Every wait here is zero-length or ended by data
// already written: nothing waits in real time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/wait_set.h"

namespace cvn::platform {
namespace {

// One end of a socket pair with settable interest, counting its callbacks.
struct Conn : Waitable {
    int fd = -1;
    bool want = true;       // wants_input()
    bool watch_out = false; // output_fd() is fd
    std::string got;
    int readable = 0, writable = 0, hangups = 0;
    bool closed = false;

    int wait_fd() const override { return closed ? -1 : fd; }
    bool wants_input() const override { return want; }
    int output_fd() const override { return watch_out && !closed ? fd : -1; }
    void on_readable() override {
        ++readable;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else closed = true;
    }
    void on_writable() override {
        ++writable;
        watch_out = false;  // it sent what it had
    }
    void on_hangup() override {
        ++hangups;
        closed = true;
    }
};

struct Pair {
    int fds[2] = {-1, -1};
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~Pair() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    void write_peer(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void close_end(int i) {
        close(fds[i]);
        fds[i] = -1;
    }
};

struct Kind {
    const char* name;
    std::function<std::unique_ptr<WaitSet>(Clock&)> make;
};

class WaitSetTest : public ::testing::TestWithParam<Kind> {
protected:
    RealClock clock_;
    std::unique_ptr<WaitSet> set_ = GetParam().make(clock_);
};

TEST_P(WaitSetTest, ReportsInputAndTimesOutWhenThereIsNone) {
    Pair a, b;
    Conn x, y;
    x.fd = a.fds[0];
    y.fd = b.fds[0];
    set_->add(x);
    set_->add(y);
    EXPECT_FALSE(set_->wait(0));
    b.write_peer("hi");
    EXPECT_TRUE(set_->wait(1.0));
    EXPECT_EQ(y.got, "hi");
    EXPECT_EQ(x.readable, 0);
    EXPECT_FALSE(set_->wait(0));  // read dry, nothing more
}

TEST_P(WaitSetTest, InterestIsReadAgainOnlyWhenToldOrAfterACallback) {
    Pair a;
    Conn x;
    x.fd = a.fds[0];
    x.want = false;  // full: only a hang-up matters
    set_->add(x);
    a.write_peer("data");
    EXPECT_FALSE(set_->wait(0));
    EXPECT_EQ(x.readable, 0);

    // Room again, but the set has not been told.
    x.want = true;
    EXPECT_FALSE(set_->wait(0));
    set_->changed(x);
    EXPECT_TRUE(set_->wait(0));
    EXPECT_EQ(x.got, "data");

    // Output queued: room to send is reported once, and the callback's own
    // change (nothing left to send) is taken without being told.
    x.watch_out = true;
    set_->changed(x);
    EXPECT_TRUE(set_->wait(0));
    EXPECT_EQ(x.writable, 1);
    EXPECT_FALSE(set_->wait(0));
    EXPECT_EQ(x.writable, 1);
    EXPECT_EQ(set_->last_reads(), 1u);  // the one object the callback ran for
}

TEST_P(WaitSetTest, PeerHangingUpIsReportedToAnObjectThatWantsNoInput) {
    Pair a;
    Conn x;
    x.fd = a.fds[0];
    x.want = false;
    set_->add(x);
    a.write_peer("unread");
    a.close_end(1);
    EXPECT_TRUE(set_->wait(1.0));
    EXPECT_EQ(x.hangups, 1);
    EXPECT_EQ(x.readable, 0);
    EXPECT_FALSE(set_->wait(0));  // it reports -1 now
}

TEST_P(WaitSetTest, ARemovedObjectIsNeverCalledEvenWhenItsNumberIsReused) {
    Conn old_one, new_one;
    auto a = std::make_unique<Pair>();
    old_one.fd = a->fds[0];
    set_->add(old_one);
    EXPECT_FALSE(set_->wait(0));
    set_->remove(old_one);
    const int number = a->fds[0];
    a.reset();
    Pair b;  // the system hands out the lowest free numbers again
    ASSERT_TRUE(b.fds[0] == number || b.fds[1] == number);
    const int mine = b.fds[0] == number ? 0 : 1;
    new_one.fd = b.fds[mine];
    set_->add(new_one);
    ASSERT_EQ(write(b.fds[1 - mine], "x", 1), 1);
    EXPECT_TRUE(set_->wait(1.0));
    EXPECT_EQ(new_one.got, "x");
    EXPECT_EQ(old_one.readable + old_one.hangups, 0);
}

TEST_P(WaitSetTest, OtherWaitablesWaitBesideTheSet) {
    Pair a, b;
    Conn inside, beside;
    inside.fd = a.fds[0];
    beside.fd = b.fds[0];
    set_->add(inside);
    Waitable* also[] = {&beside};
    b.write_peer("b");
    EXPECT_TRUE(set_->wait(1.0, also));
    EXPECT_EQ(beside.got, "b");
    a.write_peer("a");
    EXPECT_TRUE(set_->wait(1.0, also));
    EXPECT_EQ(inside.got, "a");
    EXPECT_FALSE(set_->wait(0, also));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WaitSetTest,
    ::testing::Values(Kind{"clock", [](Clock& c) { return c.make_wait_set(); }},
                      Kind{"listed", [](Clock& c) { return make_listed_wait_set(c, false); }}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST(FakeClockWaitSet, AnUnannouncedChangeEndsTheTestWithAMessage) {
    Pair a;
    Conn x;
    x.fd = a.fds[0];
    EXPECT_DEATH(
        {
            FakeClock clock;
            auto set = clock.make_wait_set();
            set->add(x);
            set->wait(0);
            x.want = false;  // and nobody tells the set
            set->wait(1.0);
        },
        "without telling the set");
}

TEST(FakeClockWaitSet, TimePassesOnlyAsFarAsTheWait) {
    FakeClock clock;
    auto set = clock.make_wait_set();
    Pair a;
    Conn x;
    x.fd = a.fds[0];
    set->add(x);
    const double t0 = clock.monotonic();
    EXPECT_FALSE(set->wait(30));
    EXPECT_DOUBLE_EQ(clock.monotonic() - t0, 30);
    clock.after(5, [&] { a.write_peer("late"); });
    EXPECT_TRUE(set->wait(60));
    EXPECT_DOUBLE_EQ(clock.monotonic() - t0, 35);
    EXPECT_EQ(x.got, "late");
}

}  // namespace
}  // namespace cvn::platform
