// A 10 MB Zmodem download from cvpro through cvmodem to a telnet caller
// must reach at least half the rate of sz -> rz over a plain socket pair,
// both timed in this run (the median of three each). Plain program, run by `make bench`; exit status 1
// when the bound is missed, 2 when the download itself failed.
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <fstream>

#include "board_util.h"
#include "zmodem_call.h"

using namespace cvn;
using namespace cvn::e2e;

namespace {

constexpr std::size_t SIZE = 10 * 1024 * 1024;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// sz in one directory to rz in another over a socket pair.
double plain_seconds(const std::string& from, const std::string& to) {
    int sp[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) return -1;
    Spawn s, r;
    s.argv = {"/bin/sh", "-c", "cd '" + from + "' && exec sz -b -q TEN.BIN"};
    s.stdin_fd = s.stdout_fd = sp[0];
    r.argv = {"/bin/sh", "-c", "cd '" + to + "' && exec rz -b -q"};
    r.stdin_fd = r.stdout_fd = sp[1];
    const double t0 = wall_seconds();
    const pid_t a = spawn(s), b = spawn(r);
    ::close(sp[0]);
    ::close(sp[1]);
    const int ra = finish(a, 300), rb = finish(b, 300);
    const double t = wall_seconds() - t0;
    return ra == 0 && rb == 0 ? t : -1;
}

void set_user(const InitBoard& board) {
    // Time and a download allowance for ten megabytes at 19200 bps.
    auto users = board.users();
    if (users.empty()) return;
    users[0].TIME_ALLOWED = 600;
    users[0].K_DOWNLOAD_LIMIT = 0;
    platform::File f = platform::open_file(board.path("USERFILE.CVN"), platform::OpenMode::read_write);
    const auto b = users[0].bytes();
    f.write_at(0, b.data(), b.size());
}

}  // namespace

int main() {
    InitBoard board;
    if (board.init_code != 0) return 2;
    const std::string payload = awkward_bytes(SIZE, 7);
    std::ofstream(board.root + "/FILES/TEN.BIN", std::ios::binary) << payload;
    char tmpl[] = "/tmp/cvn-bench-caller-XXXXXX";
    const std::string caller_dir = ::mkdtemp(tmpl);

    BoardBank bank(board, 1);
    const pid_t host = start_node(board, {path_with_programs()});
    int rc = 2;
    double ours = -1;
    if (bank.ok() && host > 0 && node_ready(bank)) {
        {
            Call c(answered_caller(bank.addr(), 40));
            if (c.ok() && register_caller(c, "BENCH CALLER").empty()) {
                c.type("G");
                c.hung_up();
            }
        }
        eventually([&] { return board.logged("OFF LINE") >= 1; }, 20);
        set_user(board);
        Call c(answered_caller(bank.addr(), 40));
        const char ask[] = {char(IAC), char(WILL), char(BINARY), char(IAC), char(DO), char(BINARY)};
        if (c.ok()) c.type(std::string(ask, sizeof ask));
        bool ready = c.ok() && c.expect("Enter your First and Last Name: ");
        if (ready) c.type("bench caller\r"), ready = c.expect("Password: ");
        if (ready) c.type("SECRET\r");
        while (ready) {
            const int got = c.expect_any({MAIN_PROMPT, "More: "});
            if (got != 1) {
                ready = got == 0;
                break;
            }
            c.type("Y");
        }
        if (ready) c.type("F"), ready = c.expect("File Menu: ");
        std::vector<double> runs;
        for (int run = 0; run < 3 && ready; ++run) {
            std::filesystem::remove(caller_dir + "/TEN.BIN");
            c.type("D");
            ready = c.expect("(Enter=");
            if (ready) c.type(run == 0 ? "Z\r" : "\r"), ready = c.expect("Filename #1: ");
            if (ready) c.type("TEN.BIN\r"), ready = c.expect("Filename #2: ");
            if (ready) c.type("\r"), ready = c.expect("oodbye after transfer: ");
            if (!ready) break;
            c.type("\r");
            const double t0 = wall_seconds();
            const int got = zmodem_on_call(c.caller(), caller_dir, "rz -b -q");
            const double t = wall_seconds() - t0;
            std::ifstream in(caller_dir + "/TEN.BIN", std::ios::binary);
            const std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ready = got == 0 && received == payload && c.expect("File Menu: ");
            if (ready) runs.push_back(t);
        }
        if (runs.size() == 3) ours = median(runs);
        if (ours < 0) std::fprintf(stderr, "the download failed; the call saw:\n%s\n", c.seen().c_str());
    }
    stop_node(host);
    std::vector<double> plains;
    for (int run = 0; run < 3; ++run) {
        std::filesystem::remove(caller_dir + "/TEN.BIN");
        plains.push_back(plain_seconds(board.root + "/FILES", caller_dir));
    }
    const double plain = *std::min_element(plains.begin(), plains.end()) < 0 ? -1 : median(plains);
    if (ours > 0 && plain > 0) {
        const double r_ours = SIZE / ours / 1e6, r_plain = SIZE / plain / 1e6;
        std::printf("Zmodem 10 MB through cvpro and cvmodem: %.2f s (%.1f MB/s); sz -> rz on a socket pair: %.2f s "
                    "(%.1f MB/s); ratio %.2f (bound 0.5)\n",
                    ours, r_ours, plain, r_plain, r_ours / r_plain);
        rc = r_ours >= 0.5 * r_plain ? 0 : 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(caller_dir, ec);
    return rc;
}
