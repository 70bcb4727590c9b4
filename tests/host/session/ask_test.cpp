// OPTION_INPUT, NUMBER_INPUT and YES_NO as a caller answers them.
#include <gtest/gtest.h>

#include "tests/host/session/output_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class AskTest : public IoFixture {
protected:
    void SetUp() override { remote_caller(); }
};

TEST_F(AskTest, OptionByLineRefusesKeysOutsideTheSet) {
    line.type("x\rl\r");
    EXPECT_EQ(OPTION_INPUT(h, "Choice? ", true, key_set("\rAL")), 'l');
    EXPECT_EQ(sent(), "Choice? x\r\nInvalid Command\r\nChoice? l\r\n");
    line.type("\r");
    EXPECT_EQ(OPTION_INPUT(h, "Choice? ", true, key_set("\rAL")), 13);
    // Further words stay for the next prompts.
    line.type("a l\r");
    EXPECT_EQ(OPTION_INPUT(h, "Choice? ", true, key_set("\rAL")), 'a');
    EXPECT_EQ(h.in.stacked, "l");
}

TEST_F(AskTest, OptionByHotKeyHintsOnceAndDoesNotEcho) {
    user_flag(U_HOT_KEYS);
    user_flag(U_COLOR);
    line.type("xQa");
    EXPECT_EQ(OPTION_INPUT(h, "Choice? ", true, key_set("A\r")), 'a');
    // Categories 5 and 6 hold colours 12 and 13 here.
    EXPECT_EQ(sent(), "Choice? \x1b[1;35;40m(? for options): \x1b[1;36;40m");
    line.type("z\r");
    EXPECT_EQ(OPTION_INPUT(h, "Again? ", false, key_set("A\r")), 13);
    EXPECT_EQ(sent(), "Again? ");
}

TEST_F(AskTest, HotKeyQuestionTakesAStackedAnswerFirst) {
    user_flag(U_HOT_KEYS);
    // Words typed ahead at a line question answer the hot-key questions
    // after it, without a key and without the prompts being shown.
    line.type("5 k y\r");
    EXPECT_EQ(INPUT_LINE(h, 5, h.core.input_chars, UCASE, ECHO_ON, false), "5");
    sent();
    // (The line question upper-cased the whole line.)
    EXPECT_EQ(OPTION_INPUT(h, "Command? ", true, key_set("KQ")), 'K');
    EXPECT_EQ(OPTION_INPUT(h, "Sure? ", false, key_set("YN")), 'Y');
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(stacked_pending(h));
    // A stacked word outside the set is dropped; the prompt is shown and
    // waits for a key as usual.
    line.type("5 x\r");
    EXPECT_EQ(INPUT_LINE(h, 5, h.core.input_chars, UCASE, ECHO_ON, false), "5");
    sent();
    line.type("q");
    EXPECT_EQ(OPTION_INPUT(h, "Command? ", false, key_set("KQ")), 'q');
    EXPECT_EQ(sent(), "Command? ");
}

TEST_F(AskTest, NumberInRangeOrTheDefault) {
    line.type("abc\r500\r12\r");
    EXPECT_EQ(NUMBER_INPUT(h, "Lines? ", 0, 255, 23), 12);
    const std::string got = sent();
    EXPECT_EQ(count(got, "Must be between 0 and 255\r\n"), 2u);
    EXPECT_EQ(count(got, "Lines? "), 3u);
    line.type("\r");
    EXPECT_EQ(NUMBER_INPUT(h, "Lines? ", 0, 255, 23), 23);
    line.type("-5 7\r");
    EXPECT_EQ(NUMBER_INPUT(h, "Level? ", -10, 10, 0), -5);
    EXPECT_FALSE(stacked_pending(h));  // type-ahead is cleared
}

TEST_F(AskTest, YesNoDefaults) {
    struct Case {
        std::string keys;
        int def;
        bool result;
        size_t asked;
    };
    const Case cases[] = {
        {"\r", YYES, true, 1},       {"\r", YNO, false, 1},         {"\ry\r", YNONE, true, 2},
        {"maybe\rno\r", YYES, false, 2}, {"Yes\r", YNO, true, 1}, {"N\r", YNONE, false, 1},
    };
    for (const Case& c : cases) {
        line.type(c.keys);
        EXPECT_EQ(YES_NO(h, "Sure? ", c.def), c.result) << c.keys;
        EXPECT_EQ(count(sent(), "Sure? "), c.asked) << c.keys;
        EXPECT_FALSE(h.out.enter_on_abort);
    }
}

TEST_F(AskTest, ControlCAnswersAYesNoQuestion) {
    clock.after(5, [&] { line.type("\x03"); });
    EXPECT_TRUE(YES_NO(h, "Continue? ", YYES));
    EXPECT_TRUE(ONLINE(h));
}

TEST_F(AskTest, QuestionsEndWhenTheCallerIsGone) {
    clock.after(5, [&] { line.set_carrier(false); });
    EXPECT_EQ(NUMBER_INPUT(h, "N? ", 1, 9, 4), 4);
    EXPECT_FALSE(YES_NO(h, "Sure? ", YNONE));
    EXPECT_EQ(OPTION_INPUT(h, "C? ", true, key_set("AB")), 13);
}

TEST_F(AskTest, AnswerHalfTypedWhenTheLineDropsDoesNotCount) {
    // The caller typed the start of an answer, never Enter: each question
    // ends as if nothing had been typed.
    struct Case {
        int def;
        bool result;
    };
    for (const Case c : {Case{YNONE, false}, Case{YNO, false}, Case{YYES, true}}) {
        line.set_carrier(true);
        line.type("y");
        clock.after(5, [&] { line.set_carrier(false); });
        EXPECT_EQ(YES_NO(h, "Kill it now? ", c.def), c.result) << c.def;
        EXPECT_FALSE(h.out.enter_on_abort);
    }
    line.set_carrier(true);
    line.type("7");
    clock.after(5, [&] { line.set_carrier(false); });
    EXPECT_EQ(NUMBER_INPUT(h, "N? ", 1, 9, 4), 4);
    line.set_carrier(true);
    line.type("a");
    clock.after(5, [&] { line.set_carrier(false); });
    EXPECT_EQ(OPTION_INPUT(h, "C? ", true, key_set("AB")), 13);
}

}  // namespace
}  // namespace cvn::test
