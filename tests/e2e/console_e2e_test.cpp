// The sysop console of a real node: cvpro runs in a tmux pane (its
// terminal), a caller comes in over telnet through cvmodem, and the sysop's
// keys arrive as the terminal sends them - F2, ESC for a chat, Alt-H.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board_util.h"
#include "tmux_pane.h"

namespace cvn::e2e {
namespace {

class ConsoleE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Pane::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        std::ofstream(board.path("YELLSTRT"), std::ios::binary) << "The sysop is here.\r\n";
        std::ofstream(board.path("YELLEND"), std::ios::binary) << "Back to the board.\r\n";
        bank = std::make_unique<BoardBank>(board, 1);
        ASSERT_TRUE(bank->ok()) << bank->log();
        pane = std::make_unique<Pane>();
        const std::string command = "cd " + board.root + " && exec env -u CVNCOM1 -u CVNLOG -u DSZLOG CVNPATH=" +
                                    board.work + " " + bin("cvpro") + " 1 2> " + board.root + "/cvpro.err";
        ASSERT_TRUE(pane->start(command));
        ASSERT_TRUE(eventually([&] { return bank->log().find("host attached") != std::string::npos; }, 20))
            << bank->log();
    }
    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "screen:\n%s\nlog:\n%s\ncvmodem:\n%s\ncvpro:\n%s\n",
                         pane ? pane->text().c_str() : "", board.log_text().c_str(),
                         bank ? bank->log().c_str() : "", slurp(board.root + "/cvpro.err").c_str());
            if (last) std::fprintf(stderr, "caller saw:\n%s\n", last->seen().c_str());
        }
        pane.reset();  // ends the node with its terminal
        bank.reset();
    }

    Call& call() {
        last = std::make_unique<Call>(answered_caller(bank->addr(), 40));
        return *last;
    }

    bool screen_shows(const std::function<bool()>& cond, double seconds = 10) { return eventually(cond, seconds); }
    bool bottom_row_has(const std::string& text) {
        return screen_shows([&] { return pane->row(25).find(text) != std::string::npos; });
    }

    InitBoard board;
    std::unique_ptr<BoardBank> bank;
    std::unique_ptr<Pane> pane;
    std::unique_ptr<Call> last;
};

TEST_F(ConsoleE2e, SysopWatchesChatsAndHangsUp) {
    Call& c = call();
    ASSERT_EQ(register_caller(c, "JOHN SMITH"), "") << "did not come";

    // The two status lines around the session: the caller's name and time
    // on above, the flags and the level below.
    EXPECT_TRUE(screen_shows([&] {
        const std::string top = pane->row(1);
        return top.find("JOHN SMITH") != std::string::npos && top.find("Time on: ") != std::string::npos &&
               top.find("Time left: ") != std::string::npos;
    })) << pane->text();
    EXPECT_TRUE(bottom_row_has("Level: ")) << pane->text();
    // The initialised board starts with the local screen off: F9 (ESC [ 2 0 ~)
    // lets the sysop watch.
    if (pane->row(25).find("SCR ") == std::string::npos) pane->send_bytes("\x1b[20~");
    EXPECT_TRUE(bottom_row_has("SCR ")) << pane->row(25);
    c.type("T");
    ASSERT_TRUE(c.expect(MAIN_PROMPT));
    EXPECT_TRUE(screen_shows([&] { return pane->text().find(MAIN_PROMPT) != std::string::npos; }))
        << "the session is shown between them\n" << pane->text();
    EXPECT_EQ(pane->row(25).find("USR "), std::string::npos);

    // F2 (xterm: ESC O Q): user chat allowed.
    pane->send_bytes("\x1bOQ");
    EXPECT_TRUE(bottom_row_has("USR ")) << pane->row(25);

    // ESC alone: the chat. The sysop's typing reaches the caller, and the
    // caller's the sysop.
    pane->send_bytes("\x1b");
    ASSERT_TRUE(c.expect("The sysop is here."));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A typist's pace: the local key ring holds ten keys, and a burst
    // faster than the line editor takes them loses the overflow.
    for (char ch : std::string("hello from the console\r")) {
        pane->send_bytes(std::string(1, ch));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(c.expect("hello from the console"));
    c.type("hi sysop\r");
    EXPECT_TRUE(screen_shows([&] { return pane->text().find("hi sysop") != std::string::npos; }))
        << pane->text();
    pane->send_bytes("\x1b");
    EXPECT_TRUE(c.expect("Back to the board."));
    EXPECT_TRUE(c.expect(MAIN_PROMPT)) << "the prompt comes back";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Alt-H (ESC h): hung up at once.
    pane->send_bytes("\x1bh");
    EXPECT_TRUE(c.hung_up()) << "the call did not end";
    EXPECT_TRUE(eventually([&] { return board.logged("CHAT TERMINATED") == 1; }, 20)) << board.log_text();
    EXPECT_EQ(board.logged("CHAT INITIATED"), 1);
    // The node is waiting for the next call.
    EXPECT_TRUE(screen_shows([&] { return pane->text().find("Waiting for Call") != std::string::npos; }, 20))
        << pane->text();
}

}  // namespace
}  // namespace cvn::e2e
