// The bank in-process, on real sockets but a fake clock: ring and hold
// times, the escape, the hunt group and bad peers, without real waiting.
// Loopback sockets deliver at once, so the bank and the test's ends are run
// in passes that never wait in real time; fake time moves only while the
// bank waits for its next timer.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "modem/bank.h"
#include "modem/ssh.h"
#include "modem_test_util.h"
#include "platform/fake_clock.h"
#include "platform/wait_set.h"

namespace cvn::modem {
namespace {

using test::contains;
using test::TelnetCaller;
using test::TestHost;

class BankTest : public ::testing::Test {
protected:
    void start(int modems, double hold = 600, ThrottleOptions throttle = {},
               const std::string& listen = "127.0.0.1:0", bool ssh = false) {
        char tmpl[] = "/tmp/cvmodem-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        BankOptions o;
        o.listen = {listen};
        if (ssh) {
            o.ssh = {"127.0.0.1:0"};
            o.host_key = dir_ + "/SSH_HOST.KEY";
        }
        o.hold_seconds = hold;
        o.throttle = std::move(throttle);
        for (int i = 1; i <= modems; ++i) o.sockets.push_back(sock(i));
        bank_ = std::make_unique<Bank>(o, clock_, [this](const std::string& s) { log_ += s + "\n"; });
        std::string error;
        ASSERT_TRUE(bank_->start(error)) << error;
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "bank log:\n%s", log_.c_str());
        bank_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string sock(int n) const { return dir_ + "/MODEM." + std::to_string(n); }

    std::unique_ptr<TestHost> attach(int n, bool auto_answer = true) {
        auto h = std::make_unique<TestHost>(sock(n));
        h->step = [this] { bank_->run_once(0); };
        EXPECT_TRUE(h->ok());
        EXPECT_TRUE(until([&] { return bank_->modem(n - 1).host_attached; }, {h.get()}));
        // A round trip: the line state the bank reports has arrived by now.
        command(*h, auto_answer ? "ATS0=1" : "AT");
        return h;
    }
    // A caller who dials once the hosts have been quiet at their modems
    // long enough to be rung.
    std::unique_ptr<TelnetCaller> call(bool binary = true) {
        pass(COMMAND_QUIET + 0.1);
        return dial(binary);
    }
    // A caller who dials at this very moment.
    std::unique_ptr<TelnetCaller> dial(bool binary = true, const std::string& from = "") {
        auto c = std::make_unique<TelnetCaller>(bank_->listen_address(), binary, from);
        c->step = [this] { bank_->run_once(0); };
        EXPECT_TRUE(c->connected());
        return c;
    }
    void command(TestHost& h, const std::string& cmd) {
        h.data().clear();
        h.send(cmd + "\r");
        EXPECT_TRUE(until([&] { return contains(h.data(), "\r\n"); }, {&h})) << cmd;
    }
    // One pass of the bank that waits on the ends too (at most `max_wait`
    // fake seconds), then reads whatever reached them.
    void step(const std::vector<test::Pumped*>& ends, double max_wait = 0) {
        std::vector<platform::Waitable*> also(ends.begin(), ends.end());
        bank_->run_once(max_wait, also);
        for (auto* e : ends) e->pump();
    }
    // Passes without fake time moving until `cond` holds; false when it
    // still does not after many more passes than any exchange here needs.
    bool until(const std::function<bool()>& cond, const std::vector<test::Pumped*>& ends) {
        for (int i = 0; i < 20000; ++i) {
            step(ends);
            if (cond()) return true;
        }
        return false;
    }
    // Passes without fake time moving until `cond` holds, for work done by
    // the bank's own threads in real time (bounded).
    bool until_real(const std::function<bool()>& cond, const std::vector<test::Pumped*>& ends,
                    double seconds = 10) {
        return test::wait_for(
            [&] {
                step(ends);
                return cond();
            },
            ends, seconds);
    }
    // Lets the bank and the ends settle without expecting anything.
    void settle(const std::vector<test::Pumped*>& ends) {
        for (int i = 0; i < 200; ++i) step(ends);
    }
    // `seconds` of fake time, passed the way the bank passes it: waiting
    // for its descriptors and timers, which fire on time meanwhile.
    void pass(double seconds, const std::vector<test::Pumped*>& ends = {}) {
        const double end = clock_.monotonic() + seconds;
        for (int i = 0; i < 100000 && clock_.monotonic() + 1e-6 < end; ++i)
            step(ends, end - clock_.monotonic());
        ASSERT_GE(clock_.monotonic() + 1e-6, end) << "time stood still";
    }

