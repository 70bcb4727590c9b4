// Which COM port CVNCOM<port> selects, and the serial and stdio transports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/comport.h"
#include "platform/comport_server.h"
#include "platform/files.h"
#include "platform/path_watch.h"

namespace cvn::platform {
namespace {

using test::Listener;

// A fresh directory for each object, removed with all its contents, since the tests leave sockets,
// files and nested directories in it.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp() writes the chosen name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/cvn-comopen-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again: replacing "a" by "aa" turns "aba" into "aabaa". `from` must not be empty, or the
// loop would find a match at each step without end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Bytes written to `fd` by the port, waiting up to 5 s for `want` of them.
std::string read_fd(int fd, std::size_t want) {
    std::string s;
    // 500 rounds of at most 10 ms make the 5 s. One read takes up to 512 bytes, so the result may
    // be longer than `want`; it is shorter after a timeout, an end of file or an error.
    for (int i = 0; i < 500 && s.size() < want; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char buf[512];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<std::size_t>(n));
        }
    }
    return s;
}

// What the port can read, waiting up to 5 s for `want` bytes.
std::string read_port(ComPort& port, std::size_t want) {
    std::string s;
    for (int i = 0; i < 500 && s.size() < want; ++i) {
        int fd = port.wait_fd();
        // Bytes the port has already taken in are invisible to poll(), so it is asked just when
        // nothing is pending. Once the port has no descriptor the rounds do not sleep, and the
        // loop runs out quickly.
        if (!port.pending() && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) port.on_readable();
        }
        s += test::drain(port);
    }
    return s;
}

