// Stop signals: the handler only notes the signal and wakes a wait; what was
// there before is put back when the holder goes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace cvn::platform {
namespace {

std::set<std::string> open_descriptors() {
    std::set<std::string> out;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return out;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.insert(e->d_name);
    closedir(d);
    return out;
}

volatile sig_atomic_t g_own_handler_ran = 0;
void own_handler(int) { g_own_handler_ran = 1; }

bool handler_is(int sig, void (*fn)(int)) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler == fn;
}

TEST(StopSignals, ASignalWakesAWaitAndIsRemembered) {
    RealClock clock;
    StopSignals stop(stop_on_term | stop_on_int);
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(stop.signal(), 0);
    EXPECT_FALSE(clock.wait({&stop}, 0.0));

    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(clock.wait({&stop}, 30.0));  // woken, not timed out
    EXPECT_EQ(stop.signal(), signal_int);
    // The pipe was emptied: the next wait times out, the signal stays noted.
    EXPECT_FALSE(clock.wait({&stop}, 0.0));
    EXPECT_EQ(stop.signal(), signal_int);

    // The first stop is the one reported.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(clock.wait({&stop}, 30.0));
    EXPECT_EQ(stop.signal(), signal_int);

    stop.clear();
    EXPECT_EQ(stop.signal(), 0);
    EXPECT_FALSE(clock.wait({&stop}, 0.0));
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(clock.wait({&stop}, 30.0));
    EXPECT_EQ(stop.signal(), signal_term);
}

TEST(StopSignals, OnlyTheChosenSignalsAreTaken) {
    signal(SIGHUP, own_handler);
    {
        StopSignals stop(stop_on_term);
        ASSERT_TRUE(stop.ok());
        EXPECT_TRUE(handler_is(SIGHUP, own_handler));
        EXPECT_FALSE(handler_is(SIGTERM, SIG_DFL));
        g_own_handler_ran = 0;
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_EQ(g_own_handler_ran, 1);
        EXPECT_EQ(stop.signal(), 0);
    }
    signal(SIGHUP, SIG_DFL);
}

TEST(StopSignals, TheHolderPutsBackWhatWasThereAndClosesItsPipe) {
    signal(SIGTERM, own_handler);
    signal(SIGPIPE, SIG_DFL);
    const auto before = open_descriptors();
    {
        StopSignals stop(stop_on_term | stop_on_hup);
        ASSERT_TRUE(stop.ok());
        EXPECT_FALSE(handler_is(SIGTERM, own_handler));
        EXPECT_TRUE(handler_is(SIGPIPE, SIG_IGN));  // a write to a gone peer fails instead
        EXPECT_NE(open_descriptors(), before);
        // Only one holder at a time: the handler has one pipe to wake.
        StopSignals second(stop_on_term);
        EXPECT_FALSE(second.ok());
        EXPECT_EQ(second.wait_fd(), -1);
    }
    EXPECT_TRUE(handler_is(SIGTERM, own_handler));
    EXPECT_TRUE(handler_is(SIGHUP, SIG_DFL));
    EXPECT_TRUE(handler_is(SIGPIPE, SIG_DFL));
    EXPECT_EQ(open_descriptors(), before);
    signal(SIGTERM, SIG_DFL);

    // Free again for the next holder.
    StopSignals next(stop_on_term);
    EXPECT_TRUE(next.ok());
}

// The fake clock with a stop request the test sets, as a signal sets the
// host's: a wait returns when the request comes, as the host's wakes on its
// signal pipe.
class StoppableFakeClock : public FakeClock {
public:
    int stop_request() const override { return stop; }
    using Clock::wait;
    bool wait(std::span<Waitable* const> what, double seconds) override {
        std::vector<Waitable*> all(what.begin(), what.end());
        all.push_back(&request_);
        return FakeClock::wait(all, seconds);
    }
    int stop = 0;

private:
    struct Request : Waitable {
        explicit Request(const StoppableFakeClock& c) : clock(c) {}
        const StoppableFakeClock& clock;
        int wait_fd() const override { return -1; }
        bool pending() const override { return clock.stop != 0; }
    } request_{*this};
};

TEST(StopRequest, EndsAPauseAndAKeyWaitEarly) {
    StoppableFakeClock clock;
    FakeKeyboard keys;
    const double t0 = clock.monotonic();
    clock.after(2.0, [&] { clock.stop = 15; });
    delay_seconds(clock, 60.0);
    EXPECT_NEAR(clock.monotonic() - t0, 2.0, 0.011);  // ended at the stop, not after a minute

    // With the stop already there, neither waits at all.
    const double t1 = clock.monotonic();
    delay_seconds(clock, 60.0);
    EXPECT_EQ(wait_key(clock, keys, 30.0), -1);
    EXPECT_EQ(wait_key(clock, keys), -1);  // even without a limit
    EXPECT_EQ(clock.monotonic(), t1);
    // A key already typed is still read.
    keys.type("x");
    EXPECT_EQ(wait_key(clock, keys, 30.0), 'x');

    // Without a stop the same key wait runs its time out.
    clock.stop = 0;
    EXPECT_EQ(wait_key(clock, keys, 30.0), -1);
    EXPECT_NEAR(clock.monotonic() - t1, 30.0, 0.011);
}

// Under a file size limit (ulimit -f, a quota) a node is not killed by
// SIGXFSZ in the middle of a record: the write fails, and what it added to
// the file is cut off again, so a record file stays whole records.
TEST(StopSignals, AWritePastTheFileSizeLimitFailsAndIsCutBack) {
    char dir[] = "/tmp/cvn-fsize-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/RECORDS.DAT";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        StopSignals stop(stop_on_term);
        const rlimit limit{3000, 3000};
        if (!stop.ok() || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        File f = open_file(path, OpenMode::create);
        const std::string record(1300, 'r');
        for (int i = 0; i < 2; ++i)
            if (!f.write(record)) ::_exit(11);
        if (f.write(record)) ::_exit(12);  // 3900 bytes would pass the limit
        if (f.error() != dos_error::disk_write_error) ::_exit(13);
        if (f.size() != 2600) ::_exit(14);
        if (f.write_at(1300, record.data(), record.size()) == false) ::_exit(15);  // within: fine
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(file_size(path), 2600);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace cvn::platform
