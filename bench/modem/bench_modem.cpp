// Whole-program timings of cvmodem:
//  1. 64 modems with 64 attached, idle hosts: processor time of the bank
//     over 10 s (from /proc/<pid>/stat) must stay under 1% of one core; and
//     the same for one modem after a storm of bad callers.
//  2. 1 MB from a host to a telnet caller through the bank, beside the same
//     megabyte through a plain copying process (Unix socket in, TCP out):
//     the bank must reach at least half the plain copy's rate.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "e2e/e2e_util.h"
#include "modem/modem_test_util.h"
#include "bank_process.h"

using namespace cvn::modem;
using namespace cvn::modem::test;
namespace fs = std::filesystem;
using cvn::e2e::cpu_ticks;
using cvn::e2e::slurp;

namespace {


bool idle_cpu() {
    BankProcess bank;
    if (!bank.start(64, 10)) {
        std::printf("idle: cvmodem did not start\n");
        return false;
    }
    std::vector<std::unique_ptr<TestHost>> hosts;
    std::vector<Pumped*> ends;
    for (auto& s : bank.sockets) {
        hosts.push_back(std::make_unique<TestHost>(s));
        ends.push_back(hosts.back().get());
        hosts.back()->send("ATZ\rATS0=1\r");
    }
    bool ready = wait_for([&] {
        for (auto& h : hosts)
            if (h->data().find("OK\r\nOK\r\n") == std::string::npos) return false;
        return true;
    }, ends, 10);
    if (!ready) {
        std::printf("idle: hosts did not attach\n");
        return false;
    }
    const long hz = sysconf(_SC_CLK_TCK);
    const long before = cpu_ticks(bank.pid);
    const double t0 = wall_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double secs = wall_seconds() - t0;
    const long used = cpu_ticks(bank.pid) - before;
    const double pct = 100.0 * (static_cast<double>(used) / hz) / secs;
    const bool pass = used >= 0 && pct < 1.0;
    std::printf("idle: 64 modems, 64 hosts attached: %.3f%% of one core over %.1f s (%ld ticks) %s\n",
                pct, secs, used, pass ? "PASS" : "FAIL");

    // For information: the same with a silent caller on every modem.
    std::vector<std::unique_ptr<TelnetCaller>> callers;
    for (int i = 0; i < 64; ++i) {
        callers.push_back(std::make_unique<TelnetCaller>(bank.addr, true));
        ends.push_back(callers.back().get());
    }
    bool all_on = wait_for([&] {
        for (auto& h : hosts)
            if (!h->carrier()) return false;
        return true;
    }, ends, 10);
    wait_for([] { return false; }, ends, 0.2);
    const long before2 = cpu_ticks(bank.pid);
    const double t1 = wall_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double secs2 = wall_seconds() - t1;
    const long used2 = cpu_ticks(bank.pid) - before2;
    if (all_on)
        std::printf("idle (information): the same with 64 silent callers on line: %.3f%% of one core "
                    "(%ld ticks)\n", 100.0 * (static_cast<double>(used2) / hz) / secs2, used2);
    else
        std::printf("idle (information): not every caller got a modem\n");
    return pass;
}

// After a storm of bad callers (endless negotiation, bursts, a malformed
// subnegotiation, bots that vanish, a caller that never answers a
// negotiation) the bank must be idle again: under 1% of one core over 10 s,
// where a busy loop would take all of it.
bool idle_after_bad_callers() {
    BankProcess bank;
    if (!bank.start(1)) {
        std::printf("idle after bad callers: cvmodem did not start\n");
        return false;
    }
    TestHost h(bank.sockets[0]);
    h.send("ATZ\rATS0=1\r");
    if (!wait_for([&] { return h.data().find("OK\r\nOK\r\n") != std::string::npos; }, {&h}, 10)) {
        std::printf("idle after bad callers: the host did not attach\n");
        return false;
    }
    TelnetCaller mute(bank.addr, false);
    mute.go_mute();
    if (!wait_for([&] { return h.carrier(); }, {&h, &mute}, 10)) {
        std::printf("idle after bad callers: the mute caller got no modem\n");
        return false;
    }
    h.data().clear();
    std::vector<std::unique_ptr<TelnetCaller>> bad;
    for (int i = 0; i < 3; ++i) bad.push_back(std::make_unique<TelnetCaller>(bank.addr, true));
    std::string storm;
    for (int i = 0; i < 4000; ++i) storm += std::string("\xff\xfd\x18\xff\xfb\x1f", 6);
    bad[0]->send_raw(storm);
    bad[1]->send_raw(std::string(65536, 'x'));
    bad[2]->send_raw("\xff\xfa\x18" + std::string(30000, 'q'));
    for (int i = 0; i < 100; ++i) TelnetCaller(bank.addr, false).close();
    mute.send_raw(std::string(65536, 'm'));
    if (!wait_for([&] { return h.data().size() >= 65536; }, {&h}, 10)) {
        std::printf("idle after bad callers: the mute caller's bytes did not arrive\n");
        return false;
    }
    wait_for([] { return false; }, {&h}, 0.3);
    const long hz = sysconf(_SC_CLK_TCK);
    const long before = cpu_ticks(bank.pid);
    const double t0 = wall_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double secs = wall_seconds() - t0;
    const long used = cpu_ticks(bank.pid) - before;
    const double pct = 100.0 * (static_cast<double>(used) / hz) / secs;
    const bool pass = used >= 0 && pct < 1.0;
    std::printf("idle after bad callers: %.3f%% of one core over %.1f s (%ld ticks) %s\n", pct, secs,
                used, pass ? "PASS" : "FAIL");
    return pass;
}

// Writes `wire` to `in` and reads the same number of bytes from `out`, both
// non-blocking, with the same loop for the bank and the plain copy.
double pump_through(int in, int out, const std::string& wire, std::string& received) {
    // One thread both writes and reads, so a blocking send could hang once the buffers in between
    // fill up with nobody reading.
    set_nonblocking(in);
    set_nonblocking(out);
    const double t0 = wall_seconds();
    std::size_t off = 0;
    char buf[65536];
    // received must be empty on entry, since its whole size counts towards the end of the
    // transfer.
    while (received.size() < wire.size()) {
        if (off < wire.size()) {
            ssize_t w = ::send(in, wire.data() + off, wire.size() - off, MSG_NOSIGNAL);
            if (w > 0) off += static_cast<std::size_t>(w);
        }
        ssize_t r;
        while ((r = ::recv(out, buf, sizeof buf, 0)) > 0) received.append(buf, static_cast<std::size_t>(r));
        // Zero means the far end closed early. A negative result, such as nothing to read yet,
        // goes on to the poll.
        if (r == 0) return -1;
        if (received.size() >= wire.size()) break;
        // POLLOUT is requested only while bytes remain; a writable socket would otherwise end each
        // poll at once and make the loop spin.
        pollfd fds[2] = {{out, POLLIN, 0}, {in, static_cast<short>(off < wire.size() ? POLLOUT : 0), 0}};
        poll(fds, 2, 100);
        if (wall_seconds() - t0 > 60) return -1;
    }
    return wall_seconds() - t0;
}

// Seconds for 1 MB host -> bank -> telnet caller. The host is a plain
// socket writing the data with 255 doubled, as any RFC 2217 client sends it.
double through_bank(const std::string& data) {
    BankProcess bank;
    if (!bank.start(1)) return -1;
    std::string error;
    int host = connect_unix(bank.sockets[0], error);
    if (host < 0) return -1;
    std::string seen;
    auto read_until = [&](const std::string& what) {
        return wait_for([&] {
            char b[4096];
            ssize_t n;
            while ((n = ::recv(host, b, sizeof b, 0)) > 0) seen.append(b, static_cast<std::size_t>(n));
            return seen.find(what) != std::string::npos;
        }, {}, 5);
    };
    ::send(host, "ATS0=1\r", 7, MSG_NOSIGNAL);
    if (!read_until("OK\r\n")) return -1;
    TelnetCaller c(bank.addr, true);
    if (!read_until("CONNECT 19200\r\n")) return -1;
    if (!wait_for([&] { return c.server_will_binary(); }, {&c})) return -1;
    wait_for([] { return false; }, {&c}, 0.05);  // negotiation settled
    const std::string wire = escaped(data);
    std::string received;
    double dt = pump_through(host, c.fd(), wire, received);
    if (received != wire) std::printf("bank: data differs!\n");
    close(host);
    return dt;
}

// The same megabyte with the host on the platform's RFC 2217 client, for
// information: its own send window sets the pace here.
double through_bank_platform_host(const std::string& data) {
    BankProcess bank;
    if (!bank.start(1)) return -1;
    TestHost h(bank.sockets[0]);
    h.send("ATS0=1\r");
    if (!wait_for([&] { return h.data().find("OK") != std::string::npos; }, {&h})) return -1;
    TelnetCaller c(bank.addr, true);
    if (!wait_for([&] { return h.carrier() && c.server_will_binary(); }, {&h, &c})) return -1;
    c.data().clear();
    const double t0 = wall_seconds();
    std::size_t off = 0;
    while (c.data().size() < data.size()) {
        if (off < data.size()) {
            off += h.port().write(reinterpret_cast<const std::uint8_t*>(data.data()) + off,
                                  data.size() - off);
        }
        h.port().pump_output();
        c.pump();
        if (c.data().size() >= data.size()) break;
        pollfd fds[2] = {{c.fd(), POLLIN, 0},
                         {h.fd(), static_cast<short>(h.port().output_pending() ? POLLOUT : 0), 0}};
        // The port takes more as soon as its window is empty again.
        const bool can_write = off < data.size() && !h.port().output_pending();
        poll(fds, 2, can_write ? 0 : 100);
        c.pump();
        if (wall_seconds() - t0 > 60) return -1;
    }
    const double dt = wall_seconds() - t0;
    if (c.data() != data) std::printf("bank: data differs!\n");
    return dt;
}

// Seconds for 1 MB through a plain copying process: Unix socket to TCP.
double through_copy(const std::string& data) {
    int us[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, us) < 0) return -1;
    std::string bound, error;
    int lfd = listen_tcp("127.0.0.1:0", bound, error);
    if (lfd < 0) return -1;
    int out = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1))));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    // The listen backlog completes the connection, so one thread can connect first and accept
    // afterwards.
    if (connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) return -1;
    pollfd lp{lfd, POLLIN, 0};
    poll(&lp, 1, 5000);
    int in = accept(lfd, nullptr, nullptr);
    close(lfd);
    pid_t pid = fork();
    if (pid == 0) {
        // If the child kept its copy of us[0], its read would never see end of file after the
        // parent closes its own.
        close(us[0]);
        close(out);
        char buf[16384];
        ssize_t n;
        while ((n = read(us[1], buf, sizeof buf)) > 0) {
            for (ssize_t o = 0; o < n;) {
                ssize_t w = write(in, buf + o, static_cast<std::size_t>(n - o));
                if (w <= 0) _exit(1);
                o += w;
            }
        }
        // _exit skips the stdio buffers inherited from the parent, which would otherwise be
        // printed twice.
        _exit(0);
    }
    // With the child's ends closed here, the child's exit shows up as end of file on out instead
    // of a wait until the time limit.
    close(us[1]);
    close(in);
    std::string received;
    double dt = pump_through(us[0], out, data, received);
    // Must come before waitpid: closing this end is what ends the child's read loop. Closing out
    // also fails a write the child may be stuck in.
    close(us[0]);
    close(out);
    waitpid(pid, nullptr, 0);
    if (received != data) std::printf("copy: data differs!\n");
    return dt;
}

