// The chat between the sysop and the caller: how it starts and ends, both
// keyboards feeding one line editor, the clocks standing still, and the
// line the caller was typing when it began.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "global/log.h"
#include "host/session/chat.h"
#include "host/session/console.h"
#include "tests/host/session/output_fixture.h"
#include "platform/keyboard.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class ChatTest : public IoFixture {
protected:
    ChatTest() {
        SETBIT(h.config.FLAGS, WINDOWS, true);
        h.log.last_user.NAME = "NONE";
        std::ofstream(board("YELLSTRT"), std::ios::binary) << "Sysop is here.\r\n";
        std::ofstream(board("YELLEND"), std::ios::binary) << "Back to the board.\r\n";
        remote_caller();
        h.session.logged_on = true;
        h.session.time_checks = true;
        h.session.call_limit = 3600;
        h.session.screen_on = true;
        STATUS_FRAME(h);
        // Whatever happens, the caller is gone after ten minutes: a chat
        // that never ends fails the test instead of hanging it.
        clock.after(600, [this] { line.disconnect(); });
    }

    std::string ask() { return INPUT_LINE(h, 10, h.core.input_chars, UCASE, ECHO_ON, false); }
    void sysop_types_after(double seconds, std::string keys) {
        clock.after(seconds, [this, keys] { keyboard.type(keys); });
    }
    double elapsed() const { return clock.monotonic() - start_; }

    double start_ = clock.monotonic();
};

TEST_F(ChatTest, SysopStartsAndEndsItBothSidesSeeEverything) {
    OUT_TEXT(h, "Command? ");
    line.type("r");
    sysop_types_after(1, "\x1b");
    sysop_types_after(3, "Hello caller\r");
    line.type_after(clock, 5, "hi Sysop, how are you\r");
    sysop_types_after(8, "\x1b");
    line.type_after(clock, 10, "\r");

    // The caller's half-typed answer survives the chat.
    EXPECT_EQ(ask(), "R");
    EXPECT_GE(elapsed(), 10 - 0.01);
    EXPECT_LT(elapsed(), 600);

    const std::string caller_saw = sent();
    const auto at = [&](const std::string& what) { return caller_saw.find(what); };
    ASSERT_NE(at("Sysop is here.\r\n"), std::string::npos) << caller_saw;
    EXPECT_NE(at("Hello caller\r"), std::string::npos) << "the sysop's typing reaches the caller";
    EXPECT_NE(at("hi Sysop, how are you\r"), std::string::npos) << "lower case is kept";
    ASSERT_NE(at("Back to the board.\r\n"), std::string::npos);
    EXPECT_LT(at("Sysop is here."), at("Hello caller"));
    EXPECT_LT(at("hi Sysop"), at("Back to the board."));
    // The prompt and the typed "R" come back once the chat is over.
    EXPECT_NE(caller_saw.find("Command? R", at("Back to the board.")), std::string::npos) << caller_saw;

    const std::string local = screen_text();
    EXPECT_NE(local.find("hi Sysop, how are you"), std::string::npos) << "the caller's typing reaches the sysop";
    EXPECT_NE(local.find("Hello caller"), std::string::npos);

    const auto logged = temp_log_lines();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_NE(logged[logged.size() - 2].find("CHAT INITIATED"), std::string::npos);
    EXPECT_NE(logged.back().find("CHAT TERMINATED"), std::string::npos);

    EXPECT_FALSE(h.console.chat_running);
    EXPECT_FALSE(h.console.chat_request);
    // About 7 of the 10 seconds were chat: they count since logon only.
    EXPECT_GE(h.session.seconds_since_logon - h.session.seconds_on, 6);
    EXPECT_LE(h.session.seconds_on, 4);
}

TEST_F(ChatTest, FlagsAreKeptAndPutBack) {
    h.in.length_relaxed = false;
    h.console.page_pending = true;
    h.console.chat_request = true;
    bool running_inside = false, relaxed_inside = false;
    clock.after(2, [&] {
        running_inside = h.console.chat_running;
        relaxed_inside = h.in.length_relaxed;
        keyboard.type("\x1b");
    });
    CHAT(h);
    EXPECT_TRUE(running_inside);
    EXPECT_TRUE(relaxed_inside);
    EXPECT_FALSE(h.console.chat_running);
    EXPECT_FALSE(h.console.chat_request);
    EXPECT_FALSE(h.console.page_pending) << "a chat answers the page";
    EXPECT_FALSE(h.in.length_relaxed);
    EXPECT_LT(elapsed(), 600);
}

TEST_F(ChatTest, CallersEscapeStartsItOnlyWhenUserChatIsAllowed) {
    h.session.user_chat = false;
    line.type("\x1b" "a\r");
    EXPECT_EQ(ask(), "A");
    EXPECT_FALSE(h.console.chat_request);
    EXPECT_EQ(sent().find("Sysop is here."), std::string::npos);

    h.session.user_chat = true;
    line.type("\x1b");
    line.type_after(clock, 2, "can we talk\r");
    // The caller may end it too.
    line.type_after(clock, 4, "\x1b");
    line.type_after(clock, 6, "b\r");
    EXPECT_EQ(ask(), "B");
    const std::string caller_saw = sent();
    EXPECT_NE(caller_saw.find("Sysop is here."), std::string::npos);
    EXPECT_NE(caller_saw.find("can we talk"), std::string::npos);
    EXPECT_NE(caller_saw.find("Back to the board."), std::string::npos);
    EXPECT_LT(elapsed(), 600);
}

TEST_F(ChatTest, LongLinesWrapAtSeventyFiveColumns) {
    h.console.chat_request = true;
    // A word at a time: the local key ring holds ten keys.
    for (int i = 0; i < 18; ++i) sysop_types_after(1 + 0.1 * i, "chat ");
    sysop_types_after(3, "\r\x1b");
    CHAT(h);
    const std::string caller_saw = sent();
    // The word that crossed column 75 is taken back and starts the next line.
    EXPECT_NE(caller_saw.find("chat c\b\b  \r\nchat chat chat \r\n"), std::string::npos) << caller_saw;
    for (int y = 3; y <= screen.rows() - 2; ++y) {
        std::string row = screen.row_text(y);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        EXPECT_LE(row.size(), 76u) << row;
    }
}

TEST_F(ChatTest, CallerHangingUpEndsIt) {
    h.console.chat_request = true;
    line.type_after(clock, 3, "bye");
    clock.after(5, [this] { line.set_carrier(false); });
    CHAT(h);
    EXPECT_FALSE(h.console.chat_running);
    EXPECT_LT(elapsed(), 60);
    EXPECT_FALSE(ONLINE(h));
}

}  // namespace
}  // namespace cvn::test