    platform::FakeClock clock_;
    std::string dir_;
    std::unique_ptr<Bank> bank_;
    std::string log_;
};

TEST_F(BankTest, HeldCallIsHungUpOnlyAfterTheHoldTime) {
    start(1, 600);
    auto h = attach(1);
    auto c = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    h->close();  // away for an external program, DTR still up
    ASSERT_TRUE(until([&] { return bank_->modem(0).held; }, {c.get()}));
    c->send("typed while held");
    pass(599);
    settle({c.get()});
    EXPECT_TRUE(bank_->modem(0).held);
    EXPECT_TRUE(c->connected());

    // Someone attaching restarts the count: the door ran a while, then left.
    auto door = std::make_unique<TestHost>(sock(1));
    ASSERT_TRUE(until([&] { return contains(door->data(), "typed while held") && door->carrier(); },
                      {door.get()}));
    EXPECT_FALSE(bank_->modem(0).held);
    door->close();
    ASSERT_TRUE(until([&] { return bank_->modem(0).held; }, {c.get()}));
    pass(599);
    settle({c.get()});
    EXPECT_TRUE(c->connected());
    pass(2);
    ASSERT_TRUE(until([&] { return c->eof(); }, {c.get()}));
    EXPECT_FALSE(bank_->modem(0).connected);
    EXPECT_TRUE(contains(log_, "held too long"));
}

TEST_F(BankTest, ProgramAttachingInThePassThatSeesTheLastOneCloseIsNotRefused) {
    // The door ends and the host the node script starts next connects
    // before the bank has read the door's close: both wait for one pass.
    start(1);
    auto h = attach(1);
    auto c = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    h->close();
    ASSERT_TRUE(until([&] { return bank_->modem(0).held; }, {c.get()}));
    auto door = std::make_unique<TestHost>(sock(1));
    ASSERT_TRUE(until([&] { return door->carrier(); }, {door.get(), c.get()}));
    door->send("the door's last words");
    door->close();
    auto next = std::make_unique<TestHost>(sock(1));
    ASSERT_TRUE(until([&] { return next->carrier() && contains(c->data(), "the door's last words"); },
                      {next.get(), c.get()}));
    EXPECT_FALSE(contains(log_, "refused")) << log_;
    c->send("still here");
    EXPECT_TRUE(until([&] { return contains(next->data(), "still here"); }, {next.get(), c.get()}));
}

TEST_F(BankTest, KeysTypedAsTheDoorLeavesReachTheNextHost) {
    // The door's close and the caller's keys arrive for the same pass. The
    // modem was put back in the wait set when the host left for the door, so
    // the caller may be served first; the keys must still be kept for
    // whoever takes the line next, never handed to the door on its way out.
    struct Case {
        const char* name;
        std::string last_words;  // what the door sends just before it closes
    };
    for (const Case& k : {Case{"quiet door", ""}, Case{"door with last words", "the door's last words"}}) {
        SCOPED_TRACE(k.name);
        log_.clear();
        start(1);
        auto h = attach(1);
        auto c = call();
        ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
        h->close();
        ASSERT_TRUE(until([&] { return bank_->modem(0).held; }, {c.get()}));
        auto door = std::make_unique<TestHost>(sock(1));
        ASSERT_TRUE(until([&] { return door->carrier(); }, {door.get(), c.get()}));
        settle({door.get(), c.get()});

        if (!k.last_words.empty()) door->send(k.last_words);
        door->close();
        c->send("keys as the door left");
        step({c.get()});
        EXPECT_TRUE(bank_->modem(0).held);

        auto next = std::make_unique<TestHost>(sock(1));
        EXPECT_TRUE(until([&] { return next->carrier() && contains(next->data(), "keys as the door left"); },
                          {next.get(), c.get()}));
        EXPECT_TRUE(contains(c->data(), k.last_words));
        c.reset();
        next.reset();
        h.reset();
        bank_.reset();
        std::filesystem::remove_all(dir_);
        dir_.clear();
    }
}

TEST_F(BankTest, EscapeToCommandModeAndBack) {
    start(1);
    auto h = attach(1);
    auto c = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    pass(2);
    h->data().clear();
    h->send("+++");
    settle({h.get(), c.get()});
    EXPECT_FALSE(contains(h->data(), "OK"));  // guard time not over
    pass(1.5);
    ASSERT_TRUE(until([&] { return contains(h->data(), "OK\r\n"); }, {h.get(), c.get()}));
    EXPECT_FALSE(bank_->modem(0).online);
    // In command mode the host's bytes are commands, not caller data.
    c->data().clear();
    command(*h, "ATI0");
    EXPECT_FALSE(contains(c->data(), "ATI0"));
    command(*h, "ATO");
    EXPECT_TRUE(contains(h->data(), "CONNECT 19200"));
    h->send("back on line");
    ASSERT_TRUE(until([&] { return contains(c->data(), "back on line"); }, {h.get(), c.get()}));
    // "+++" without the guard times is just text.
    h->send("1+++2");
    pass(3);
    ASSERT_TRUE(until([&] { return contains(c->data(), "1+++2"); }, {h.get(), c.get()}));
    EXPECT_TRUE(bank_->modem(0).online);
}

TEST_F(BankTest, WithoutAutoAnswerTheModemRingsUntilAta) {
    start(1);
    auto h = attach(1, false);
    auto c = call();
    ASSERT_TRUE(until([&] { return contains(h->data(), "RING\r\n") && h->ring(); }, {h.get(), c.get()}));
    EXPECT_FALSE(h->carrier());
    pass(2.5);
    ASSERT_TRUE(until([&] { return !h->ring(); }, {h.get(), c.get()}));
    h->data().clear();
    pass(4);
    ASSERT_TRUE(until([&] { return contains(h->data(), "RING\r\n"); }, {h.get(), c.get()}));
    c->send("early");  // typed before the answer, given to the host after it
    settle({c.get()});
    command(*h, "ATA");
    EXPECT_TRUE(contains(h->data(), "CONNECT 19200\r\n"));
    ASSERT_TRUE(until([&] { return h->carrier() && contains(h->data(), "early"); }, {h.get(), c.get()}));
}

TEST_F(BankTest, UnansweredCallerIsSentAwayAfterTenRings) {
    start(1);
    auto h = attach(1, false);
    auto c = call();
    ASSERT_TRUE(until([&] { return contains(h->data(), "RING"); }, {h.get(), c.get()}));
    for (int i = 0; i < 10; ++i) {
        pass(6.1);
        settle({h.get(), c.get()});
        // Rings 2..10 come every six seconds; the caller waits through all.
        if (i < 9) {
            EXPECT_TRUE(bank_->modem(0).ringing && c->connected()) << "after ring " << i + 2;
        }
    }
    ASSERT_TRUE(until([&] { return c->eof(); }, {h.get(), c.get()}));
    EXPECT_TRUE(contains(c->data(), "No answer"));
    EXPECT_FALSE(bank_->modem(0).ringing);
    std::size_t rings = 0;
    for (auto at = h->data().find("RING\r\n"); at != std::string::npos; at = h->data().find("RING\r\n", at + 1))
        ++rings;
    EXPECT_EQ(rings, 10u);
}

// The other direction of SlowCallerDoesNotDisturbAnotherNode: a host that
// stops reading stops its caller. The bank takes a bounded amount and leaves
// the rest in the kernel, where the caller's writes stall; once the host
// reads again every byte arrives, in order.
TEST_F(BankTest, HostThatStopsReadingHoldsBackItsCaller) {
    start(1);
    auto h = attach(1);
    auto c = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    h->data().clear();
    std::string block(64 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    std::string sent;
    int refused_rounds = 0;
    // Far more than the kernel's buffers and the bank's queues can hold
    // between them; a bank that kept reading would take it all.
    while (refused_rounds < 50 && sent.size() < (64u << 20)) {
        ssize_t n = ::send(c->fd(), block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent.append(block, 0, static_cast<std::size_t>(n));
            refused_rounds = 0;
        } else {
            ++refused_rounds;
        }
        bank_->run_once(0);
    }
    EXPECT_EQ(refused_rounds, 50) << sent.size() << " bytes taken without a stop";
    ASSERT_TRUE(until([&] { return h->data().size() >= sent.size(); }, {h.get(), c.get()}));
    EXPECT_TRUE(h->data() == sent) << h->data().size() << " bytes, " << sent.size() << " sent";
}

TEST_F(BankTest, DtrDropAndAthHangUpAndOffHookIsBusy) {
    start(1);
    auto h = attach(1);
    auto c = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    h->send("goodbye\r\n");
    h->port().set_dtr(false);
    ASSERT_TRUE(until([&] { return c->eof(); }, {h.get(), c.get()}));
    EXPECT_TRUE(contains(c->data(), "goodbye"));  // last words delivered first
    EXPECT_FALSE(h->carrier());
    // DTR down: not in the hunt group.
    auto c2 = call();
    ASSERT_TRUE(until([&] { return c2->eof(); }, {h.get(), c2.get()}));
    EXPECT_TRUE(contains(c2->data(), "busy"));

    h->port().set_dtr(true);
    settle({h.get()});
    auto c3 = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c3.get()}));
    // On line "ATH0" is data for the caller; after the escape it is a command.
    pass(2);
    h->send("+++");
    settle({h.get(), c3.get()});
    pass(2);
    ASSERT_TRUE(until([&] { return contains(h->data(), "OK\r\n"); }, {h.get(), c3.get()}));
    command(*h, "ATH0");
    ASSERT_TRUE(until([&] { return c3->eof() && !h->carrier(); }, {h.get(), c3.get()}));

