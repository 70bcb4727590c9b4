// A program that owns the port: bytes between its pseudo-terminal and the
// COM port, the local mirror, real zmodem transfers, and hanging up.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/process_fixture.h"

using namespace cvn::platform;
using proc_test::JumpClock;
using proc_test::ScratchDir;
using proc_test::finish_rz;
using proc_test::reap;
using proc_test::start_rz;
using proc_test::SocketComPort;

namespace {

// Our end of the line and the port's end.
struct Line {
    Line() {
        int sv[2];
        // Close-on-exec keeps both ends out of the programs the tests start; a copy left in a
        // child would hide the closing of that end from the other side.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
        ours = sv[0];
        theirs = sv[1];
        ::fcntl(theirs, F_SETFL, ::fcntl(theirs, F_GETFL) | O_NONBLOCK);
    }
    // The other end is left alone: SocketComPort closes the descriptor it is given.
    ~Line() {
        if (ours >= 0) ::close(ours);
    }
    void close_ours() {
        ::close(ours);
        ours = -1;
    }
    int ours = -1;
    int theirs = -1;  // owned by the port once one is made on it
};

// On a blocking socket this waits while the buffer is full, so large data needs a thread of its
// own. MSG_NOSIGNAL turns a vanished peer into an error, which ends the loop quietly, instead of a
// SIGPIPE.
void send_all(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

// Returns only at end of file or on an error. The port's end must therefore be closed by then, or
// be closed later by another thread, which is why tests that use this keep the port in an inner
// block.
std::string recv_until_eof(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// The callback keeps a bare pointer to the caller's string, so that string must outlive the run. A
// null pointer leaves the mirror unset.
PortRunOptions in_dir(const ScratchDir& d, std::string* mirror = nullptr) {
    PortRunOptions o;
    o.directory = d.path.string();
    if (mirror)
        o.mirror = [mirror](const std::uint8_t* b, std::size_t n) {
            mirror->append(reinterpret_cast<const char*>(b), n);
        };
    return o;
}

}  // namespace

TEST(ProcessRelay, EveryByteCrossesBothWaysUnchanged) {
    ScratchDir d;
    Line line;
    std::string sent = proc_test::all_bytes();
    // The values run up and then down, 512 bytes in all; at 17 a write the port needs at least 31
    // writes for them.
    std::string reversed(sent.rbegin(), sent.rend());
    sent += reversed;
    // Everything the caller types is waiting before the program starts.
    send_all(line.ours, sent);
    std::string mirrored;
    RealClock clock;
    RunResult r;
    {
        // A tiny queue and short writes, so every path through partial
        // writes is taken.
        SocketComPort port(line.theirs, 64, 17);
        SystemProcessRunner runner;
        // head stops by itself after exactly 512 bytes, so the run needs no end of file from the
        // caller.
        r = runner.run_on_port({"head", "-c", std::to_string(sent.size())}, port, clock,
                               in_dir(d, &mirrored));
    }
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.carrier_lost);
    // The comparison also rules out a terminal echo, which would send the caller's bytes back a
    // second time.
    EXPECT_EQ(recv_until_eof(line.ours), sent);
    EXPECT_EQ(mirrored, sent);
}

// The line is told to carry the program's bytes unchanged around exactly
// what the program sends, unless the program writes the host's own text.
TEST(ProcessRelay, TheLineIsTransparentForJustTheProgramsBytes) {
    struct Case {
        bool transparent;
        std::string seen;
    };
    for (const Case& c : {Case{true, "[binary]\xc9\xcd[text]"}, Case{false, "\xc9\xcd"}}) {
        ScratchDir d;
        Line line;
        RealClock clock;
        RunResult r;
        {
            SocketComPort port(line.theirs);
            port.mark_transparency();
            SystemProcessRunner runner;
            PortRunOptions o = in_dir(d);
            o.transparent = c.transparent;
            r = runner.run_on_port({"printf", "\\311\\315"}, port, clock, o);
        }
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(recv_until_eof(line.ours), c.seen) << c.transparent;
    }
}

TEST(ProcessRelay, ProgramOutputIsSentInFullThroughASlowPort) {
    ScratchDir d;
    // 1048576 + 4096 + 256 = 1052928 bytes, which at 100 a write takes at least 10530 writes.
    std::string data = random_bytes(1 << 20, 7) + std::string(4096, '\xff') + proc_test::all_bytes();
    d.put("big.bin", data);
    Line line;
    std::string received;
    // Has to read during the run: nothing else empties our end, and a megabyte is more than a
    // socket buffer usually holds.
    std::thread reader([&] { received = recv_until_eof(line.ours); });
    std::string mirrored;
    RealClock clock;
    RunResult r;
    {
        SocketComPort port(line.theirs, 512, 100);
        SystemProcessRunner runner;
        r = runner.run_on_port({"cat", "big.bin"}, port, clock, in_dir(d, &mirrored));
    }
    // Joined after the inner block, because the reader meets end of file only when the port's
    // destructor closes its end.
    reader.join();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
    EXPECT_TRUE(mirrored == data);
}

TEST(ProcessRelay, CallerInputReachesAProgramThatReadsSlowly) {
    ScratchDir d;
    std::string data = random_bytes(1 << 20, 11) + std::string(4096, '\xff') + proc_test::all_bytes();
    Line line;
    // Sent from this thread before the run, the data would fill the socket and block with nobody
    // reading it yet.
    std::thread writer([&] { send_all(line.ours, data); });
    RealClock clock;
    RunResult r;
    {
        SocketComPort port(line.theirs);
        SystemProcessRunner runner;
        // dd with one-byte reads now and then keeps the pty's buffer full.
        r = runner.run_on_port(
            {"sh", "-c", "head -c 1000 > out; dd bs=1 count=3000 status=none >> out; head -c " +
                             std::to_string(data.size() - 4000) + " >> out; echo done"},
            port, clock, in_dir(d));
    }
    writer.join();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    // The three stages read 1000, 3000 and 1048928 bytes from the same terminal, 1052928 together,
    // so a byte lost between two of them shows up here.
    std::string out = d.slurp("out");
    EXPECT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data);
    // The bare newline shows that the terminal adds no carriage return, and the lack of anything
    // else that the input was not echoed.
    EXPECT_EQ(recv_until_eof(line.ours), "done\n");
}

