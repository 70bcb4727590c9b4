// The sysop console of a real node: cvpro runs in a tmux pane (its
// terminal), a caller comes in over telnet through cvmodem, and the sysop's
// keys arrive as the terminal sends them - F2, ESC for a chat, Alt-H.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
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
    // The chat's line waits for keys once its greeting is on the console.
    ASSERT_TRUE(screen_shows([&] { return pane->text().find("The sysop is here.") != std::string::npos; }))
        << pane->text();
    // The local key ring holds ten keys, and a burst faster than the line
    // editor takes them loses the overflow: each key is sent once the one
    // before it has reached the caller.
    const std::string typed = "hello from the console";
    for (std::size_t i = 0; i < typed.size(); ++i) {
        pane->send_bytes(typed.substr(i, 1));
        ASSERT_TRUE(c.expect(typed.substr(i, 1))) << "key " << i << " did not reach the caller";
    }
    pane->send_bytes("\r");
    EXPECT_NE(c.seen().find(typed), std::string::npos) << c.seen();
    c.type("hi sysop\r");
    EXPECT_TRUE(screen_shows([&] { return pane->text().find("hi sysop") != std::string::npos; }))
        << pane->text();
    pane->send_bytes("\x1b");
    EXPECT_TRUE(c.expect("Back to the board."));
    EXPECT_TRUE(c.expect(MAIN_PROMPT)) << "the prompt comes back";
    // The menu waits for the caller's choice, its prompt on the console
    // after the chat's farewell.
    EXPECT_TRUE(screen_shows([&] {
        const std::string t = pane->text();
        const auto end = t.rfind("Back to the board.");
        return end != std::string::npos && t.find(MAIN_PROMPT, end) != std::string::npos;
    })) << pane->text();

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
