// The built cvmodem program end to end: started on a free loopback port in a
// scratch directory, reached by the stock telnet client (driven by expect)
// and by socket clients, with hosts on its COM-port sockets.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include "modem_test_util.h"
#include "tests/support/pty_program.h"
#include "ssh_caller.h"

extern char** environ;

namespace cvn::modem {
namespace {

using test::contains;
using test::SshCaller;
using test::TelnetCaller;
using test::TestHost;
using test::wait_for;
namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out_file.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    std::vector<char*> av;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Exit status once the child has ended, or -1 while it runs.
int reap(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Entries of a /proc/PID directory: its descriptors (fd) or threads (task).
std::size_t proc_entries(pid_t pid, const char* what) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/" + what, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The text after `marker` up to the end of its line.
std::string logged_after(const std::string& log, const std::string& marker) {
    auto p = log.find(marker);
    if (p == std::string::npos) return {};
    p += marker.size();
    return log.substr(p, log.find('\n', p) - p);
}

class CvmodemTest : public ::testing::Test {
protected:
    // With `ssh`, SSH callers come in on a port of their own too, with the
    // host key in the scratch directory.
    void start(int modems, std::vector<std::string> extra = {}, bool ssh = false) {
        char tmpl[] = "/tmp/cvmodem-e2e-XXXXXX";
        dir_ = mkdtemp(tmpl);
        log_ = dir_ + "/cvmodem.log";
        std::vector<std::string> argv = {bin("cvmodem"), "--listen", "127.0.0.1:0"};
        if (ssh) argv.insert(argv.end(), {"--ssh", "127.0.0.1:0", "--host-key", key_file()});
        argv.insert(argv.end(), extra.begin(), extra.end());
        for (int i = 1; i <= modems; ++i) argv.push_back(sock(i));
        pid_ = spawn(argv, log_);
        ASSERT_GT(pid_, 0);
        const char* ready = ssh ? "listening on ssh " : "listening on ";
        ASSERT_TRUE(wait_for([&] { return contains(slurp(log_), ready); }, {}, 10)) << slurp(log_);
        std::string l = slurp(log_);
        auto p = l.find("listening on ") + 13;
        addr_ = l.substr(p, l.find(' ', p) - p);
        if (ssh) {
            ssh_addr_ = logged_after(l, "listening on ssh ");
            host_key_ = logged_after(l, key_file() + ": ");
        }
    }
    std::string key_file() const { return dir_ + "/SSH_HOST.KEY"; }
    // An SSH caller logged in with a shell.
    std::unique_ptr<SshCaller> ssh_call(const test::SshCallOptions& o = {}) {
        auto c = std::make_unique<SshCaller>(ssh_addr_, host_key_);
        EXPECT_TRUE(c->call(o)) << c->error();
        return c;
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (HasFailure()) std::fprintf(stderr, "cvmodem log:\n%s", slurp(log_).c_str());
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static std::string bin(const std::string& name) { return std::string(CVN_BIN_DIR) + "/" + name; }
    std::string sock(int n) const { return dir_ + "/MODEM." + std::to_string(n); }

    std::unique_ptr<TestHost> attach(int n) {
        auto h = std::make_unique<TestHost>(sock(n));
        EXPECT_TRUE(h->ok());
        h->send("ATZ\rATS0=1\r");
        EXPECT_TRUE(wait_for([&] { return h->data() == "OK\r\nOK\r\n"; }, {h.get()})) << h->data();
        h->data().clear();
        return h;
    }
    std::unique_ptr<TelnetCaller> call(bool binary = true) {
        auto c = std::make_unique<TelnetCaller>(addr_, binary);
        EXPECT_TRUE(c->connected());
        return c;
    }
    // The caller is on line with `h`: carrier up, negotiation settled.
    void connect(TelnetCaller& c, TestHost& h, bool binary = true) {
        ASSERT_TRUE(wait_for([&] { return h.carrier() && contains(h.data(), "CONNECT 19200\r\n"); },
                             {&h, &c}));
        if (binary) {
            ASSERT_TRUE(wait_for([&] { return c.server_will_binary(); }, {&h, &c}));
        }
        // A round trip makes sure the client's answers have been seen.
        c.send("sync");
        ASSERT_TRUE(wait_for([&] { return contains(h.data(), "sync"); }, {&h, &c}));
        h.data().clear();
    }

    // A call held while its host is away for a door: the door that `cvmodem
    // --attach` runs reaches the caller, then the next host does. `c` is on
    // line with `h`.
    template <class C>
    void held_call_across_a_door(C& c, std::unique_ptr<TestHost>& h);

    std::string dir_, log_, addr_, ssh_addr_, host_key_;
    pid_t pid_ = -1;
};

// Each refusal of the command line says what was wrong before the usage.
TEST_F(CvmodemTest, EveryRefusedCommandLineSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string why;
    };
    const std::vector<Case> cases = {
        {{}, "cvmodem: no COM-port socket given\n"},
        {{"--hold", "soon", "/tmp/x"}, "cvmodem: --hold needs a number of seconds, not \"soon\"\n"},
        {{"--listen"}, "cvmodem: --listen needs a value\n"},
        {{"--ssh"}, "cvmodem: --ssh needs a value\n"},
        {{"--listen", "none", "/tmp/x"}, "cvmodem: nothing to listen on: give --listen or --ssh\n"},
        {{"--loud", "/tmp/x"}, "cvmodem: unknown option --loud\n"},
        {{"--attach", "/tmp/x"}, "cvmodem: --attach needs a socket, \"--\" and a program\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> argv = {bin("cvmodem")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string out = dir_ + "/refused.log";
        fs::remove(out);
        const pid_t pid = spawn(argv, out);
        int rc = -1;
        ASSERT_TRUE(wait_for([&] { return (rc = reap(pid)) >= 0; }, {}, 10));
        EXPECT_EQ(rc, 2);
        const std::string said = slurp(out);
        EXPECT_EQ(said.rfind(c.why, 0), 0u) << said;
        EXPECT_TRUE(contains(said, "usage: cvmodem"));
    }
}

TEST_F(CvmodemTest, StockTelnetClientTalksThroughAModem) {
    start(1);
    auto h = attach(1);
    std::string port = addr_.substr(addr_.rfind(':') + 1);
    for (bool binary : {false, true}) {
        std::string script = dir_ + "/call.exp";
        std::ofstream(script) << "set timeout 10\n"
                              << "spawn /usr/bin/telnet " << (binary ? "-8 " : "") << "127.0.0.1 "
                              << port << "\n"
                              << "expect \"hello caller\" {} timeout { exit 2 }\n"
                              << "send \"hi host\\r\"\n"
                              << "expect \"bye now\" {} timeout { exit 3 }\n"
                              // A mark after the Enter: whatever the Enter
                              // brought with it arrives before the mark.
                              << "send \"!\"\n"
                              // The node hangs up: telnet sees the connection close.
                              << "catch { expect eof {} timeout { exit 4 } }\n"
                              << "exit 0\n";
        pid_t ex = spawn({"/usr/bin/expect", script}, dir_ + "/expect.log");
        ASSERT_GT(ex, 0);
        ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get()}, 10)) << slurp(dir_ + "/expect.log");
        h->data().clear();
        h->send("hello caller\r\n");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "hi host\r"); }, {h.get()}, 10))
            << slurp(dir_ + "/expect.log");
        // Enter arrives as one CR and nothing else (this client takes the
        // offered binary mode, with or without -8, and then sends a bare CR).
        h->send("bye now\r\n");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "!"); }, {h.get()}, 10))
            << slurp(dir_ + "/expect.log");
        EXPECT_EQ(h->data().substr(h->data().find("hi host")), "hi host\r!") << "binary " << binary;
        ASSERT_TRUE(wait_for([&] { return !h->port().output_pending(); }, {h.get()}));
        h->port().set_dtr(false);
        h->port().set_dtr(true);
        int rc = -1;
        ASSERT_TRUE(wait_for([&] { return (rc = reap(ex)) >= 0; }, {h.get()}, 10))
            << slurp(dir_ + "/expect.log");
        EXPECT_EQ(rc, 0) << slurp(dir_ + "/expect.log");
        ASSERT_TRUE(wait_for([&] { return !h->carrier(); }, {h.get()}, 5));
        h->data().clear();
    }
}

