// `make run` as a sysop uses it: on a terminal (a pseudo-terminal here),
// called with the stock telnet client on its own terminal, ended with
// Alt-X at the node's waiting screen.
#include <gtest/gtest.h>

#include "board_util.h"
#include "tests/support/pty_program.h"

namespace cvn::e2e {
namespace {

using test::PtyProgram;

// A loopback port nobody listens on right now.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool port_answers(int port) {
    Caller c("127.0.0.1:" + std::to_string(port));
    return c.ok();
}

std::string build_dir() { return std::filesystem::path(CVN_BIN_DIR).parent_path().string(); }

class MakeRun : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cvn-run-XXXXXX";
        dir = ::mkdtemp(tmpl);
        board = dir + "/board";  // not there yet: make run writes it
        port = free_port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (HasFailure()) {
            if (make) std::fprintf(stderr, "make run showed:\n%s\n", readable(make->got()).c_str());
            if (telnet) std::fprintf(stderr, "telnet showed:\n%s\n", readable(telnet->got()).c_str());
            std::fprintf(stderr, "cvmodem:\n%s\n", slurp(board + "/WORK/cvmodem.log").c_str());
            InitBoard::print_log(board + "/WORK");
        }
        telnet.reset();
        make.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::unique_ptr<PtyProgram> make_run() {
        return std::make_unique<PtyProgram>(
            std::vector<std::string>{"make", "-s", "-o", "build", "-C", CVN_SOURCE_DIR, "run"},
            std::vector<std::string>{"BUILD=" + build_dir(), "CVN_BOARD=" + board,
                                     "CVN_PORT=" + std::to_string(port), "TERM=xterm", "MAKEFLAGS=",
                                     "MAKELEVEL="});
    }

    std::string dir, board;
    int port = -1;
    std::unique_ptr<PtyProgram> make, telnet;
};

TEST_F(MakeRun, StockTelnetReachesTheBoardAndAltXEndsNodeAndModemBank) {
    make = make_run();
    ASSERT_TRUE(make->ok());
    ASSERT_TRUE(make->wait_for("telnet localhost " + std::to_string(port), 60));
    EXPECT_TRUE(std::filesystem::exists(board + "/WORK/CNFIG1.CVN"));
    EXPECT_TRUE(std::filesystem::exists(board + "/PUBLIC/MENUS.CVN"));
    // No sysop account yet: the board starts all the same and says how to make one.
    EXPECT_TRUE(make->wait_for("cvninit --sysop \"FIRST LAST\" " + board, 10));
    // The node is up once it has attached to its modem and reset it.
    ASSERT_TRUE(eventually([&] { return slurp(board + "/WORK/cvmodem.log").find("host attached") != std::string::npos; },
                           30));
    // The terminal shows its waiting screen (drawn by cursor moves, so the
    // words arrive without the blanks between them).
    ASSERT_TRUE(make->wait_for("Waiting", 20)) << "no waiting screen on the terminal";

    telnet = std::make_unique<PtyProgram>(
        std::vector<std::string>{"telnet", "localhost", std::to_string(port)}, std::vector<std::string>{"TERM=xterm"});
    ASSERT_TRUE(telnet->ok());
    ASSERT_TRUE(telnet->wait_for("Enter your First and Last Name: ", 30));
    EXPECT_NE(telnet->got().find("Welcome!"), std::string::npos);  // the board's WELCOME
    telnet->type("JANE DOE\r");
    ASSERT_TRUE(telnet->wait_for("You are: JANE DOE", 20));
    // The sysop's screen is on: the call shows on the console too.
    EXPECT_TRUE(make->wait_for("JANE DOE", 20)) << "the call does not show on the console";
    EXPECT_TRUE(eventually([&] { return !make->screen().shows("Waiting for Call or Event"); }, 20))
        << "the session did not replace the waiting screen\n" << make->screen().text();
    ASSERT_TRUE(telnet->wait_for("?: ", 20));
    telnet->type("D\r");
    ASSERT_TRUE(telnet->wait_for("Thanks for calling.", 20));
    EXPECT_TRUE(telnet->wait_for("Connection closed by foreign host.", 20));
    EXPECT_GE(telnet->exit_code(10), 0) << "telnet still running after the board hung up";

    // The node waits again: its waiting screen, drawn after the keyboard
    // was cleared, is back on the terminal. The sysop ends it.
    ASSERT_TRUE(make->screen_shows("Waiting for Call or Event", 20)) << make->screen().text();
    make->type("\x1bx");
    EXPECT_EQ(make->exit_code(30), 0) << "make run did not end on Alt-X";
    // The modem bank went with it.
    EXPECT_TRUE(eventually([&] { return !port_answers(port); }, 10)) << "the modem bank is still listening";
    EXPECT_FALSE(std::filesystem::exists(board + "/WORK/MODEM.1"));
}

TEST_F(MakeRun, PortInUseIsReportedAndNothingStarts) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 1), 0);
    make = make_run();
    ASSERT_TRUE(make->ok());
    const int code = make->exit_code(60);
    ::close(s);
    EXPECT_NE(code, 0);
    EXPECT_NE(make->got().find("CVN_PORT"), std::string::npos) << make->got();
    EXPECT_EQ(make->got().find("Waiting"), std::string::npos) << "a node started anyway";
}

}  // namespace
}  // namespace cvn::e2e
