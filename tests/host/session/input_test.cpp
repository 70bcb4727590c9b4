// Keys, the line editor with stacking, wrap and recall, and the clocks of a
// call (inactivity, the two-minute warning, time up, chat, pause).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "global/log.h"
#include "host/core/startup.h"
#include "host/session/chat.h"
#include "host/session/console.h"
#include "tests/host/session/output_fixture.h"
#include "platform/keyboard.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class InputTest : public IoFixture {
protected:
    std::string ask(int max, bool wrap = false, bool ucase = UCASE, bool echo = ECHO_ON) {
        return INPUT_LINE(h, max, h.core.input_chars, ucase, echo, wrap);
    }

    // Seconds since the test started (fake monotonic time).
    double elapsed() const { return clock.monotonic() - start_; }

    // Records when bells reach the caller.
    void watch_bells() {
        bells_.clear();
        line.on_write = [this](platform::FakeLine&, std::string_view bytes) {
            for (char c : bytes)
                if (c == 7) bells_.push_back(elapsed());
        };
    }

    double start_ = clock.monotonic();
    std::vector<double> bells_;
};

// Whatever a caller types into a name, a city or a message line, no control
// character is stored, so none reaches another caller's or the sysop's
// terminal; with extended characters 128 to 254 still are.
TEST_F(InputTest, ControlCharactersAreNeverStoredInTypedText) {
    struct Case {
        bool extended;
        std::string typed, stored;
    };
    const std::string attack = std::string("A\x1b[2J\x1b]0:owned\x07") + "B\x0e\x0f\x1a\x7f" + "C\x80\xe9\xfe\xff";
    remote_caller();
    for (const Case& c : {Case{false, attack, "A[2J]0:ownedC"}, Case{true, attack, "A[2J]0:ownedC\x80\xe9\xfe"}}) {
        SCOPED_TRACE(c.extended ? "extended" : "plain");
        h.core.input_chars = host::caller_text_chars(c.extended);
        line.type(c.typed + "\r");
        // DEL is the line editor's backspace: it takes the B back.
        const std::string got = INPUT_LINE(h, 70, h.core.input_chars, LCASE, ECHO_ON, false);
        EXPECT_EQ(got, c.stored);
        for (unsigned char ch : got) EXPECT_TRUE(ch >= 32 && ch != 127 && ch != 255) << int(ch);
    }
}

TEST_F(InputTest, StackedAnswersFeedTheNextQuestionsSilently) {
    remote_caller();
    line.type("R;12;N\r");
    OUT_TEXT(h, "Command? ");
    EXPECT_EQ(ask(70), "R");
    EXPECT_EQ(sent(), "Command? R;12;N\r\n");
    OUT_TEXT(h, "How many? ");
    EXPECT_EQ(ask(80), "12");
    OUT_TEXT(h, "Sure? ");
    EXPECT_EQ(ask(80), "N");
    EXPECT_EQ(sent(), "");  // neither prompt was shown
    EXPECT_FALSE(stacked_pending(h));
    OUT_TEXT(h, "Next? ");
    EXPECT_EQ(sent(), "Next? ");
}

TEST_F(InputTest, BlankSplitsWithoutWrapAndBelongsToTheAnswerWithWrap) {
    remote_caller();
    line.type("JOHN SMITH\r");
    EXPECT_EQ(ask(30), "JOHN");
    EXPECT_EQ(h.in.stacked, "SMITH");
    h.in.stacked.clear();
    line.type("JOHN SMITH\r");
    EXPECT_EQ(ask(30, true), "JOHN SMITH");
    EXPECT_EQ(h.in.stacked, "");
    EXPECT_EQ(h.in.last_answer, "JOHN SMITH");
}

TEST_F(InputTest, AnswerCutAtMaximumLengthLeavesTheRestStacked) {
    remote_caller();
    line.type("ABCDE\r");
    EXPECT_EQ(ask(3), "ABC");
    EXPECT_EQ(h.in.stacked, "E");
    EXPECT_EQ(ask(3), "E");
}