    command(*h, "ATH1");
    auto c4 = call();
    ASSERT_TRUE(until([&] { return c4->eof(); }, {h.get(), c4.get()}));
    EXPECT_TRUE(contains(c4->data(), "busy"));
    command(*h, "ATH0");
    auto c5 = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c5.get()}));
}

TEST_F(BankTest, CallerIsOfferedItsOptionsAndRefusedAllOthers) {
    start(1);
    auto h = attach(1);
    auto c = call(false);
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    // Window size, linemode, status, and an unknown option.
    c->send_raw("\xff\xfb\x1f\xff\xfd\x22\xff\xfd\x05\xff\xfb\xc8");
    const std::vector<std::string> expected = {
        "\xff\xfb\x01", "\xff\xfb\x03", "\xff\xfd\x03", "\xff\xfb" + std::string(1, '\0'),
        "\xff\xfd" + std::string(1, '\0'),  // offered
        "\xff\xfd\x18", "\xff\xfd\x27",  // asked for: terminal type and environment
        "\xff\xfe\x1f", "\xff\xfc\x22", "\xff\xfc\x05", "\xff\xfe\xc8",  // refused
    };
    ASSERT_TRUE(until([&] {
        for (const auto& e : expected)
            if (!contains(c->raw(), e)) return false;
        return true;
    }, {h.get(), c.get()})) << "got " << c->raw().size() << " bytes";
    // None of it reached the host, and the line still works.
    c->send("after");
    ASSERT_TRUE(until([&] { return contains(h->data(), "after"); }, {h.get(), c.get()}));
    EXPECT_EQ(h->data().find('\xff'), std::string::npos);
}

TEST_F(BankTest, CallerLeavingDropsCarrier) {
    start(1);
    auto h = attach(1);
    auto c = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    c->close();
    ASSERT_TRUE(until([&] { return !h->carrier() && contains(h->data(), "NO CARRIER"); }, {h.get()}));
    EXPECT_FALSE(bank_->modem(0).connected);
    auto c2 = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c2.get()}));
}

// A byte typed and echoed among idle modems costs each pass the same
// whether the bank has 2 modems or 40: the wait set is told of what the
// pass touched (the caller, its modem) and of nothing else.
TEST_F(BankTest, APassWithOneBusyCallerReadsOnlyWhatItTouched) {
    auto busiest_pass = [&](int modems) -> std::uint64_t {
        bank_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        start(modems);
        std::vector<std::unique_ptr<TestHost>> hosts;
        for (int i = 1; i <= modems; ++i) hosts.push_back(attach(i));
        auto c = call();
        TestHost& h = *hosts[0];
        EXPECT_TRUE(until([&] { return h.carrier(); }, {&h, c.get()}));
        settle({&h, c.get()});
        std::uint64_t most = 0;
        auto pass_until = [&](const std::function<bool()>& cond) {
            for (int i = 0; i < 1000 && !cond(); ++i) {
                step({&h, c.get()});
                most = std::max(most, bank_->wait_set()->last_reads());
            }
            return cond();
        };
        for (const char* b : {"e", "c", "h", "o"}) {
            h.data().clear();
            c->data().clear();
            c->send(b);
            EXPECT_TRUE(pass_until([&] { return h.data() == b; })) << h.data();
            h.send(b);
            EXPECT_TRUE(pass_until([&] { return c->data() == b; })) << c->data();
        }
        return most;
    };
    const std::uint64_t small = busiest_pass(2);
    const std::uint64_t large = busiest_pass(40);
    EXPECT_GT(small, 0u);
    EXPECT_EQ(large, small);
}

TEST_F(BankTest, SlowCallerDoesNotDisturbAnotherNode) {
    start(2);
    auto h1 = attach(1);
    auto h2 = attach(2);
    auto slow = call();
    ASSERT_TRUE(until([&] { return h1->carrier(); }, {h1.get(), slow.get()}));
    auto fast = call();
    ASSERT_TRUE(until([&] { return h2->carrier(); }, {h2.get(), fast.get()}));
    // The slow caller never reads: host 1's output backs up, through the
    // bank, into host 1's own socket, while bounded memory is used.
    std::string block(64 * 1024, 'x');
    std::size_t accepted = 0;
    int refused_rounds = 0;
    for (int round = 0; refused_rounds < 50 && round < 100000; ++round) {
        std::size_t n = h1->port().write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        h1->port().pump_output();
        accepted += n;
        refused_rounds = n == 0 && h1->port().output_pending() ? refused_rounds + 1 : 0;
        bank_->run_once(0);
    }
    EXPECT_EQ(refused_rounds, 50) << accepted << " bytes taken without a stop";
    for (int round = 0; round < 5; ++round) {
        std::string msg = "ping " + std::to_string(round);
        h2->send(msg);
        ASSERT_TRUE(until([&] { return contains(fast->data(), msg); }, {h2.get(), fast.get()}));
        fast->send("pong " + std::to_string(round));
        ASSERT_TRUE(until([&] { return contains(h2->data(), "pong " + std::to_string(round)); },
                          {h2.get(), fast.get()}));
    }
    EXPECT_TRUE(bank_->modem(0).connected);
}