// Puts up everything a CVNCOM value can point at: listeners, a dead socket file, a plain file, a
// pseudo-terminal and a dead TCP port. The table test opens a port for each row and then asks all
// listeners which of them got the connection.
class ComSelection : public ::testing::Test {
protected:
    void SetUp() override {
        // Nodes 1 and 3 get a modem socket and node 2 gets none; the row for node 2 depends on
        // that gap.
        node1 = Listener::unix_socket(dir.path + "/MODEM.1");
        node3 = Listener::unix_socket(dir.path + "/MODEM.3");
        elsewhere = Listener::unix_socket(dir.path + "/bank.sock");
        tcp = Listener::tcp_loopback();
        ASSERT_TRUE(node1.ok() && node3.ok() && elsewhere.ok() && tcp.ok());
        // A socket file nobody listens on any more.
        {
            Listener stale = Listener::unix_socket(dir.path + "/stale.sock");
            ASSERT_TRUE(stale.ok());
            // The hard link gives the socket file a second name. The table opens stale2.sock,
            // after this block has ended the listener behind it.
            ASSERT_EQ(link((dir.path + "/stale.sock").c_str(), (dir.path + "/stale2.sock").c_str()), 0);
        }
        std::system(("echo data > '" + dir.path + "/plain.txt'").c_str());
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // ttyname() returns a buffer that a later call may overwrite, so the path is copied into a
        // string.
        pty_path = ttyname(slave);
        // A TCP port with nobody behind it.
        Listener gone = Listener::tcp_loopback();
        // The number is noted while the port is bound; the listener ends with SetUp(), so a later
        // connect finds nobody there.
        dead_port = gone.port();
    }
    void TearDown() override {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    std::string expand(const std::string& v) const {
        std::string s = replace_all(v, "{dir}", dir.path);
        s = replace_all(s, "{tcp}", std::to_string(tcp.port()));
        s = replace_all(s, "{dead}", std::to_string(dead_port));
        return replace_all(s, "{pty}", pty_path);
    }

    TempDir dir;
    Listener node1, node3, elsewhere, tcp;
    int master = -1, slave = -1;
    std::string pty_path;
    int dead_port = 0;
};

TEST_F(ComSelection, EnvironmentChoosesTheLine) {
    enum Reaches { none, modem1, modem3, bank, tcp_bank, serial, stdio };
    struct Case {
        const char* what;
        int port, node;
        std::optional<std::string> value;  // CVNCOM<port>
        int result;
        Reaches reaches;
    } cases[] = {
        {"port 0 is a local-only node", 0, 1, std::nullopt, 0, none},
        {"port 5 is not a COM port", 5, 1, std::nullopt, 1, none},
        {"port 7", 7, 1, std::nullopt, 1, none},
        {"negative port", -1, 1, std::nullopt, 1, none},
        {"unset: the node's modem socket", 1, 1, std::nullopt, 0, modem1},
        {"unset on node 3, port 2", 2, 3, std::nullopt, 0, modem3},
        {"empty counts as unset", 1, 3, std::string(), 0, modem3},
        {"unset, no socket for node 2", 1, 2, std::nullopt, 2, none},
        {"a Unix socket path", 4, 2, "{dir}/bank.sock", 0, bank},
        {"rfc2217 over TCP", 1, 1, "rfc2217:127.0.0.1:{tcp}", 0, tcp_bank},
        {"rfc2217 by host name", 1, 1, "rfc2217:localhost:{tcp}", 0, tcp_bank},
        {"rfc2217 with nobody listening", 1, 1, "rfc2217:127.0.0.1:{dead}", 2, none},
        {"rfc2217 without a port", 1, 1, "rfc2217:127.0.0.1", 2, none},
        {"rfc2217 without a host", 1, 1, "rfc2217::{tcp}", 2, none},
        {"rfc2217 with an unknown host", 1, 1, "rfc2217:no-such-host.invalid:{tcp}", 2, none},
        {"a character device", 1, 1, "{pty}", 0, serial},
        {"a character device that is not a terminal", 1, 1, "/dev/null", 2, none},
        {"stdio", 3, 1, "stdio", 0, stdio},
        {"a missing path", 1, 1, "{dir}/nothing-here", 2, none},
        {"a regular file", 1, 1, "{dir}/plain.txt", 2, none},
        {"a directory", 1, 1, "{dir}", 2, none},
        {"a socket nobody listens on", 1, 1, "{dir}/stale2.sock", 2, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> env;
        if (c.value) env["CVNCOM" + std::to_string(c.port)] = expand(*c.value);
        // Another port's variable must not matter.
        env["CVNCOM" + std::to_string(c.port == 1 ? 2 : 1)] = "/dev/null";
        EnvLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        ComOpen got = open_com_port(c.port, c.node, dir.path, lookup);
        EXPECT_EQ(got.result, c.result) << got.error;
        EXPECT_EQ(got.port != nullptr, c.reaches != none);
        if (c.result != 0) {
            EXPECT_FALSE(got.error.empty());
        }
        // Only a socket that is there and refuses may be a bank starting again.
        EXPECT_EQ(got.refused, std::string(c.what) == "a socket nobody listens on");
        if (!got.port) continue;
        EXPECT_TRUE(got.port->open());
        // What a node whose port went away goes by: the name to watch, and
        // whether the line can come back at all.
        EXPECT_EQ(got.lasting, c.reaches != stdio);
        EXPECT_EQ(got.path.empty(), c.reaches == tcp_bank || c.reaches == stdio);
        const Listener* expected = c.reaches == modem1 ? &node1 : c.reaches == modem3 ? &node3
                                 : c.reaches == bank   ? &elsewhere : c.reaches == tcp_bank ? &tcp : nullptr;
        for (const Listener* l : {&node1, &node3, &elsewhere, &tcp}) {
            int fd = l->accept_one(l == expected ? 5.0 : 0.0);
            EXPECT_EQ(fd >= 0, l == expected);
            if (fd >= 0) {
                // It speaks RFC 2217: the first thing it says is about options.
                std::string hello = read_fd(fd, 3);
                EXPECT_EQ(hello.substr(0, 1), "\xff");
                close(fd);
            }
        }
        if (c.reaches == serial) {
            const std::uint8_t b[] = {'A', 'T', '\r'};
            EXPECT_EQ(got.port->write(b, 3), 3u);
            EXPECT_EQ(read_fd(master, 3), "AT\r");
        }
        if (c.reaches == stdio) {
            EXPECT_EQ(got.port->wait_fd(), 0);
        }
    }
}

TEST_F(ComSelection, SocketPathTooLongForAnAddressIsStillReached) {
    std::string deep = dir.path;
    // A Unix socket address on Linux has room for 108 bytes of path. The directory starts at 23
    // characters and grows by 29 per level, so five levels give 168, which cannot fit.
    while (deep.size() < 150) {
        deep += "/a-rather-long-directory-name";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    // Bind through the directory descriptor, as the port connects.
    int dfd = ::open(deep.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    // The /proc path is short, yet leads into the deep directory through dfd. The descriptor
    // therefore has to stay open while the socket is bound.
    Listener far = Listener::unix_socket("/proc/self/fd/" + std::to_string(dfd) + "/MODEM.1");
    ASSERT_TRUE(far.ok());
    // The lookup finds no variable, so the port falls back to MODEM.1 in the directory it was
    // given.
    ComOpen got = open_com_port(1, 1, deep, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(got.result, 0) << got.error;
    int fd = far.accept_one();
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    close(dfd);
}

TEST(ComStuckBank, ModemBankThatStopsAcceptingIsNoHardwareNotAHang) {
    TempDir dir;
    // The backlog is 0 and accept is not called, so connections just pile up in the kernel's queue
    // until it is full.
    Listener bank = Listener::unix_socket(dir.path + "/MODEM.1", 0);
    ASSERT_TRUE(bank.ok());
    // Ports that did open are kept, so their connections stay up while the queue fills. How many
    // fit is left open; the test asks for a refusal within eight tries.
    std::vector<ComOpen> held;
    int refused = 0;
    for (int i = 0; i < 8 && refused == 0; ++i) {
        ComOpen got = open_unix_com_port(dir.path + "/MODEM.1");
        if (got.result == 2) ++refused;
        else held.push_back(std::move(got));
    }
    EXPECT_EQ(refused, 1) << "the backlog fills and the next open fails at once";
}

// A node waiting for its modem bank to come back sleeps on a watch of the
// socket's name: other names made beside it are no news, the socket being
// bound is, and a look forgets it.
TEST(PathWatch, SeesTheNameBeingMadeAndNoOther) {
    TempDir d;
    EXPECT_EQ(PathWatch::watch(d.path + "/no-such-dir/MODEM.1"), nullptr);
    auto w = PathWatch::watch(d.path + "/MODEM.1");
    ASSERT_NE(w, nullptr);
    RealClock clock;
    ASSERT_EQ(write_file_text(d.path + "/MODEM.10", "x"), 0);
    clock.wait({w.get()}, 0);
    EXPECT_FALSE(w->seen());
    Listener bank = Listener::unix_socket(d.path + "/MODEM.1");
    ASSERT_TRUE(bank.ok());
    EXPECT_TRUE(clock.wait({w.get()}, 10.0));
    EXPECT_TRUE(w->seen());
    EXPECT_FALSE(w->seen());
}

TEST(ModemSocketPath, IsModemDotNodeInTheWorkDirectory) {
    // The separator is added only where it is needed: a trailing slash is not doubled, and an
    // empty directory becomes ".".
    EXPECT_EQ(modem_socket_path("/srv/bbs/work", 1), "/srv/bbs/work/MODEM.1");
    EXPECT_EQ(modem_socket_path("/srv/bbs/work/", 12), "/srv/bbs/work/MODEM.12");
    EXPECT_EQ(modem_socket_path("", 2), "./MODEM.2");
}

// --- a serial device: a pseudo-terminal stands in for the UART -------------

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // The port opens the slave by name while the fixture keeps its own descriptor. Terminal
        // settings belong to the device, so tests can read through `slave` what the port has set.
        ComOpen got = open_serial_com_port(ttyname(slave));
        ASSERT_EQ(got.result, 0) << got.error;
        port = std::move(got.port);
    }
    void TearDown() override {
        // The port is released before the pseudo-terminal under it is closed. master may be -1
        // here, since one test closes it to cause a hang-up.
        port.reset();
        if (master >= 0) close(master);
        close(slave);
    }
    int master = -1, slave = -1;
    std::unique_ptr<ComPort> port;
};

TEST_F(SerialLine, IsRaw8N1WithClocalAndWithoutHupcl) {
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_cflag & CLOCAL) << "open and reads must not wait for carrier";
    EXPECT_FALSE(t.c_cflag & HUPCL) << "closing must not drop DTR and end the call";
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    // With ICANON input would wait for a line end, ECHO would send it back to the caller, and ISIG
    // would turn byte 3 into a signal.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    // ICRNL turns CR into LF, IXON swallows bytes 17 and 19, and ISTRIP clears the top bit; any of
    // them would damage binary transfers.
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(SerialLine, CarriesEveryByteValueBothWays) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), 256);
    EXPECT_EQ(read_port(*port, 256), bytes);
    std::size_t off = 0;
    // write() may take fewer bytes than offered, so each round goes on at `off`. The limit of 100
    // rounds turns a port that takes nothing into a failed comparison instead of a hang.
    for (int i = 0; i < 100 && off < bytes.size(); ++i)
        off += port->write(reinterpret_cast<const std::uint8_t*>(bytes.data()) + off, bytes.size() - off);
    EXPECT_EQ(read_fd(master, 256), bytes);
}