TEST_F(CvmodemTest, StockTelnetClientIsEightBitCleanBothWays) {
    start(1);
    auto h = attach(1);
    std::string port = addr_.substr(addr_.rfind(':') + 1);
    // With and without asking for an 8-bit path: binary mode is offered.
    for (const char* opt : {"-8", "-E"}) {
        cvn::test::PtyProgram telnet({"/usr/bin/telnet", opt, "127.0.0.1", port});
        ASSERT_TRUE(telnet.ok());
        ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get()}, 10)) << telnet.got();
        // Host to caller: 255 and NUL come out on the caller's terminal.
        const std::string down("A\xff\0B\x80\xfe", 6);
        h->send(down);
        ASSERT_TRUE(wait_for([&] { return contains(telnet.got(), down); }, {h.get()}, 10)) << telnet.got();
        // Caller to host: typed on the terminal, they reach the host unchanged.
        const std::string up("C\xff\0D\x80\xfe", 6);
        telnet.type(up);
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), up); }, {h.get()}, 10))
            << "host got [" << h->data() << "]";
        telnet.kill_all();
        ASSERT_TRUE(wait_for([&] { return !h->carrier(); }, {h.get()}, 5));
        h->data().clear();
    }
}

TEST_F(CvmodemTest, EveryByteCrossesBothWaysAndLineEndsFoldOnlyInNormalMode) {
    start(1);
    auto h = attach(1);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const std::string line_ends("a\r\0b\r\nc\r\rd\n\0e\rf", 15);
    struct Case {
        bool binary;
        std::string expected_at_host;
    } cases[] = {
        {false, std::string("a\rb\rc\r\rd\n\0e\rf", 13)},
        {true, line_ends},
    };
    for (const auto& k : cases) {
        auto c = call(k.binary);
        connect(*c, *h, k.binary);
        EXPECT_EQ(c->server_will_binary(), k.binary);
        // Host to caller: all 256 values, 255 doubled on the wire only.
        c->data().clear();
        h->send(all + all);
        ASSERT_TRUE(wait_for([&] { return c->data().size() >= 512; }, {h.get(), c.get()}));
        EXPECT_EQ(c->data(), all + all) << "binary " << k.binary;
        EXPECT_TRUE(contains(c->raw(), "\xfe\xff\xff"));
        // Caller to host: the line ends, then every value (255 sent as IAC IAC).
        // A mark sent after them comes after anything they brought along.
        c->send(line_ends);
        c->send("|");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "|"); }, {h.get(), c.get()}));
        EXPECT_EQ(h->data(), k.expected_at_host + "|") << "binary " << k.binary;
        h->data().clear();
        // A line end split between two segments is folded just the same.
        c->send("x\r");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "x\r"); }, {h.get(), c.get()}));
        c->send(std::string("\0y", 2));
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "y"); }, {h.get(), c.get()}));
        EXPECT_EQ(h->data(), k.binary ? std::string("x\r\0y", 4) : std::string("x\ry"));
        h->data().clear();
        // Outside line ends every value passes; a lone NUL or LF is data too.
        std::string no_cr;
        for (int i = 0; i < 256; ++i)
            if (i != 13) no_cr.push_back(static_cast<char>(i));
        c->send(no_cr);
        ASSERT_TRUE(wait_for([&] { return h->data().size() >= no_cr.size(); }, {h.get(), c.get()}));
        EXPECT_EQ(h->data(), no_cr) << "binary " << k.binary;
        h->port().set_dtr(false);
        ASSERT_TRUE(wait_for([&] { return c->eof(); }, {h.get(), c.get()}));
        h->port().set_dtr(true);
        h->send("AT\r");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "OK\r\n"); }, {h.get()}));
        h->data().clear();
    }
}

