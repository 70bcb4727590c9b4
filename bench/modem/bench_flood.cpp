// A flood against a real board: cvmodem with the throttle as shipped in
// front of four cvpro nodes of a cvninit board, and 10,000 calls from
// 127.0.0.2 within a minute (hung up, reset, garbage, held open), while a
// caller from 127.0.0.3 registers and logs off. Prints:
//  - how long the other caller took to be answered and to reach the main
//    menu, once on a quiet board and once during the flood;
//  - what the flood's calls got, and how many became callers at all;
//  - the bank's descriptors and memory (VmRSS, RssAnon, Pss) before the
//    flood, just after it, and once the minute is over, an address that
//    flooded is admitted again and the throttle has pruned its table.
// Exits 1 when the caller was not served, a flood call got anything but the
// refusal, an admitted line or the busy text, or the descriptors did not
// come back.
#include <cstdio>
#include <memory>
#include <string>

#include "e2e/board_util.h"
#include "e2e/flood_util.h"

using namespace cvn::e2e;

namespace {

constexpr int NODES = 4;
constexpr long ATTEMPTS = 10000;
constexpr double SECONDS = 55;  // the whole flood inside one minute

struct Logon {
    bool served = false;
    double answered = -1, at_menu = -1;  // seconds from the first dial
};

// A new caller from `from` registers, reaches the main menu and logs off.
Logon log_on(const std::string& addr, const std::string& from, const std::string& name) {
    Logon r;
    const double t0 = wall_seconds();
    auto line = answered_caller(addr, 60, from);
    if (!line) return r;
    r.answered = wall_seconds() - t0;
    Call c(std::move(line), 60);
    if (register_caller(c, name) != "") return r;
    r.at_menu = wall_seconds() - t0;
    c.type("G");
    r.served = c.expect("Thanks for calling, ") && c.hung_up();
    return r;
}

void print_logon(const char* when, const Logon& l) {
    if (l.served)
        std::printf("flood: caller from 127.0.0.3 %s: answered after %.2f s, at the main menu after %.2f s, logged off\n",
                    when, l.answered, l.at_menu);
    else
        std::printf("flood: caller from 127.0.0.3 %s: NOT served (answered after %.2f s, menu %.2f s) FAIL\n", when,
                    l.answered, l.at_menu);
}

}  // namespace

int main() {
    InitBoard board(NODES);
    if (board.init_code != 0) {
        std::printf("flood: cvninit failed: %s\n", board.init_output().c_str());
        return 1;
    }
    BoardBank bank(board, NODES);
    if (!bank.ok()) {
        std::printf("flood: cvmodem did not start: %s\n", bank.log().c_str());
        return 1;
    }
    std::vector<pid_t> nodes;
    for (int node = 1; node <= NODES; ++node)
        nodes.push_back(spawn(node_spawn(board.work, {std::to_string(node)},
                                         board.root + "/cvpro" + std::to_string(node) + ".out")));
    struct StopNodes {
        std::vector<pid_t>& p;
        ~StopNodes() {
            for (pid_t n : p) stop_node(n);
        }
    } stop_nodes{nodes};
    if (!eventually([&] { return count_of(bank.log(), "host attached") >= NODES; }, 20)) {
        std::printf("flood: the nodes did not attach\n");
        return 1;
    }

    // Idle: each node's connection and the listeners, no caller.
    const ProcessFigures idle = figures_of(bank.pid());
    const Logon quiet = log_on(bank.addr(), "127.0.0.3", "QUIET CALLER");
    print_logon("on a quiet board", quiet);
    ProcessFigures before;
    eventually([&] { return (before = figures_of(bank.pid())).fds == idle.fds; }, 30);

    const double started = wall_seconds();
    Flood flood(bank.addr(), "127.0.0.2", ATTEMPTS, ATTEMPTS / SECONDS);
    flood.start();
    eventually([&] { return flood.attempts_so_far() >= 200; }, 10);
    const Logon during = log_on(bank.addr(), "127.0.0.3", "FLOOD TIME CALLER");
    const long by_then = flood.attempts_so_far();
    eventually([&] { return flood.done(); }, 120);
    const Flood::Result r = flood.finish();
    const double took = wall_seconds() - started;
    print_logon("during the flood", during);
    std::printf("flood: caller was done after %ld of the flood's calls\n", by_then);
    std::printf("flood: %ld calls from 127.0.0.2 in %.1f s: %ld refused with the text, %ld admitted, %ld admitted and "
                "told busy, %ld hung up before an answer, %ld odd, %ld connect() failures%s\n",
                r.attempts, took, r.refused, r.admitted, r.busy, r.unread, r.odd, r.connect_failed,
                r.odd ? (" e.g. \"" + r.odd_sample + "\"").c_str() : "");
    const std::string log = bank.log();
    std::printf("flood: the bank took %d of them as callers, rang nodes %d times in all; nodes logged %d calls; "
                "refusal logged %d time(s) for 127.0.0.2, %d for 127.0.0.3\n",
                count_of(log, "connect from 127.0.0.2:"), count_of(log, "ringing for "), board.logged("Connected at"),
                count_of(log, "throttled: 127.0.0.2 "), count_of(log, "throttled: 127.0.0.3"));

    ProcessFigures after;
    const bool fds_back = eventually([&] { return (after = figures_of(bank.pid())).fds == before.fds; }, 30);
    std::printf("flood: bank before the flood: %s\n", describe(before).c_str());
    std::printf("flood: bank after the flood:  %s\n", describe(after).c_str());

    // Past the minute the address is a caller like any other again; its
    // admission is also when the throttle prunes what the flood left.
    eventually([] { return false; }, 61 - (wall_seconds() - started));
    std::string again_got;
    {
        Caller again(bank.addr(), "127.0.0.2");
        again.read_until("Corvane Professional", 30);
        again_got = readable(again.got());
    }
    const bool readmitted = again_got.find("Corvane Professional") != std::string::npos;
    ProcessFigures settled;
    const bool fds_settled =
        eventually([&] { return (settled = figures_of(bank.pid())).fds == before.fds; }, 30);
    std::printf("flood: 127.0.0.2 after the minute: %s\n", readmitted ? "answered by a node" : "NOT answered FAIL");
    if (!readmitted) {
        const std::string l = bank.log();
        std::printf("it got: \"%s\"\nthe bank's log ends:\n%s\n", again_got.c_str(),
                    l.substr(l.size() > 1500 ? l.size() - 1500 : 0).c_str());
    }
    std::printf("flood: bank settled:          %s\n", describe(settled).c_str());
    std::printf("flood: change from before: %+ld descriptors, VmRSS %+ld kB, RssAnon %+ld kB, Pss %+ld kB\n",
                settled.fds - before.fds, settled.rss_kb - before.rss_kb, settled.anon_kb - before.anon_kb,
                settled.pss_kb - before.pss_kb);
    const bool ok = quiet.served && during.served && r.odd == 0 && fds_back && fds_settled && readmitted;
    std::printf("flood: %s\n", ok ? "ok" : "FAIL");
    return ok ? 0 : 1;
}
