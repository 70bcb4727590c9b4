// The line editor's commands on a message being written.
#include <gtest/gtest.h>

#include "tests/host/messages/entry_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class LineEditorTest : public EntryFixture {
protected:
    // A public message with the given text lines, then the editor keys.
    std::string write(const std::vector<std::string>& text, const std::string& editor) {
        std::string keys;
        for (const auto& l : text) keys += l + "\r";
        return post_public("Edited", keys + "\r" + editor);
    }
};

TEST_F(LineEditorTest, ReplacementThatWouldNotFitIsRefused) {
    const std::string l72 = repeat('a', 33) + " cat " + repeat('b', 34);
    const std::string l71 = repeat('c', 35) + "X" + repeat('d', 35);
    ASSERT_EQ(l72.size(), 72u);
    ASSERT_EQ(l71.size(), 71u);
    const std::string out = write({l72, l71},
                                  "E\r1\rcat\rdog\r\r"        // 3 letters for 3 in 72: fine
                                  "E\r2\rX\rXXXXXX\r\r"       // 1 for 6 in 71: too long
                                  "E\r2\rnothere\r\rS\r");   // not found, then end
    EXPECT_EQ(count(out, "Replacement string too long!"), 1u) << out;
    EXPECT_NE(out.find("String not found!\r\n\r\n"), std::string::npos);
    const auto lines = stored_lines(1, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], repeat('a', 33) + " dog " + repeat('b', 34));
    EXPECT_EQ(lines[1], l71);
}

TEST_F(LineEditorTest, ReplacementLongerThanALineLosesNothing) {
    // 70 + 6 - 1 = 75 characters: the end of the line would be cut off.
    const std::string l70 = "Q" + repeat('e', 69);
    const std::string out = write({l70}, "E\r1\rQ\rQQQQQQ\r\rE\r1\rQ\rQQQ\r\rS\r");
    EXPECT_EQ(count(out, "Replacement string too long!"), 1u) << out;
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"QQQ" + repeat('e', 69)}));
}

TEST_F(LineEditorTest, EachTextInItsColour) {
    colours_on();
    const std::string out = write({"one", "two"}, "L\r\rD\r2\rN\rE\r1\rzz\r\rN\rBetter\rI\r1\r\rA\rN\rS\r");
    expect_painted(out, {{"Edit (? for choices): ", 3}, {"L", 6}, {"Starting at line #", 3}, {"\r", 6},
                         {"To: ", 1}, {"All", 2}, {"From: ", 1}, {"JOHN SMITH", 2}, {"Subject: ", 1}, {"Edited", 2},
                         {" 1: one", 6}, {"Line # 1-2: ", 3}, {"2", 6}, {"This Line? ", 4}, {"N", 6},
                         {"Enter string to replace: ", 3}, {"zz", 6}, {"String not found!", 5},
                         {"Change Subject", 5}, {"New Subject: ", 3}, {"Better", 6}, {"Insert before ", 3},
                         {"Line # 1-2: ", 3}, {"1: ", 3}, {"Abort the message? ", 4},
                         {"N", 6}});
}

TEST_F(LineEditorTest, DeleteAsksAndMovesLaterLinesUp) {
    const std::string out = write({"one", "two", "three"}, "D\r2\rN\rD\r2\rY\rS\r");
    EXPECT_EQ(count(out, "This Line? "), 2u);
    EXPECT_EQ(count(out, "Line deleted."), 1u);
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"one", "three"}));
}

TEST_F(LineEditorTest, ReplaceAndListFromTheStartWithTheHeader) {
    const std::string out = write({"one", "two", "three"}, "R\r2\rTWO\rL\r\rL\r3\rS\r");
    EXPECT_NE(out.find("Line # 1-3: "), std::string::npos);
    EXPECT_NE(out.find("To: All\r\nFrom: JOHN SMITH\r\nSubject: Edited\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 1: one\r\n 2: TWO\r\n 3: three\r\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "From: JOHN SMITH"), 1u);  // the second listing starts at 3
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"one", "TWO", "three"}));
}