TEST_F(CvmodemTest, HuntGroupGivesCallersTheFreeModemsInOrder) {
    start(3);
    // Modem 1 has no host: it is skipped.
    auto h2 = attach(2);
    auto h3 = attach(3);
    auto a = call();
    connect(*a, *h2);
    auto b = call();
    connect(*b, *h3);
    auto c = call();
    ASSERT_TRUE(wait_for([&] { return c->eof(); }, {h2.get(), h3.get(), c.get()}));
    EXPECT_TRUE(contains(c->data(), "busy"));
    // Each caller talks to its own node.
    a->send("from a");
    b->send("from b");
    ASSERT_TRUE(wait_for([&] { return contains(h2->data(), "from a") && contains(h3->data(), "from b"); },
                         {h2.get(), h3.get(), a.get(), b.get()}));
    EXPECT_FALSE(contains(h2->data(), "from b"));
    // Node 2 hangs up its caller; the next caller gets modem 2.
    h2->port().set_dtr(false);
    ASSERT_TRUE(wait_for([&] { return a->eof(); }, {h2.get(), a.get()}));
    h2->port().set_dtr(true);
    h2->send("AT\r");
    ASSERT_TRUE(wait_for([&] { return contains(h2->data(), "OK\r\n"); }, {h2.get()}));
    h2->data().clear();
    auto d = call();
    connect(*d, *h2);
    EXPECT_TRUE(b->connected());
    std::string log = slurp(log_);
    EXPECT_TRUE(contains(log, "modem 2: answered"));
    EXPECT_TRUE(contains(log, "modem 3: answered"));
    EXPECT_TRUE(contains(log, "busy"));
    EXPECT_FALSE(contains(log, "modem 1: answered"));
}