TEST_F(InputTest, WordWrapMovesTheLastWordToTheNextLine) {
    remote_caller();
    line.type("HELLO BIG WORLD\r");
    EXPECT_EQ(ask(10, true, LCASE), "HELLO BIG");
    EXPECT_EQ(h.in.wrap_carry, "WO");
    // Back over " W", blanks over it, then the line end.
    EXPECT_EQ(sent(), "HELLO BIG W\b\b  \r\n");
    EXPECT_EQ(ask(10, true, LCASE), "WORLD");
    EXPECT_EQ(sent(), "WORLD\r\n");
}

TEST_F(InputTest, WordWrapWithoutABlankKeepsTheWholeLine) {
    remote_caller();
    line.type("ABCDEFGHIJKLM\r");
    EXPECT_EQ(ask(10, true, LCASE), "ABCDEFGHIJK");
    EXPECT_EQ(h.in.wrap_carry, "L");
}

TEST_F(InputTest, EditingAndRecallKeys) {
    remote_caller();
    struct Case {
        std::string keys;
        std::string answer;
    };
    // ^A deletes the last word into the recall buffer, ^F types it back,
    // ^T drops the first recalled word, ^X empties the line, ^H and DEL
    // take back one character, TAB types five blanks.
    const Case cases[] = {
        {"ONE TWO\x01THREE\r", "ONETHREE"},
        {"ONE TWO\x01\x01\x06\x06\r", "ONE TWO"},
        {"A B C\x01\x01\x14\x06\r", "AC"},
        {"GARBAGE\x18OK\r", "OK"},
        {"ABX\bC\r", "ABC"},
        {"ABX\x7f" "C\r", "ABC"},
        {"A\tB\r", "A     B"},
        {"   \r", "   "},
    };
    for (const Case& c : cases) {
        h.in.recall.clear();
        h.in.stacked.clear();
        line.type(c.keys);
        EXPECT_EQ(ask(30, true), c.answer) << c.keys;
    }
    // ^R types the last answer again.
    line.type("HELLO\r");
    EXPECT_EQ(ask(30, true), "HELLO");
    line.type("\x12!\r");
    EXPECT_EQ(ask(30, true), "HELLO!");
    sent();
}

TEST_F(InputTest, RetypedCharactersAfterAWrapGoToTheCarry) {
    remote_caller();
    h.in.last_answer = "DEFGHIJ";
    line.type("ABC\x12");
    EXPECT_EQ(ask(5, true), "ABCDEF");
    EXPECT_EQ(h.in.wrap_carry, "GHIJ");
    line.type("\r");
    EXPECT_EQ(ask(5, true), "GHIJ");
}

TEST_F(InputTest, DeletingAWordEchoesDestructiveBackspaces) {
    remote_caller();
    line.type("AB CD\x01\r");
    // The blank before the word goes with it.
    EXPECT_EQ(ask(30, true), "AB");
    EXPECT_EQ(sent(), "AB CD\b \b\b \b\b \b\r\n");
    EXPECT_EQ(h.in.recall, " CD");
}

TEST_F(InputTest, NoEchoShowsDots) {
    remote_caller();
    line.type("secret\r");
    EXPECT_EQ(ask(8, false, UCASE, NOECHO), "SECRET");
    EXPECT_EQ(sent(), "......\r\n");
}

TEST_F(InputTest, InactivityBellsThenLogoffAtThreeMinutes) {
    remote_caller();
    line.set_hang_up_on_dtr(true);
    h.config.INACTIVITY_TIME = 180;
    h.config.INACTIVITY_REMIND = 30;
    watch_bells();
    EXPECT_EQ(GET_KEY(h), 255);
    EXPECT_NEAR(elapsed(), 180, 1.5);
    ASSERT_EQ(bells_.size(), 7u);  // six reminders and the logoff's own bell
    const double expected[] = {150, 155, 160, 165, 170, 175, 180};
    for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(bells_[i], expected[i], 1.01) << i;
    const std::string got = line.output();
    EXPECT_NE(got.find("JOHN SMITH logging off due to inactivity at 10:03am on Mar 10, 2026...."),
              std::string::npos)
        << got;
    EXPECT_FALSE(ONLINE(h));
    const auto logged = temp_log_lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "03/10/26 10:03 Logged off due to inactivity");
}

