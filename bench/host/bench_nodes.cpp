// Whole nodes at scale: N cvpro nodes (default 255; the first argument or
// CVN_BENCH_NODES sets it, e.g. 1000) behind one cvmodem on boards fresh
// from cvninit, N telnet callers dialling at once and registering at once as
// new users, then idle at the main menu. A board holds at most 255 nodes, so
// more than that are spread over several boards behind the same bank.
//
// Prints each figure against its goal and ends 1 when one is missed:
//  - the slowest caller's first byte from its node, beside the first byte a
//    lone caller gets on an idle board (goal: within 0.5 s of it);
//  - the slowest registration, dial to the main menu (goal: 5 s), and every
//    user file sorted and whole afterwards, read with the record codec;
//  - what the N+1-th caller is told (goal: that the board is busy);
//  - total processor time of the nodes and the bank, idle at the waiting
//    screen and with every caller idle at the menu (goal: under 5 % of one
//    core), and the wake-ups per idle node per minute (goal: at most 1);
//  - memory as PSS (shared pages divided among their users), nodes and bank
//    together, per node (goal: under 1 MB);
//  - echo latency at a prompt, median and 99th percentile (goal: 99th under
//    2 ms), one key at a time round the callers.
// CVN_BENCH_IDLE sets the idle spans in seconds (default 60).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"
#include "global/user.h"
#include "modem/sockets.h"

namespace {

using namespace cvn;
using namespace cvn::e2e;

// ------------------------------------------------------------ what /proc says

// Run time (ns) and the number of times the process was put on a processor.
struct Sched {
    double run_ns = 0;
    double slices = 0;
};
Sched sched(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    Sched s;
    double wait_ns = 0;
    in >> s.run_ns >> wait_ns >> s.slices;
    return s;
}

struct Usage {
    double cpu_percent = 0;            // of one core, all processes together
    double node_wakes_per_minute = 0;  // mean over the nodes
    double node_wakes_max = 0;         // the busiest node's count
    double bank_wakes_per_minute = 0;
    double seconds = 0;
    // Once a minute allows one wake-up for each whole minute of the span
    // and one more for the minute it started in.
    bool wakes_ok() const { return node_wakes_max <= static_cast<int>(seconds / 60) + 1; }
};

// Processor time and wake-ups of the nodes and the bank over `seconds`.
Usage measure_idle(const std::vector<pid_t>& nodes, pid_t bank, double seconds) {
    std::vector<Sched> before;
    for (pid_t p : nodes) before.push_back(sched(p));
    const Sched bank_before = sched(bank);
    const double t0 = wall_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Usage u;
    u.seconds = wall_seconds() - t0;
    double run = 0, wakes = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Sched s = sched(nodes[i]);
        run += s.run_ns - before[i].run_ns;
        wakes += s.slices - before[i].slices;
        u.node_wakes_max = std::max(u.node_wakes_max, s.slices - before[i].slices);
    }
    const Sched b = sched(bank);
    run += b.run_ns - bank_before.run_ns;
    u.cpu_percent = 100.0 * run / 1e9 / u.seconds;
    u.node_wakes_per_minute = wakes / static_cast<double>(nodes.size()) * 60 / u.seconds;
    u.bank_wakes_per_minute = (b.slices - bank_before.slices) * 60 / u.seconds;
    return u;
}

// ------------------------------------------------------------ the callers

// The caller's side of telnet: IAC sequences dropped, so the first byte a
// node sends can be told from the bank's option offers; colour sequences
// and CR are dropped from the text the script reads.
class Screenful {
public:
    // Returns how many bytes of the node's own came in `raw`.
    std::size_t feed(std::string_view raw) {
        std::size_t own = 0;
        for (const char ch : raw) {
            const auto c = static_cast<unsigned char>(ch);
            switch (state_) {
            case State::text:
                if (c == 255) { state_ = State::iac; break; }
                ++own;
                if (c == 27) state_ = State::esc;
                else if (c != '\r') text_.push_back(ch);
                break;
            case State::iac:
                if (c == 255) { ++own; text_.push_back(ch); state_ = State::text; }
                else if (c == 250) state_ = State::sub;
                else state_ = c >= 251 && c <= 254 ? State::option : State::text;
                break;
            case State::option: state_ = State::text; break;
            case State::sub: if (c == 255) state_ = State::sub_iac; break;
            case State::sub_iac: state_ = c == 240 ? State::text : State::sub; break;
            case State::esc:
                ++own;
                state_ = c == '[' ? State::csi : State::text;
                break;
            case State::csi:
                ++own;
                if (std::isalpha(c)) state_ = State::text;
                break;
            }
        }
        return own;
    }
    const std::string& text() const { return text_; }

private:
    enum class State { text, iac, option, sub, sub_iac, esc, csi };
    State state_ = State::text;
    std::string text_;
};