TEST_F(CvmodemTest, HeldCallPassesToTheDoorAndBackToTheNextHost) {
    start(1);
    auto h = attach(1);
    auto c = call();
    connect(*c, *h);
    held_call_across_a_door(*c, h);
}

TEST_F(CvmodemTest, HeldSshCallPassesToTheDoorAndBackToTheNextHost) {
    start(1, {}, true);
    auto h = attach(1);
    auto c = ssh_call();
    ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), c.get()}));
    held_call_across_a_door(*c, h);
}

template <class C>
void CvmodemTest::held_call_across_a_door(C& c, std::unique_ptr<TestHost>& h) {
    h->send("welcome\r\n");
    ASSERT_TRUE(wait_for([&] { return contains(c.data(), "welcome"); }, {h.get(), &c}));
    h->close();  // the host ends for an external program, DTR still up
    ASSERT_TRUE(wait_for([&] { return contains(slurp(log_), "call held"); }, {&c}));

    // The door the node script runs, on a pseudo-terminal through the port.
    std::string door = "printf 'door here\\r\\n'; v=$(head -c 6); printf 'door got %s\\r\\n' \"$v\"";
    pid_t d = spawn({bin("cvmodem"), "--attach", sock(1), "--", "/bin/sh", "-c", door},
                    dir_ + "/door.log");
    ASSERT_TRUE(wait_for([&] { return contains(c.data(), "door here"); }, {&c}, 10))
        << slurp(dir_ + "/door.log");
    c.send("abcdef");
    ASSERT_TRUE(wait_for([&] { return contains(c.data(), "door got abcdef"); }, {&c}, 10));
    int rc = -1;
    ASSERT_TRUE(wait_for([&] { return (rc = reap(d)) >= 0; }, {&c}, 10));
    EXPECT_EQ(rc, 0) << slurp(dir_ + "/door.log");
    EXPECT_FALSE(c.eof());

    // Typed between programs, once the bank has seen the door go: waits for
    // whoever attaches next.
    auto holds = [&] {
        const std::string l = slurp(log_);
        int n = 0;
        for (auto p = l.find("call held"); p != std::string::npos; p = l.find("call held", p + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(wait_for([&] { return holds() == 2; }, {&c}));
    c.send("between");
    auto h2 = std::make_unique<TestHost>(sock(1));
    ASSERT_TRUE(wait_for([&] { return h2->carrier() && contains(h2->data(), "between"); },
                         {h2.get(), &c}));
    c.send("still here");
    ASSERT_TRUE(wait_for([&] { return contains(h2->data(), "still here"); }, {h2.get(), &c}));
    h2->send("welcome back");
    ASSERT_TRUE(wait_for([&] { return contains(c.data(), "welcome back"); }, {h2.get(), &c}));
    EXPECT_TRUE(contains(slurp(log_), "resumed"));
}

// A door the node script attaches to a UTF-8 caller's held call gets the
// line as it is (a door may send a file); with --translate its CP437 text
// is translated as the host's is.
TEST_F(CvmodemTest, AttachedDoorIsBinaryUnlessToldToTranslate) {
    start(1);
    auto h = attach(1);
    auto c = std::make_unique<TelnetCaller>(addr_, test::TerminalAnswers{"xterm-256color", {{"LANG", "C.UTF-8"}}});
    ASSERT_TRUE(wait_for([&] { return h->port().caller_charset() == platform::LineCharset::utf8; },
                         {h.get(), c.get()}));
    h->close();
    ASSERT_TRUE(wait_for([&] { return contains(slurp(log_), "call held"); }, {c.get()}));
    struct Case {
        std::vector<std::string> flags;
        std::string shown;
    };
    const std::vector<Case> cases = {{{}, "[\xc9\x82]"}, {{"--translate"}, "[╔é]"}};
    auto held = [&] {
        const std::string l = slurp(log_);
        std::size_t n = 0;
        for (auto p = l.find("call held"); p != std::string::npos; p = l.find("call held", p + 1)) ++n;
        return n;
    };
    for (const auto& k : cases) {
        c->data().clear();
        const std::size_t held_before = held();
        std::vector<std::string> argv = {bin("cvmodem"), "--attach", sock(1)};
        argv.insert(argv.end(), k.flags.begin(), k.flags.end());
        argv.insert(argv.end(), {"--", "printf", "[\\311\\202]"});
        const pid_t d = spawn(argv, dir_ + "/door.log");
        int rc = -1;
        ASSERT_TRUE(wait_for([&] { return (rc = reap(d)) >= 0; }, {c.get()}, 10));
        EXPECT_EQ(rc, 0) << slurp(dir_ + "/door.log");
        ASSERT_TRUE(wait_for([&] { return contains(c->data(), "]"); }, {c.get()}, 10));
        EXPECT_EQ(c->data(), k.shown) << (k.flags.empty() ? "binary" : "translated");
        // The bank has the call back before the next door attaches.
        ASSERT_TRUE(wait_for([&] { return held() > held_before; }, {c.get()}));
    }
}

TEST_F(CvmodemTest, HeldCallNobodyAttachesToIsHungUpAfterHold) {
    start(1, {"--hold", "2"});
    auto h = attach(1);
    auto c = call();
    connect(*c, *h);
    h->close();
    ASSERT_TRUE(wait_for([&] { return contains(slurp(log_), "call held"); }, {c.get()}));
    const double t0 = test::wall_seconds();
    ASSERT_TRUE(wait_for([&] { return c->eof(); }, {c.get()}, 10));
    EXPECT_GE(test::wall_seconds() - t0, 1.5);
    EXPECT_TRUE(contains(slurp(log_), "held too long"));
    // The modem is free again for the next host and caller.
    auto h2 = attach(1);
    EXPECT_FALSE(h2->carrier());
    auto c2 = call();
    connect(*c2, *h2);
}

TEST_F(CvmodemTest, BadCallersLeaveTheBankIdleAndServing) {
    start(1);
    auto h = attach(1);
    std::vector<std::unique_ptr<TelnetCaller>> bad;
    // Never answers a negotiation, and is served all the same.
    auto mute = std::make_unique<TelnetCaller>(addr_, false);
    mute->go_mute();
    ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), mute.get()}));
    h->send("served");
    ASSERT_TRUE(wait_for([&] { return contains(mute->data(), "served"); }, {h.get(), mute.get()}));
    mute->send_raw("typed\r\n");
    ASSERT_TRUE(wait_for([&] { return contains(h->data(), "typed\r"); }, {h.get(), mute.get()}));
    EXPECT_FALSE(contains(h->data(), "typed\r\n"));
    h->data().clear();
    // Busy ones: endless negotiation, a 64 KB burst, malformed subnegotiation.
    for (int i = 0; i < 3; ++i) bad.push_back(call());
    std::string storm;
    for (int i = 0; i < 4000; ++i) storm += std::string("\xff\xfd\x18\xff\xfb\x1f", 6);
    bad[0]->send_raw(storm);
    bad[1]->send_raw(std::string(65536, 'x'));
    bad[2]->send_raw("\xff\xfa\x18" + std::string(30000, 'q'));
    // Bots that connect and vanish.
    for (int i = 0; i < 100; ++i) TelnetCaller(addr_, false).close();
    // The modem's caller pours in 64 KB too.
    mute->send_raw(std::string(65536, 'm'));
    ASSERT_TRUE(wait_for([&] { return h->data().size() >= 65536; }, {h.get()}));
    // That the bank is idle again afterwards is measured by bench_modem.
    // Still answering: the host hangs up the mute caller, a good one gets on.
    h->port().set_dtr(false);
    h->port().set_dtr(true);
    h->send("AT\r");
    ASSERT_TRUE(wait_for([&] { return contains(h->data(), "OK\r\n"); }, {h.get()}));
    h->data().clear();
    auto good = call();
    connect(*good, *h);
    EXPECT_EQ(reap(pid_), -1);
}