TEST_F(LineEditorTest, InsertBeforeALine) {
    write({"one", "four"}, "I\r2\rtwo\rthree\r\rS\r");
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST_F(LineEditorTest, InsertStopsWhenTheTextReachesPostLines) {
    h.session.user.POST_LINES = 6;
    // Four lines; two more fit. Inserting before line 4 takes two lines and
    // ends by itself, the old line 4 stays last.
    const std::string out = write({"1", "2", "3", "4"}, "I\r4\rnew\rnew2\rS\r");
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"1", "2", "3", "new", "new2", "4"}));
    // The banner counts the lines there is room for: POST_LINES less those written.
    EXPECT_NE(out.find("Insert before Line # 1-4: 4\r\n\r\nEnter message text. 2 lines maximum."),
              std::string::npos)
        << out;
}

TEST_F(LineEditorTest, ContinueReopensTheLastLine) {
    const std::string out = write({"first", "seco"}, "C\rnd\rthird\r\rS\r");
    EXPECT_NE(out.find(" 2: seco"), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(LineEditorTest, EditedMessageLongerThanPostLinesKeepsItsLines) {
    post(1, 1);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, false, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 1));
    CLOSE_MESSAGE_BASE(h);
    h.messages.text = {"a", "b", "c", "d"};
    h.session.user.POST_LINES = 2;
    sent();
    line.type("C\rI\r2\rS\r");  // neither continuing nor inserting has room
    EDIT_MESSAGE(h);
    sent();
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(LineEditorTest, SubjectToggleSpellingAndHelp) {
    env["CVN_DICTIONARY"] = board("NO_SUCH");
    const std::string out = write({"text"}, "N\rBetter subject\rN\r\rT\rT\rSC\r?\rZZ\rS\r");
    EXPECT_NE(out.find("Change Subject"), std::string::npos);
    EXPECT_NE(out.find("Subject not changed."), std::string::npos);
    EXPECT_NE(out.find("Editor in Full-Screen mode."), std::string::npos);
    EXPECT_NE(out.find("Editor in line mode."), std::string::npos);
    EXPECT_FALSE(user_fsedit(h.session.user));
    EXPECT_NE(out.find("Spell Checker not available."), std::string::npos);
    EXPECT_NE(out.find("S)ave, L)ist, R)eplace, I)nsert\r\nC)ontinue, D)elete, E)dit, A)bort\r\n"
                       "N)ew Subject, SC) Spell Check\r\nT) Toggle Full-Screen edit mode\r\n\r\n"),
              std::string::npos)
        << out;
    // Outside a reply and conference 0 the last two help lines are left out.
    EXPECT_EQ(out.find("O) Cut-Paste"), std::string::npos);
    EXPECT_EQ(out.find("RR)Return"), std::string::npos);
    EXPECT_EQ(raw(1).messages[0].subject, "Better subject");
}

TEST_F(LineEditorTest, FullScreenCallersWriteAndContinueInTheFullScreenEditor) {
    SETBIT(h.session.user.FLAGS, U_FSEDIT, true);
    // An ESC must stand alone to leave the editor.
    line.type_after(clock, 1.0, "\x1b");
    line.type_after(clock, 2.0, "C\r\ragain");
    line.type_after(clock, 3.0, "\x1b");
    line.type_after(clock, 4.0, "S\r");
    const std::string out = post_public("Edited", "first");
    EXPECT_EQ(out.find("Enter message text."), std::string::npos) << out;
    EXPECT_EQ(count(out, "|-=  FS-Edit  =-|"), 2u) << out;
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"first", "again"}));
}

TEST_F(LineEditorTest, ReturnReceiptAndCarbonCopiesArePrivateOnly) {
    const std::string out = write({"public"}, "RR\rCC\rS\r");
    EXPECT_EQ(out.find("Acknowledgment"), std::string::npos) << out;
    EXPECT_NE(out.find("You can't carbon public messages."), std::string::npos);
    EXPECT_EQ(raw(1).messages[0].flags & M_ACK, 0);
}

