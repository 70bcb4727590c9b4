// The prompt table, PROMPTS.CVN and the prompt expansion.
#include <gtest/gtest.h>

#include "global/text.h"
#include "host/core/host.h"
#include "tests/host/menus/prompts_fixture.h"

namespace cvn::test {
namespace {

using host::EXPAND_PROMPT;
using host::LOAD_PROMPTS;
using host::prompt_text;

class PromptsTest : public PromptsFixture {
protected:
    PromptsTest() { local_caller(); }

    std::vector<std::string> numbered(int count, const std::string& stem = "Prompt ") {
        std::vector<std::string> lines;
        for (int i = 1; i <= count; ++i) lines.push_back(stem + std::to_string(i));
        return lines;
    }
};

TEST_F(PromptsTest, DefaultsAsShipped) {
    EXPECT_EQ(prompt_text(h, 1), "Enter your First and Last Name: ");
    EXPECT_EQ(prompt_text(h, 6), "Enter again for verification : ");
    EXPECT_EQ(prompt_text(h, 8), "Where are you calling from [City State]: ");
    EXPECT_EQ(prompt_text(h, 18), "~!3Conference #~!41-%1 ~!3(?=List) [~!4~CC#~!3]: ~!6");
    EXPECT_EQ(prompt_text(h, 50), "~@F0(%1 File%2 Transfered %3 bytes %4 cps %5% efficiency)");
    EXPECT_EQ(prompt_text(h, 61), "More: ");
    EXPECT_EQ(prompt_text(h, 0), "");
    EXPECT_EQ(prompt_text(h, 62), "");
    for (int n = 1; n <= PROMPT_COUNT; ++n) {
        EXPECT_FALSE(prompt_text(h, n).empty()) << n;
        EXPECT_LE(prompt_text(h, n).size(), host::PROMPT_CAPACITY) << n;
    }
}

TEST_F(PromptsTest, FiftyNineLinesReportedAndTheLastTwoKept) {
    write_lines("PROMPTS.CVN", numbered(59));
    LOAD_PROMPTS(h, " " + board("prompts.cvn") + " ");
    EXPECT_EQ(prompt_text(h, 1), "Prompt 1");
    EXPECT_EQ(prompt_text(h, 59), "Prompt 59");
    EXPECT_EQ(prompt_text(h, 60), "There are no messages to scan");
    EXPECT_EQ(prompt_text(h, 61), "More: ");

    const std::string name = cvn::upper(board("prompts.cvn"));
    EXPECT_NE(screen_text().find("ERROR: Loading prompts - "), std::string::npos) << screen_text();
    const std::string log = log_text();
    EXPECT_NE(log.find("ERROR: Loading prompts - "), std::string::npos);
    EXPECT_NE(log.find("ERROR: - 59 lines read, 61 required"), std::string::npos);
}

TEST_F(PromptsTest, TheCallerIsToldTheFileIsIncomplete) {
    remote_caller();
    write_lines("PROMPTS.CVN", numbered(3));
    LOAD_PROMPTS(h, board("PROMPTS.CVN"));
    const std::string got = sent();
    EXPECT_NE(got.find("ERROR: Loading prompts - " + cvn::upper(board("PROMPTS.CVN")) + " incomplete"),
              std::string::npos)
        << got;
    // The count goes to the console and the log only.
    EXPECT_EQ(got.find("lines read"), std::string::npos);
    EXPECT_NE(log_text().find("- 3 lines read, 61 required"), std::string::npos);
}

TEST_F(PromptsTest, FullAndLongerFilesLoadQuietly) {
    std::vector<std::string> lines = numbered(70, "Line ");
    lines[4] = std::string(150, 'L');               // cut to 100
    lines[5] = std::string("\x01\x7f\xfe junk\t", 9); // kept as it stands
    lines[6] = "";                                   // an empty prompt is a prompt
    write_lines("PROMPTS.CVN", lines);
    LOAD_PROMPTS(h, board("PROMPTS.CVN"));
    EXPECT_EQ(prompt_text(h, 5), std::string(100, 'L'));
    EXPECT_EQ(prompt_text(h, 6), std::string("\x01\x7f\xfe junk\t", 9));
    EXPECT_EQ(prompt_text(h, 7), "");
    EXPECT_EQ(prompt_text(h, 61), "Line 61");
    EXPECT_EQ(log_text().find("ERROR"), std::string::npos);
}

TEST_F(PromptsTest, AFileWithoutLineEndsIsOnePrompt) {
    ASSERT_EQ(platform::write_file_text(board("PROMPTS.CVN"), std::string(5000, 'z')), 0);
    LOAD_PROMPTS(h, board("PROMPTS.CVN"));
    EXPECT_EQ(prompt_text(h, 1), std::string(100, 'z'));
    EXPECT_EQ(prompt_text(h, 2), "Password: ");
    EXPECT_NE(log_text().find("- 1 lines read, 61 required"), std::string::npos);
}

TEST_F(PromptsTest, AMissingFileLeavesTheTable) {
    host::LOAD_PROMPTS(h, board("NOSUCH.CVN"));
    EXPECT_EQ(prompt_text(h, 1), "Enter your First and Last Name: ");
    EXPECT_NE(log_text().find("ERROR"), std::string::npos);
    EXPECT_EQ(log_text().find("Loading prompts"), std::string::npos);
}

TEST_F(PromptsTest, Parameters) {
    user_flag(U_COLOR);
    EXPECT_EQ(EXPAND_PROMPT(h, "%1-%2-%3-%4-%5-%6-%1", {"a", "b", "c", "d", "e", "f"}), "a-b-c-d-e-f-a");
    // A parameter holding a higher %n is filled in by that later step.
    EXPECT_EQ(EXPAND_PROMPT(h, "[%1]", {"%3 files", "", "12"}), "[12 files]");
    // Missing parameters are empty; at most ten occurrences of each.
    EXPECT_EQ(EXPAND_PROMPT(h, "x%4y"), "xy");
    EXPECT_EQ(EXPAND_PROMPT(h, "%1%1%1%1%1%1%1%1%1%1%1%1", {"-"}),
              "----------%1%1");
    // Prompt 18 with its parameter and the conference macro.
    h.session.conference = 2;
    EXPECT_EQ(host::prompt(h, 18, {"9"}),
              esc("1;33;40") + "Conference #" + esc("1;34;40") + "1-9 " + esc("1;33;40") + "(?=List) [" +
                  esc("1;34;40") + "2" + esc("1;33;40") + "]: " + esc("1;36;40"));
}

TEST_F(PromptsTest, NoColourForCallersWithoutIt) {
    EXPECT_EQ(host::prompt(h, 12), "You have mail!");
    EXPECT_EQ(host::prompt(h, 10), "Checking Private Messages...");
    user_flag(U_COLOR);
    EXPECT_EQ(host::prompt(h, 12), esc("1;35;40") + "You have mail!");
}

TEST_F(PromptsTest, ADisplayFileInFront) {
    remote_caller();
    write_lines("NOTE", {"Read this first."});
    const std::string text = EXPAND_PROMPT(h, "^" + board("NOTE") + " Continue? ");
    EXPECT_EQ(text, "Continue? ");
    EXPECT_NE(sent().find("Read this first.\r\n"), std::string::npos);
    // Only a name: the file is shown and nothing is left to ask.
    EXPECT_EQ(EXPAND_PROMPT(h, "^" + board("NOTE")), "");
    EXPECT_NE(sent().find("Read this first."), std::string::npos);
}

TEST_F(PromptsTest, ThePagePauseIsPromptSixtyOne) {
    remote_caller();
    user_flag(U_COLOR);
    std::vector<std::string> lines = numbered(60);
    lines.push_back("~!2Press a key~!1 ");
    write_lines("PROMPTS.CVN", lines);
    LOAD_PROMPTS(h, board("PROMPTS.CVN"));
    h.session.user.SCRL_LINES = 3;
    line.type(" ");
    for (int i = 0; i < 3; ++i) host::OUT_LINE(h, "row");
    const std::string got = sent();
    EXPECT_NE(got.find(esc("1;32;40") + "Press a key" + esc("1;31;40") + " "), std::string::npos) << got;
    EXPECT_EQ(got.find("More: "), std::string::npos);
}

TEST_F(PromptsTest, APagePauseShowingAFileThatPausesEnds) {
    remote_caller();
    std::vector<std::string> lines = numbered(60);
    lines.push_back("^" + board("PAUSE") + " More: ");
    write_lines("PROMPTS.CVN", lines);
    LOAD_PROMPTS(h, board("PROMPTS.CVN"));
    std::vector<std::string> text;
    for (int i = 0; i < 8; ++i) text.push_back("pause text " + std::to_string(i));
    write_lines("PAUSE", text);
    h.session.user.SCRL_LINES = 3;
    for (int i = 1; i <= 40; ++i) line.type_after(clock, i, "\r");
    host::SHOW_FILE(h, false, false, true, board("PAUSE"));
    const std::string got = sent();
    EXPECT_NE(got.find("pause text 7"), std::string::npos);
    EXPECT_NE(log_text().find("ERROR: Nesting Depth - "), std::string::npos);
    EXPECT_EQ(h.display.depth, 0);
}

}  // namespace
}  // namespace cvn::test
