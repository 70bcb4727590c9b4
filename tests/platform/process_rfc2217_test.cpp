// The relay through the host's real RFC 2217 client: data escaped on the way
// out, unescaped on the way in, carrier taken from the server's
// NOTIFY-MODEMSTATE. A small libtelnet server plays the modem bank and
// bridges the line to the far end (the test, or rz).
#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/comport.h"
#include "platform/process.h"
#include "platform/process_fixture.h"
#include "platform/rfc2217.h"
#include "platform/rfc2217_codec.h"

using namespace cvn::platform;
using proc_test::ScratchDir;
using proc_test::finish_rz;
using proc_test::reap;
using proc_test::start_rz;

namespace {

// The modem side: answers the client's options, raises DCD, and moves data
// between the telnet stream and `far_fd` (plain bytes). After
// `drop_after` data bytes from the host it reports the carrier gone.
class ModemSide {
public:
    // Takes over telnet_fd and closes it at the end; far_fd stays the caller's to close. The
    // negotiation and the first carrier report only collect in out_ here, and the thread starts
    // last, so from then on it alone uses the telnet state.
    ModemSide(int telnet_fd, int far_fd, std::size_t drop_after = 0)
        : fd_(telnet_fd), far_(far_fd), drop_after_(drop_after) {
        // Each row gives the option, our side and the peer's: we let the client offer the COM port
        // option but do not offer it ourselves. The table is static because libtelnet keeps the
        // pointer to it.
        static const telnet_telopt_t options[] = {
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {cvn::rfc2217::COM_PORT_OPTION, TELNET_WONT, TELNET_DO},
            {-1, 0, 0},
        };
        telnet_ = telnet_init(options, &ModemSide::hook, 0, this);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        notify(true);
        thread_ = std::thread([this] { loop(); });
    }
    // The thread must have ended before the telnet state it uses is freed. It notices stop_ within
    // about one poll time-out, 50 ms.
    ~ModemSide() {
        stop_ = true;
        thread_.join();
        telnet_free(telnet_);
        ::close(fd_);
    }
    bool dropped() const { return dropped_; }

private:
    static void hook(telnet_t*, telnet_event_t* ev, void* self) {
        static_cast<ModemSide*>(self)->event(*ev);
    }
    // Called from within the libtelnet calls. Decoded data is queued for the far end, and encoded
    // bytes, those from telnet_send and notify included, are queued for the host. Nothing is
    // written to a socket here.
    void event(const telnet_event_t& ev) {
        if (ev.type == TELNET_EV_DATA) {
            far_out_.append(ev.data.buffer, ev.data.size);
            from_host_ += ev.data.size;
            // The test on dropped_ makes this a single report. Data goes on being forwarded
            // afterwards, so a host that ignored the report would not be stopped by anything else
            // here.
            if (drop_after_ && !dropped_ && from_host_ >= drop_after_) {
                notify(false);
                dropped_ = true;
            }
        } else if (ev.type == TELNET_EV_SEND) {
            out_.append(ev.data.buffer, ev.data.size);
        }
    }
    void notify(bool dcd) {
        auto payload = cvn::rfc2217::notify_modemstate(
            cvn::rfc2217::modem_state(dcd, false, dcd ? 0 : cvn::rfc2217::MODEM_DCD));
        telnet_subnegotiation(telnet_, cvn::rfc2217::COM_PORT_OPTION,
                              reinterpret_cast<const char*>(payload.data()), payload.size());
    }
    // Sends what the socket takes now and keeps the rest in order for a later round.
    static void flush(int fd, std::string& buf) {
        while (!buf.empty()) {
            ssize_t n = ::send(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) return;
            buf.erase(0, static_cast<std::size_t>(n));
        }
    }
    void loop() {
        char chunk[8192];
        while (!stop_) {
            // POLLOUT is asked for only while bytes are queued; an idle socket is nearly always
            // writable, and poll would otherwise return at once every time.
            pollfd fds[2] = {
                {fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0},
                {far_, static_cast<short>((far_open_ ? POLLIN : 0) | (far_out_.empty() ? 0 : POLLOUT)), 0},
            };
            if (::poll(fds, 2, 50) < 0) continue;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) telnet_recv(telnet_, chunk, static_cast<std::size_t>(n));
            }
            // A recv of 0 means the far end has closed, and clearing far_open_ stops further reads
            // from it while the telnet side carries on.
            if (far_open_ && (fds[1].revents & (POLLIN | POLLHUP))) {
                ssize_t n = ::recv(far_, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) telnet_send(telnet_, chunk, static_cast<std::size_t>(n));
                else if (n == 0) far_open_ = false;
            }
            flush(fd_, out_);
            flush(far_, far_out_);
        }
    }

    int fd_;
    int far_;
    std::size_t drop_after_;
    telnet_t* telnet_ = nullptr;
    std::string out_;
    std::string far_out_;
    std::size_t from_host_ = 0;
    bool far_open_ = true;
    // Atomic because the bridge thread sets it while the test's thread may read it; stop_ goes the
    // other way.
    std::atomic<bool> dropped_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Has no destructor, as its ends go to different owners: ModemSide closes the one it is given as