TEST_F(InputTest, AKeyBeforeTheLimitStartsTheCountAgain) {
    remote_caller();
    h.config.INACTIVITY_TIME = 180;
    h.config.INACTIVITY_REMIND = 30;
    clock.after(170, [&] { line.type("A"); });
    EXPECT_EQ(GET_KEY(h), 'A');
    EXPECT_NEAR(elapsed(), 170, 1.01);
    clock.after(179, [&] { line.type("B"); });
    EXPECT_EQ(GET_KEY(h), 'B');
    EXPECT_TRUE(ONLINE(h));
}

TEST_F(InputTest, LocalCallerIsLoggedOffForInactivityToo) {
    local_caller();
    h.config.INACTIVITY_TIME = 60;
    h.config.INACTIVITY_REMIND = 0;
    EXPECT_EQ(GET_KEY(h), 255);
    EXPECT_FALSE(ONLINE(h));
    EXPECT_NEAR(elapsed(), 60, 1.5);
}

TEST_F(InputTest, InactivityTimeZeroMeansNoInactivityLogoff) {
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "remote");
        local ? local_caller() : remote_caller();
        h.config.INACTIVITY_TIME = 0;
        h.config.INACTIVITY_REMIND = 20;
        watch_bells();
        const double start = elapsed();
        clock.after(3600, [&] { local ? keyboard.type("K") : line.type("K"); });
        EXPECT_EQ(GET_KEY(h), 'K');
        EXPECT_NEAR(elapsed() - start, 3600, 1.01);
        EXPECT_TRUE(ONLINE(h));
        EXPECT_TRUE(bells_.empty());
        EXPECT_EQ(line.output().find("logging off due to inactivity"), std::string::npos);
    }
}

// An idle prompt sleeps until its next timed rule: with no inactivity limit
// and nobody watching the status line it wakes only for the status line's
// minute, not each second, and the key typed an hour later still arrives on
// time. A line
// whose carrier changes wake nothing (a serial port) is still looked at
// each second.
TEST_F(InputTest, IdlePromptSleepsUntilItsNextRule) {
    remote_caller();
    for (const bool carrier_wakes : {true, false}) {
        SCOPED_TRACE(carrier_wakes ? "carrier wakes" : "serial port");
        line.set_carrier_changes_wake(carrier_wakes);
        h.config.INACTIVITY_TIME = 0;
        h.session.call_limit = 30000;
        h.session.time_checks = true;
        const std::uint64_t waits_before = clock.waits();
        const double start = elapsed();
        clock.after(3600, [&] { line.type("K"); });
        EXPECT_EQ(GET_KEY(h), 'K');
        EXPECT_NEAR(elapsed() - start, 3600, 1.01);
        const std::uint64_t waits = clock.waits() - waits_before;
        if (carrier_wakes)
            EXPECT_LE(waits, 3600u / 60 + 2);
        else
            EXPECT_GE(waits, 3600u);
    }
}