TEST_F(SerialLine, SpeedIsSetOnTheDevice) {
    // Each row pairs a requested speed with the constant the device must then show. 14400 settles
    // on the lower B9600, and 1000000 ends at B115200.
    struct {
        unsigned asked;
        speed_t set;
    } cases[] = {{2400, B2400}, {19200, B19200}, {300, B300}, {14400, B9600}, {1000000, B115200}};
    for (const auto& c : cases) {
        port->set_speed(c.asked);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.set) << c.asked;
        EXPECT_EQ(cfgetispeed(&t), c.set) << c.asked;
    }
}

TEST_F(SerialLine, DeviceWithoutModemLinesHasCarrierUntilItHangsUp) {
    EXPECT_TRUE(port->carrier());
    EXPECT_FALSE(port->ring());
    port->set_dtr(false);  // a pseudo-terminal has no DTR; nothing breaks
    port->set_dtr(true);
    // Closing the master hangs up the slave, the nearest thing a pseudo-terminal has to a device
    // going away.
    close(master);
    // Keeps TearDown() from closing the same number again.
    master = -1;
    for (int i = 0; i < 500 && port->open(); ++i) {
        // poll() reports a hang-up even though just POLLIN is asked for. The following
        // on_readable() is what makes the port notice the end and close.
        pollfd p{port->wait_fd(), POLLIN, 0};
        if (poll(&p, 1, 10) > 0) port->on_readable();
    }
    EXPECT_FALSE(port->open());
    EXPECT_FALSE(port->carrier());
    EXPECT_EQ(port->wait_fd(), -1);
}