TEST(ProcessRelay, ZmodemSendThroughTheRelayArrivesByteIdentical) {
    ScratchDir from, to;
    std::string every;
    for (int rep = 0; rep < 256; ++rep) every += proc_test::all_bytes();
    // 200000 + 65536 + 300000 = 565536 bytes, which leaves room above the 500000 that the mirror
    // must exceed.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ff.bin", std::string(200000, '\xff')},
        {"every.bin", every},
        {"mixed.bin", random_bytes(300000, 3)},
    };
    for (const auto& [name, content] : files) from.put(name, content);

    Line line;
    // rz shares our end of the line, which stays open after it ends, as the
    // modem keeps the call when the protocol program is done.
    pid_t rz = start_rz(line.ours, to);
    ASSERT_GT(rz, 0);
    RealClock clock;
    RunResult r;
    std::size_t mirrored = 0;
    SocketComPort port(line.theirs, 1024, 300);
    SystemProcessRunner runner;
    PortRunOptions o = in_dir(from);
    o.mirror = [&](const std::uint8_t*, std::size_t n) { mirrored += n; };
    r = runner.run_on_port({"sz", "ff.bin", "every.bin", "mixed.bin"}, port, clock, o);
    finish_rz(rz);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.carrier_lost);
    for (const auto& [name, content] : files) {
        std::string got = to.slurp(name);
        EXPECT_EQ(got.size(), content.size()) << name;
        EXPECT_TRUE(got == content) << name;
    }
    // The local screen saw the protocol go by (zmodem escapes, so more).
    EXPECT_GT(mirrored, 500000u);
}

TEST(ProcessRelay, CarrierLossMidTransferEndsTheProgram) {
    ScratchDir from, to;
    from.put("large.bin", random_bytes(8 << 20, 5));
    Line line;
    pid_t rz = start_rz(line.ours, to);
    ASSERT_GT(rz, 0);
    RealClock clock;
    RunResult r;
    std::size_t written = 0;
    {
        SocketComPort port(line.theirs);
        // 262144 bytes are a thirty-second of the file, so the carrier goes well before the
        // transfer can finish.
        port.drop_after(256 * 1024);
        SystemProcessRunner runner;
        r = runner.run_on_port({"sz", "large.bin"}, port, clock, in_dir(from));
        written = port.written();
    }
    ::kill(rz, SIGKILL);
    // Waiting for rz to be gone means nothing writes to its file any more when the size is checked
    // below.
    reap(rz);
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.carrier_lost);
    EXPECT_NE(r.exit_code, 0);
    // The relay stopped sending when the carrier went.
    EXPECT_LT(written, 256u * 1024 + 64 * 1024);
    EXPECT_LT(to.slurp("large.bin").size(), 8u << 20);
}