TEST_F(BankTest, BadPeersNeitherCrashNorWedgeTheBank) {
    start(2);
    auto h = attach(1);
    // A host sending junk, telnet commands and malformed subnegotiations.
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    int jfd = -1;
    {
        std::string error;
        jfd = connect_unix(sock(2), error);
        ASSERT_GE(jfd, 0) << error;
        std::string bad = junk + "\xff\xfa\x2c\x05" + std::string(20000, '\x01') + "\xff\xf0" +
                          "\xff\xfa\x2c\xff\xff\xff\xf0" + "\xff\xfb\x2c\xff\xfa\x2c\x01\xff\xf0" +
                          std::string(300, 'A') + "\r";
        ASSERT_GT(::send(jfd, bad.data(), bad.size(), MSG_NOSIGNAL), 0);
    }
    // Callers: an endless negotiator, a 64 KB burst, bots that vanish, a
    // client that never answers, and malformed telnet.
    auto nego = call(false);
    std::string storm;
    for (int i = 0; i < 2000; ++i) storm += std::string("\xff\xfd\x01\xff\xfe\x01\xff\xfb\x00\xff\xfc\x00", 12);
    nego->send_raw(storm);
    std::vector<std::unique_ptr<TelnetCaller>> bots;
    for (int i = 0; i < 40; ++i) bots.push_back(call());
    bots.clear();
    settle({h.get()});
    auto burst = call();
    burst->send_raw(std::string(65536, 'B') + "\xff\xfa\x18" + std::string(40000, 'Z') + "\xff");
    settle({h.get(), nego.get(), burst.get()});
    for (int i = 0; i < 20; ++i) {
        auto v = call();
        v->close();
    }
    settle({h.get()});
    ::close(jfd);
    settle({h.get()});

    // Still serving: hang up whatever took modem 1, and a new caller gets it.
    h->port().set_dtr(false);
    settle({h.get()});
    h->port().set_dtr(true);
    nego.reset();
    burst.reset();
    settle({h.get()});
    auto good = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), good.get()}));
    good->send("still here");
    ASSERT_TRUE(until([&] { return contains(h->data(), "still here"); }, {h.get(), good.get()}));
    h->send("hello");
    ASSERT_TRUE(until([&] { return contains(good->data(), "hello"); }, {h.get(), good.get()}));
    EXPECT_LE(bank_->caller_count(), 3u);
}

// The host's reset as it sends it after a call: DTR up, 0.4 s, "ATZ", CR,
// two half-second pauses, "ATH0 S0=1", CR, each answered "OK". A caller who
// arrives meanwhile rings only once the host has been quiet, so none of the
// command reaches the caller and no later line hangs the caller up.
TEST_F(BankTest, CallerDuringACommandWaitsAndIsAnsweredAfterTheHostsOk) {
    start(1);
    auto h = attach(1);
    h->port().set_dtr(false);
    settle({h.get()});
    pass(COMMAND_QUIET + 1);
    h->port().set_dtr(true);
    settle({h.get()});
    pass(0.2);
    auto c = dial();
    ASSERT_TRUE(until([&] { return bank_->waiting_count() == 1; }, {h.get(), c.get()}));
    c->send("early");  // typed while waiting: the host gets it after CONNECT
    pass(0.2);
    h->data().clear();
    h->send("ATZ\r");
    ASSERT_TRUE(until([&] { return contains(h->data(), "OK\r\n"); }, {h.get(), c.get()}));
    for (int pause = 0; pause < 2; ++pause) {
        pass(0.5);
        settle({h.get(), c.get()});
        EXPECT_FALSE(bank_->modem(0).ringing) << "rang after ATZ, before the second line";
    }
    h->send("ATH0 S0=1\r");
    ASSERT_TRUE(until([&] { return h->data() == "OK\r\nOK\r\n"; }, {h.get(), c.get()})) << h->data();
    // The host reads its reply for a while: still no ring.
    pass(COMMAND_QUIET - 0.3);
    settle({h.get(), c.get()});
    EXPECT_EQ(h->data(), "OK\r\nOK\r\n");
    EXPECT_EQ(bank_->waiting_count(), 1u);
    EXPECT_TRUE(c->connected());
    pass(0.5);
    ASSERT_TRUE(until([&] { return h->carrier() && contains(h->data(), "early"); }, {h.get(), c.get()}));
    EXPECT_EQ(h->data(), "OK\r\nOK\r\nRING\r\nCONNECT 19200\r\nearly");
    EXPECT_EQ(bank_->waiting_count(), 0u);
    h->send("welcome");
    ASSERT_TRUE(until([&] { return contains(c->data(), "welcome"); }, {h.get(), c.get()}));
    EXPECT_EQ(c->data(), "welcome");  // nothing of the commands
    EXPECT_TRUE(bank_->modem(0).connected);
}

// A pause inside a line ("~" in a modem string) may be longer than the quiet
// time after a line: the modem waits for the CR all the same.
TEST_F(BankTest, ALineBeingTypedHoldsTheModemUntilItsCr) {
    start(1);
    auto h = attach(1);
    pass(COMMAND_QUIET + 1);
    h->data().clear();
    h->send("ATM0");
    settle({h.get()});
    pass(COMMAND_QUIET + 1);
    auto c = dial();
    ASSERT_TRUE(until([&] { return bank_->waiting_count() == 1; }, {h.get(), c.get()}));
    pass(COMMAND_QUIET + 1);
    settle({h.get(), c.get()});
    EXPECT_FALSE(bank_->modem(0).ringing);
    h->send("S0=1\r");
    ASSERT_TRUE(until([&] { return h->data() == "OK\r\n"; }, {h.get(), c.get()})) << h->data();
    pass(COMMAND_QUIET + 0.1);
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    EXPECT_EQ(h->data(), "OK\r\nRING\r\nCONNECT 19200\r\n");
}

// Waiting callers are served in the order they came, each by the first
// modem whose host goes quiet.
TEST_F(BankTest, WaitingCallersGoInTurnToTheFirstModemThatIsIdle) {
    start(2);
    auto h1 = attach(1);
    auto h2 = attach(2);
    pass(COMMAND_QUIET + 1);
    h2->send("AT\r");
    ASSERT_TRUE(until([&] { return contains(h2->data(), "OK\r\n"); }, {h1.get(), h2.get()}));
    pass(1);
    h1->send("AT\r");
    ASSERT_TRUE(until([&] { return contains(h1->data(), "OK\r\n"); }, {h1.get(), h2.get()}));
    auto a = dial();
    ASSERT_TRUE(until([&] { return bank_->waiting_count() == 1; }, {h1.get(), h2.get(), a.get()}));
    auto b = dial();
    ASSERT_TRUE(until([&] { return bank_->waiting_count() == 2; }, {h1.get(), h2.get(), a.get(), b.get()}));
    std::vector<test::Pumped*> all = {h1.get(), h2.get(), a.get(), b.get()};
    pass(COMMAND_QUIET - 0.9);  // modem 2's host is quiet, modem 1's is not
    ASSERT_TRUE(until([&] { return h2->carrier(); }, all));
    EXPECT_FALSE(bank_->modem(0).ringing);
    EXPECT_EQ(bank_->waiting_count(), 1u);
    pass(1);
    ASSERT_TRUE(until([&] { return h1->carrier(); }, all));
    EXPECT_EQ(bank_->waiting_count(), 0u);
    a->send("I came first");
    b->send("I came second");
    ASSERT_TRUE(until([&] { return contains(h2->data(), "I came first") && contains(h1->data(), "I came second"); },
                      all));
}

