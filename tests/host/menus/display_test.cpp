// Showing display files: the variant for the caller, macros, labels, the
// page pause and abort, nesting, and what a command line does.
#include <gtest/gtest.h>

#include "global/text.h"
#include "host/core/host.h"
#include "host/session/console.h"
#include "platform/fake_process.h"
#include "tests/host/menus/prompts_fixture.h"

namespace cvn::test {
namespace {

using host::SHOW_FILE;

class DisplayTest : public PromptsFixture {
protected:
    DisplayTest() { remote_caller(); }

    // Keys the caller types once the file is showing (what was typed before
    // it started is flushed).
    // Each answer is a line (the caller has no hot keys).
    void answer_at_more(const std::string& answers) {
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const std::string a = answers[i] == ' ' ? "\r" : std::string(1, answers[i]) + "\r";
            line.type_after(clock, 1.0 + static_cast<double>(i), a);
        }
    }

    std::vector<std::string> rows(int n) {
        std::vector<std::string> lines;
        for (int i = 1; i <= n; ++i) lines.push_back("row " + std::to_string(i));
        return lines;
    }
};

TEST_F(DisplayTest, TheVariantFollowsTheCallersFlags) {
    write_lines("HELLO.TXT", {"plain"});
    write_lines("HELLO.TXC", {"colour"});
    write_lines("HELLO.TXG", {"graphics"});
    write_lines("WELCOME", {"plain welcome"});
    write_lines("WELCOME.G", {"graphics welcome"});
    struct Case {
        bool colour, graphics, variants;
        std::string file, shown;
    };
    const Case cases[] = {
        {false, false, true, "HELLO.TXT", "plain"},
        {true, false, true, "HELLO.TXT", "colour"},
        {false, true, true, "HELLO.TXT", "graphics"},
        {true, true, true, "HELLO.TXT", "colour"},
        {true, true, true, "WELCOME", "graphics welcome"},  // no colour variant
        {true, false, true, "WELCOME", "plain welcome"},
        {true, true, false, "HELLO.TXT", "plain"},  // variants not asked for
    };
    for (const Case& c : cases) {
        user_flag(U_COLOR, c.colour);
        user_flag(U_GRAPHICS, c.graphics);
        SHOW_FILE(h, c.variants, false, true, board(c.file));
        const std::string got = sent();
        EXPECT_NE(got.find(c.shown + "\r\n"), std::string::npos) << c.file << " " << got;
        for (std::string other : {"plain", "colour", "graphics"}) {
            if (c.shown.find(other) != std::string::npos) continue;
            EXPECT_EQ(got.find(other), std::string::npos) << c.file << " " << got;
        }
        EXPECT_TRUE(host::FILE_EXISTS_ANY(h, board(c.file)));
    }
    EXPECT_EQ(h.display.depth, 0);
}

TEST_F(DisplayTest, AMissingFileIsReported) {
    SHOW_FILE(h, true, true, true, board("NOWHERE"));
    const std::string got = sent();
    EXPECT_NE(got.find(std::string(host::PAUSE_LINE)), std::string::npos);
    EXPECT_NE(got.find("File not found NOWHERE"), std::string::npos) << got;
    EXPECT_NE(log_text().find("ERROR"), std::string::npos);
    EXPECT_FALSE(host::FILE_EXISTS_ANY(h, board("NOWHERE")));
    EXPECT_EQ(h.display.depth, 0);
}

TEST_F(DisplayTest, LinesThroughTheMacrosLabelsNeverShown) {
    user_flag(U_COLOR);
    h.session.call_limit = 600;
    h.session.seconds_on = 61;
    write_lines("GREET", {":TOP", "Hello ~UNW, you have ~UTL left.", "~!5in colour", "  :not a label",
                          "done"});
    SHOW_FILE(h, false, false, true, board("GREET"));
    const std::string got = sent();
    EXPECT_EQ(got.find("TOP"), std::string::npos);
    EXPECT_NE(got.find("Hello John Smith, you have 8:59 left.\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find(esc("1;35;40") + "in colour\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("  :not a label\r\n"), std::string::npos);
    EXPECT_NE(got.find("done\r\n"), std::string::npos);
    // The file starts in the colour of category 7 for a logged-on caller.
    EXPECT_EQ(got.find(esc("1;37;40")), 0u) << got;
}

TEST_F(DisplayTest, WithoutInterpretingLinesAreShownAsTheyStand) {
    write_lines("RAW", {"cost ~UAP ~!5here"});
    SHOW_FILE(h, false, false, false, board("RAW"));
    EXPECT_NE(sent().find("cost ~UAP ~!5here\r\n"), std::string::npos);
}

TEST_F(DisplayTest, NoColourForCallersWithoutIt) {
    write_lines("ART", {"\x1b[1;31mred\x1b[0m plain", "~!5five"});
    SHOW_FILE(h, true, false, true, board("ART"));
    const std::string got = sent();
    EXPECT_EQ(got.find('\x1b'), std::string::npos) << got;
    EXPECT_NE(got.find("red plain\r\n"), std::string::npos);
    EXPECT_NE(got.find("five\r\n"), std::string::npos);
}

TEST_F(DisplayTest, PagingThroughMore) {
    h.session.user.SCRL_LINES = 5;
    write_lines("LONG", rows(12));
    // Two pauses: after lines 5 and 9 (the counter starts at the last question).
    answer_at_more("  ");
    SHOW_FILE(h, false, false, true, board("LONG"));
    const std::string got = sent();
    EXPECT_EQ(count(got, "More: "), 2u) << got;
    EXPECT_NE(got.find("row 12\r\n"), std::string::npos);
    EXPECT_LT(got.find("row 5\r\n"), got.find("More: "));
    EXPECT_GT(got.find("row 6\r\n"), got.find("More: "));
}

TEST_F(DisplayTest, NoAtMoreEndsTheFile) {
    h.session.user.SCRL_LINES = 5;
    write_lines("LONG", rows(12));
    answer_at_more("N");
    SHOW_FILE(h, false, false, true, board("LONG"));
    const std::string got = sent();
    EXPECT_EQ(count(got, "More: "), 1u) << got;
    EXPECT_NE(got.find("row 5\r\n"), std::string::npos);
    EXPECT_EQ(got.find("row 6"), std::string::npos) << got;
    // The next listing is not aborted.
    EXPECT_FALSE(h.out.abort);
    EXPECT_FALSE(h.out.abort_allowed);
}

TEST_F(DisplayTest, NonStopAndPausesOffForTheFile) {
    h.session.user.SCRL_LINES = 5;
    write_lines("LONG", rows(12));
    answer_at_more("S");
    SHOW_FILE(h, false, false, true, board("LONG"));
    EXPECT_EQ(count(sent(), "More: "), 1u);

    h.out.line_counter = 0;
    std::vector<std::string> lines = rows(12);
    lines.insert(lines.begin(), "~SF");
    write_lines("NOPAUSE", lines);
    SHOW_FILE(h, false, false, true, board("NOPAUSE"));
    const std::string got = sent();
    EXPECT_EQ(count(got, "More: "), 0u) << got;
    EXPECT_NE(got.find("row 12\r\n"), std::string::npos);
    EXPECT_EQ(h.session.user.SCRL_LINES, 5);  // the caller's own length is back
}

TEST_F(DisplayTest, SkipAndLogoffStopTheFile) {
    write_lines("SKIP", {"one", "two ~X three", "four"});
    SHOW_FILE(h, false, false, true, board("SKIP"));
    std::string got = sent();
    EXPECT_NE(got.find("two \r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("three"), std::string::npos);
    EXPECT_EQ(got.find("four"), std::string::npos);

    write_lines("GOODBYE.CMD", {"Thanks for calling.", "~H", "never shown"});
    SHOW_FILE(h, false, false, true, board("GOODBYE.CMD"));
    got = sent();
    EXPECT_NE(got.find("Thanks for calling."), std::string::npos);
    EXPECT_EQ(got.find("never"), std::string::npos);
    EXPECT_TRUE(h.session.logoff_request);
}

TEST_F(DisplayTest, NestingStopsAtThree) {
    write_lines("D1", {"one", "~L " + board("D2"), "back in one"});
    write_lines("D2", {"two", "~L " + board("D3")});
    write_lines("D3", {"three", "~L " + board("d4")});
    write_lines("D4", {"four"});
    SHOW_FILE(h, true, false, true, board("D1"));
    const std::string got = sent();
    EXPECT_NE(got.find("three"), std::string::npos);
    EXPECT_EQ(got.find("four"), std::string::npos) << got;
    EXPECT_NE(got.find("ERROR: Nesting Depth - " + cvn::upper(board("d4"))), std::string::npos) << got;
    EXPECT_NE(got.find("back in one"), std::string::npos);
    EXPECT_EQ(h.display.depth, 0);
}

TEST_F(DisplayTest, CommandsOfOtherSubsystemsTakeTheirArgumentAndShowNothing) {
    // Posting (~M), programs (~R) and door files (~UE1..5) take the rest of
    // their line: none of it reaches the caller as text.
    platform::FakeProcessRunner runner;
    h.os.runner = &runner;
    write_lines("CMDS", {"Before ~M 1 /TSYSOP /SHello", "~RI PROGRAM.EXE", "a~E,b ~SF~SN end", "~Q",
                         "~UE0 stays", "x ~UE3 " + board("DOOR.SYS")});
    SHOW_FILE(h, false, false, true, board("CMDS"));
    const std::string got = sent();
    EXPECT_NE(got.find("Before \r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("SYSOP"), std::string::npos);
    EXPECT_EQ(got.find("PROGRAM"), std::string::npos);
    EXPECT_EQ(got.find("DOOR"), std::string::npos);
    EXPECT_NE(got.find("a,b  end\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find(" stays\r\n"), std::string::npos) << got;
}

TEST_F(DisplayTest, BuiltInMenuCommandsRunFromAFile) {
    // Conference 0 gives this caller no reading: READ answers with prompt 55.
    write_lines("RD", {"go ~read now"});
    SHOW_FILE(h, false, false, true, board("RD"));
    const std::string got = sent();
    EXPECT_NE(got.find("go You can't read messages in this conference."), std::string::npos) << got;
    EXPECT_NE(got.find(" now\r\n"), std::string::npos) << got;
}

TEST_F(DisplayTest, TheCommandHookGetsTheRest) {
    std::vector<std::pair<std::string, std::string>> seen;
    h.display.command = [&](host::Host&, host::DisplayFile&, const std::string& token, std::string& rest) {
        seen.emplace_back(token, rest);
        return token == "M";
    };
    int finished = 0;
    h.display.finish = [&](host::Host&, host::DisplayFile&) { ++finished; };
    write_lines("HOOK", {"x~ue1,y", "~m 2 message", "~uv done"});
    SHOW_FILE(h, false, false, true, board("HOOK"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"UE1", ",y"}));
    EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"M", " 2 message"}));
    EXPECT_EQ(seen[2], (std::pair<std::string, std::string>{"UV", " done"}));
    EXPECT_NE(sent().find("x,y\r\n"), std::string::npos);
    EXPECT_EQ(finished, 1);
}

TEST_F(DisplayTest, LoadingPromptsFromAFile) {
    std::vector<std::string> lines(61, "P");
    write_lines("OTHER.CVN", lines);
    write_lines("SETUP", {"~* " + board("other.cvn")});
    SHOW_FILE(h, false, false, true, board("SETUP"));
    EXPECT_EQ(host::prompt_text(h, 61), "P");
}

TEST_F(DisplayTest, AClearScreenPictureGetsTheWholeScreen) {
    SETBIT(h.config.FLAGS, WINDOWS, true);
    host::STATUS_FRAME(h);
    const platform::Window session = screen.current_window();
    ASSERT_EQ(session.y1, 3);
    std::vector<platform::Window> seen;
    h.display.command = [&](host::Host&, host::DisplayFile&, const std::string&, std::string&) {
        seen.push_back(screen.current_window());
        return false;
    };
    write_lines("PICTURE", {"\x1b[2J\x1b[1;1HTitle", "~R PROGRAM"});
    SHOW_FILE(h, false, false, true, board("PICTURE"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].y1, 1);                      // the whole screen while the file shows
    EXPECT_EQ(screen.current_window().y1, 3);      // the status lines are back after it
    EXPECT_EQ(screen.current_window().y2, session.y2);
}

TEST_F(DisplayTest, LongLinesAreCutAt255) {
    write_lines("WIDE", {std::string(300, 'w'), "next"});
    SHOW_FILE(h, false, false, true, board("WIDE"));
    const std::string got = sent();
    EXPECT_NE(got.find(std::string(255, 'w') + "\r\n"), std::string::npos);
    EXPECT_EQ(got.find(std::string(256, 'w')), std::string::npos);
    EXPECT_NE(got.find("next\r\n"), std::string::npos);
}

TEST_F(DisplayTest, ADroppedLineEndsTheFile) {
    write_lines("LONG", rows(5));
    line.set_carrier(false);
    SHOW_FILE(h, false, false, true, board("LONG"));
    EXPECT_EQ(sent().find("row 1"), std::string::npos);
    EXPECT_EQ(h.display.depth, 0);
}

}  // namespace
}  // namespace cvn::test