// Ten quiet minutes at a prompt, with the call's rules set but far off. With
// nobody watching the status line (no terminal, status windows off, a dark
// screen) the node wakes once a minute; with the sysop watching it, each ten
// seconds, for the call's seconds shown there. Either way the line shows the
// new minute and the time on by the time it has turned, and the sysop's
// availability switches on in the minute it was set for.
TEST_F(InputTest, IdlePromptWakesOnceAMinuteUnlessTheSysopWatches) {
    struct Case {
        const char* name;
        bool terminal, windows, dark;
        std::uint64_t min_waits, max_waits;
    } cases[] = {
        {"headless", false, true, false, 9, 11},
        {"no status windows", true, false, false, 9, 11},
        {"dark screen", true, true, true, 9, 11},
        {"sysop watching", true, true, false, 59, 62},
    };
    remote_caller();
    h.session.logged_on = true;
    h.config.INACTIVITY_TIME = 1200;
    h.config.INACTIVITY_REMIND = 30;
    h.session.call_limit = 3600;
    h.session.time_checks = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.os.headless = !c.terminal;
        SETBIT(h.config.FLAGS, WINDOWS, c.windows);
        SETBIT(h.config.FLAGS, BLANK_SCREEN, c.dark);
        h.session.screen_on = !c.dark;
        h.session.seconds_on = 0;
        h.in.next_status_refresh = -1;
        h.session.sysop_available = false;
        h.console.avail_day = 255;
        // Each case starts on a whole minute; the sysop is due five minutes on.
        platform::LocalTime t0 = clock.now();
        t0.second = t0.hundredths = 0;
        clock.set_now(t0);
        h.config.SYSOP_AVAIL = static_cast<std::uint16_t>(t0.hour * 60 + t0.minute + 5);
        h.config.SYSOP_UNAVAIL = 24 * 60;
        STATUS_FRAME(h);
        const std::uint64_t waits_before = clock.waits();
        const double start = elapsed();
        double available_at = -1;
        for (int i = 1; i <= 1200; ++i)
            clock.after(i * 0.5, [&] {
                if (available_at < 0 && h.session.sysop_available) available_at = elapsed() - start;
            });
        bool looked = false;
        clock.after(601.5, [&] {
            looked = true;
            const std::string now = time_text(clock.now());
            if (c.windows && !c.dark) {
                EXPECT_EQ(screen.row_text(1, 3, 2 + static_cast<int>(now.size())), now);
                EXPECT_EQ(screen.row_text(1, 40, 53), "Time on: 10:00");
            }
        });
        clock.after(605, [&] { line.type("K"); });
        EXPECT_EQ(GET_KEY(h), 'K');
        EXPECT_TRUE(looked);
        EXPECT_NEAR(elapsed() - start, 605, 1.01);
        const std::uint64_t waits = clock.waits() - waits_before;
        EXPECT_GE(waits, c.min_waits);
        EXPECT_LE(waits, c.max_waits);
        EXPECT_GE(available_at, 300);
        EXPECT_LE(available_at, 301.5);
        EXPECT_TRUE(ONLINE(h));
    }
}