bool throughput() {
    const std::string data = payload(1 << 20, 2217);
    std::vector<double> bank_t, copy_t, platform_t;
    for (int i = 0; i < 5; ++i) {
        bank_t.push_back(through_bank(data));
        copy_t.push_back(through_copy(data));
        platform_t.push_back(through_bank_platform_host(data));
    }
    std::sort(platform_t.begin(), platform_t.end());
    std::sort(bank_t.begin(), bank_t.end());
    std::sort(copy_t.begin(), copy_t.end());
    if (bank_t.front() < 0 || copy_t.front() < 0) {
        std::printf("throughput: a run failed\n");
        return false;
    }
    // Medians of five runs each, alternated so both see the same machine.
    const double mb = 1.0;
    const double bank_rate = mb / bank_t[2], copy_rate = mb / copy_t[2];
    const bool pass = bank_rate >= 0.5 * copy_rate;
    std::printf("throughput: 1 MB host -> telnet caller through cvmodem: %.1f MB/s; "
                "plain socket copy: %.1f MB/s; ratio %.2f (need >= 0.50) %s\n",
                bank_rate, copy_rate, bank_rate / copy_rate, pass ? "PASS" : "FAIL");
    if (platform_t.front() > 0)
        std::printf("throughput (information): the same with the host on the platform RFC 2217 "
                    "client: %.1f MB/s\n", mb / platform_t[2]);
    return pass;
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    bool ok = idle_cpu();
    ok = idle_after_bad_callers() && ok;
    ok = throughput() && ok;
    return ok ? 0 : 1;
}