TEST(ProcessRelay, PeerGoingAwayMidTransferEndsTheProgram) {
    ScratchDir from, to;
    from.put("large.bin", random_bytes(8 << 20, 9));
    Line line;
    pid_t rz = start_rz(line.ours, to);
    ASSERT_GT(rz, 0);
    RealClock clock;
    RunResult r;
    {
        SocketComPort port(line.theirs);
        SystemProcessRunner runner;
        PortRunOptions o = in_dir(from);
        std::size_t seen = 0;
        // Runs inside run_on_port, once per piece of program output. Killing rz and closing our
        // descriptor are both needed: rz holds copies of our end as its standard input and output,
        // and the port sees the line close only when the last copy is gone.
        o.mirror = [&](const std::uint8_t*, std::size_t n) {
            seen += n;
            if (seen > 200000 && rz > 0) {
                ::kill(rz, SIGKILL);
                reap(rz);
                // Keeps later calls from doing this again, and tells the check after the run that
                // the cut took place.
                rz = -1;
                line.close_ours();
            }
        };
        r = runner.run_on_port({"sz", "large.bin"}, port, clock, o);
    }
    if (rz > 0) {
        ::kill(rz, SIGKILL);
        reap(rz);
    }
    ASSERT_TRUE(r.started);
    EXPECT_EQ(rz, -1) << "the transfer never got going";
    EXPECT_TRUE(r.carrier_lost);
    EXPECT_NE(r.exit_code, 0);
}

TEST(ProcessRelay, HangupEndsAProgramWaitingForInput) {
    // The program sits in a read; carrier loss alone must end it, by the
    // hang-up itself (a kill after the grace would end it with SIGKILL).
    // The terminal's hang-up wakes the read before it signals the session,
    // so the program may see the end of its input first: it then waits on
    // for the signal instead of exiting on its own.
    ScratchDir d;
    Line line;
    RealClock clock;
    RunResult r;
    {
        SocketComPort port(line.theirs);
        port.drop_after(1);  // gone as soon as the program has said anything
        SystemProcessRunner runner;
        PortRunOptions o = in_dir(d);
        o.hangup_grace_seconds = 60;
        r = runner.run_on_port({"sh", "-c", "echo READY; read x; sleep 30; exit 0"}, port, clock, o);
    }
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.carrier_lost);
    EXPECT_EQ(r.exit_code, signal_exit_base + SIGHUP);
}

TEST(ProcessRelay, ProgramIgnoringHangupIsKilledAfterTheGrace) {
    ScratchDir d;
    Line line;
    // A bounded wait that finds nothing ready moves this clock on by its whole time-out, so the
    // grace passes without sleeping.
    JumpClock clock;
    RunResult r;
    auto start = std::chrono::steady_clock::now();
    {
        SocketComPort port(line.theirs);
        port.drop_after(1);
        SystemProcessRunner runner;
        PortRunOptions o = in_dir(d);
        o.hangup_grace_seconds = 30;
        // An ignored signal stays ignored across exec, so sleep disregards SIGHUP too, and exec
        // leaves no shell in between that could end in its place.
        r = runner.run_on_port({"sh", "-c", "trap '' HUP; echo READY; exec sleep 600"}, port,
                               clock, o);
    }
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.carrier_lost);
    EXPECT_EQ(r.exit_code, signal_exit_base + SIGKILL);
    EXPECT_GE(clock.monotonic() - 1000.0, 30.0);
    // The thirty seconds were the fake clock's, not ours.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ProcessRelay, AFinishedProgramsPtyHeldByAnotherIsLetGo) {
    // The program leaves a process behind in a session of its own that
    // keeps the terminal open; the relay must not wait for it.
    ScratchDir d;
    Line line;
    JumpClock clock;
    RunResult r;
    std::string mirrored;
    {
        SocketComPort port(line.theirs);
        SystemProcessRunner runner;
        // The background child of a non-interactive shell leads no process group, so setsid need
        // not fork and $! stays the process id of the sleep.
        r = runner.run_on_port({"sh", "-c", "setsid sleep 600 & echo $!; echo hi"}, port, clock,
                               in_dir(d, &mirrored));
    }
    // Reads the digits up to the first newline: "4321\nhi\n" gives 4321. Without output it gives
    // 0, and kill on 0 would signal the test's own process group, hence the check that follows.
    pid_t holder = static_cast<pid_t>(std::atol(mirrored.c_str()));
    // Done before the assertions, since a failed ASSERT returns and would leave the sleep running.
    if (holder > 0) ::kill(holder, SIGKILL);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.carrier_lost);
    EXPECT_NE(mirrored.find("hi\n"), std::string::npos) << mirrored;
    EXPECT_GT(holder, 0);
}

