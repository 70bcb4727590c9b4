// The display-file command set: conditions, jumps, questionnaires, bulletin
// menus, the random paragraph, the caller's time and level, and files that
// are broken in the ways a sysop's files get broken.
#include <gtest/gtest.h>

#include "global/dates.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/menus/interpreter.h"
#include "host/menus/questionnaire.h"
#include "host/session/modem.h"
#include "host/users/userfile.h"
#include "tests/host/menus/prompts_fixture.h"

namespace cvn::test {
namespace {

using host::CONDITION;
using host::SHOW_FILE;

class DisplayCommandsTest : public PromptsFixture {
protected:
    DisplayCommandsTest() { remote_caller(); }

    // Lines the caller types, one a second, once the file is showing.
    void answers(const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            line.type_after(clock, 1.0 + static_cast<double>(i), lines[i] + "\r");
    }

    std::string file_text(const std::string& name) {
        std::vector<std::uint8_t> bytes;
        if (platform::read_file_bytes(board(name), bytes) != 0) return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }

    bool exists(const std::string& name) { return platform::file_exists(board(name)); }
};

TEST_F(DisplayCommandsTest, ANewbieFileForCallersBelowLevelTen) {
    write_lines("NEWBIE", {"Welcome, newcomer."});
    write_lines("NEWS", {"~IA< 10", "~L " + board("NEWBIE"), "News of the day."});
    for (int level : {9, 10}) {
        h.session.access_level = static_cast<std::uint8_t>(level);
        SHOW_FILE(h, true, false, true, board("NEWS"));
        const std::string got = sent();
        EXPECT_EQ(got.find("newcomer") != std::string::npos, level == 9) << level << got;
        EXPECT_NE(got.find("News of the day."), std::string::npos);
    }
}

TEST_F(DisplayCommandsTest, ConditionsOnEveryVariable) {
    auto& u = h.session.user;
    auto& s = h.session;
    s.access_level = 50;
    u.TIMESON = 7;
    u.TIME_ALLOWED = 45;
    u.UPLOADS = 3;
    u.DOWNLOADS = 10;
    u.K_UPLOADS = 0;
    u.K_DOWNLOADS = 900;
    u.FIRST_CALL = pack_date_time({2026, 3, 1, 9, 0, 0});   // 9 days before today
    u.LAST_ON = pack_date_time({2026, 3, 9, 20, 0, 0});
    u.MAINT_DATE = pack_date_time({1985, 6, 1, 0, 0, 0});    // before 1990: day 0
    s.connect_speed = 2400;
    s.call_limit = 1800;
    s.seconds_on = 300;  // 25 minutes left
    h.core.node = 3;
    h.display.exit_code = 2;
    host::set_quest_slot(h, 2, "Do you like it", "yes");
    struct Case {
        const char* token;
        const char* value;
        bool result;
    };
    const Case cases[] = {
        {"IA<", "100", true},   // padded: 050 < 100
        {"IAL", "9", false},
        {"IA=", "050", true},
        {"IAE", "50", true},
        {"IA>", "49", true},
        {"IAG", "50", false},
        {"IC=", "7", true},
        {"IT>", "44", true},
        {"IS=", "2400", true},
        {"IS<", "19200", true},  // by size, not as text
        {"IN=", "3", true},
        {"IE=", "2", true},
        {"IL=", "25", true},
        {"IRF=", "3", true},     // 10 div 3
        {"IRB=", "900", true},   // no uploads: the downloads themselves
        {"IDF=", "20260301", true},
        {"IDL<", "20260310", true},
        {"ID=", "1000", true},   // the time now, 10:00
        {"IDX>", "959", true},
        {"IF=", "9", true},
        {"IM>", "1000", true},   // days since day 0
        {"IQ2=", "YES", true},   // the answer upper-cased, not padded
        {"IQ2=", "yes", true},   // the value is upper-cased too
        {"IQ2=", "0YES", false},
        {"IQ1=", "YES", false},
        {"IQ6=", "", false},
        {"IQ=", "YES", false},
        {"IA<", "TEN", false},   // not a number: false
        {"IA>", "", false},
        {"IA?", "10", false},    // no operator
        {"IZ=", "1", false},     // no such variable
        {"IB1=", "0", true},     // conference 0 only: no conference 1
    };
    h.conferences.highest = 1;
    for (const Case& c : cases)
        EXPECT_EQ(CONDITION(h, c.token, c.value), c.result) << c.token << " " << c.value;
    EXPECT_EQ(CONDITION(h, "IW=", int_to_text(clock.now().weekday)), true);
    EXPECT_FALSE(CONDITION(h, "IB2=", "0"));  // above the highest conference
}

TEST_F(DisplayCommandsTest, TheFirstQuestionnaireSlotAgainstYes) {
    write_lines("ASK", {"~QA1 Do you like it?", "~IQ1= YES", "Glad you like it.", "Thanks."});
    for (const std::string answer : {"yes", "no"}) {
        answers({answer});
        SHOW_FILE(h, false, false, true, board("ASK"));
        const std::string got = sent();
        EXPECT_NE(got.find("Do you like it?"), std::string::npos) << got;
        EXPECT_EQ(got.find("Glad") != std::string::npos, answer == "yes") << got;
        EXPECT_NE(got.find("Thanks."), std::string::npos);
        EXPECT_EQ(host::quest_answer(h, 1), answer);
        EXPECT_EQ(host::quest_question(h, 1), "Do you like it?");
    }
}

TEST_F(DisplayCommandsTest, JumpsWrapAroundAndAMissingLabelEnds) {
    // The first pass jumps up to :AGAIN (the search wraps to the top), the
    // second, at level 60, down to :END.
    write_lines("LOOP", {"top line", ":AGAIN", "counted", "~IA> 55", "~J END", "~UWT 60", "~J again",
                         ":END", "after the end", "~J nowhere", "never shown"});
    h.session.access_level = 50;
    SHOW_FILE(h, false, false, true, board("LOOP"));
    const std::string got = sent();
    EXPECT_EQ(count(got, "top line"), 1u) << got;
    EXPECT_EQ(count(got, "counted"), 2u) << got;
    EXPECT_NE(got.find("after the end"), std::string::npos);
    EXPECT_EQ(got.find("never"), std::string::npos);
    EXPECT_EQ(got.find("END"), std::string::npos);  // labels never shown
    EXPECT_NE(screen_text().find("Label: \":NOWHERE\" not found"), std::string::npos) << screen_text();
}

TEST_F(DisplayCommandsTest, AFileShowingItselfStopsAtTheFourthLevel) {
    write_lines("SELF", {"self once", "~L " + board("SELF")});
    SHOW_FILE(h, true, false, true, board("SELF"));
    const std::string got = sent();
    EXPECT_EQ(count(got, "self once"), 3u) << got;
    EXPECT_EQ(count(got, "ERROR: Nesting Depth - " + upper(board("SELF"))), 1u) << got;
    EXPECT_EQ(h.display.depth, 0);
}

TEST_F(DisplayCommandsTest, PausesOffAndBackOn) {
    h.session.user.SCRL_LINES = 5;
    std::vector<std::string> lines = {"~SF"};
    for (int i = 1; i <= 12; ++i) lines.push_back("quiet " + std::to_string(i));
    lines.push_back("~SN");
    for (int i = 1; i <= 12; ++i) lines.push_back("paged " + std::to_string(i));
    write_lines("LIST", lines);
    line.type_after(clock, 1.0, "\r");
    line.type_after(clock, 2.0, "\r");
    line.type_after(clock, 3.0, "\r");
    SHOW_FILE(h, false, false, true, board("LIST"));
    const std::string got = sent();
    EXPECT_GT(got.find("More: "), got.find("quiet 12"));  // no pause in the first half
    EXPECT_GE(count(got, "More: "), 2u) << got;
    EXPECT_NE(got.find("paged 12"), std::string::npos);
    EXPECT_EQ(h.session.user.SCRL_LINES, 5);
}

TEST_F(DisplayCommandsTest, AQuestionnaireIsAppendedUnderOneHeaderAtTheEnd) {
    const std::string answer_file = board("answers.txt");
    write_lines("QUEST", {"~QN " + answer_file, "~QA1 Your city?", "~QW1", "~QA1 Your computer?", "~QW1",
                          "That is all."});
    ASSERT_EQ(platform::write_file_text(board("ANSWERS.TXT"), "earlier\r\n"), 0);
    // A caller's answer is data: a command or a path in it does nothing.
    answers({"Springfield ~H", "../../etc/passwd"});
    SHOW_FILE(h, false, false, true, board("QUEST"));
    EXPECT_FALSE(h.session.logoff_request);
    EXPECT_NE(sent().find("That is all."), std::string::npos);
    const std::string expected = "earlier\r\n" + std::string(60, '*') + "\r\n" +
                                 "John Smith Questioned at 10:00am on Mar 10, 2026\r\n"
                                 "Your city?: Springfield ~H\r\n"
                                 "Your computer?: ../../etc/passwd\r\n";
    EXPECT_EQ(file_text("ANSWERS.TXT"), expected);
    EXPECT_FALSE(exists("TEMPQ.1"));
    EXPECT_EQ(host::quest_answer(h, 1), "../../etc/passwd");
}

TEST_F(DisplayCommandsTest, QuestionnaireFinishCancelAndNoAnswerFile) {
    // ~QU finishes at once; a later pair goes under a header of its own.
    write_lines("Q2", {"~QN " + board("A2"), "~QA Name?", "~QW", "~QU", "~QA2 Age?", "~QW2"});
    answers({"Ann", "33"});
    SHOW_FILE(h, false, false, true, board("Q2"));
    const std::string two = file_text("A2");
    EXPECT_EQ(count(two, std::string(60, '*')), 2u) << two;
    EXPECT_LT(two.find("Name?: Ann"), two.rfind(std::string(60, '*')));
    EXPECT_NE(two.find("Age?: 33\r\n"), std::string::npos);
    EXPECT_EQ(h.display.last_pair, "Age?: 33");

    // Cancelled: nothing written, the temporary file gone.
    write_lines("Q3", {"~QN " + board("A3"), "~QA Name?", "~QW", "~QC"});
    answers({"Bob"});
    SHOW_FILE(h, false, false, true, board("Q3"));
    EXPECT_FALSE(exists("A3"));
    EXPECT_FALSE(exists("TEMPQ.1"));

    // An answer file that cannot be written: reported, the answers kept.
    write_lines("Q5", {"~QN " + board("NO/SUCH/DIR/A5"), "~QA Name?", "~QW"});
    answers({"Di"});
    SHOW_FILE(h, false, false, true, board("Q5"));
    EXPECT_NE(sent().find("A5"), std::string::npos);
    EXPECT_NE(file_text("TEMPQ.1").find("Name?: Di\r\n"), std::string::npos);
    ASSERT_EQ(platform::delete_file(board("TEMPQ.1")), 0);

    // No ~QN: the console says so and nothing is saved.
    write_lines("Q4", {"~QA Name?", "~QW"});
    answers({"Cy"});
    SHOW_FILE(h, false, false, true, board("Q4"));
    EXPECT_NE(screen_text().find("Questionnaire file not defined.  No data saved."), std::string::npos);

    // What that left in the node's temporary file (or what a failed answer
    // file kept there) is not the next questionnaire's: it starts afresh.
    for (const std::string leftover : {"Q4", "Q5"}) {
        answers({leftover == "Q4" ? "Cy" : "Di"});
        SHOW_FILE(h, false, false, true, board(leftover));
        ASSERT_TRUE(exists("TEMPQ.1")) << leftover;
        write_lines("Q6", {"~QN " + board("A6"), "~QA Name?", "~QW"});
        answers({"Dee"});
        SHOW_FILE(h, false, false, true, board("Q6"));
        const std::string six = file_text("A6");
        EXPECT_NE(six.find("Name?: Dee\r\n"), std::string::npos) << six;
        EXPECT_EQ(six.find("Cy"), std::string::npos) << six;
        EXPECT_EQ(six.find("Di"), std::string::npos) << six;
        EXPECT_FALSE(exists("TEMPQ.1"));
        ASSERT_EQ(platform::delete_file(board("A6")), 0);
    }
}

TEST_F(DisplayCommandsTest, ABulletinMenuWithListAndQuit) {
    write_lines("BULL1", {"First bulletin text."});
    write_lines("BULL2", {"Second bulletin text."});
    write_lines("BULLETIN", {"~BL", "  Bulletins", "  1) News  2) Rules", "~BL", "~BC", board("BULL1"),
                             board("bull2"), "list", "quit", "~BC", "~BO 1,2 L Q",
                             "~BM   Bulletin (1,2,L,Q)? ", "Back from the bulletins."});
    answers({"2", "l", "9", "1", "Q"});
    SHOW_FILE(h, true, false, true, board("BULLETIN"));
    const std::string got = sent();
    EXPECT_EQ(count(got, "1) News  2) Rules\r\n"), 2u) << got;  // at the start and for L
    EXPECT_EQ(count(got, "Bulletin (1,2,L,Q)? "), 5u) << got;   // 9 asks again
    EXPECT_NE(got.find("Second bulletin text."), std::string::npos);
    EXPECT_NE(got.find("First bulletin text."), std::string::npos);
    EXPECT_LT(got.find("Second bulletin"), got.find("First bulletin"));
    EXPECT_NE(got.find(std::string(host::PAUSE_LINE)), std::string::npos);  // bulletins get the header
    EXPECT_GT(got.find("Back from the bulletins."), got.find("First bulletin"));
    EXPECT_EQ(got.find("~B"), std::string::npos);
    EXPECT_EQ(h.display.bulletin_commands,
              (std::vector<std::string>{upper(board("BULL1")), upper(board("bull2")), "LIST", "QUIT"}));
    EXPECT_EQ(h.display.bulletin_level, 0);
}

TEST_F(DisplayCommandsTest, BrokenBulletinBlocks) {
    // A menu block with no end: the console is told, the file ends.
    write_lines("OPEN", {"~BL", "line a", "line b"});
    SHOW_FILE(h, false, false, true, board("OPEN"));
    EXPECT_NE(screen_text().find("Menu larger than 32 lines - Function terminated"), std::string::npos);
    EXPECT_EQ(sent().find("line a"), std::string::npos);

    std::vector<std::string> many = {"~BC"};
    for (int i = 0; i < 40; ++i) many.push_back("CMD" + std::to_string(i));
    many.push_back("after");
    write_lines("MANY", many);
    SHOW_FILE(h, false, false, true, board("MANY"));
    EXPECT_NE(screen_text().find("More than 32 commands - Function terminated"), std::string::npos);
    EXPECT_EQ(h.display.bulletin_commands.size(), 31u);
    const std::string rest = sent();
    EXPECT_EQ(rest.find("CMD31"), std::string::npos);  // the 32 lines are used up
    EXPECT_NE(rest.find("CMD32\r\n"), std::string::npos);
    EXPECT_NE(rest.find("after\r\n"), std::string::npos);

    // A bulletin menu inside a bulletin menu is refused.
    write_lines("NEST", {"~BL", "menu", "~BL", "~BL", "inner"});
    h.display.bulletin_level = 0;
    SHOW_FILE(h, false, false, true, board("NEST"));
    EXPECT_NE(sent().find("Bulletins cannot be nested!"), std::string::npos);
}

TEST_F(DisplayCommandsTest, ARandomParagraph) {
    const std::string text = "one a\r\none b\r\n\r\ntwo a\r\ntwo b\r\n  \r\nthree a\r\n";
    ASSERT_EQ(platform::write_file_text(board("QUOTES"), text), 0);
    write_lines("FORTUNE", {"~W " + board("QUOTES")});
    struct Case {
        std::uint64_t at;
        std::vector<std::string> shown, hidden;
    };
    const Case cases[] = {
        {0, {"two a", "two b"}, {"one", "three"}},
        {3, {"two a", "two b"}, {"one", "three"}},
        {14, {"two a", "two b"}, {"one", "three"}},  // on the empty line itself
        {18, {"three a"}, {"one", "two"}},    // inside "two a": the next paragraph
        {text.size() - 3, {}, {"one", "two", "three"}},  // the last paragraph: nothing
    };
    for (const Case& c : cases) {
        h.display.random = [&](std::uint64_t bound) {
            EXPECT_EQ(bound, text.size());
            return c.at;
        };
        SHOW_FILE(h, false, false, true, board("FORTUNE"));
        const std::string got = sent();
        for (const auto& s : c.shown) EXPECT_NE(got.find(s + "\r\n"), std::string::npos) << c.at << got;
        for (const auto& s : c.hidden) EXPECT_EQ(got.find(s), std::string::npos) << c.at << got;
    }
    // Without the seam the draws stay inside the file.
    h.display.random = nullptr;
    for (int i = 0; i < 50; ++i) EXPECT_LT(host::display_random(h, 7), 7u);
}

TEST_F(DisplayCommandsTest, TimeAndLevelCommands) {
    auto& s = h.session;
    s.seconds_on = 600;
    s.seconds_since_logon = 480;  // logged on two minutes into the call
    write_lines("UP", {"~UWT 20", "~USP 30"});
    SHOW_FILE(h, false, false, true, board("UP"));
    EXPECT_EQ(s.access_level, 20);
    EXPECT_EQ(s.user.ACCESSLEVEL, 60);
    EXPECT_EQ(s.call_limit, 120 + 30 * 60);  // 30 minutes from the logon
    EXPECT_EQ(s.user.TIME_ALLOWED, 30);

    write_lines("PERM", {"~UWP 70", "~UST 5"});
    SHOW_FILE(h, false, false, true, board("PERM"));
    EXPECT_EQ(s.access_level, 70);
    EXPECT_EQ(s.user.ACCESSLEVEL, 70);
    EXPECT_EQ(s.call_limit, 120 + 5 * 60);
    EXPECT_EQ(s.user.TIME_ALLOWED, 30);

    // Bad numbers change nothing.
    write_lines("BAD", {"~UWP lots", "~UWT 300", "~UST -5", "~USP"});
    SHOW_FILE(h, false, false, true, board("BAD"));
    EXPECT_EQ(s.access_level, 70);
    EXPECT_EQ(s.user.ACCESSLEVEL, 70);
    EXPECT_EQ(s.call_limit, 120 + 5 * 60);
    EXPECT_EQ(s.user.TIME_ALLOWED, 30);
    EXPECT_EQ(sent().find("lots"), std::string::npos);
}

TEST_F(DisplayCommandsTest, AReReadOfAMissingRecordHangsUp) {
    write_lines("REREAD", {"~UR", "not shown"});
    SHOW_FILE(h, false, false, true, board("REREAD"));
    const std::string got = sent();
    EXPECT_NE(got.find("JOHN SMITH record missing on re-read"), std::string::npos) << got;
    EXPECT_TRUE(h.session.logoff_request);
    EXPECT_EQ(got.find("not shown"), std::string::npos);
}

TEST_F(DisplayCommandsTest, AReReadTakesTheStoredRecord) {
    USERRECORD stored = h.session.user;
    stored.ACCESSLEVEL = 90;
    stored.TIME_ALLOWED = 60;
    stored.SCRL_LINES = 40;
    ASSERT_TRUE(host::INSERT_USER(h, stored));
    write_lines("REREAD", {"~SF", "~UR", "still here"});
    SHOW_FILE(h, false, false, true, board("REREAD"));
    EXPECT_EQ(h.session.user.SCRL_LINES, 40);  // the end of the file keeps what was read
    EXPECT_EQ(h.session.access_level, 90);
    EXPECT_EQ(h.session.call_limit, 60 * 60);
    EXPECT_NE(sent().find("still here"), std::string::npos);
    EXPECT_FALSE(h.session.logoff_request);
}

TEST_F(DisplayCommandsTest, QuestionsPausesBellsAndTheLog) {
    write_lines("MIX", {"~YY Continue?", "yes line", "~YN Really?", "really line", "~Y? Sure?", "sure line",
                        "~P Press a key", "~GR", "~1 private note", "~2 public note", "~AO", "end"});
    answers({"", "", "y", "x"});
    h.session.sysop_available = false;
    SHOW_FILE(h, false, false, true, board("MIX"));
    const std::string got = sent();
    EXPECT_NE(got.find("yes line"), std::string::npos);     // Enter: yes by default
    EXPECT_EQ(got.find("really line"), std::string::npos);  // Enter: no by default
    EXPECT_NE(got.find("sure line"), std::string::npos);
    EXPECT_NE(got.find("Press a key\b\b\b\b\b\b\b\b\b\b\b"), std::string::npos) << got;
    EXPECT_NE(got.find('\x07'), std::string::npos);
    EXPECT_NE(got.find("end"), std::string::npos);
    EXPECT_TRUE(h.session.sysop_available);
    EXPECT_TRUE(h.session.bell);
    const std::string log = log_text();
    EXPECT_NE(log.find("private note"), std::string::npos);
    EXPECT_NE(log.find("public note"), std::string::npos);
    EXPECT_EQ(got.find("note"), std::string::npos);
}

TEST_F(DisplayCommandsTest, WordsTypedAheadAnswerAPauseToo) {
    // "y x y": the first question takes "y"; the pause, whose text is held
    // back while words are pending, takes "x" instead of waiting unseen.
    write_lines("AHEAD", {"~YY Go on?", "~P Press a key", "~YY Again?", "shown"});
    answers({"y x y"});
    SHOW_FILE(h, false, false, true, board("AHEAD"));
    const std::string got = sent();
    EXPECT_NE(got.find("shown\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("Press a key"), std::string::npos) << got;
    EXPECT_EQ(got.find('\b'), std::string::npos) << got;
    EXPECT_FALSE(h.session.logoff_request);
}

TEST_F(DisplayCommandsTest, AbortAllowedOrNotAndTheLocalBell) {
    // ~FF: the caller's ^C does not cut the file short; ~FO lets it.
    for (const std::string command : {"~FF", "~FO"}) {
        std::vector<std::string> lines = {"~FF", "first", command};
        for (int i = 1; i <= 30; ++i) lines.push_back("kept " + std::to_string(i));
        write_lines("ABORT", lines);
        line.type_after(clock, 0.0, "\x03");
        SHOW_FILE(h, false, false, true, board("ABORT"));
        const std::string got = sent();
        EXPECT_NE(got.find("first"), std::string::npos);
        EXPECT_EQ(got.find("kept 30") != std::string::npos, command == "~FF") << command << got;
    }

    // A nested file, a random paragraph or a bulletin menu ends with the
    // outer file still abortable: ^C during the pause after it cuts the rest.
    write_lines("INNER", {"inner"});
    ASSERT_EQ(platform::write_file_text(board("SAYINGS"), "\r\nsaying\r\n"), 0);
    h.display.random = [](std::uint64_t) { return std::uint64_t{0}; };
    const std::uint8_t page = h.session.user.SCRL_LINES;
    h.session.user.SCRL_LINES = 0;  // no "More" in the way
    const std::vector<std::string> middles[] = {
        {"~L " + board("INNER")},
        {"~W " + board("SAYINGS")},
        {"~BL", "menu", "~BL", "~BC", "QUIT", "~BC", "~BO Q", "~BM Pick? "},
    };
    for (const auto& middle : middles) {
        std::vector<std::string> lines = middle;
        lines.push_back("~E");
        for (int i = 1; i <= 10; ++i) lines.push_back("after " + std::to_string(i));
        write_lines("OUTER", lines);
        h.display.bulletin_level = 0;
        if (middle.size() > 1) line.type_after(clock, 0.0, "Q\r");
        line.type_after(clock, 0.2, "\x03");
        SHOW_FILE(h, false, false, true, board("OUTER"));
        const std::string got = sent();
        EXPECT_EQ(got.find("after 10"), std::string::npos) << middle[0] << got;
        EXPECT_FALSE(h.out.abort_allowed);  // and forbidden once the file is done
    }
    h.display.random = nullptr;
    h.session.user.SCRL_LINES = page;

    h.session.bell = false;
    write_lines("BELL", {"~GL"});
    SHOW_FILE(h, false, false, true, board("BELL"));
    EXPECT_EQ(speaker.starts(), 0u);
    h.session.bell = true;
    SHOW_FILE(h, false, false, true, board("BELL"));
    EXPECT_EQ(speaker.starts(), 1u);
    EXPECT_FALSE(speaker.sounding());
    EXPECT_EQ(sent().find('\x07'), std::string::npos);  // the local bell stays local
}

TEST_F(DisplayCommandsTest, TheUserRecordWrittenNowAndValidationOnTheHook) {
    ASSERT_TRUE(host::INSERT_USER(h, h.session.user));
    h.session.user.TIME_ALLOWED = 77;
    std::vector<std::string> seen;
    h.display.command = [&](host::Host&, host::DisplayFile&, const std::string& token, std::string&) {
        seen.push_back(token);
        return false;
    };
    write_lines("SAVE", {"~UE0", "~UV"});
    SHOW_FILE(h, false, false, true, board("SAVE"));
    EXPECT_EQ(seen, std::vector<std::string>{"UV"});
    USERRECORD stored;
    stored.NAME = h.session.user.NAME;
    ASSERT_TRUE(host::FIND_USER(h, false, stored));
    EXPECT_EQ(stored.TIME_ALLOWED, 77);
}

TEST_F(DisplayCommandsTest, AWaitingScreenMacroFileIsInterpreted) {
    h.session.mode = WAITING;
    h.session.logged_on = false;
    h.session.sysop_available = false;
    write_lines("CTL-F2.MAC", {"~AO", "~1 sysop is in"});
    keyboard.press(platform::scan::ctrl_f(2));
    host::waiting_keys(h);
    EXPECT_EQ(h.session.mode, WAITING);
    EXPECT_TRUE(h.session.sysop_available);
    EXPECT_TRUE(h.session.bell);
    EXPECT_NE(log_text().find("sysop is in"), std::string::npos);
    EXPECT_EQ(sent(), "");  // nothing reaches the line
}

TEST_F(DisplayCommandsTest, JunkLongLinesAndStrayCommandsNeverHang) {
    std::string junk;
    // Every byte but the line ends and ^Z (a text file ends at ^Z).
    for (int i = 0; i < 512; ++i) {
        const int b = i % 256;
        junk += static_cast<char>(b == 13 || b == 10 || b == 26 ? 'x' : b);
    }
    const std::string text = junk + "\r\n" + std::string(300, '~') + "\r\n~I\r\n~IA\r\n~Q\r\n~B\r\n~U\r\n~~~ ,, ~\r\nseen\r\n" + "~J" +
                             std::string(280, 'L') + "\r\nlast\r\n";
    ASSERT_EQ(platform::write_file_text(board("JUNK"), text), 0);
    SHOW_FILE(h, true, false, true, board("JUNK"));
    // The long jump finds no label and the file ends there.
    const std::string got = sent();
    EXPECT_EQ(got.find("last"), std::string::npos) << got;
    EXPECT_NE(got.find("seen\r\n"), std::string::npos);  // the junk and the strays passed
    EXPECT_EQ(got.find('~'), std::string::npos);           // every ~ was a command
    EXPECT_EQ(h.display.depth, 0);
}

}  // namespace
}  // namespace cvn::test