TEST_F(InputTest, TwoMinuteWarningThenTimeUp) {
    remote_caller();
    h.config.INACTIVITY_TIME = 2000;
    h.config.INACTIVITY_REMIND = 0;
    h.session.call_limit = 600;
    h.session.time_checks = true;
    h.session.seconds_on = 0;
    std::vector<std::pair<double, std::string>> said;
    line.on_write = [&](platform::FakeLine&, std::string_view b) { said.emplace_back(elapsed(), b); };
    // The caller is half-way through an answer when the warning comes.
    clock.after(470, [&] { line.type("HEL"); });
    const std::string answer = ask(30);
    SERIAL_POLL(h);  // what is still in the driver's batch
    EXPECT_EQ(answer, "HEL");
    EXPECT_FALSE(ONLINE(h));
    std::string all;
    double warned = -1, up = -1;
    for (const auto& [t, b] : said) {
        all += b;
        if (warned < 0 && all.find("minutes left") != std::string::npos) warned = t;
        if (up < 0 && all.find("Your time is up.") != std::string::npos) up = t;
    }
    EXPECT_NEAR(warned, 480, 1.01);
    EXPECT_NEAR(up, 600, 1.01);
    EXPECT_NE(all.find("HEL\r\n\x07 *** You have 2:00 minutes left.  *** \r\nHEL"), std::string::npos) << all;
    EXPECT_NE(all.find("\r\n\x07Your time is up.\r\n\x07JOHN SMITH logging off at 10:10am on Mar 10, 2026.\r\n"
                       "Thanks for calling.\r\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(count(all, "minutes left"), 1u);
    EXPECT_TRUE(h.session.logoff_request);
    const auto logged = temp_log_lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "03/10/26 10:10 Time Limit Expired");
}

// The call's clocks keep their seconds whatever the local screen shows, so
// how long the node sleeps between them never moves them.
enum class Shown { nothing, status_windows, dark_screen };

class InputClocksTest : public InputTest, public ::testing::WithParamInterface<Shown> {
protected:
    void SetUp() override {
        remote_caller();
        h.session.logged_on = true;
        h.os.headless = GetParam() == Shown::nothing;
        SETBIT(h.config.FLAGS, WINDOWS, true);
        SETBIT(h.config.FLAGS, BLANK_SCREEN, GetParam() == Shown::dark_screen);
        h.session.screen_on = GetParam() != Shown::dark_screen;
        STATUS_FRAME(h);
    }
};

TEST_P(InputClocksTest, InactivityBellsAndLogoff) {
    line.set_hang_up_on_dtr(true);
    h.config.INACTIVITY_TIME = 180;
    h.config.INACTIVITY_REMIND = 30;
    watch_bells();
    EXPECT_EQ(GET_KEY(h), 255);
    const std::vector<double> expected = {150, 155, 160, 165, 170, 175, 180};
    ASSERT_EQ(bells_.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(bells_[i], expected[i], 1.01) << i;
    EXPECT_FALSE(ONLINE(h));
}

TEST_P(InputClocksTest, WarningAndTimeUp) {
    h.config.INACTIVITY_TIME = 2000;
    h.session.call_limit = 600;
    h.session.time_checks = true;
    std::string all;
    double warned = -1, up = -1;
    line.on_write = [&](platform::FakeLine&, std::string_view b) {
        all += b;
        if (warned < 0 && all.find("2:00 minutes left") != std::string::npos) warned = elapsed();
        if (up < 0 && all.find("Your time is up.") != std::string::npos) up = elapsed();
    };
    EXPECT_EQ(GET_KEY(h), 255);
    SERIAL_POLL(h);
    EXPECT_NEAR(warned, 480, 1.01);
    EXPECT_NEAR(up, 600, 1.01);
}

INSTANTIATE_TEST_SUITE_P(Screens, InputClocksTest,
                         ::testing::Values(Shown::nothing, Shown::status_windows, Shown::dark_screen));

TEST_F(InputTest, ShortCallLimitNeverWarns) {
    remote_caller();
    h.config.INACTIVITY_TIME = 2000;
    h.session.call_limit = 90;
    h.session.time_checks = true;
    ask(10);
    SERIAL_POLL(h);
    const std::string got = line.output();
    EXPECT_EQ(got.find("minutes left"), std::string::npos);
    EXPECT_NE(got.find("Your time is up."), std::string::npos);
    EXPECT_NEAR(elapsed(), 90, 1.01);
}

TEST_F(InputTest, NoTimeChecksBeforeLogon) {
    remote_caller();
    h.config.INACTIVITY_TIME = 700;
    h.session.call_limit = 600;
    h.session.time_checks = false;
    clock.after(650, [&] { line.type("Y\r"); });
    EXPECT_EQ(ask(10), "Y");
    EXPECT_TRUE(ONLINE(h));
}

TEST_F(InputTest, TickCountsWholeSecondsAndChatFreezesSecondsOn) {
    remote_caller();
    h.in.inactivity = 100;
    apply_ticks(h);
    clock.sleep(3.6);
    apply_ticks(h);
    EXPECT_EQ(h.session.seconds_on, 3);
    EXPECT_EQ(h.session.seconds_since_logon, 3);
    EXPECT_EQ(h.in.inactivity, 97);
    clock.sleep(0.5);  // 4.1 s in all
    apply_ticks(h);
    EXPECT_EQ(h.session.seconds_on, 4);

    h.console.chat_running = true;
    clock.sleep(10);
    apply_ticks(h);
    EXPECT_EQ(h.session.seconds_on, 4);
    EXPECT_EQ(h.session.seconds_since_logon, 14);
    EXPECT_EQ(h.in.inactivity, 96);

    // A child program's time is not counted.
    clock.sleep(50.5);
    restart_ticks(h);
    clock.sleep(0.6);
    apply_ticks(h);
    EXPECT_EQ(h.session.seconds_since_logon, 14);

    h.console.chat_running = false;
    clock.sleep(200);
    apply_ticks(h);
    EXPECT_EQ(h.session.seconds_on, 204);
    EXPECT_EQ(h.session.seconds_since_logon, 214);
    EXPECT_EQ(h.in.inactivity, 0);  // stays at 0
}

TEST_F(InputTest, PauseFromTheCallerHoldsOutputUntilAKeyThatIsSwallowed) {
    remote_caller();
    OUT_LINE(h, "one");
    sent();
    line.type("\x13");
    clock.after(30, [&] { line.type("X"); });
    std::vector<std::pair<double, std::string>> said;
    line.on_write = [&](platform::FakeLine&, std::string_view b) { said.emplace_back(elapsed(), b); };
    OUT_LINE(h, "two");
    sent();
    ASSERT_FALSE(said.empty());
    EXPECT_GE(said.front().first, 30 - 0.01);
    std::string all;
    for (const auto& s : said) all += s.second;
    EXPECT_EQ(all, "two\r\n");
    // The key that ended the pause is not an answer.
    line.type("Y\r");
    EXPECT_EQ(ask(10), "Y");
}

TEST_F(InputTest, LocalControlKeys) {
    remote_caller();
    // ^S pauses, the next key goes on and is dropped.
    keyboard.type("\x13");
    clock.after(5, [&] { keyboard.type("Q"); });
    OUT_LINE(h, "held");
    EXPECT_GE(elapsed(), 5 - 0.01);
    EXPECT_EQ(next_available_key(h), 255);
    // ESC asks for a chat; the next poll would start it (the chat tests
    // follow it there), so the request is withdrawn here.
    keyboard.type("\x1b");
    POLL_KEYS(h);
    EXPECT_TRUE(h.console.chat_request);
    h.console.chat_request = false;
    // ^C while "More: " waits answers it.
    h.out.enter_on_abort = true;
    keyboard.type("\x03");
    POLL_KEYS(h);
    EXPECT_TRUE(h.out.abort_request);
    EXPECT_EQ(next_available_key(h), 13);
    h.out.enter_on_abort = false;
}

TEST_F(InputTest, ExtendedKeysGoToTheSysopKeysNotTheCaller) {
    remote_caller();
    const bool before = h.session.user_chat;
    keyboard.press(platform::scan::f(2));
    POLL_KEYS(h);
    EXPECT_NE(h.session.user_chat, before);
    EXPECT_EQ(next_available_key(h), 255);
    // With console keys off every byte is an ordinary key.
    h.in.console_keys = false;
    keyboard.press(platform::scan::f(2));
    POLL_KEYS(h);
    POLL_KEYS(h);
    EXPECT_EQ(next_available_key(h), 0);
    EXPECT_EQ(next_available_key(h), platform::scan::f(2));
}

TEST_F(InputTest, LocalKeyRingHoldsTen) {
    local_caller();
    keyboard.type("ABCDEFGHIJKL");
    for (int i = 0; i < 12; ++i) local_keyboard(h);
    EXPECT_EQ(h.in.ring_count, 10u);
    std::string got;
    for (int k = next_available_key(h); k != 255; k = next_available_key(h)) got.push_back(char(k));
    EXPECT_EQ(got, "ABCDEFGHIJ");
}

TEST_F(InputTest, LocalCallerTypesAtTheKeyboard) {
    local_caller();
    keyboard.type("local answer\r");
    EXPECT_EQ(ask(40, true, LCASE), "local answer");
    EXPECT_NE(screen_text().find("local answer"), std::string::npos);
}

TEST_F(InputTest, ImportFeedsLinesAsKeys) {
    remote_caller();
    std::ofstream(board("KEYS.TXT"), std::ios::binary) << "AB\r\nC\r\n";
    ASSERT_EQ(start_import(h, board("KEYS.TXT")), 0);
    std::vector<int> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(GET_KEY(h));
    EXPECT_EQ(keys, (std::vector<int>{'A', 'B', 13, 'C', 13, 13}));
    EXPECT_FALSE(h.in.import_on);
    EXPECT_NE(start_import(h, board("MISSING.TXT")), 0);
    EXPECT_FALSE(h.in.import_on);
}

TEST_F(InputTest, CarrierLossEndsTheLineWithWhatWasTyped) {
    remote_caller();
    line.type("PART");
    clock.after(10, [&] { line.set_carrier(false); });
    EXPECT_EQ(ask(30, true), "PART");
    EXPECT_EQ(GET_KEY(h), 255);
    EXPECT_LT(elapsed(), 12);
}

TEST_F(InputTest, FloodAndControlBytesAreSafe) {
    remote_caller();
    std::string flood;
    for (int i = 0; i < 5000; ++i) flood.push_back(static_cast<char>(i % 256 == 13 ? 'x' : i % 256));
    line.type(flood);
    line.type("\r");
    clock.after(1, [&] { line.type("\r"); });
    const std::string first = ask(80);
    EXPECT_LE(first.size(), 81u);
    for (char c : first) EXPECT_TRUE(c >= 32 && c <= 126) << int(c);
    EXPECT_LE(h.in.stacked.size(), 80u);
    // The session goes on: a pause the flood left is ended by a key, and
    // then the caller's next answer comes through.
    std::string next;
    for (int i = 0; i < 5 && next != "OK"; ++i) {
        clock.after(1, [&] { line.type("OK\r"); });
        next = ask(80);
    }
    EXPECT_EQ(next, "OK");
    EXPECT_TRUE(ONLINE(h));
}

TEST_F(InputTest, TimeAndDateTexts) {
    platform::LocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 5;
    const std::pair<int, std::string> hours[] = {{0, "12:07am"}, {9, "9:07am"}, {12, "12:07pm"},
                                                  {13, "1:07pm"}, {23, "11:07pm"}};
    t.minute = 7;
    for (const auto& [hr, text] : hours) {
        t.hour = hr;
        EXPECT_EQ(time_text(t), text);
    }
    EXPECT_EQ(date_text(t), "Dec 5, 2026");
}

// A poll whose own work starts the same work again: while the caller's ^S
// holds the output, something run from the wait writes output, whose poll
// finds the pause again and waits again, and so on down.
class ReentryTest : public InputTest {
protected:
    void SetUp() override {
        remote_caller();
        again_ = [this] {
            deepest_ = std::max(deepest_, h.in.reentry.poll_depth);
            if (++runs_ < 40) clock.after(1, again_);
            OUT_TEXT(h, "x");
        };
        line.type("\x13");
        clock.after(1, again_);
    }

    std::function<void()> again_;
    int runs_ = 0;
    int deepest_ = 0;
};

TEST_F(ReentryTest, PollsNestedTooDeepStopTheTest) {
    EXPECT_DEATH(OUT_TEXT(h, "listing"), "re-entry breach: key polls nested more than 12 deep");
}

TEST_F(ReentryTest, PollsNestedTooDeepAreRefusedWhenNotFatal) {
    h.in.reentry.fatal = false;
    clock.after(60, [this] { line.disconnect(); });
    OUT_TEXT(h, "listing");
    EXPECT_EQ(deepest_, MAX_POLL_DEPTH);
    EXPECT_EQ(h.in.reentry.poll_depth, 0);
    EXPECT_EQ(runs_, 40);
}

TEST_F(InputTest, ChatInsideAChatStopsTheTest) {
    h.console.chat_running = true;
    EXPECT_DEATH(CHAT(h), "re-entry breach: CHAT inside a chat");
    // Not fatal: refused, and nothing of a chat happens.
    h.in.reentry.fatal = false;
    CHAT(h);
    EXPECT_TRUE(h.console.chat_running);
    for (const std::string& l : temp_log_lines()) EXPECT_EQ(l.find("CHAT INITIATED"), std::string::npos) << l;
}

}  // namespace
}  // namespace cvn::test