// --- stdio: a connection another program answered ---------------------------

TEST(StdioLine, SocketOnBothDescriptorsCarriesDataAndHangsUpOnDtrDrop) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // One socket serves as both input and output, the way a program that accepted a call hands it
    // on.
    ComOpen got = open_stdio_com_port(sv[0], sv[0]);
    ASSERT_EQ(got.result, 0);
    ComPort& port = *got.port;
    EXPECT_TRUE(port.carrier());
    ASSERT_EQ(::write(sv[1], "JOHN\r", 5), 5);
    EXPECT_EQ(read_port(port, 5), "JOHN\r");
    // The 0 and the 255 must arrive as they are: this transport has no telnet layer that would
    // double a 255.
    const std::uint8_t b[] = {'H', 'i', 0, 255};
    EXPECT_EQ(port.write(b, 4), 4u);
    EXPECT_EQ(read_fd(sv[1], 4), std::string("Hi\0\xff", 4));

    port.set_dtr(false);
    EXPECT_FALSE(port.carrier());
    EXPECT_FALSE(port.open());
    char c;
    // The test still holds the number sv[0], so the end of file shows that the port itself ended
    // the connection and did not wait for the descriptor to be closed.
    EXPECT_EQ(::read(sv[1], &c, 1), 0) << "the caller sees the connection end";
    // The descriptor number is still taken (by /dev/null), never reused.
    EXPECT_GE(fcntl(sv[0], F_GETFL), 0);
    // Raising DTR again does not bring a finished connection back.
    port.set_dtr(true);
    EXPECT_FALSE(port.carrier());
    close(sv[0]);
    close(sv[1]);
}