TEST_F(CvmodemTest, StaleSocketIsTakenOverLiveOneIsNotAndShutdownIsClean) {
    char tmpl[] = "/tmp/cvmodem-e2e-XXXXXX";
    std::string pre = mkdtemp(tmpl);
    {
        std::string error;
        int fd = listen_unix(pre + "/MODEM.1", error);
        ASSERT_GE(fd, 0);
        ::close(fd);  // as a crash leaves it
    }
    // The stale file is replaced by a bank started on it.
    std::string log = pre + "/first.log";
    pid_t first = spawn({bin("cvmodem"), "--listen", "127.0.0.1:0", pre + "/MODEM.1"}, log);
    ASSERT_TRUE(wait_for([&] { return contains(slurp(log), "listening on "); }, {}, 10)) << slurp(log);
    std::string l = slurp(log);
    auto p = l.find("listening on ") + 13;
    addr_ = l.substr(p, l.find(' ', p) - p);
    // A second bank does not steal the live socket.
    pid_t second = spawn({bin("cvmodem"), "--listen", "127.0.0.1:0", pre + "/MODEM.1"}, pre + "/second.log");
    int rc = -1;
    ASSERT_TRUE(wait_for([&] { return (rc = reap(second)) >= 0; }, {}, 10));
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(contains(slurp(pre + "/second.log"), "in use"));

    auto h = std::make_unique<TestHost>(pre + "/MODEM.1");
    h->send("ATS0=1\r");
    ASSERT_TRUE(wait_for([&] { return contains(h->data(), "OK"); }, {h.get()}));
    auto c = call();
    ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), c.get()}));
    kill(first, SIGTERM);
    ASSERT_TRUE(wait_for([&] { return c->eof() && !h->port().open(); }, {h.get(), c.get()}, 10));
    EXPECT_TRUE(contains(c->data(), "shutting down"));
    ASSERT_TRUE(wait_for([&] { return (rc = reap(first)) >= 0; }, {}, 10));
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(pre + "/MODEM.1"));
    fs::remove_all(pre);
}

}  // namespace
}  // namespace cvn::modem