// The first line of text a caller was shown.
std::string first_line(const std::string& raw) {
    Screenful s;
    s.feed(raw);
    const std::string& t = s.text();
    const auto b = t.find_first_not_of('\n');
    if (b == std::string::npos) return {};
    return t.substr(b, t.find('\n', b) - b);
}

// One new caller working through the registration as fast as the node asks.
struct NewCaller {
    std::unique_ptr<Caller> line;
    std::string name;
    Screenful screen;
    std::size_t taken = 0, from = 0;
    int step = 0;
    double dialled = 0, first_byte = -1, at_menu = -1;

    // Takes what arrived and answers what is asked; true once at the menu.
    bool advance(double now) {
        const std::string& got = line->got();
        if (got.size() > taken) {
            const std::size_t own = screen.feed(std::string_view(got).substr(taken));
            taken = got.size();
            if (own > 0 && first_byte < 0) first_byte = now - dialled;
        }
        if (at_menu >= 0) return true;
        const auto all = registration_steps(name);
        const std::string& t = screen.text();
        while (step < static_cast<int>(all.size())) {
            const auto& s = all[static_cast<std::size_t>(step)];
            const auto p = t.find(s.wait_for, from);
            if (p == std::string::npos) return false;
            from = p + s.wait_for.size();
            if (!s.answer.empty()) line->send(s.answer);
            ++step;
        }
        for (;;) {
            const auto menu = t.find(MAIN_PROMPT, from);
            const auto more = t.find("More: ", from);
            if (more < menu) {
                from = more + 6;
                line->send("Y");
                continue;
            }
            if (menu == std::string::npos) return false;
            from = menu + std::string_view(MAIN_PROMPT).size();
            at_menu = now - dialled;
            return true;
        }
    }
};

// A caller's name from its number, in letters only: CALLER AAAA, AAAB, ...
std::string caller_name(int i) {
    std::string s(4, 'A');
    for (int k = 3; k >= 0; --k, i /= 26) s[static_cast<std::size_t>(k)] = static_cast<char>('A' + i % 26);
    return "CALLER " + s;
}

