// The RFC 2217 client against an independent server, on a Unix socket and on
// loopback TCP, and against raw bytes when the server misbehaves.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "platform/comport.h"
#include "platform/rfc2217_codec.h"
#include "platform/comport_server.h"

namespace cvn::platform {
namespace {

using test::drain;
using test::pump_until;
using test::Rfc2217Server;

// Builds the hardest input for a telnet coder: each value in turn, then the sequences it might
// alter. For 40 rounds the length is 40 * 256 + 50 + 5 = 10295 bytes.
std::string all_byte_values(int rounds) {
    std::string s;
    for (int r = 0; r < rounds; ++r)
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    s += std::string(50, '\xff');  // a run of IACs
    s += std::string("\r\n\r\0\r", 5);  // CR pairs that an NVT would rewrite
    return s;
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp() fills in the name in place, hence an array and not a pointer to a literal.
        char tmpl[] = "/tmp/cvn-comport-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// The fixture takes this as its parameter, so each TEST_P runs once per transport with the same
// expectations.
enum class Transport { unix_socket, tcp };

// Joins a real client port to the test server over the chosen transport. Client and server run in
// one thread: pump_until() moves bytes between them until a condition holds, so expectations about
// the far end need pumping first.
class Rfc2217Client : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        ComOpen opened;
        if (GetParam() == Transport::unix_socket) {
            listener = test::Listener::unix_socket(dir.path + "/MODEM.1");
            ASSERT_TRUE(listener.ok());
            // The connect succeeds before accept_one() is called, because the kernel queues it for
            // the listener. That is why one thread is enough.
            opened = open_unix_com_port(dir.path + "/MODEM.1");
        } else {
            listener = test::Listener::tcp_loopback();
            ASSERT_TRUE(listener.ok());
            opened = open_tcp_com_port("127.0.0.1", std::to_string(listener.port()));
        }
        ASSERT_EQ(opened.result, 0) << opened.error;
        ASSERT_TRUE(opened.port);
        port = std::move(opened.port);
        int fd = listener.accept_one();
        ASSERT_GE(fd, 0);
        server = std::make_unique<Rfc2217Server>(fd);
        // Tests start only after the option is agreed, the modem-state mask has arrived and a
        // first control command was seen. So server->controls already holds one entry when a test
        // body begins.
        ASSERT_TRUE(pump_until(*port, server.get(), [&] {
            return server->client_will_com_port && server->modemstate_mask >= 0 && !server->controls.empty();
        })) << "the client never set up the COM-port option";
    }