TEST(ProcessRelay, ALineThatTakesNothingIsGivenUpAfterTheProgramEnds) {
    ScratchDir d;
    Line line;
    JumpClock clock;
    RunResult r;
    {
        SocketComPort port(line.theirs);
        // From here write() returns 0 while carrier() stays true, so no hang-up tells the relay to
        // stop trying.
        port.stall();
        SystemProcessRunner runner;
        r = runner.run_on_port({"echo", "unsendable"}, port, clock, in_dir(d));
    }
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.carrier_lost);
    EXPECT_GE(clock.monotonic() - 1000.0, 30.0);
}

TEST(ProcessRelay, NoCallerOnLineHangsTheProgramUpAtOnce) {
    ScratchDir d;
    Line line;
    line.close_ours();
    RealClock clock;
    RunResult r;
    {
        SocketComPort port(line.theirs);
        std::uint8_t probe[1];
        // With its queue empty, read() calls pull(), whose recv returns 0 and sets eof_. Until
        // then carrier() would still be true.
        port.read(probe, 1);  // the port notices its peer is gone
        ASSERT_FALSE(port.open());
        SystemProcessRunner runner;
        PortRunOptions o = in_dir(d);
        o.hangup_grace_seconds = 60;
        r = runner.run_on_port({"sh", "-c", "read x; exit 0"}, port, clock, o);
    }
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.carrier_lost);
    EXPECT_EQ(r.exit_code, signal_exit_base + SIGHUP);
}

TEST(ProcessRelay, WorksForAHostStartedWithoutStandardStreams) {
    // A service may start the host with 0..2 closed; the descriptors the
    // runner makes then land there and must not be mistaken for them.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit so that it does not run on into the remaining tests. With its
    // streams closed the exit status is its only report, so each failure has its own, 10 to 14.
    if (pid == 0) {
        ::close(0);
        ::close(1);
        ::close(2);
        SystemProcessRunner runner;
        RunResult missing = runner.run({"cvn-no-such-program"}, {});
        if (missing.started || missing.error != 2) ::_exit(10);
        int low[2];
        // New descriptors take the lowest free numbers, so the pair is expected at the bottom; the
        // copies from 10 up allow those numbers to be freed before the run.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, low) != 0) ::_exit(11);
        // Our line elsewhere, so the pseudo-terminal takes 0 and 1.
        int sv[2] = {::fcntl(low[0], F_DUPFD_CLOEXEC, 10), ::fcntl(low[1], F_DUPFD_CLOEXEC, 10)};
        ::close(low[0]);
        ::close(low[1]);
        ::fcntl(sv[1], F_SETFL, O_NONBLOCK);
        RealClock clock;
        RunResult r;
        {
            SocketComPort port(sv[1]);
            r = runner.run_on_port({"sh", "-c", "test -t 0 && test -t 1 && test -t 2 && echo ok"},
                                   port, clock, {});
        }
        char buf[8] = {};
        // The port is closed by now, so its output is already in the socket; not waiting makes
        // missing output a failure instead of a hang.
        ssize_t n = ::recv(sv[0], buf, sizeof buf, MSG_DONTWAIT);
        if (!r.started) ::_exit(12);
        if (r.exit_code != 0) ::_exit(13);
        if (n != 3 || std::string(buf, 3) != "ok\n") ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessRelay, ProgramThatCannotStartIsReported) {
    Line line;
    RealClock clock;
    SocketComPort port(line.theirs);
    SystemProcessRunner runner;
    RunResult r = runner.run_on_port({"cvn-no-such-door"}, port, clock, {});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error, 2);
}

TEST(ProcessRelay, ProgramSeesATerminalInRawMode) {
    ScratchDir d;
    Line line;
    RealClock clock;
    RunResult r;
    {
        SocketComPort port(line.theirs);
        SystemProcessRunner runner;
        // A controlling terminal of its own, 80 x 25, no echo, no line
        // editing, no signal or flow-control keys, no CR or LF rewritten,
        // at the standard speed below the connect speed.
        PortRunOptions o = in_dir(d);
        o.line_speed = 14400;
        r = runner.run_on_port(
            {"sh", "-c",
             "test -t 0 && test -t 1 && test -t 2 || exit 1; "
             "stty -a | grep -q -- '-echo ' || exit 2; stty -a | grep -q -- '-icanon' || exit 3; "
             "test \"$(stty size)\" = '25 80' || exit 4; "
             "exec 3</dev/tty || exit 5; "
             "test \"$(stty speed)\" = 9600 || exit 6; "
             "for f in -isig -iexten -ixon -icrnl -inlcr -igncr -istrip -opost; do "
             "stty -a | grep -q -- \"$f\" || exit 7; done"},
            port, clock, o);
    }
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
}