// telnet_fd, and the tests close both far ends themselves.
struct Pair {
    Pair() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
        a = sv[0];
        b = sv[1];
    }
    int a, b;
};

// Waits (really, up to a safety limit) until the client has seen DCD.
bool wait_for_carrier(ComPort& port, Clock& clock) {
    // On a time-out or a closed port the loop ends as well, and the result is then whatever
    // carrier() says.
    double until = clock.monotonic() + 10;
    while (port.open() && !port.carrier() && clock.monotonic() < until) clock.wait({&port}, 0.5);
    return port.carrier();
}

// For a line that stays open, where waiting for end of file would hang. Asks for no more than is
// still missing, and returns a short string after 30 seconds or at end of file, so the caller's
// comparison fails.
std::string read_exactly(int fd, std::size_t n) {
    std::string out;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buf[4096];
    while (out.size() < n && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

}  // namespace

TEST(ProcessRelayRfc2217, EveryByteCrossesBothWaysUnchanged) {
    ScratchDir d;
    Pair wire, far;
    ModemSide modem(wire.b, far.b);
    // 256 + 64 + 256 = 576 bytes, 66 of them 0xff. That value is the telnet escape byte and has to
    // be doubled on the wire, so the long run shows up any slip in doubling or undoubling.
    std::string sent = proc_test::all_bytes() + std::string(64, '\xff') + proc_test::all_bytes();
    ::send(far.a, sent.data(), sent.size(), MSG_NOSIGNAL);
    RealClock clock;
    auto port = make_rfc2217_client(wire.a);
    // The carrier report arrives through the modem's thread, and a run begun before it would find
    // no carrier and hang the program up.
    ASSERT_TRUE(wait_for_carrier(*port, clock));
    SystemProcessRunner runner;
    PortRunOptions o;
    o.directory = d.path.string();
    std::string mirrored;
    o.mirror = [&](const std::uint8_t* b, std::size_t n) {
        mirrored.append(reinterpret_cast<const char*>(b), n);
    };
    RunResult r = runner.run_on_port({"head", "-c", std::to_string(sent.size())}, *port, clock, o);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.carrier_lost);
    EXPECT_TRUE(mirrored == sent);
    // The last bytes may still be on their way through the modem's thread when the run returns, so
    // this waits for them while modem is alive.
    EXPECT_TRUE(read_exactly(far.a, sent.size()) == sent);
    ::close(far.a);
    ::close(far.b);
}

TEST(ProcessRelayRfc2217, ZmodemAcrossTheComPortProtocol) {
    ScratchDir from, to;
    std::string every;
    for (int rep = 0; rep < 64; ++rep) every += proc_test::all_bytes();
    from.put("ff.bin", std::string(100000, '\xff'));
    from.put("every.bin", every);
    Pair wire, far;
    // Forked before ModemSide starts its thread, so the child is not copied from a process with a
    // second thread at work.
    pid_t rz = start_rz(far.a, to);
    ASSERT_GT(rz, 0);
    RunResult r;
    {
        ModemSide modem(wire.b, far.b);
        RealClock clock;
        auto port = make_rfc2217_client(wire.a);
        ASSERT_TRUE(wait_for_carrier(*port, clock));
        SystemProcessRunner runner;
        PortRunOptions o;
        o.directory = from.path.string();
        r = runner.run_on_port({"sz", "ff.bin", "every.bin"}, *port, clock, o);
        // Inside the block, so the modem still bridges the line until rz has ended.
        finish_rz(rz);
    }
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.carrier_lost);
    EXPECT_TRUE(to.slurp("ff.bin") == std::string(100000, '\xff'));
    EXPECT_TRUE(to.slurp("every.bin") == every);
    ::close(far.a);
    ::close(far.b);
}

TEST(ProcessRelayRfc2217, CarrierDropReportedByTheModemEndsTheTransfer) {
    ScratchDir from, to;
    std::mt19937 gen(1);
    std::string big(8 << 20, '\0');
    for (char& c : big) c = static_cast<char>(gen() & 0xff);
    from.put("big.bin", big);
    Pair wire, far;
    pid_t rz = start_rz(far.a, to);
    ASSERT_GT(rz, 0);
    RunResult r;
    bool dropped = false;
    {
        // Reports the carrier gone after 300000 of the more than 8 million bytes, well inside the
        // file.
        ModemSide modem(wire.b, far.b, 300000);
        RealClock clock;
        auto port = make_rfc2217_client(wire.a);
        ASSERT_TRUE(wait_for_carrier(*port, clock));
        SystemProcessRunner runner;
        PortRunOptions o;
        o.directory = from.path.string();
        r = runner.run_on_port({"sz", "big.bin"}, *port, clock, o);
        // Fetched while modem still exists; the check comes after the block.
        dropped = modem.dropped();
        // The socket is still up: only the modem's report ended it.
        EXPECT_TRUE(port->open());
    }
    ::kill(rz, SIGKILL);
    reap(rz);
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(r.carrier_lost);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_LT(to.slurp("big.bin").size(), big.size());
    ::close(far.a);
    ::close(far.b);
}