TEST_F(LineEditorTest, CarbonCopiesOfALetter) {
    SELECT_CONFERENCE(h, 0);
    h.messages.mail_mode = true;
    line.type("Mary Jones\rLetter\rDear all\r\rCC\rnobody at all\rsysop\r\rRR\rRR\r?\rS\r");
    ENTER_MESSAGE(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Nobody At All is not a user."), std::string::npos) << out;
    EXPECT_NE(out.find("Acknowledgment attached"), std::string::npos);
    EXPECT_NE(out.find("Acknowledgment removed"), std::string::npos);
    // Help in conference 0 names the letter-only commands.
    EXPECT_NE(out.find("RR)Return Receipt, CC) Carbon Copy\r\n"), std::string::npos) << out;
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].to, "Sysop");
    EXPECT_EQ(r.messages[1].to, "Mary Jones");
    EXPECT_EQ(raw_lines(r.messages[0]), (std::vector<std::string>{"Dear all"}));
}

TEST_F(LineEditorTest, LetterToAnUnknownNameAsksAgain) {
    SELECT_CONFERENCE(h, 0);
    h.messages.mail_mode = true;
    line.type("Mister Nobody\r\r");
    ENTER_MESSAGE(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Mister Nobody is not a user."), std::string::npos) << out;
    EXPECT_EQ(count(out, "To: "), 2u);
    EXPECT_TRUE(raw(0).messages.empty());
}

TEST_F(LineEditorTest, AbortAsksFirst) {
    const std::string out = write({"gone"}, "A\rN\rA\rY\r");
    EXPECT_EQ(count(out, "Abort the message? "), 2u);
    EXPECT_TRUE(raw(1).messages.empty());
}

TEST_F(LineEditorTest, DroppedLineAtTheEditorPromptSaves) {
    type_then_hang_up("\rAt the prompt\rkept\r\rL\r1\r");
    POST_COMMAND(h);
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"kept", "<NO CARRIER>"}));
}


// The line drops in the middle of a command: what the command would have
// changed stays as it was, and the text is saved with "<NO CARRIER>".
struct DropCase {
    std::string name;
    std::string editor;               // keys at the editor prompt, the last answer unfinished
    std::vector<std::string> stored;  // the saved text
};

class DroppedInCommandTest : public EntryFixture, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedInCommandTest, WhatTheCommandHeldIsKept) {
    type_then_hang_up("\rSubj\rone\rtw\r\r" + GetParam().editor);
    POST_COMMAND(h);
    const std::string out = sent();
    EXPECT_EQ(stored_lines(1, 0), GetParam().stored) << out;
    ASSERT_EQ(raw(1).messages.size(), 1u);
    EXPECT_EQ(raw(1).messages[0].subject, "Subj");
}

INSTANTIATE_TEST_SUITE_P(
    LineEditor, DroppedInCommandTest,
    ::testing::Values(DropCase{"ReplacementHalfTyped", "R\r2\rne", {"one", "tw", "<NO CARRIER>"}},
                      DropCase{"ReplacementNotTyped", "R\r2\r", {"one", "tw", "<NO CARRIER>"}},
                      DropCase{"SubjectHalfTyped", "N\rBet", {"one", "tw", "<NO CARRIER>"}},
                      DropCase{"ReopenedLineUntouched", "C\r", {"one", "tw", "<NO CARRIER>"}},
                      DropCase{"ReopenedLineTypedOn", "C\ro", {"one", "two", "<NO CARRIER>"}},
                      // An unfinished new line is not text, as in any entry.
                      DropCase{"NewLineUnfinished", "C\ro\rthr", {"one", "two", "<NO CARRIER>"}}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return i.param.name; });

}  // namespace
}  // namespace cvn::test