// The wait is bounded; and a caller no modem could take any more (off hook,
// DTR down) hears "busy" at once.
TEST_F(BankTest, WaitingCallerIsToldBusyAfterTheBoundOrWhenNoModemCouldTakeIt) {
    start(1);
    auto h = attach(1);
    pass(COMMAND_QUIET + 1);
    // A host that keeps its modem at commands, a line every second.
    command(*h, "AT");
    auto c = dial();
    ASSERT_TRUE(until([&] { return bank_->waiting_count() == 1; }, {h.get(), c.get()}));
    bool told = false;
    for (double t = 0; t < MAX_CALLER_WAIT + 1.5; t += 1.0) {
        if (t > 0) {
            h->data().clear();
            h->send("AT\r");
            ASSERT_TRUE(until([&] { return contains(h->data(), "OK\r\n"); }, {h.get(), c.get()}));
        }
        if (t < MAX_CALLER_WAIT - 0.5) {
            EXPECT_TRUE(c->connected()) << "at " << t << " s";
            EXPECT_EQ(bank_->waiting_count(), 1u) << "at " << t << " s";
        }
        pass(1.0);
        settle({h.get(), c.get()});
        if (c->eof()) told = true;
    }
    EXPECT_TRUE(told);
    ASSERT_TRUE(until([&] { return c->eof(); }, {h.get(), c.get()}));
    EXPECT_TRUE(contains(c->data(), "busy"));
    EXPECT_FALSE(contains(h->data(), "RING"));
    EXPECT_EQ(bank_->waiting_count(), 0u);

    // Off hook or DTR down while a caller waits: busy without more waiting.
    for (bool by_dtr : {false, true}) {
        SCOPED_TRACE(by_dtr ? "DTR down" : "ATH1");
        command(*h, "AT");
        auto w = dial();
        ASSERT_TRUE(until([&] { return bank_->waiting_count() == 1; }, {h.get(), w.get()}));
        if (by_dtr) {
            h->port().set_dtr(false);
            h->port().pump_output();
        } else {
            h->send("ATH1\r");
        }
        ASSERT_TRUE(until([&] { return w->eof(); }, {h.get(), w.get()}));
        EXPECT_TRUE(contains(w->data(), "busy"));
        if (by_dtr) h->port().set_dtr(true);
        else command(*h, "ATH0");
        settle({h.get()});
    }
    // And the modem still answers the next caller once its host is quiet.
    auto good = call();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), good.get()}));
}

TEST_F(BankTest, FloodFromOneAddressIsRefusedAtTheDoorWhileOthersAreServed) {
    ThrottleOptions t;
    t.per_minute = 4;
    t.concurrent = 2;
    start(3, 600, t);
    auto h1 = attach(1), h2 = attach(2), h3 = attach(3);
    std::vector<test::Pumped*> hosts{h1.get(), h2.get(), h3.get()};
    pass(COMMAND_QUIET + 0.1);
    auto count_log = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto at = log_.find(what); at != std::string::npos; at = log_.find(what, at + 1)) ++n;
        return n;
    };

    // 127.0.0.2 is a loopback address but not the exempt one: two calls are
    // admitted (and take modems 1 and 2), the rest are refused at once.
    std::vector<std::unique_ptr<TelnetCaller>> flood;
    for (int i = 0; i < 2; ++i) {
        flood.push_back(dial(true, "127.0.0.2"));
        ASSERT_TRUE(until([&] { return bank_->modem(i).connected; }, hosts)) << i;
    }
    std::vector<std::unique_ptr<TelnetCaller>> refused;
    for (int i = 0; i < 40; ++i) {
        refused.push_back(dial(true, "127.0.0.2"));
        step(hosts);
    }
    // Meanwhile a caller from another address gets the third modem.
    auto other = dial(true, "127.0.0.3");
    ASSERT_TRUE(until([&] { return h3->carrier(); }, {h3.get(), other.get()}));
    for (auto& r : refused) {
        ASSERT_TRUE(until([&] { return r->eof(); }, {r.get()}));
        EXPECT_TRUE(contains(r->data(), "Too many calls from your address")) << r->data();
    }
    EXPECT_EQ(bank_->caller_count(), 3u);
    EXPECT_EQ(count_log("throttled: 127.0.0.2"), 1u) << "logged once per address per minute";
    EXPECT_EQ(count_log("connect from 127.0.0.2"), 2u) << "refused calls never became callers";

    // The exempt address is never throttled: beyond the limit it still
    // reaches the hunt group (and, with every modem taken, hears "busy").
    std::vector<std::unique_ptr<TelnetCaller>> sysop;
    for (int i = 0; i < 3; ++i) sysop.push_back(dial(true, "127.0.0.1"));
    for (auto& c : sysop) {
        ASSERT_TRUE(until([&] { return c->eof(); }, {c.get()}));
        EXPECT_TRUE(contains(c->data(), "busy")) << c->data();
    }
    sysop.clear();

    // Per minute: two more calls after the first two hung up make four;
    // the fifth is refused though none is open, until the minute is over.
    auto hang_up_all = [&](std::vector<std::unique_ptr<TelnetCaller>>& cs) {
        for (auto& c : cs) c->close();
        cs.clear();
        ASSERT_TRUE(until([&] { return bank_->caller_count() == 1; }, hosts));
    };
    hang_up_all(flood);
    pass(COMMAND_QUIET + 0.1, hosts);
    for (int i = 0; i < 2; ++i) {
        flood.push_back(dial(true, "127.0.0.2"));
        ASSERT_TRUE(until([&] { return bank_->caller_count() == 2u + i; }, hosts)) << i;
    }
    hang_up_all(flood);
    auto fifth = dial(true, "127.0.0.2");
    ASSERT_TRUE(until([&] { return fifth->eof(); }, {fifth.get()}));
    EXPECT_TRUE(contains(fifth->data(), "Too many calls"));
    EXPECT_EQ(count_log("throttled: 127.0.0.2"), 1u);

    pass(Throttle::WINDOW + 1, hosts);
    auto again = dial(true, "127.0.0.2");
    ASSERT_TRUE(until([&] { return bank_->caller_count() == 2; }, hosts));
    EXPECT_FALSE(again->eof());
}

