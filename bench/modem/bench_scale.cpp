// The modem bank at scale, as a whole program: N modems (default 255, the
// first argument sets it, e.g. 1000) with N attached hosts, then N telnet
// callers dialling at once. Prints and checks:
//  - the slowest caller's first byte from its host, counted from the start
//    of the burst (goal: within 0.5 s);
//  - what the N+1-th caller gets (goal: told the board is busy);
//  - the bank's processor time with every caller on line and idle over 10 s
//    (goal: under 5% of one core);
//  - the bank's memory as PSS, per modem (for information: the hosts are
//    stand-ins here, so this is the bank's share of a node's cost);
//  - the bank's cost per event: one caller types a byte at a time and its
//    host echoes each one back, with every other caller on line and idle;
//    the bank's processor time and its wake-ups (context switches) per
//    echoed byte, and the round trip's median and 99th percentile (every
//    byte must come back; the figures are for comparing bank sizes: run it
//    at 8, 255 and 1000 modems).
// The hosts are the bench's own COM-port clients, not cvpro nodes.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/e2e_util.h"
#include "modem/modem_test_util.h"
#include "modem/sockets.h"
#include "bank_process.h"

using namespace cvn::modem;
using namespace cvn::modem::test;
namespace fs = std::filesystem;
using cvn::e2e::cpu_ticks;
using cvn::e2e::pss_kb;
using cvn::e2e::slurp;

namespace {

// Processor time of a process in nanoseconds (the scheduler's own count,
// finer than the ticks of /proc/<pid>/stat); -1 when unreadable.
long long cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return ns;
}

// Voluntary and involuntary context switches of a process: each time it
// went to sleep or was put off the processor.
long long switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long long total = 0;
    while (in >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            long long v = 0;
            in >> v;
            total += v;
        }
        in.ignore(4096, '\n');
    }
    return total;
}

struct EchoCost {
    int bytes = 0;
    double cpu_us = -1;     // bank processor time per echoed byte
    double wakeups = -1;    // bank context switches per echoed byte
    double median_ms = -1, p99_ms = -1;
};