    // Declared first and therefore destroyed last: the directory is removed after the server, the
    // port and the listener are gone.
    TempDir dir;
    test::Listener listener;
    std::unique_ptr<ComPort> port;
    std::unique_ptr<Rfc2217Server> server;
};

TEST_P(Rfc2217Client, NegotiatesBinaryAndComPortWithDtrUpAnd8N1) {
    // SetUp() did not wait for binary mode, so its negotiation may still be under way here.
    EXPECT_TRUE(pump_until(*port, server.get(), [&] { return server->client_will_binary && server->client_do_binary; }));
    // The client asks for reports on carrier and ring only; DSR and CTS are not in the mask.
    EXPECT_EQ(server->modemstate_mask, rfc2217::MODEM_DCD | rfc2217::MODEM_RI | rfc2217::MODEM_DELTA_DCD |
                                           rfc2217::MODEM_TRAILING_RI);
    EXPECT_EQ(server->controls, std::vector<std::uint8_t>{rfc2217::CONTROL_DTR_ON});
    EXPECT_EQ(server->datasize, 8);
    EXPECT_EQ(server->parity, rfc2217::PARITY_NONE);
    EXPECT_EQ(server->stopsize, rfc2217::STOPSIZE_1);
    EXPECT_TRUE(port->open());
    EXPECT_FALSE(port->carrier()) << "no carrier until the modem reports one";
    EXPECT_FALSE(port->ring());
}

TEST_P(Rfc2217Client, EveryByteValueCrossesBothWaysUnchanged) {
    const std::string bytes = all_byte_values(40);

    // Host to modem: write() takes what fits, pump_output() sends it.
    std::size_t taken = 0;
    // The condition does the work as well: each call offers what is left from `taken` on. It holds
    // once all is accepted, the port's queue is empty and the server has decoded the full length,
    // so the comparison sees a complete transfer.
    ASSERT_TRUE(pump_until(*port, server.get(), [&] {
        taken += port->write(reinterpret_cast<const std::uint8_t*>(bytes.data()) + taken, bytes.size() - taken);
        return taken == bytes.size() && !port->output_pending() && server->data.size() >= bytes.size();
    }));
    EXPECT_EQ(server->data, bytes);

    // Modem to host.
    server->send_data(bytes);
    std::string got;
    ASSERT_TRUE(pump_until(*port, server.get(), [&] {
        got += drain(*port);
        return got.size() >= bytes.size();
    }));
    EXPECT_EQ(got, bytes);
}

TEST_P(Rfc2217Client, DataByte255GoesOnTheWireAsIacIac) {
    // Drops the bytes of the opening negotiation, so that raw_in holds just what this write put on
    // the wire.
    server->raw_in.clear();
    const std::uint8_t b[] = {'A', 255, 'B'};
    ASSERT_EQ(port->write(b, 3), 3u);
    // Three data bytes become four on the wire, because the 255 is sent twice.
    ASSERT_TRUE(pump_until(*port, server.get(), [&] { return server->raw_in.size() >= 4; }));
    // The literal is split before the B because B is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(server->raw_in, std::string("A\xff\xff" "B"));
}

TEST_P(Rfc2217Client, DtrAndSpeedReachTheServer) {
    port->set_dtr(false);
    port->set_speed(2400);
    port->set_dtr(true);
    // Three controls are the DTR ON from the set-up plus the two sent here. Their order shows that
    // the short drop was not merged away.
    ASSERT_TRUE(pump_until(*port, server.get(), [&] { return server->controls.size() >= 3 && !server->speeds.empty(); }));
    EXPECT_EQ(server->controls, (std::vector<std::uint8_t>{rfc2217::CONTROL_DTR_ON, rfc2217::CONTROL_DTR_OFF,
                                                           rfc2217::CONTROL_DTR_ON}));
    EXPECT_EQ(server->speeds, std::vector<std::uint32_t>{2400});
}

TEST_P(Rfc2217Client, CarrierAndRingFollowTheModemState) {
    // Carrier and ring follow the level bits, not the change bits. TRAILING_RI alone means that
    // ringing has stopped, and DELTA_DCD without DCD means that the carrier has gone.
    struct Step {
        std::uint8_t state;
        bool carrier, ring;
    } steps[] = {
        {rfc2217::MODEM_RI, false, true},
        {rfc2217::MODEM_TRAILING_RI, false, false},
        {rfc2217::MODEM_DCD | rfc2217::MODEM_DELTA_DCD | rfc2217::MODEM_DSR | rfc2217::MODEM_CTS, true, false},
        {rfc2217::MODEM_DCD | rfc2217::MODEM_RI, true, true},
        {rfc2217::MODEM_DELTA_DCD, false, false},
    };
    for (const Step& s : steps) {
        // Each step starts from the state the previous one left, so the sequence tests transitions
        // as well as values.
        server->notify(s.state);
        EXPECT_TRUE(pump_until(*port, server.get(), [&] { return port->carrier() == s.carrier && port->ring() == s.ring; }))
            << "state " << int(s.state);
    }
}

TEST_P(Rfc2217Client, ServerThatDisappearsDropsCarrierButLeavesWhatItSent) {
    server->notify(rfc2217::MODEM_DCD);
    ASSERT_TRUE(pump_until(*port, server.get(), [&] { return port->carrier(); }));
    server->send_data("NO CARRIER\r\n");
    // The text has to leave the server before the connection closes, or there would be nothing
    // left for the port to keep.
    server->flush();
    server->close_connection();
    // A null server means that pump_until() serves just the port, as the other side no longer
    // exists.
    ASSERT_TRUE(pump_until(*port, nullptr, [&] { return !port->open(); }));
    EXPECT_FALSE(port->carrier());
    EXPECT_EQ(port->wait_fd(), -1) << "a closed line must not keep waking the poll";
    // Input decoded before the end can still be read although the port is closed.
    EXPECT_EQ(drain(*port), "NO CARRIER\r\n");
    // Writing to a line that is gone neither blocks nor fails.
    const std::uint8_t b[] = {'x', 'y'};
    EXPECT_EQ(port->write(b, 2), 2u);
    EXPECT_FALSE(port->output_pending());
    port->pump_output();
}

TEST_P(Rfc2217Client, ServerThatStopsReadingLosesWritesNotTheHost) {
    // The host keeps offering bytes; write() must take fewer, never block.
    server->stop_reading();
    std::string block(4096, 'x');
    std::size_t refused_rounds = 0;
    // Up to 2000 blocks of 4096 bytes, about 8 MB, are offered. Three short writes are enough to
    // show that the port's own queue has a limit.
    for (int i = 0; i < 2000 && refused_rounds < 3; ++i) {
        std::size_t n = port->write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        port->pump_output();
        if (n < block.size()) ++refused_rounds;
    }
    EXPECT_EQ(refused_rounds, 3u);
    EXPECT_TRUE(port->output_pending());
    // A slow peer is not a lost one: the port stays open and holds what it has accepted.
    EXPECT_TRUE(port->open());
}

TEST_P(Rfc2217Client, LargeInputIsDeliveredInOrderWhileTheHostReadsSlowly) {
    std::string big;
    // The fixed seed gives the same bytes on each run. Random data also holds many 255s, which
    // travel doubled, so reads often cut through an escape.
    std::mt19937 rng(7);
    for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>(rng()));
    server->send_data(big);
    std::string got;
    ASSERT_TRUE(pump_until(*port, server.get(), [&] {
        // Taking at most 700 bytes per round makes the port hold back input; the longer limit of
        // 20 s allows for that.
        std::uint8_t buf[700];
        std::size_t n = port->read(buf, sizeof buf);
        got.append(reinterpret_cast<char*>(buf), n);
        return got.size() >= big.size();
    }, 20.0));
    EXPECT_EQ(got, big);
}