namespace cvn::modem {
namespace {

// ---- SSH callers ------------------------------------------------------------

TEST_F(CvmodemTest, SshCallerIsEightBitCleanTellsItsTerminalAndLeavesNothingBehind) {
    start(1, {}, true);
    auto h = attach(1);
    ASSERT_TRUE(wait_for([&] { return proc_entries(pid_, "task") == 1; }, {h.get()}));
    const std::size_t fds = proc_entries(pid_, "fd");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto c = ssh_call({"xterm-256color", "en_US.UTF-8", true});
        ASSERT_TRUE(wait_for([&] { return h->carrier() && contains(h->data(), "CONNECT 19200\r\n"); },
                             {h.get(), c.get()}));
        EXPECT_TRUE(contains(slurp(log_), "(ssh, TERM xterm-256color, LANG en_US.UTF-8)"));
        h->data().clear();
        // A UTF-8 terminal: the host's text is translated for it...
        ASSERT_TRUE(wait_for([&] { return h->port().caller_charset() == platform::LineCharset::utf8; },
                             {h.get(), c.get()}));
        h->send("\xc9\xcd\xbb");
        ASSERT_TRUE(wait_for([&] { return c->data().size() >= 9; }, {h.get(), c.get()}));
        EXPECT_EQ(c->data(), "╔═╗");
        c->data().clear();
        // ... but while a program owns the line (a transfer), every byte
        // value passes both ways, IAC and CR NUL included, as sent.
        h->port().set_transparent(true);
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        all += "\r\n\r";
        all += '\0';
        h->send(all);
        ASSERT_TRUE(wait_for([&] { return c->data().size() >= all.size(); }, {h.get(), c.get()}));
        EXPECT_EQ(c->data(), all);
        c->send(all);
        ASSERT_TRUE(wait_for([&] { return h->data().size() >= all.size(); }, {h.get(), c.get()}));
        EXPECT_EQ(h->data(), all);
        h->port().set_transparent(false);
        c->data().clear();
        if (round == 0) {
            // The host hangs up after its last words: they arrive, then the end.
            h->send("goodbye");
            ASSERT_TRUE(wait_for([&] { return !h->port().output_pending(); }, {h.get(), c.get()}));
            h->port().set_dtr(false);
            ASSERT_TRUE(wait_for([&] { return c->eof(); }, {h.get(), c.get()}, 10));
            EXPECT_EQ(c->data(), "goodbye");
            h->port().set_dtr(true);
        } else {
            // The caller hangs up: the host loses carrier.
            c->close();
            ASSERT_TRUE(wait_for([&] { return !h->carrier(); }, {h.get()}, 10));
        }
        // Its thread and descriptors are gone with it.
        EXPECT_TRUE(wait_for([&] { return proc_entries(pid_, "task") == 1 && proc_entries(pid_, "fd") == fds; },
                             {h.get()}, 10))
            << proc_entries(pid_, "task") << " threads, " << proc_entries(pid_, "fd") << " descriptors, were "
            << fds;
        h->send("AT\r");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "OK\r\n"); }, {h.get()}));
        h->data().clear();
    }
}