// A flood that resets each connection before the bank gets to accept it:
// the kernel no longer knows the peer by then, but the call still counts
// for its address, so it cannot slip past the limit unnamed.
TEST_F(BankTest, ACallResetBeforeItIsAcceptedCountsForItsAddress) {
    ThrottleOptions t;
    t.per_minute = 1;
    start(2, 600, t);
    auto h1 = attach(1), h2 = attach(2);
    std::vector<test::Pumped*> hosts{h1.get(), h2.get()};
    pass(COMMAND_QUIET + 0.1);

    // Both wait in the accept queue: the bank has not run since they dialled.
    auto gone = std::make_unique<TelnetCaller>(bank_->listen_address(), true, "127.0.0.2");
    ASSERT_TRUE(gone->connected());
    gone->reset();
    auto next = std::make_unique<TelnetCaller>(bank_->listen_address(), true, "127.0.0.2");
    next->step = [this] { bank_->run_once(0); };
    ASSERT_TRUE(next->connected());

    ASSERT_TRUE(until([&] { return next->eof(); }, {next.get(), h1.get(), h2.get()}));
    EXPECT_TRUE(contains(next->data(), "Too many calls from your address")) << next->data();
    EXPECT_TRUE(contains(log_, "throttled: 127.0.0.2 calls too often"));
    EXPECT_FALSE(contains(log_, "?")) << "every call is named by its address";
    pass(1, hosts);
    EXPECT_EQ(bank_->caller_count(), 0u);
}

TEST_F(BankTest, CallersComeInOverIpv6) {
    start(1, 600, {}, "[::1]:0");
    ASSERT_TRUE(bank_->listen_address().rfind("[::1]:", 0) == 0) << bank_->listen_address();
    auto h = attach(1);
    auto c = call();
    ASSERT_TRUE(c->connected());
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
    EXPECT_TRUE(contains(log_, "connect from [::1]:"));
}

TEST(ThrottleTest, LimitsPerAddress) {
    EXPECT_EQ(address_of("10.1.2.3:4000"), "10.1.2.3");
    EXPECT_EQ(address_of("[2001:db8::1]:23"), "2001:db8::1");
    EXPECT_EQ(address_of("[::ffff:10.1.2.3]:23"), "10.1.2.3");
    EXPECT_EQ(address_of("[::1]:23"), "::1");

    using V = Throttle::Verdict;
    ThrottleOptions o;
    o.per_minute = 3;
    o.concurrent = 2;
    Throttle t(o);
    struct Step {
        const char* what;  // "admit", "release"
        const char* addr;
        double at;
        V expect;
    };
    const Step steps[] = {
        {"admit", "10.0.0.1", 0, V::Admit},
        {"admit", "10.0.0.1", 1, V::Admit},
        {"admit", "10.0.0.1", 2, V::TooMany},  // two open
        {"admit", "10.0.0.2", 2, V::Admit},    // another address is not affected
        {"release", "10.0.0.1", 3, V::Admit},
        {"admit", "10.0.0.1", 4, V::Admit},     // third in the minute
        {"release", "10.0.0.1", 5, V::Admit},
        {"release", "10.0.0.1", 5, V::Admit},
        {"release", "10.0.0.1", 5, V::Admit},   // one too many releases is harmless
        {"admit", "10.0.0.1", 30, V::TooOften},  // none open, but three this minute
        {"admit", "10.0.0.1", 60.5, V::Admit},   // the first has left the window
        {"admit", "10.0.0.1", 60.6, V::TooOften},
        {"admit", "127.0.0.1", 61, V::Admit},
        {"admit", "127.0.0.1", 61, V::Admit},
        {"admit", "127.0.0.1", 61, V::Admit},  // exempt
        {"admit", "::1", 61, V::Admit},
        {"admit", "::1", 61, V::Admit},
        {"admit", "::1", 61, V::Admit},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + s.addr + " at " + std::to_string(s.at));
        if (std::string(s.what) == "release") t.release(s.addr);
        else EXPECT_EQ(t.admit(s.addr, s.at), s.expect);
    }

    // Logged once per address per minute.
    EXPECT_TRUE(t.log_refusal("10.0.0.1", 100));
    EXPECT_FALSE(t.log_refusal("10.0.0.1", 150));
    EXPECT_TRUE(t.log_refusal("10.0.0.2", 150));
    EXPECT_TRUE(t.log_refusal("10.0.0.1", 160.5));

    // Once everything is closed and a minute has gone by, the table empties.
    t.release("10.0.0.1");
    t.release("10.0.0.2");
    t.admit("10.0.0.9", 400);
    t.release("10.0.0.9");
    EXPECT_EQ(t.tracked(), 1u);
    EXPECT_EQ(t.admit("10.0.0.9", 470), V::Admit);
    EXPECT_EQ(t.tracked(), 1u);
}

TEST_F(BankTest, StaleSocketIsReplacedButALiveOneIsNot) {
    char tmpl[] = "/tmp/cvmodem-test-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string path = dir + "/MODEM.1";
    // A stale socket file: bound, then its owner is gone.
    {
        std::string error;
        int fd = listen_unix(path, error);
        ASSERT_GE(fd, 0) << error;
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string error;
    int fd = listen_unix(path, error);
    EXPECT_GE(fd, 0) << error;
    // While that one listens, a second bank must not take it over.
    std::string error2;
    EXPECT_EQ(listen_unix(path, error2), -1);
    EXPECT_TRUE(contains(error2, "in use"));
    ::close(fd);
    // Never removes something that is not a socket.
    std::filesystem::remove(path);
    { FILE* f = fopen(path.c_str(), "w"); fputs("data", f); fclose(f); }
    EXPECT_EQ(listen_unix(path, error2), -1);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    std::filesystem::remove_all(dir);
}

// The soft descriptor limit is raised to what the modems need; a hard limit
// below that is refused with a message naming it. Each case runs in a child,
// since a lowered hard limit cannot be raised again.
TEST_F(BankTest, DescriptorLimitIsRaisedOrRefusedClearly) {
    struct Case {
        rlim_t soft, hard;
        std::size_t modems;
        bool ok;
        rlim_t soft_after;
    };
    const Case cases[] = {
        {200, 4000, 255, true, descriptors_needed(255, max_callers(255))},  // raised
        {2000, 4000, 255, true, 2000},                    // already enough: left alone
        {200, 500, 255, false, 200},                      // hard limit too low
    };
    const auto need = [](std::size_t modems) { return descriptors_needed(modems, max_callers(modems)); };
    for (const Case& c : cases) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe_fds[0]);
            rlimit lim{c.soft, c.hard};
            if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(3);
            std::string error;
            const bool ok = raise_descriptor_limit(need(c.modems), error);
            ::getrlimit(RLIMIT_NOFILE, &lim);
            const bool names_it = ok || (contains(error, "hard limit is " + std::to_string(c.hard)) &&
                                         contains(error, std::to_string(need(c.modems))));
            const char out[2] = {static_cast<char>(ok), static_cast<char>(names_it)};
            if (::write(pipe_fds[1], out, 2) != 2) ::_exit(4);
            ::_exit(lim.rlim_cur == c.soft_after ? 0 : 1);
        }
        ::close(pipe_fds[1]);
        char got[2] = {-1, -1};
        EXPECT_EQ(::read(pipe_fds[0], got, 2), 2);
        ::close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "soft " << c.soft << " hard " << c.hard;
        EXPECT_EQ(got[0], c.ok) << "soft " << c.soft << " hard " << c.hard;
        EXPECT_EQ(got[1], 1) << "message for hard " << c.hard;
    }
}