TEST_P(Rfc2217Client, ServerResetWhileTheHostWritesDropsCarrier) {
    server->notify(rfc2217::MODEM_DCD);
    ASSERT_TRUE(pump_until(*port, server.get(), [&] { return port->carrier(); }));
    linger lg{1, 0};  // on TCP a reset, on a Unix socket a plain close
    setsockopt(server->fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    server->close_connection();
    std::string block(1000, 'q');
    // The first writes after the close may still be accepted, so writing is repeated until the
    // error reaches the port and closes it.
    ASSERT_TRUE(pump_until(*port, nullptr, [&] {
        port->write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        port->pump_output();
        return !port->open();
    }));
    EXPECT_FALSE(port->carrier());
}

// The lambda supplies the suffix of the test names, which googletest needs to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transports, Rfc2217Client, ::testing::Values(Transport::unix_socket, Transport::tcp),
                         [](const auto& info) { return info.param == Transport::tcp ? "Tcp" : "UnixSocket"; });

// --- a misbehaving server, as raw bytes on a socket pair -------------------

class RawServer : public ::testing::Test {
protected:
    // Each test gets a client on one end of a socket pair and plays the server by hand on the
    // other. The client has sv[0] from here on, so the fixture closes just its own end.
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        port = make_rfc2217_client(sv[0]);
        peer = sv[1];
        // Take the client's opening negotiation off the wire.
        std::string opening = read_peer();
        ASSERT_NE(opening.find("\xff\xfb\x2c"), std::string::npos) << "WILL COM-PORT-OPTION";
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
    }
    // Sends raw bytes, letting the client take them (and collecting what it
    // decodes in `got`) whenever the socket is full.
    void send(const std::string& bytes) {
        // A full socket makes the send fail at once instead of blocking. take() then empties both
        // directions, so two sides in one thread cannot wait for each other. If the port closes,
        // the remaining bytes are dropped.
        std::size_t off = 0;
        while (off < bytes.size() && port->open()) {
            ssize_t n = ::send(peer, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) off += static_cast<std::size_t>(n);
            take();
        }
        take();
    }
    // Lets the client read and decode, then collects its data and its answers. Both strings keep
    // growing until a test clears them.
    void take() {
        port->on_readable();
        got += drain(*port);
        answers += read_peer();
    }
    // Reads until the socket has nothing more or the client has closed; both end the loop in the
    // same way.
    std::string read_peer() {
        std::string s;
        char buf[8192];
        ssize_t n;
        while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
    std::unique_ptr<ComPort> port;
    int peer = -1;
    std::string got;      // data the client decoded
    std::string answers;  // what the client sent back
};