TEST_F(CvmodemTest, SshHostKeyIsMadeOnceKeptAfterwardsAndADamagedOneRefused) {
    start(1, {}, true);
    struct stat st {};
    ASSERT_EQ(stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string first = slurp(log_);
    EXPECT_TRUE(contains(first, "made a new SSH host key in " + key_file()));
    const std::string fingerprint = logged_after(first, "SSH host key fingerprint ");
    EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << fingerprint;
    EXPECT_EQ(host_key_.rfind("ssh-ed25519 ", 0), 0u) << host_key_;
    // The client sees the key that was printed.
    EXPECT_TRUE(ssh_call()->connected());
    kill(pid_, SIGTERM);
    ASSERT_TRUE(wait_for([&] { return reap(pid_) >= 0; }, {}, 10));
    pid_ = -1;

    auto run = [&](const std::string& log) {
        pid_t pid = spawn({bin("cvmodem"), "--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0", "--host-key",
                           key_file(), sock(1)},
                          log);
        return pid;
    };
    // Started again: the same key, not a new one.
    const std::string again = dir_ + "/again.log";
    pid_ = run(again);
    ASSERT_TRUE(wait_for([&] { return contains(slurp(again), "listening on ssh "); }, {}, 10)) << slurp(again);
    EXPECT_FALSE(contains(slurp(again), "made a new"));
    EXPECT_EQ(logged_after(slurp(again), "SSH host key fingerprint "), fingerprint);
    EXPECT_EQ(logged_after(slurp(again), key_file() + ": "), host_key_);
    kill(pid_, SIGTERM);
    ASSERT_TRUE(wait_for([&] { return reap(pid_) >= 0; }, {}, 10));
    pid_ = -1;

    // A damaged key is refused by name and left for the sysop to look at.
    for (const std::string& junk : {std::string("garbage\n"), std::string(), slurp(key_file()).substr(0, 120)}) {
        std::ofstream(key_file(), std::ios::binary | std::ios::trunc) << junk;
        const std::string bad = dir_ + "/bad.log";
        fs::remove(bad);
        pid_t pid = run(bad);
        int rc = -1;
        ASSERT_TRUE(wait_for([&] { return (rc = reap(pid)) >= 0; }, {}, 10));
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(contains(slurp(bad), "the SSH host key file " + key_file() + " is damaged")) << slurp(bad);
        EXPECT_EQ(slurp(key_file()), junk);
        EXPECT_FALSE(fs::exists(sock(1)));
    }
}

TEST_F(CvmodemTest, SshClientsThatMisbehaveAreRefusedAndTheBankServesOn) {
    start(1, {}, true);
    auto h = attach(1);
    const std::size_t fds = proc_entries(pid_, "fd");
    // Garbage instead of a protocol: dropped.
    {
        TelnetCaller junk(ssh_addr_, false);
        junk.send_raw("GET / HTTP/1.0\r\n\r\n" + std::string(5000, '\x17'));
        EXPECT_TRUE(wait_for([&] { return junk.eof(); }, {&junk}, 10));
    }
    auto c = std::make_unique<SshCaller>(ssh_addr_, host_key_);
    ASSERT_TRUE(c->log_in()) << c->error();
    ssh_session s = c->session();
    // Forwarding of either kind is refused.
    EXPECT_NE(ssh_channel_listen_forward(s, "127.0.0.1", 0, nullptr), SSH_OK);
    {
        ssh_channel fwd = ssh_channel_new(s);
        EXPECT_NE(ssh_channel_open_forward(fwd, "127.0.0.1", 22, "127.0.0.1", 5555), SSH_OK);
        ssh_channel_free(fwd);
    }
    ASSERT_TRUE(c->open_shell()) << c->error();
    // On the one channel: no subsystem, no X11 forwarding. (An agent
    // request wants no answer; the bank never opens a channel back to use it.)
    EXPECT_NE(ssh_channel_request_subsystem(c->channel(), "sftp"), SSH_OK);
    EXPECT_NE(ssh_channel_request_x11(c->channel(), 0, nullptr, nullptr, 0), SSH_OK);
    // Window changes are taken and change nothing.
    EXPECT_EQ(ssh_channel_change_pty_size(c->channel(), 132, 50), SSH_OK);
    // A hundred more session channels: each refused, none costs a thread.
    int refused = 0;
    for (int i = 0; i < 100; ++i) {
        ssh_channel extra = ssh_channel_new(s);
        if (ssh_channel_open_session(extra) != SSH_OK) ++refused;
        ssh_channel_free(extra);
    }
    EXPECT_EQ(refused, 100);
    EXPECT_EQ(proc_entries(pid_, "task"), 2u);
    // The first channel still carries the call.
    ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), c.get()}));
    c->send("still here\r");
    ASSERT_TRUE(wait_for([&] { return contains(h->data(), "still here\r"); }, {h.get(), c.get()}));
    h->send("hello");
    ASSERT_TRUE(wait_for([&] { return c->data() == "hello"; }, {h.get(), c.get()}));
    EXPECT_EQ(reap(pid_), -1);
    // Nothing of any of them stays behind.
    c->close();
    EXPECT_TRUE(wait_for([&] { return proc_entries(pid_, "task") == 1 && proc_entries(pid_, "fd") == fds; },
                         {h.get()}, 10))
        << proc_entries(pid_, "task") << " threads, " << proc_entries(pid_, "fd") << " descriptors, were " << fds;
}