// ---- callers' character sets ------------------------------------------------

using test::TerminalAnswers;

const TerminalAnswers UTF8_XTERM{"xterm-256color", {{"LANG", "en_US.UTF-8"}}};

class BankCharsetTest : public BankTest {
protected:
    std::unique_ptr<TelnetCaller> call_as(const TerminalAnswers& a) {
        pass(COMMAND_QUIET + 0.1);
        auto c = std::make_unique<TelnetCaller>(bank_->listen_address(), a);
        c->step = [this] { bank_->run_once(0); };
        EXPECT_TRUE(c->connected());
        return c;
    }
    // Carrier, and the host told which character set its caller is served in.
    // That takes several round trips, which a loaded machine's loopback may
    // deliver later than one until() looks: a few more tries, bounded.
    bool on_line(TestHost& h, TelnetCaller& c) {
        for (int tries = 0; tries < 20; ++tries) {
            if (until([&] { return h.carrier() && h.port().caller_charset() != platform::LineCharset::unknown; },
                      {&h, &c}))
                return true;
        }
        return false;
    }
};

// The host's CP437 as a UTF-8 terminal must show it, and what such a
// terminal types as CP437.
const std::string PC_TEXT = "\xc9\xcd\xbb Caf\x82 \x1b[1;33m\x01\x07\r\n";
const std::string PC_TEXT_UTF8 = "╔═╗ Café \x1b[1;33m\x01\x07\r\n";

TEST_F(BankCharsetTest, TheTerminalDecidesWhetherTextIsTranslated) {
    struct Case {
        TerminalAnswers answers;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {UTF8_XTERM, true},
        {{"xterm-256color", {}}, false},
        {{"ANSI", {{"LANG", "en_US.UTF-8"}}}, false},
        {{"xterm-kitty", {}}, true},
        {{"xterm", {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "C"}}}, true},
        {{"xterm", {{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}}, false},
        {{}, false},  // refuses both options
    };
    start(static_cast<int>(cases.size()));
    std::vector<std::unique_ptr<TestHost>> hosts;
    std::vector<std::unique_ptr<TelnetCaller>> callers;  // each keeps its modem
    for (std::size_t i = 0; i < cases.size(); ++i) hosts.push_back(attach(static_cast<int>(i) + 1));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        TestHost& h = *hosts[i];
        callers.push_back(call_as(k.answers));
        TelnetCaller* c = callers.back().get();
        ASSERT_TRUE(on_line(h, *c)) << "case " << i;
        EXPECT_EQ(h.port().caller_charset(), k.utf8 ? platform::LineCharset::utf8 : platform::LineCharset::cp437)
            << "case " << i;
        h.send(PC_TEXT);
        const std::string want = k.utf8 ? PC_TEXT_UTF8 : PC_TEXT;
        EXPECT_TRUE(until([&] { return c->data().size() >= want.size(); }, {&h, c}));
        EXPECT_EQ(c->data(), want) << "case " << i;
        h.data().clear();
        c->send("é╔\r");
        const std::string typed = k.utf8 ? "\x82\xc9\r" : "é╔\r";
        EXPECT_TRUE(until([&] { return h.data().size() >= typed.size(); }, {&h, c}));
        EXPECT_EQ(h.data(), typed) << "case " << i;
    }
}

TEST_F(BankCharsetTest, FirstOutputWaitsForTheTerminalBounded) {
    start(2);
    auto h = attach(1);
    auto h2 = attach(2);
    // The host writes at once; the caller has not answered yet (it is not
    // even read), so nothing goes out in the wrong set.
    auto c = call_as(UTF8_XTERM);
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get()}));
    h->send("\xc9\xcd\xbb");
    settle({h.get()});
    ASSERT_TRUE(until([&] { return c->data().size() >= 9; }, {h.get(), c.get()}));
    EXPECT_EQ(c->data(), "╔═╗");
    // A client that never answers is served as it is after a second.
    auto mute = std::make_unique<TelnetCaller>(bank_->listen_address(), true);
    mute->go_mute();
    ASSERT_TRUE(until([&] { return h2->carrier(); }, {h2.get(), mute.get()}));
    h2->send("x\xc9");
    pass(0.8, {h2.get(), mute.get()});
    EXPECT_EQ(mute->data(), "");
    pass(0.3, {h2.get(), mute.get()});
    ASSERT_TRUE(until([&] { return mute->data().size() >= 2; }, {h2.get(), mute.get()}));
    EXPECT_EQ(mute->data(), "x\xc9");
    EXPECT_EQ(h2->port().caller_charset(), platform::LineCharset::cp437);
    // Its last words are not lost to the wait either.
    auto h3 = std::move(h);
    h3->port().set_dtr(false);
    h3->port().set_dtr(true);
    command(*h3, "ATS0=1");
    auto late = call_as(UTF8_XTERM);
    ASSERT_TRUE(until([&] { return h3->carrier(); }, {h3.get()}));
    h3->send("bye \xcd");
    h3->port().set_dtr(false);
    ASSERT_TRUE(until([&] { return late->eof(); }, {h3.get(), late.get()}));
    EXPECT_TRUE(contains(late->data(), "bye ")) << late->data();
}