// Turns numbers into bytes exactly as listed and adds no IAC of its own: {255, 253, 44} gives ff
// fd 2c, which is DO COM-PORT-OPTION.
std::string iac(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

const std::string kDoComPort = iac({255, 253, 44});
// A modem-state report from the server: IAC SB 44 107, the state byte, IAC SE. 0x88 combines the
// carrier bit 0x80 with its change bit 0x08.
const std::string kCarrierUp = iac({255, 250, 44, 107, 0x88, 255, 240});

TEST_F(RawServer, SequencesSplitAtEveryPositionDecodeTheSame) {
    // Mixes data, an escaped 255, the option, two reports and a NOP (241). In the second report
    // 0xC0 stands for carrier and ring, and the doubled 255 behind it is an escaped byte inside
    // the report, not its end.
    const std::string stream = "AB" + iac({255, 255}) + kDoComPort + "C" + kCarrierUp + iac({255, 241}) + "D" +
                               iac({255, 250, 44, 107, 0xC0, 255, 255, 255, 240}) + "\xff\xff" + "E";
    // Both extremes are included, so one part is empty at the first and the last cut; the
    // decoder's state has to survive a read that ends anywhere.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        // Each cut needs a new client, as the old one has already agreed to the option and seen
        // the carrier. Its opening bytes are read and thrown away below.
        port = make_rfc2217_client(sv[0]);
        close(peer);
        peer = sv[1];
        read_peer();
        got.clear();
        send(stream.substr(0, cut));
        send(stream.substr(cut));
        EXPECT_EQ(got, "AB\xff" "CD\xff" "E");
        EXPECT_TRUE(port->carrier());
        EXPECT_TRUE(port->ring());
        EXPECT_TRUE(port->open());
    }
}

TEST_F(RawServer, StrayCommandsAfterIacAreDroppedAndDataSurvives) {
    send(kDoComPort);
    std::string stream;
    int expected_x = 0;
    for (int cmd = 0; cmd < 256; ++cmd) {
        // Leaves 254 commands, each behind its own "x", so exactly 254 of them must come through
        // before the "y".
        if (cmd == 250 || cmd == 255) continue;  // SB opens a subnegotiation, IAC IAC is data
        stream += "x" + iac({255, cmd});
        ++expected_x;
        // 251 to 254 take one more byte. Without it the next "x" would be taken as the option and
        // vanish from the count. Odd commands (WILL, DO) get 77, even ones (WONT, DONT) get 78.
        if (cmd >= 251) stream += iac({cmd & 1 ? 77 : 78});  // the option byte of WILL..DONT
    }
    stream += "y";
    send(stream);
    EXPECT_EQ(got, std::string(expected_x, 'x') + "y");
    EXPECT_TRUE(port->open());
}

TEST_F(RawServer, SubnegotiationWithoutEndDoesNotGrowWithoutLimit) {
    send(kDoComPort);
    // One MiB of payload without an IAC SE. How much of it turns up as data is left open; it must
    // not exceed what was sent.
    send(iac({255, 250, 44}) + std::string(1 << 20, 'j'));
    EXPECT_TRUE(port->open());
    EXPECT_LE(got.size(), std::size_t{1} << 20);
    // A well-formed report afterwards still gets through.
    got.clear();
    // The IAC SE closes the subnegotiation if the client is still in it, and is a stray command if
    // it has given up.
    send(iac({255, 240}) + "ok" + kCarrierUp + "!");
    EXPECT_TRUE(port->carrier());
    ASSERT_GE(got.size(), 3u);
    // Compares the tail only, because leftovers of the long payload may come before it.
    EXPECT_EQ(got.substr(got.size() - 3), "ok!");
}

TEST_F(RawServer, NegotiationStormIsAnsweredWithoutLooping) {
    std::string storm;
    for (int i = 0; i < 2000; ++i) {
        // Five commands of three bytes. The last one asks for option i & 0xff, so 2000 passes go
        // through all 256 option numbers.
        storm += iac({255, 253, 44, 255, 254, 44, 255, 251, 0, 255, 252, 0, 255, 253, i & 0xff});
    }
    for (int round = 0; round < 5; ++round) send(storm);
    EXPECT_TRUE(port->open());
    EXPECT_NE(answers.find("\xff\xfc\x2c"), std::string::npos) << "DONT answered with WONT";
    // One storm is 2000 * 15 = 30000 bytes, so the bound is 1500000 bytes for all five rounds.
    EXPECT_LT(answers.size(), storm.size() * 5 * 10) << "answers are proportional to the questions";
    EXPECT_TRUE(got.empty());
    // After thousands of refusals and agreements the option can still be switched on and a report
    // still counts.
    send(kDoComPort + kCarrierUp);
    EXPECT_TRUE(port->carrier());
}

