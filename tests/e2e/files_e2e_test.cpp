// Zmodem through the whole chain: a telnet caller of the board cvninit
// made, running the system's own rz and sz on the caller's side, while the
// node runs its protocol program (cvxfer with sz/rz) on the line behind
// cvmodem. The files must arrive byte for byte, the statistics and the log
// must say what happened, and an uploaded description must be listed as
// typed, never obeyed.
#include <gtest/gtest.h>

#include <random>

#include "board_util.h"
#include "global/text.h"

namespace cvn::e2e {
namespace {

constexpr unsigned char IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240, BINARY = 0;

// Runs a Zmodem program of the caller's side on the caller's connection:
// telnet escaping undone towards the program and done towards the board,
// until the program ends. Returns its exit code (-1 when it did not end).
int zmodem_on_call(Caller& caller, const std::string& in_dir, const std::string& command) {
    int sp[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) return -1;
    Spawn s;
    s.argv = {"/bin/sh", "-c", "cd '" + in_dir + "' && exec " + command};
    s.stdin_fd = sp[1];
    s.stdout_fd = sp[1];
    const pid_t pid = spawn(s);
    ::close(sp[1]);
    enum { data, iac, option, sub, sub_iac } state = data;
    std::string to_program, to_board;
    int code = -1;
    const double until = now_seconds() + 120;
    while (now_seconds() < until) {
        const int done = reap(pid);
        if (done >= 0) {
            // What it wrote last (sz's closing "OO") still goes to the board.
            unsigned char rest[65536];
            ssize_t n;
            while ((n = ::recv(sp[0], rest, sizeof rest, MSG_DONTWAIT)) > 0)
                for (ssize_t i = 0; i < n; ++i) {
                    to_board.push_back(static_cast<char>(rest[i]));
                    if (rest[i] == IAC) to_board.push_back(static_cast<char>(IAC));
                }
            caller.send(to_board);
            code = done;
            break;
        }
        pollfd p[2] = {{caller.fd(), POLLIN, 0}, {sp[0], POLLIN, 0}};
        if (!to_board.empty()) p[0].events |= POLLOUT;
        if (!to_program.empty()) p[1].events |= POLLOUT;
        if (::poll(p, 2, 50) <= 0) continue;
        unsigned char buf[65536];
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::recv(caller.fd(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char c = buf[i];
                switch (state) {
                case data:
                    if (c == IAC) state = iac;
                    else to_program.push_back(static_cast<char>(c));
                    break;
                case iac:
                    if (c == IAC) to_program.push_back(static_cast<char>(c)), state = data;
                    else if (c >= WILL && c <= DONT) state = option;
                    else if (c == SB) state = sub;
                    else state = data;
                    break;
                case option: state = data; break;
                case sub: if (c == IAC) state = sub_iac; break;
                case sub_iac: state = c == SE ? data : sub; break;
                }
            }
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::recv(sp[0], buf, sizeof buf, MSG_DONTWAIT);
            for (ssize_t i = 0; i < n; ++i) {
                to_board.push_back(static_cast<char>(buf[i]));
                if (buf[i] == IAC) to_board.push_back(static_cast<char>(IAC));
            }
        }
        if ((p[0].revents & POLLOUT) && !to_board.empty()) {
            const ssize_t n = ::send(caller.fd(), to_board.data(), to_board.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) to_board.erase(0, static_cast<std::size_t>(n));
        }
        if ((p[1].revents & POLLOUT) && !to_program.empty()) {
            const ssize_t n = ::send(sp[0], to_program.data(), to_program.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) to_program.erase(0, static_cast<std::size_t>(n));
        }
    }
    ::close(sp[0]);
    if (code < 0) {
        kill(pid, SIGKILL);
        finish(pid, 5);
    }
    return code;
}

// Every byte a link must not lose or change, among random ones.
std::string awkward_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    const unsigned char hard[] = {255, 13, 0, 0x18, 0x11, 0x13, 10, 0x91, 0x93, 255, 255, 13, 10};
    std::string s;
    for (std::size_t i = 0; i < size; ++i)
        s.push_back(static_cast<char>(i % 3 == 0 ? rng() & 0xFF : hard[rng() % sizeof hard]));
    return s;
}

class FilesE2e : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        char tmpl[] = "/tmp/cvn-caller-XXXXXX";
        caller_dir = ::mkdtemp(tmpl);
        bank = std::make_unique<BoardBank>(board, 1);
        ASSERT_TRUE(bank->ok()) << bank->log();
        const char* path = std::getenv("PATH");
        host = spawn(node_spawn(board.work, {"1"}, board.root + "/cvpro.out",
                                {"PATH=" + std::string(CVN_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin")}));
        ASSERT_GT(host, 0);
        ASSERT_TRUE(node_ready(*bank));
    }
    void TearDown() override {
        NodeFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(caller_dir, ec);
    }
    // A caller whose telnet sends and takes binary, as a transfer needs.
    Call& binary_call() {
        Call& c = call();
        const char ask[] = {char(IAC), char(WILL), char(BINARY), char(IAC), char(DO), char(BINARY)};
        c.type(std::string(ask, sizeof ask));
        return c;
    }
    std::string files() const { return board.root + "/FILES"; }
    std::string caller_dir;
};

TEST_F(FilesE2e, ZmodemDownloadAndUploadThenASecondCallerListsIt) {
    const std::string down = awkward_bytes(70 * 1024, 1);
    const std::string up = awkward_bytes(30 * 1024 + 17, 2);
    {
        std::ofstream(files() + "/BIG.BIN", std::ios::binary) << down;
        std::ofstream(files() + "/FILES", std::ios::binary | std::ios::app)
            << "BIG.BIN         71680  01/01/27  Seventy kilobytes of awkward bytes\r\n";
        std::ofstream(caller_dir + "/UP.BIN", std::ios::binary) << up;
    }

    Call& c = binary_call();
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(register_caller(c, "JOHN SMITH"), "");
    c.type("F");
    ASSERT_TRUE(c.expect("File Menu: "));

    // Download with the caller's own rz.
    c.type("D");
    ASSERT_TRUE(c.expect("Protocol (?=List) (Enter=None): "));
    c.type("Z\r");
    ASSERT_TRUE(c.expect("Filename #1: "));
    c.type("BIG.BIN\r");
    ASSERT_TRUE(c.expect("BIG.BIN 71680 bytes - "));
    ASSERT_TRUE(c.expect("Filename #2: "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Ready to send 1 file using Zmodem"));
    ASSERT_TRUE(c.expect("oodbye after transfer: "));
    c.type("\r");
    ASSERT_EQ(zmodem_on_call(c.caller(), caller_dir, "rz -b -q"), 0);
    ASSERT_TRUE(c.expect("(1 File Transfered 71680 bytes "));
    ASSERT_TRUE(c.expect("File Menu: "));
    EXPECT_EQ(slurp(caller_dir + "/BIG.BIN"), down);

    // Upload with the caller's own sz, described beforehand.
    c.type("U");
    ASSERT_TRUE(c.expect("Protocol (?=List) (Enter=Z): "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Filename #1: "));
    c.type("UP.BIN\r");
    ASSERT_TRUE(c.expect("Enter a description of UP.BIN"));
    ASSERT_TRUE(c.expect(":"));
    c.type("Mine ~UNW ~SH5 awkward\r");
    ASSERT_TRUE(c.expect(":"));
    c.type("\r");
    ASSERT_TRUE(c.expect("Filename #2: "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Ready to receive 1 File using Zmodem"));
    ASSERT_TRUE(c.expect("oodbye after transfer: "));
    c.type("\r");
    ASSERT_EQ(zmodem_on_call(c.caller(), caller_dir, "sz -b -q UP.BIN"), 0);
    ASSERT_TRUE(c.expect("(1 File Transfered 30737 bytes "));
    ASSERT_TRUE(c.expect("Thanks for the upload!"));
    ASSERT_TRUE(c.expect("File Menu: "));
    EXPECT_EQ(slurp(files() + "/UP.BIN"), up);
    const std::string listing = slurp(files() + "/FILES");
    EXPECT_NE(listing.find("UP.BIN          30737  "), std::string::npos) << listing;
    EXPECT_NE(listing.find("  Mine  UNW  SH5 awkward\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("| Uploaded By: John Smith\r\n"), std::string::npos) << listing;
    c.type("G");
    ASSERT_TRUE(c.hung_up());
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 20)) << board.log_text();

    const auto users = board.users();
    ASSERT_FALSE(users.empty());
    const USERRECORD& u = users.back();
    EXPECT_EQ(u.NAME, "JOHN SMITH");
    EXPECT_EQ(u.DOWNLOADS, 1);
    EXPECT_EQ(u.K_DOWNLOADS, 70);
    EXPECT_EQ(u.K_DOWNLOADS_TODAY, 70);
    EXPECT_EQ(u.UPLOADS, 1);
    EXPECT_EQ(u.K_UPLOADS, 30);
    EXPECT_EQ(board.logged("File Transfer Started Using: Zmodem"), 2) << board.log_text();
    EXPECT_EQ(board.logged("TX: " + files() + "/BIG.BIN  71680 Bytes "), 1) << board.log_text();
    EXPECT_EQ(board.logged("RX: UP.BIN  30737 Bytes "), 1) << board.log_text();

    // A second caller lists the area: the description is shown as typed.
    Call& second = call();
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(register_caller(second, "MARY JONES"), "");
    second.type("F");
    ASSERT_TRUE(second.expect("File Menu: "));
    second.type("L");
    ASSERT_TRUE(second.expect("UP.BIN          30737  "));
    ASSERT_TRUE(second.expect("Mine  UNW  SH5 awkward"));
    ASSERT_TRUE(second.expect("File Menu: "));
    EXPECT_EQ(second.seen().find("Mine John Smith"), std::string::npos);
    second.type("G");
    EXPECT_TRUE(second.hung_up());
}

}  // namespace
}  // namespace cvn::e2e