// `rounds` single bytes typed by `caller` and echoed by `host`, one at a
// time; only these two ends are read meanwhile.
EchoCost echo_cost(pid_t bank, TelnetCaller& caller, TestHost& host, int rounds) {
    EchoCost r;
    std::vector<Pumped*> ends = {&caller, &host};
    std::vector<double> rtt;
    rtt.reserve(static_cast<std::size_t>(rounds));
    caller.data().clear();
    host.data().clear();
    const long long cpu0 = cpu_ns(bank);
    const long long sw0 = switches(bank);
    for (int i = 0; i < rounds; ++i) {
        const char b = static_cast<char>('a' + i % 26);
        const double t = wall_seconds();
        caller.send(std::string(1, b));
        if (!wait_for([&] { return !host.data().empty(); }, ends, 5)) break;
        host.send(host.data());
        host.data().clear();
        if (!wait_for([&] { return !caller.data().empty(); }, ends, 5)) break;
        if (caller.data() != std::string(1, b)) break;
        caller.data().clear();
        rtt.push_back(wall_seconds() - t);
    }
    const long long cpu1 = cpu_ns(bank);
    const long long sw1 = switches(bank);
    r.bytes = static_cast<int>(rtt.size());
    if (r.bytes == 0) return r;
    if (cpu0 >= 0 && cpu1 >= cpu0) r.cpu_us = static_cast<double>(cpu1 - cpu0) / 1000.0 / r.bytes;
    r.wakeups = static_cast<double>(sw1 - sw0) / r.bytes;
    std::sort(rtt.begin(), rtt.end());
    r.median_ms = rtt[rtt.size() / 2] * 1000.0;
    r.p99_ms = rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)] * 1000.0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 255;
    if (n < 1) {
        std::fprintf(stderr, "usage: bench_scale [NODES]\n");
        return 2;
    }
    // The bench holds a host and a caller per modem itself.
    std::string error;
    if (!raise_descriptor_limit(descriptors_needed(static_cast<std::size_t>(n), static_cast<std::size_t>(n)) + 64, error)) {
        std::printf("bench: %s\n", error.c_str());
        return 1;
    }
    BankProcess bank;
    const double t_start = wall_seconds();
    if (!bank.start(n)) {
        std::printf("cvmodem did not start with %d modems\n", n);
        return 1;
    }
    std::vector<std::unique_ptr<TestHost>> hosts;
    std::vector<Pumped*> host_ends;
    for (auto& s : bank.sockets) {
        hosts.push_back(std::make_unique<TestHost>(s));
        host_ends.push_back(hosts.back().get());
        hosts.back()->send("ATZ\rATS0=1\r");
    }
    const bool attached = wait_for([&] {
        for (auto& h : hosts)
            if (h->data().find("OK\r\nOK\r\n") == std::string::npos) return false;
        return true;
    }, host_ends, 60);
    std::printf("scale: %d modems up and every host attached in %.2f s%s\n", n, wall_seconds() - t_start,
                attached ? "" : " (NOT all attached)");
    if (!attached) return 1;

    // A modem whose host has just given commands is not offered a caller
    // for a moment; real nodes have long been at their waiting screen.
    wait_for([] { return false; }, host_ends, 3.0);

    // The burst: every caller dials before any is served.
    std::vector<std::unique_ptr<TelnetCaller>> callers;
    std::vector<double> first_byte(static_cast<std::size_t>(n), -1.0);
    std::vector<bool> greeted(static_cast<std::size_t>(n), false);
    double last_carrier = 0;
    std::vector<Pumped*> ends = host_ends;
    const double t0 = wall_seconds();
    for (int i = 0; i < n; ++i) {
        callers.push_back(std::make_unique<TelnetCaller>(bank.addr, true));
        ends.push_back(callers.back().get());
    }
    const double dialled = wall_seconds() - t0;
    // Each host greets its caller as soon as carrier comes up; a caller's
    // first byte is the first 'G' it reads.
    const bool all_served = wait_for([&] {
        bool all = true;
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            if (!greeted[i] && hosts[i]->carrier()) {
                hosts[i]->send("G");
                greeted[i] = true;
                last_carrier = wall_seconds() - t0;
            }
        }
        for (std::size_t i = 0; i < callers.size(); ++i) {
            if (first_byte[i] < 0 && callers[i]->data().find('G') != std::string::npos)
                first_byte[i] = wall_seconds() - t0;
            if (first_byte[i] < 0) all = false;
        }
        return all;
    }, ends, 30);
    double slowest = 0;
    int served = 0;
    for (double t : first_byte) {
        if (t >= 0) ++served;
        if (t > slowest) slowest = t;
    }
    const bool burst_ok = all_served && slowest <= 0.5;
    std::vector<double> sorted = first_byte;
    std::sort(sorted.begin(), sorted.end());
    std::printf("scale: %d callers dialled at once (connects took %.3f s, last carrier at %.3f s): %d served, "
                "first byte median %.3f s, slowest %.3f s (goal <= 0.5 s) %s\n",
                n, dialled, last_carrier, served, sorted[sorted.size() / 2], slowest, burst_ok ? "PASS" : "FAIL");

    // One more than there are modems.
    TelnetCaller extra(bank.addr, true);
    ends.push_back(&extra);
    const bool told = wait_for([&] { return extra.eof(); }, ends, 30);
    const bool busy = told && contains(extra.data(), "busy");
    std::string said = extra.data();
    said.erase(0, std::min(said.size(), said.find_first_not_of("\r\n")));
    said = said.substr(0, said.find_first_of("\r\n"));
    std::printf("scale: caller %d got \"%s\" and %s %s\n", n + 1, said.c_str(),
                told ? "was disconnected" : "was NOT disconnected", busy ? "PASS" : "FAIL");
    ends.pop_back();

    // Idle with everyone on line.
    wait_for([] { return false; }, ends, 0.5);
    const long hz = sysconf(_SC_CLK_TCK);
    const long before = cpu_ticks(bank.pid);
    const double t1 = wall_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double secs = wall_seconds() - t1;
    const long used = cpu_ticks(bank.pid) - before;
    const double pct = 100.0 * (static_cast<double>(used) / hz) / secs;
    const bool idle_ok = used >= 0 && pct < 5.0;
    std::printf("scale: bank idle with %d callers on line: %.3f%% of one core over %.1f s (goal < 5%%) %s\n",
                n, pct, secs, idle_ok ? "PASS" : "FAIL");
    const long pss = pss_kb(bank.pid);
    std::printf("scale (information): bank PSS %ld kB, %.1f kB per modem\n", pss,
                pss >= 0 ? static_cast<double>(pss) / n : -1.0);

    // Which host is the first caller's: the one its marker reaches.
    for (auto& h : hosts) h->data().clear();
    callers[0]->send("#");
    TestHost* mine = nullptr;
    wait_for([&] {
        for (auto& h : hosts)
            if (contains(h->data(), "#")) mine = h.get();
        return mine != nullptr;
    }, ends, 5);
    bool echo_ok = false;
    if (!mine) {
        std::printf("scale: the first caller's typing reached no host FAIL\n");
    } else {
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 5000;
        const EchoCost e = echo_cost(bank.pid, *callers[0], *mine, rounds);
        echo_ok = e.bytes == rounds;
        std::printf("scale: echo through one of %d callers on line: %d of %d bytes, bank %.2f us of "
                    "processor and %.2f wake-ups per byte, round trip median %.3f ms, p99 %.3f ms %s\n",
                    n, e.bytes, rounds, e.cpu_us, e.wakeups, e.median_ms, e.p99_ms,
                    echo_ok ? "PASS" : "FAIL");
    }
    return burst_ok && busy && idle_ok && echo_ok ? 0 : 1;
}