TEST_F(RawServer, StormFromAServerThatNeverReadsEndsTheConnection) {
    // Each DONT/DO pair makes the client answer and set the port up again;
    // answers nobody reads must not pile up without limit.
    std::string storm;
    for (int i = 0; i < 4000; ++i) storm += iac({255, 254, 44, 255, 253, 44});
    for (int round = 0; round < 200 && port->open(); ++round) {
        std::size_t off = 0;
        while (off < storm.size() && port->open()) {
            // Sends without calling take(), so the client's answers stay unread. They fill the
            // socket first and then the port's own queue, until the port closes and both loops
            // stop.
            ssize_t n = ::send(peer, storm.data() + off, storm.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) off += static_cast<std::size_t>(n);
            port->on_readable();
        }
    }
    EXPECT_FALSE(port->open());
    EXPECT_FALSE(port->carrier());
}

TEST_F(RawServer, CompressionSwitchedOnWithGarbageDropsTheLine) {
    // Raises the carrier first, so that its loss below is a real change.
    send(kDoComPort + kCarrierUp);
    ASSERT_TRUE(port->carrier());
    // Option 86 switches the server's stream to compressed data right after the IAC SE, so the
    // text that follows is handed to the decompressor and fails there.
    send(iac({255, 250, 86, 255, 240}) + "definitely not a deflate stream");
    EXPECT_FALSE(port->open());
    EXPECT_FALSE(port->carrier());
}

TEST_F(RawServer, RandomBytesNeverDecodeToMoreThanWasSent) {
    std::mt19937 rng(2217);
    std::string total;
    // Random input may close the port, for instance by switching compression on, so the loop stops
    // early in that case.
    for (int i = 0; i < 400 && port->open(); ++i) {
        std::string chunk(1 + rng() % 700, '\0');
        for (char& c : chunk) {
            // Lean towards the bytes that mean something to telnet.
            unsigned r = rng() % 16;
            // Of 16 cases, three give IAC, two a value from 250 to 255, one the COM-port option
            // and one SE; the other nine give an arbitrary byte.
            c = static_cast<char>(r < 3 ? 255 : r < 5 ? 250 + rng() % 6 : r < 6 ? 44 : r < 7 ? 240 : rng());
        }
        total += chunk;
        send(chunk);
    }
    EXPECT_LE(got.size(), total.size());
}

TEST_F(RawServer, RefusedComPortOptionSendsNoCommandsUntilTheServerAsks) {
    send(iac({255, 254, 44}) + kCarrierUp);  // DONT, then a report it should not have sent
    EXPECT_EQ(answers.find("\xff\xfa\x2c"), std::string::npos) << "no subnegotiation for a refused option";
    // The port remembers this state although it may not send it now; the set-up after the server's
    // DO has to carry it.
    port->set_dtr(false);
    take();
    EXPECT_EQ(answers.find("\xff\xfa\x2c"), std::string::npos);
    EXPECT_TRUE(port->open());
    // The server changes its mind: the port is set up with DTR as it is now.
    send(kDoComPort);
    EXPECT_NE(answers.find("\xff\xfb\x2c"), std::string::npos) << "WILL COM-PORT-OPTION";
    EXPECT_NE(answers.find(iac({255, 250, 44, 5, 9, 255, 240})), std::string::npos) << "SET-CONTROL DTR OFF";
}

TEST_F(RawServer, ComPortWithdrawnAfterAgreementDropsCarrier) {
    send(kDoComPort + kCarrierUp);
    ASSERT_TRUE(port->carrier());
    // Withdrawing the option leaves the connection open but clears the carrier, since a stale "up"
    // could otherwise last for good. It returns with a new report, not with the new agreement
    // alone.
    send(iac({255, 254, 44}));
    EXPECT_TRUE(port->open());
    EXPECT_FALSE(port->carrier()) << "nothing reports the modem lines any more";
    send(kDoComPort + kCarrierUp);
    EXPECT_TRUE(port->carrier());
}

TEST_F(RawServer, PeerClosingWhileTheHostWritesDropsCarrierWithoutSigpipe) {
    send(kDoComPort + kCarrierUp);
    ASSERT_TRUE(port->carrier());
    close(peer);
    // Keeps TearDown() from closing the number a second time.
    peer = -1;
    const std::uint8_t b[] = {'z'};
    port->write(b, 1);
    port->pump_output();  // EPIPE here must not raise SIGPIPE
    // Lets the port also find the end of the stream by reading, so the result does not depend on
    // the write alone.
    port->on_readable();
    EXPECT_FALSE(port->open());
    EXPECT_FALSE(port->carrier());
}

}  // namespace
}  // namespace cvn::platform