// A client may offer and tell its terminal unasked, while it waits for a
// modem: the bank takes it and does not wait again once it is rung.
TEST_F(BankCharsetTest, ATerminalToldBeforeTheRingIsTaken) {
    start(1);
    auto h = attach(1);  // its last command keeps the modem quiet a moment
    auto c = dial(true);
    c->go_mute();
    c->send_raw("\xff\xfb\x18\xff\xfa\x18" + std::string(1, '\0') + "xterm-kitty\xff\xf0\xff\xfc\x27");
    settle({h.get(), c.get()});
    EXPECT_EQ(bank_->waiting_count(), 1u);
    pass(COMMAND_QUIET, {h.get(), c.get()});
    ASSERT_TRUE(until([&] { return h->carrier() && h->port().caller_charset() == platform::LineCharset::utf8; },
                      {h.get(), c.get()}));
    h->send("\xc9");
    ASSERT_TRUE(until([&] { return c->data().size() >= 3; }, {h.get(), c.get()}));
    EXPECT_EQ(c->data(), "╔");
    EXPECT_TRUE(contains(log_, "terminal \"xterm-kitty\""));
}

TEST_F(BankCharsetTest, BadAndSplitInputFromAUtf8Terminal) {
    start(1);
    auto h = attach(1);
    auto c = call_as(UTF8_XTERM);
    ASSERT_TRUE(on_line(*h, *c));
    h->data().clear();
    // Each piece in a read of its own.
    for (const std::string piece : {"a", "\xc3", "\xa9", "\xe2\x95", "\x94", "\xff\x80z", "\xe2\x80\x9cq\xe2\x80\x9d"}) {
        c->send(piece);
        settle({h.get(), c.get()});
    }
    ASSERT_TRUE(until([&] { return contains(h->data(), "\"q\""); }, {h.get(), c.get()}));
    EXPECT_EQ(h->data(), "a\x82\xc9??z\"q\"");
    // A character begun and never finished is given up, not waited on.
    h->data().clear();
    c->send("\xe2\x95");
    settle({h.get(), c.get()});
    EXPECT_EQ(h->data(), "");
    pass(0.6, {h.get(), c.get()});
    ASSERT_TRUE(until([&] { return h->data().size() >= 2; }, {h.get(), c.get()}));
    EXPECT_EQ(h->data(), "??");
    c->send("ok");
    ASSERT_TRUE(until([&] { return contains(h->data(), "ok"); }, {h.get(), c.get()}));
}

TEST_F(BankCharsetTest, BinaryWhileTheHostSaysSoAndTheCallersOwnChoice) {
    start(1);
    auto h = attach(1);
    auto c = call_as(UTF8_XTERM);
    ASSERT_TRUE(on_line(*h, *c));
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The host writes `out` and the caller types `in`; each end must get
    // exactly what is expected.
    auto round_trip = [&](const std::string& out, const std::string& in, const std::string& caller_gets,
                          const std::string& host_gets) {
        h->data().clear();
        c->data().clear();
        h->send(out);
        c->send(in);
        EXPECT_TRUE(until([&] { return c->data().size() >= caller_gets.size() && h->data().size() >= host_gets.size(); },
                          {h.get(), c.get()}));
        EXPECT_TRUE(c->data() == caller_gets) << c->data().size() << " bytes to the caller";
        EXPECT_TRUE(h->data() == host_gets) << h->data().size() << " bytes to the host";
    };
    // A transfer: every byte passes unchanged both ways.
    h->port().set_transparent(true);
    round_trip(all, all, all, all);
    h->port().set_transparent(false);
    round_trip("\xc4", "é", "─", "\x82");

    // The caller asks for the PC's own characters, then for what the
    // terminal said again.
    ASSERT_TRUE(h->port().choose_charset(platform::LineCharset::cp437));
    EXPECT_EQ(h->port().caller_charset(), platform::LineCharset::cp437);
    round_trip("\xc4", "\x82", "\xc4", "\x82");
    ASSERT_TRUE(h->port().choose_charset(platform::LineCharset::unknown));
    ASSERT_TRUE(until([&] { return h->port().caller_charset() == platform::LineCharset::utf8; },
                      {h.get(), c.get()}));
    round_trip("\xc4", "é", "─", "\x82");

    // A host that goes away mid-transfer leaves the next one a translated
    // line, and the terminal stays known across the hand-over.
    h->port().set_transparent(true);
    settle({h.get(), c.get()});
    h->close();
    ASSERT_TRUE(until([&] { return bank_->modem(0).held; }, {c.get()}));
    auto door = std::make_unique<TestHost>(sock(1));
    ASSERT_TRUE(until([&] { return door->carrier() && door->port().caller_charset() == platform::LineCharset::utf8; },
                      {door.get(), c.get()}));
    c->data().clear();
    door->send("\xba");
    ASSERT_TRUE(until([&] { return c->data().size() >= 3; }, {door.get(), c.get()}));
    EXPECT_EQ(c->data(), "║");
}

}  // namespace
}  // namespace cvn::modem

namespace cvn::modem {
namespace {

// A client that connects to the SSH port and goes no further holds nothing
// for long: it never takes a modem, and it is dropped once the grace has
// passed on the bank's clock, whether it said nothing at all or stalled in
// the key exchange.
TEST_F(BankTest, SshClientThatStallsBeforeItsShellIsDroppedAfterTheGrace) {
    start(1, 600, {}, "127.0.0.1:0", true);
    auto h = attach(1);
    pass(COMMAND_QUIET + 0.1, {h.get()});
    const std::string at = bank_->ssh_addresses().at(0);
    TelnetCaller mute(at, false), half(at, false);
    half.send_raw("SSH-2.0-stalling\r\n");
    // The bank's side speaks first: its version line reaches both.
    ASSERT_TRUE(until_real([&] { return contains(mute.raw(), "SSH-2.0-") && contains(half.raw(), "SSH-2.0-"); },
                           {&mute, &half, h.get()}));
    pass(SSH_LOGIN_GRACE - 1, {&mute, &half, h.get()});
    settle({&mute, &half, h.get()});
    EXPECT_FALSE(mute.eof());
    EXPECT_FALSE(half.eof());
    EXPECT_FALSE(bank_->modem(0).ringing || bank_->modem(0).connected);
    EXPECT_EQ(bank_->caller_count(), 0u);
    pass(2, {&mute, &half, h.get()});
    ASSERT_TRUE(until_real([&] { return mute.eof() && half.eof(); }, {&mute, &half, h.get()}));
    ASSERT_TRUE(until_real([&] { return log_.find("(no shell in time)") != log_.rfind("(no shell in time)"); },
                           {h.get()}));
    // The modem is free for the next caller.
    auto c = dial();
    ASSERT_TRUE(until([&] { return h->carrier(); }, {h.get(), c.get()}));
}

}  // namespace
}  // namespace cvn::modem
