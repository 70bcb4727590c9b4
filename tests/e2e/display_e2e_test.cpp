// A caller of a board made by cvninit, through cvmodem: the main menu's
// bulletin entry runs a bulletin menu whose second selection is a
// questionnaire, and the answer file holds what the caller typed.
#include <gtest/gtest.h>

#include "board_util.h"
#include "global/text.h"
#include "platform/files.h"

namespace cvn::e2e {
namespace {

// The board's own files: B runs PUBLIC/BULL.CMD, whose second bulletin is
// the questionnaire PUBLIC/SURVEY writing WORK/SURVEY.TXT.
class DisplayE2e : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        start();
    }
};

TEST_F(DisplayE2e, ABulletinMenuAndAQuestionnaireFromTheMainMenu) {
    Call& c = call();
    ASSERT_TRUE(c.ok()) << "no answer";
    ASSERT_EQ(register_caller(c, "JANE DOE"), "") << "did not come";

    c.type("B");
    ASSERT_TRUE(c.expect("2) Caller survey"));
    ASSERT_TRUE(c.expect("Bulletin (1, 2, L, Q): "));
    c.type("1\r");
    ASSERT_TRUE(c.expect("Bulletin 1: about this board"));
    ASSERT_TRUE(c.expect("Bulletin (1, 2, L, Q): "));
    c.type("2\r");
    ASSERT_TRUE(c.expect("Your favourite editor?"));
    c.type("vi\r");
    ASSERT_TRUE(c.expect("How did you find us?"));
    // What a caller types is kept as data, commands and paths included.
    c.type("a friend; ~H ../../x\r");
    ASSERT_TRUE(c.expect("A fellow vi user!"));
    ASSERT_TRUE(c.expect("Thank you."));
    ASSERT_TRUE(c.expect("Bulletin (1, 2, L, Q): "));
    c.type("L\r");
    ASSERT_TRUE(c.expect("1) About this board"));
    ASSERT_TRUE(c.expect("Bulletin (1, 2, L, Q): "));
    c.type("Q\r");
    ASSERT_TRUE(c.expect(MAIN_PROMPT));

    const std::string answers = slurp(board.work + "/SURVEY.TXT");
    EXPECT_NE(answers.find(std::string(60, '*') + "\r\nJane Doe Questioned at "), std::string::npos) << answers;
    EXPECT_NE(answers.find("\r\nYour favourite editor?: vi\r\nHow did you find us?: a friend; ~H ../../x\r\n"),
              std::string::npos)
        << answers;
    EXPECT_FALSE(platform::file_exists(board.work + "/TEMPQ.1"));

    c.type("G");
    ASSERT_TRUE(c.expect("Thanks for calling, "));
    EXPECT_TRUE(c.hung_up());
}

}  // namespace
}  // namespace cvn::e2e