// Reads every caller's input until `done` holds or `seconds` pass.
bool pump(std::vector<NewCaller>& cs, const std::function<bool()>& done, double seconds) {
    const double until = wall_seconds() + seconds;
    std::vector<pollfd> fds;
    while (!done()) {
        if (wall_seconds() > until) return false;
        fds.clear();
        for (auto& c : cs) fds.push_back({c.line->fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        const double now = wall_seconds();
        for (std::size_t i = 0; i < cs.size(); ++i) {
            if (fds[i].revents == 0) continue;
            cs[i].line->read_for(0);
            cs[i].advance(now);
        }
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// ------------------------------------------------------------ the boards

struct BenchBoard {
    std::string root, work;
    int nodes = 0;
};

struct Node {
    const BenchBoard* board;
    int number;
    pid_t pid = -1;
};

pid_t start_node(const Node& n) {
    return spawn(node_spawn(n.board->work, {std::to_string(n.number)}, n.board->root + "/cvpro.out"));
}

// Every record of a user file, and whether the file is whole (a multiple of
// the record) and sorted by name without a name twice.
struct UserFile {
    std::vector<std::string> names;
    bool whole = false, sorted = true;
};
UserFile read_users(const BenchBoard& b) {
    UserFile f;
    std::vector<std::uint8_t> bytes;
    if (platform::read_file_bytes(b.work + "/USERFILE.CVN", bytes) != 0) return f;
    f.whole = bytes.size() % USERRECORD::SIZE == 0;
    for (std::size_t at = 0; at + USERRECORD::SIZE <= bytes.size(); at += USERRECORD::SIZE) {
        USERRECORD u;
        u.decode(std::span<const std::uint8_t>(bytes).subspan(at, USERRECORD::SIZE));
        if (!f.names.empty() && !(f.names.back() < u.NAME)) f.sorted = false;
        f.names.push_back(u.NAME);
    }
    return f;
}

const char* verdict(bool ok) { return ok ? "PASS" : "FAIL"; }

struct Cleanup {
    std::vector<Node>* nodes;
    std::vector<BenchBoard>* boards;
    ~Cleanup() {
        for (auto& n : *nodes)
            if (n.pid > 0 && reap(n.pid) < 0) kill(n.pid, SIGTERM);
        for (auto& n : *nodes)
            if (n.pid > 0) finish(n.pid, 20);
        for (auto& b : *boards) {
            std::error_code ec;
            std::filesystem::remove_all(b.root, ec);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* env_n = std::getenv("CVN_BENCH_NODES");
    const int n = argc > 1 ? std::atoi(argv[1]) : env_n ? std::atoi(env_n) : 255;
    const char* env_idle = std::getenv("CVN_BENCH_IDLE");
    const double idle = env_idle ? std::atof(env_idle) : 60.0;
    if (n < 1 || idle <= 0) {
        std::fprintf(stderr, "usage: bench_nodes [NODES]   (CVN_BENCH_NODES, CVN_BENCH_IDLE seconds)\n");
        return 2;
    }
    std::string error;
    // The bench holds a line per caller, the extra caller and the baseline.
    if (!modem::raise_descriptor_limit(static_cast<std::size_t>(n) + 128, error)) {
        std::printf("nodes: %s\n", error.c_str());
        return 1;
    }
    const double t_start = wall_seconds();

    // Boards of at most 255 nodes each, as even as they come.
    const int board_count = (n + 254) / 255;
    std::vector<BenchBoard> boards(static_cast<std::size_t>(board_count));
    std::vector<Node> nodes;
    Cleanup cleanup{&nodes, &boards};
    for (int b = 0; b < board_count; ++b) {
        BenchBoard& bd = boards[static_cast<std::size_t>(b)];
        bd.nodes = n / board_count + (b < n % board_count ? 1 : 0);
        char tmpl[] = "/tmp/cvn-nodes-XXXXXX";
        bd.root = ::mkdtemp(tmpl);
        bd.work = bd.root + "/WORK";
        Spawn s;
        s.argv = {bin("cvninit"), bd.root, std::to_string(bd.nodes)};
        s.out_file = bd.root + "/cvninit.out";
        if (finish(spawn(s), 60) != 0) {
            std::printf("nodes: cvninit failed: %s\n", slurp(bd.root + "/cvninit.out").c_str());
            return 1;
        }
        for (int k = 1; k <= bd.nodes; ++k) nodes.push_back({&bd, k});
    }
    std::vector<std::string> sockets;
    for (const auto& nd : nodes) sockets.push_back(nd.board->work + "/MODEM." + std::to_string(nd.number));
    ModemBank bank(boards[0].root + "/cvmodem.log", sockets);
    if (!bank.ok()) {
        std::printf("nodes: cvmodem did not start: %s\n", bank.log().c_str());
        return 1;
    }
    for (auto& nd : nodes) nd.pid = start_node(nd);
    const auto attached = [&](int want) {
        return eventually([&] { return count_of(bank.log(), ": host attached") >= want; }, 120, 0.1);
    };
    if (!attached(n)) {
        std::printf("nodes: only %d of %d nodes attached\n", count_of(bank.log(), ": host attached"), n);
        return 1;
    }
    const double up = wall_seconds() - t_start;
    std::printf("nodes: %d nodes on %d board(s) behind one cvmodem, every node attached %.2f s after the start\n", n,
                board_count, up);
    // Each node sets its modem up before it waits for calls.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::vector<pid_t> pids;
    for (const auto& nd : nodes) pids.push_back(nd.pid);
    const Usage waiting = measure_idle(pids, bank.pid(), idle);
    std::printf("nodes: idle at the waiting screen over %.0f s: %.3f %% of one core (goal < 5 %%) %s; wake-ups per "
                "node %.2f a minute, busiest node %.0f in the span (goal: once a minute) %s; bank %.1f a minute\n",
                waiting.seconds, waiting.cpu_percent, verdict(waiting.cpu_percent < 5), waiting.node_wakes_per_minute,
                waiting.node_wakes_max, verdict(waiting.wakes_ok()), waiting.bank_wakes_per_minute);

    // A lone caller on the idle board: what the node's own answer takes.
    std::vector<NewCaller> lone(1);
    lone[0].name = "BASELINE CALLER";
    lone[0].dialled = wall_seconds();
    lone[0].line = std::make_unique<Caller>(bank.addr());
    const bool lone_ok = pump(lone, [&] { return lone[0].at_menu >= 0; }, 60);
    const double connect_delay = lone[0].first_byte, lone_registration = lone[0].at_menu;
    std::printf("nodes: a lone caller: first byte from the node after %.3f s, at the menu after %.3f s%s\n",
                connect_delay, lone_registration, lone_ok ? "" : " (NEVER got there)");
    if (!lone_ok) return 1;
    lone[0].line->close();
    // The node it reached ends once the call is over; it is started again
    // as the node script would.
    bool restarted = false;
    eventually([&] {
        for (auto& nd : nodes)
            if (reap(nd.pid) >= 0) {
                nd.pid = start_node(nd);
                restarted = true;
            }
        return restarted;
    }, 15, 0.05);
    if (restarted && !attached(n + 1)) {
        std::printf("nodes: the node the lone caller used did not come back\n");
        return 1;
    }
    std::printf("nodes: the node it reached %s\n",
                restarted ? "ended after the call and was started again" : "stayed up after the call");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    pids.clear();
    for (const auto& nd : nodes) pids.push_back(nd.pid);

    // The burst: every caller dials before any is served.
    std::vector<NewCaller> callers(static_cast<std::size_t>(n));
    const double t0 = wall_seconds();
    for (int i = 0; i < n; ++i) {
        auto& c = callers[static_cast<std::size_t>(i)];
        c.name = caller_name(i);
        c.dialled = wall_seconds();
        c.line = std::make_unique<Caller>(bank.addr());
    }
    const double dial_time = wall_seconds() - t0;
    const bool all_there = pump(callers, [&] {
        for (const auto& c : callers)
            if (c.at_menu < 0) return false;
        return true;
    }, 120);
    std::vector<double> firsts, menus;
    int reached = 0;
    for (const auto& c : callers) {
        if (c.first_byte >= 0) firsts.push_back(c.first_byte);
        if (c.at_menu >= 0) {
            ++reached;
            menus.push_back(c.at_menu);
        }
    }
    const double slowest_first = firsts.empty() ? -1 : *std::max_element(firsts.begin(), firsts.end());
    const double slowest_menu = menus.empty() ? -1 : *std::max_element(menus.begin(), menus.end());
    const bool first_ok = static_cast<int>(firsts.size()) == n && slowest_first <= connect_delay + 0.5;
    const bool menu_ok = all_there && slowest_menu <= 5.0;
    std::printf("nodes: %d callers dialled at once (connects took %.3f s): first byte median %.3f s, slowest %.3f s, "
                "%.3f s over the lone caller's (goal <= 0.5 s) %s\n",
                n, dial_time, percentile(firsts, 0.5), slowest_first, slowest_first - connect_delay,
                verdict(first_ok));
    std::printf("nodes: %d of %d registered and at the menu; median %.3f s, slowest %.3f s from dialling "
                "(goal <= 5 s) %s\n",
                reached, n, percentile(menus, 0.5), slowest_menu, verdict(menu_ok));

    // Every name in exactly one user file, each file whole and sorted.
    std::vector<std::string> stored;
    bool files_ok = true;
    for (const auto& b : boards) {
        const UserFile f = read_users(b);
        files_ok = files_ok && f.whole && f.sorted;
        stored.insert(stored.end(), f.names.begin(), f.names.end());
    }
    std::vector<std::string> expected = {"BASELINE CALLER"};
    for (int i = 0; i < n; ++i) expected.push_back(caller_name(i));
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    files_ok = files_ok && stored == expected;
    std::printf("nodes: user files hold %zu records for %zu callers, whole, sorted, each caller once: %s\n",
                stored.size(), expected.size(), verdict(files_ok));

    // One caller more than there are nodes.
    Caller extra(bank.addr());
    extra.read_until_closed(30);
    const std::string said = first_line(extra.got());
    const bool busy_ok = extra.closed() && said.find("busy") != std::string::npos;
    std::printf("nodes: caller %d was told \"%s\" and %s %s\n", n + 1, said.c_str(),
                extra.closed() ? "disconnected" : "NOT disconnected", verdict(busy_ok));

    // Every caller idle at the menu.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Usage at_menu = measure_idle(pids, bank.pid(), idle);
    std::printf("nodes: %d callers idle at the menu over %.0f s: %.3f %% of one core (goal < 5 %%) %s; wake-ups per "
                "node %.2f a minute, busiest node %.0f in the span (goal: once a minute) %s; bank %.1f a minute\n",
                n, at_menu.seconds, at_menu.cpu_percent, verdict(at_menu.cpu_percent < 5),
                at_menu.node_wakes_per_minute, at_menu.node_wakes_max, verdict(at_menu.wakes_ok()),
                at_menu.bank_wakes_per_minute);
    for (auto& c : callers) c.line->read_for(0);

    long node_pss = 0;
    for (pid_t p : pids) node_pss += std::max(0L, pss_kb(p));
    const long bank_pss = std::max(0L, pss_kb(bank.pid()));
    const double per_node = static_cast<double>(node_pss + bank_pss) / n;
    std::printf("nodes: PSS %ld kB for the nodes and %ld kB for the bank: %.0f kB per node (goal < 1024 kB) %s\n",
                node_pss, bank_pss, per_node, verdict(per_node < 1024));

    // Echo at a line prompt (the quick scan's start number): a key, then a
    // backspace, each timed to its echo, one caller at a time.
    std::vector<NewCaller*> at_prompt;
    for (auto& c : callers) {
        c.line->send("Q");
        at_prompt.push_back(&c);
    }
    const bool prompted = eventually([&] {
        bool all = true;
        for (auto& c : callers) {
            c.line->read_for(0);
            c.advance(wall_seconds());
            all = all && c.screen.text().find("Start #", c.from) != std::string::npos;
        }
        return all;
    }, 60, 0.01);
    std::vector<double> echoes;
    if (prompted) {
        for (int round = 0; round < 10; ++round)
            for (auto* c : at_prompt) {
                const std::string key = round % 2 == 0 ? "K" : "\x08";
                const std::string echo = round % 2 == 0 ? "K" : "\x08 \x08";
                const std::size_t had = c->line->got().size();
                const double sent = wall_seconds();
                c->line->send(key);
                while (c->line->got().size() < had + echo.size() && !c->line->closed() &&
                       wall_seconds() - sent < 5)
                    c->line->read_for(1);
                echoes.push_back(wall_seconds() - sent);
            }
    }
    const double p50 = percentile(echoes, 0.5) * 1000, p99 = percentile(echoes, 0.99) * 1000;
    const bool echo_ok = prompted && p99 < 2.0;
    std::printf("nodes: echo at a prompt, %zu keys: median %.3f ms, 99th percentile %.3f ms, slowest %.3f ms "
                "(goal 99th < 2 ms) %s\n",
                echoes.size(), p50, p99, percentile(echoes, 1.0) * 1000, verdict(echo_ok));

    const bool ok = waiting.cpu_percent < 5 && first_ok && menu_ok && files_ok && busy_ok &&
                    at_menu.cpu_percent < 5 && per_node < 1024 && echo_ok && waiting.wakes_ok() && at_menu.wakes_ok();
    std::printf("nodes: %s\n", ok ? "every goal met" : "a goal was missed");
    return ok ? 0 : 1;
}