namespace {

// Another clock's time and waits, with a stop request the test sets, as a
// stop signal sets the host's.
class StoppableClock final : public Clock {
public:
    explicit StoppableClock(Clock& inner) : inner_(inner) {}
    LocalTime now() const override { return inner_.now(); }
    double monotonic() const override { return inner_.monotonic(); }
    using Clock::wait;
    bool wait(std::span<Waitable* const> what, double seconds) override {
        ++waits;
        return inner_.wait(what, seconds);
    }
    int stop_request() const override { return stop; }
    int stop = 0;
    int waits = 0;

private:
    Clock& inner_;
};

}  // namespace

TEST(ProcessRelay, AStopRequestHangsTheProgramUpAndReturns) {
    // A program that goes on a hang-up, and one that must be killed after
    // the grace time (the jumping clock lets that pass at once).
    struct Case {
        const char* script;
        bool jump;
        int exit_code;
    };
    const Case cases[] = {
        {"echo READY; exec sleep 600", false, signal_exit_base + SIGHUP},
        {"trap '' HUP; echo READY; exec sleep 600", true, signal_exit_base + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScratchDir d;
        Line line;
        RealClock real;
        JumpClock jump;
        StoppableClock clock(c.jump ? static_cast<Clock&>(jump) : static_cast<Clock&>(real));
        RunResult r;
        bool port_open_after = false;
        {
            SocketComPort port(line.theirs);
            SystemProcessRunner runner;
            PortRunOptions o = in_dir(d);
            o.mirror = [&](const std::uint8_t* b, std::size_t n) {
                if (std::string(reinterpret_cast<const char*>(b), n).find("READY") != std::string::npos)
                    clock.stop = SIGTERM;
            };
            r = runner.run_on_port({"sh", "-c", c.script}, port, clock, o);
            port_open_after = port.open();
        }
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.stopped);
        EXPECT_FALSE(r.carrier_lost);
        EXPECT_EQ(r.exit_code, c.exit_code);
        // The line is the host's to hang up, in its own time.
        EXPECT_TRUE(port_open_after);
    }
}

TEST(ProcessRelay, AStopRequestBeforeTheStartEndsTheProgramAtOnce) {
    ScratchDir d;
    Line line;
    RealClock real;
    StoppableClock clock(real);
    clock.stop = SIGTERM;
    RunResult r;
    {
        SocketComPort port(line.theirs);
        SystemProcessRunner runner;
        r = runner.run_on_port({"sleep", "600"}, port, clock, in_dir(d));
    }
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.stopped);
    EXPECT_GE(r.exit_code, signal_exit_base);  // ended by a signal, not run out
}

TEST(ProcessRelay, ATimeLimitEndsAProgramStillRunningAndSparesOneThatEndsInTime) {
    // The limit is the clock's: the jumping clock passes it at once, so a
    // hung program is ended without real waiting. A program that ends in
    // time runs on the real clock (the jumping one would pass any limit
    // before the program got going).
    struct Case {
        const char* script;
        double limit;
        bool jump;
        bool timed_out;
        int exit_code;
    };
    const Case cases[] = {
        {"echo READY; exec sleep 600", 120, true, true, signal_exit_base + SIGHUP},
        {"echo READY; exit 7", 600, false, false, 7},
        {"echo READY; exec sleep 600", 0, true, true, signal_exit_base + SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScratchDir d;
        Line line;
        JumpClock jump;
        RealClock real;
        Clock& clock = c.jump ? static_cast<Clock&>(jump) : static_cast<Clock&>(real);
        const double start = clock.monotonic();
        RunResult r;
        bool port_open_after = false;
        auto real_start = std::chrono::steady_clock::now();
        {
            SocketComPort port(line.theirs);
            SystemProcessRunner runner;
            PortRunOptions o = in_dir(d);
            o.time_limit_seconds = c.limit;
            o.hangup_grace_seconds = 5;
            r = runner.run_on_port({"sh", "-c", c.script}, port, clock, o);
            port_open_after = port.open();
        }
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.timed_out, c.timed_out);
        EXPECT_FALSE(r.carrier_lost);
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(r.exit_code, c.exit_code);
        if (c.timed_out) {
            EXPECT_GE(clock.monotonic() - start, c.limit);
        }
        // The caller stays on line: the host decides what comes next.
        EXPECT_TRUE(port_open_after);
        EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(20));
    }
}