TEST(StdioLine, EndOfInputIsLossOfCarrier) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    {
        // The inner scope destroys the port before the flags are checked below, since its end is
        // what restores them.
        ComOpen got = open_stdio_com_port(in[0], out[1]);
        ComPort& port = *got.port;
        ASSERT_EQ(::write(in[1], "bye", 3), 3);
        // The data and the end of input are both waiting now. The port has to deliver "bye" first
        // and report the loss of carrier after it.
        close(in[1]);
        EXPECT_EQ(read_port(port, 3), "bye");
        for (int i = 0; i < 500 && port.carrier(); ++i) {
            // No poll() is needed before this call: the write end is closed, so a read returns the
            // end of file at once. The descriptor is withdrawn when the port has seen it.
            if (port.wait_fd() >= 0) port.on_readable();
        }
        EXPECT_FALSE(port.carrier());
        EXPECT_EQ(port.wait_fd(), -1);
    }
    // Blocking mode is given back once the port is gone.
    EXPECT_FALSE(fcntl(in[0], F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(fcntl(out[1], F_GETFL) & O_NONBLOCK);
    close(in[0]);
    close(out[0]);
    close(out[1]);
}

TEST(StdioLine, CallerGoneFromAPipeDoesNotKillTheHost) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ComOpen got = open_stdio_com_port(in[0], out[1]);
    ComPort& port = *got.port;
    close(out[0]);  // nobody reads what the host sends
    const std::uint8_t b[] = {'x'};
    EXPECT_EQ(port.write(b, 1), 1u);  // EPIPE, not SIGPIPE
    // Nothing has been read up to here, so the failed write alone must have ended the line, even
    // though it reported its byte as taken.
    EXPECT_FALSE(port.carrier());
    EXPECT_FALSE(port.open());
    // The port gives back the descriptors' flags when it goes, so it has to go before they are
    // closed.
    got.port.reset();
    close(in[0]);
    close(in[1]);
    close(out[1]);
}

TEST(StdioLine, SlowCallerGetsEverythingThroughTheWait) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    // A small send buffer makes the socket fill up early, so the port soon has to keep bytes
    // itself.
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ComOpen got = open_stdio_com_port(sv[0], sv[0]);
    ComPort& port = *got.port;
    std::string sent;
    for (int i = 0; sent.size() < 200000 && i < 100000; ++i) {
        // The letter changes every 1000 bytes, so lost or swapped blocks show up in the
        // comparison. `sent` records just the part that write() accepted, and the first short
        // write ends the loop.
        std::string chunk(1000, static_cast<char>('a' + i % 26));
        std::size_t n = port.write(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        sent.append(chunk, 0, n);
        if (n < chunk.size()) break;
    }
    ASSERT_TRUE(port.output_pending()) << "the caller is not reading, so bytes wait in the port";
    // The caller reads; the host only waits on the line, which keeps the
    // queued bytes moving.
    RealClock clock;
    std::string received;
    for (int i = 0; i < 5000 && received.size() < sent.size(); ++i) {
        // Asking for one byte returns after the first successful read, which may bring up to 512.
        // That makes room in the socket, and the wait below then lets the port send more.
        received += read_fd(sv[1], 1);
        clock.wait({&port}, 0.01);
    }
    EXPECT_EQ(received.size(), sent.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long strings.
    EXPECT_TRUE(received == sent);
    EXPECT_FALSE(port.output_pending());
    got.port.reset();
    close(sv[0]);
    close(sv[1]);
}

TEST(StdioLine, ClosedDescriptorsAreNoHardware) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    close(p[1]);
    // Nothing opens a descriptor between the two closes and this call, so both numbers are still
    // invalid.
    ComOpen got = open_stdio_com_port(p[0], p[1]);
    EXPECT_EQ(got.result, 2);
    EXPECT_FALSE(got.port);
}

}  // namespace
}  // namespace cvn::platform