TEST_F(CvmodemTest, SshCallersShareTheHuntGroupAndAreToldOfBusyAndShutdown) {
    start(1, {}, true);
    auto h = attach(1);
    auto a = ssh_call();
    ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), a.get()}));
    // The only modem is taken: an SSH caller and a telnet caller alike are
    // told so and let go.
    auto b = ssh_call();
    auto t = call();
    ASSERT_TRUE(wait_for([&] { return b->eof() && t->eof(); }, {h.get(), a.get(), b.get(), t.get()}, 10));
    EXPECT_TRUE(contains(b->data(), "All lines of this board are busy"));
    EXPECT_TRUE(contains(t->data(), "All lines of this board are busy"));
    // Shutting the bank down tells the SSH caller and ends cleanly.
    kill(pid_, SIGTERM);
    ASSERT_TRUE(wait_for([&] { return a->eof(); }, {h.get(), a.get()}, 10));
    EXPECT_TRUE(contains(a->data(), "The board is shutting down"));
    int rc = -1;
    ASSERT_TRUE(wait_for([&] { return (rc = reap(pid_)) >= 0; }, {}, 10));
    EXPECT_EQ(rc, 0);
    pid_ = -1;
}

// Both protocols on more than one address, IPv6 among them: a caller on any
// of them reaches the same modems.
TEST_F(CvmodemTest, EveryListenAndSshAddressGivenIsServed) {
    if (TelnetCaller probe("[::1]:9", false); !probe.connected() && errno == EADDRNOTAVAIL)
        GTEST_SKIP() << "no IPv6 loopback here";
    start(1, {"--listen", "[::1]:0", "--ssh", "[::1]:0"}, true);
    const std::string l = slurp(log_);
    const std::string telnet6 = logged_after(l, "listening on telnet ");
    std::string ssh6;
    for (auto p = l.find("listening on ssh "); p != std::string::npos; p = l.find("listening on ssh ", p + 1))
        ssh6 = logged_after(l.substr(p), "listening on ssh ");
    ASSERT_EQ(telnet6.rfind("[::1]:", 0), 0u) << l;
    ASSERT_EQ(ssh6.rfind("[::1]:", 0), 0u) << l;
    auto h = attach(1);
    auto hang_up = [&] {
        h->port().set_dtr(false);
        h->port().set_dtr(true);
        h->send("AT\r");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "OK\r\n"); }, {h.get()}));
        h->data().clear();
    };
    for (const std::string& at : {addr_, telnet6}) {
        SCOPED_TRACE(at);
        TelnetCaller c(at, true);
        ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), &c}, 10));
        c.send("via telnet");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "via telnet"); }, {h.get(), &c}));
        hang_up();
    }
    for (const std::string& at : {ssh_addr_, ssh6}) {
        SCOPED_TRACE(at);
        SshCaller c(at, host_key_);
        ASSERT_TRUE(c.call()) << c.error();
        ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), &c}, 10));
        c.send("via ssh");
        ASSERT_TRUE(wait_for([&] { return contains(h->data(), "via ssh"); }, {h.get(), &c}));
        hang_up();
    }
}

TEST_F(CvmodemTest, SshCallersAreThrottledPerAddressLikeTelnetCallers) {
    start(1, {"--exempt", "", "--concurrent", "1"}, true);
    auto h = attach(1);
    auto a = ssh_call();
    ASSERT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), a.get()}));
    // A second connection from the same address, while the first lasts, is
    // turned away before any SSH is spoken.
    SshCaller second(ssh_addr_, host_key_);
    EXPECT_FALSE(second.connected());
    ASSERT_TRUE(wait_for([&] { return contains(slurp(log_), "throttled: 127.0.0.1 has too many calls open"); },
                         {h.get(), a.get()}));
    // Once it has gone its address may call again.
    a->close();
    ASSERT_TRUE(wait_for([&] { return !h->carrier(); }, {h.get()}, 10));
    h->send("AT\r");
    ASSERT_TRUE(wait_for([&] { return contains(h->data(), "OK"); }, {h.get()}));
    auto again = ssh_call();
    EXPECT_TRUE(wait_for([&] { return h->carrier(); }, {h.get(), again.get()}, 10));
}

}  // namespace
}  // namespace cvn::modem
