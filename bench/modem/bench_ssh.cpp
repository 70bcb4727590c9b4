// Whole-program timings of an SSH caller beside a telnet caller, both on
// line at once through one cvmodem with two modems:
//  1. echo latency: the caller's key to the host and the host's echo back,
//     500 round trips on each line (median and 99th percentile);
//  2. 1 MB from a host to its caller, five runs on each line, alternated;
//     the SSH caller must get at least half the telnet caller's rate.
// Each client does its own protocol's work (libtelnet, libssh) on what it
// receives.
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "bank_process.h"
#include "modem/ssh_caller.h"

using namespace cvn::modem;
using namespace cvn::modem::test;

namespace {

// A host on a plain COM-port socket that never takes up RFC 2217: what it
// reads is the caller's data.
struct RawHost {
    int fd = -1;
    std::string seen;

    explicit RawHost(const std::string& path) {
        std::string error;
        fd = connect_unix(path, error);
    }
    ~RawHost() {
        if (fd >= 0) close(fd);
    }
    void read_some() {
        char b[65536];
        ssize_t n;
        while ((n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0) seen.append(b, static_cast<std::size_t>(n));
    }
    bool until(const std::string& what, double seconds = 5) {
        return wait_for(
            [&] {
                read_some();
                return seen.find(what) != std::string::npos;
            },
            {}, seconds);
    }
    void send(const std::string& s) {
        std::size_t off = 0;
        while (off < s.size()) {
            ssize_t w = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (w > 0) off += static_cast<std::size_t>(w);
            else {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }
};

// Round trips of one key, in microseconds, sorted.
template <class Line>
std::vector<double> echo_times(Line& caller, RawHost& host, int rounds) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        caller.data().clear();
        host.seen.clear();
        const double t0 = wall_seconds();
        caller.send("k");
        pollfd hp{host.fd, POLLIN, 0};
        while (host.seen.empty()) {
            poll(&hp, 1, 1000);
            host.read_some();
            if (wall_seconds() - t0 > 10) return {};
        }
        host.send(host.seen);
        while (caller.data().empty()) {
            pollfd cp{caller.fd(), POLLIN, 0};
            poll(&cp, 1, 1000);
            caller.pump();
            if (wall_seconds() - t0 > 10) return {};
        }
        t.push_back((wall_seconds() - t0) * 1e6);
    }
    std::sort(t.begin(), t.end());
    return t;
}

// Seconds for `data` from the host to the caller, or negative on failure.
template <class Line>
double transfer(Line& caller, RawHost& host, const std::string& data) {
    const std::string wire = escaped(data);
    caller.data().clear();
    set_nonblocking(host.fd);
    const double t0 = wall_seconds();
    std::size_t off = 0;
    while (caller.data().size() < data.size()) {
        if (off < wire.size()) {
            ssize_t w = ::send(host.fd, wire.data() + off, wire.size() - off, MSG_NOSIGNAL);
            if (w > 0) off += static_cast<std::size_t>(w);
        }
        caller.pump();
        if (caller.data().size() >= data.size()) break;
        pollfd fds[2] = {{caller.fd(), POLLIN, 0}, {host.fd, static_cast<short>(off < wire.size() ? POLLOUT : 0), 0}};
        poll(fds, 2, 100);
        if (wall_seconds() - t0 > 60) return -1;
    }
    const double dt = wall_seconds() - t0;
    if (caller.data() != data) {
        std::printf("data differs!\n");
        return -1;
    }
    return dt;
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    BankProcess bank;
    if (!bank.start(2, 20, true)) {
        std::printf("ssh: cvmodem did not start\n");
        return 1;
    }
    RawHost h1(bank.sockets[0]), h2(bank.sockets[1]);
    h1.send("ATS0=1\r");
    h2.send("ATS0=1\r");
    if (!h1.until("OK\r\n") || !h2.until("OK\r\n")) {
        std::printf("ssh: the hosts did not attach\n");
        return 1;
    }
    // The telnet caller takes the first modem, the SSH caller the second.
    TelnetCaller tc(bank.addr, true);
    if (!h1.until("CONNECT 19200\r\n") || !wait_for([&] { return tc.server_will_binary(); }, {&tc})) {
        std::printf("ssh: the telnet caller got no modem\n");
        return 1;
    }
    SshCaller sc(bank.ssh_addr, bank.host_key);
    if (!sc.call()) {
        std::printf("ssh: %s\n", sc.error().c_str());
        return 1;
    }
    if (!h2.until("CONNECT 19200\r\n")) {
        std::printf("ssh: the SSH caller got no modem\n");
        return 1;
    }
    wait_for([] { return false; }, {&tc, &sc}, 0.1);  // negotiation settled
    h1.read_some();
    h2.read_some();

    auto report = [](const char* what, const std::vector<double>& t) {
        if (t.empty()) return;
        std::printf("echo latency, %s: median %.0f us, 99th percentile %.0f us over %zu round trips\n", what,
                    t[t.size() / 2], t[t.size() * 99 / 100], t.size());
    };
    const auto te = echo_times(tc, h1, 500);
    const auto se = echo_times(sc, h2, 500);
    report("telnet", te);
    report("ssh   ", se);

    const std::string data = payload(1 << 20, 4254);
    std::vector<double> tt, st;
    for (int i = 0; i < 5; ++i) {
        tt.push_back(transfer(tc, h1, data));
        st.push_back(transfer(sc, h2, data));
    }
    std::sort(tt.begin(), tt.end());
    std::sort(st.begin(), st.end());
    if (te.empty() || se.empty() || tt.front() < 0 || st.front() < 0) {
        std::printf("ssh: a run failed\n");
        return 1;
    }
    const double telnet_rate = 1.0 / tt[2], ssh_rate = 1.0 / st[2];
    const bool pass = ssh_rate >= 0.5 * telnet_rate;
    std::printf("throughput: 1 MB host -> caller, telnet %.1f MB/s, ssh %.1f MB/s (medians of 5); "
                "ssh/telnet %.2f (need >= 0.50) %s\n",
                telnet_rate, ssh_rate, ssh_rate / telnet_rate, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
