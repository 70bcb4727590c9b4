// The menu loop as a caller meets it: menu files written with the record
// codec, keys typed on the fake line, what the caller is sent.
#include <gtest/gtest.h>

#include "global/text.h"
#include "host/core/startup.h"
#include "host/menus/prompts.h"
#include "tests/host/menus/menus_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class MenusTest : public MenuFixture {
protected:
    void SetUp() override {
        remote_caller();
        write_conferences(3);
    }
};

TEST_F(MenusTest, SameKeyRunsTheFirstEntryTheCallerMayUse) {
    user_flag(U_HOT_KEYS);
    write_menus(1, {menu({{'R', 50, "MENU2", "Read high"}, {'R', 20, "MENU3", "Read low"}, {'G', 10, "BYE", "Bye"}}),
                    menu({{'X', 0, "MENU1", "Two"}}), menu({{'X', 0, "MENU1", "Three"}})});
    const std::string out = run("R");
    EXPECT_EQ(h.session.menu, 3);
    // The entry above the caller's level is neither offered nor echoed.
    EXPECT_EQ(out.find("Read high"), std::string::npos);
    EXPECT_NE(out.find("Read low\r\n"), std::string::npos);
    EXPECT_NE(out.find("Three"), std::string::npos);
}

TEST_F(MenusTest, LevelEqualToTheEntrysIsEnough) {
    write_menus(1, {menu({{'A', 21, "MENU2", "Above"}, {'B', 20, "MENU3", "Equal"}}), menu({{'X', 0, "MENU1", "Two"}}),
                    menu({{'X', 0, "MENU1", "Three"}})});
    const std::string out = run("A\rB\r");
    EXPECT_NE(out.find("Invalid Command"), std::string::npos);  // A is not offered
    EXPECT_EQ(h.session.menu, 3);
}

TEST_F(MenusTest, MenuOfferingNothingEndsTheCallAfterTheFirstCommand) {
    write_menus(1, {menu({{'R', 50, "MENU2", "Read"}, {'G', 60, "BYE", "Bye"}})});
    const std::string out = run("?\r\r\r");
    EXPECT_FALSE(ended_by_inactivity(out));
    EXPECT_EQ(count(out, "Command? "), 1u);  // asked once, then the call ends
    EXPECT_EQ(out.find("Read"), std::string::npos);
    EXPECT_TRUE(logged("Menu #1 has nothing for level 20"));
}

TEST_F(MenusTest, EndMarkHidesTheEntriesAfterIt) {
    MENU_RECORD_TYPE m = menu({{'A', 0, "MENU2", "Alpha"}, {'B', 0, "MENU2", "Beta"}});
    m.MSEL[2] = ' ';  // blank key hides an entry
    m.MSEL[3] = MENU_END;
    m.MSEL[4] = 'C';
    m.MFILE[4] = "MENU2";
    m.MPROMPT[4] = "Gamma";
    write_menus(1, {m, menu({{'X', 0, "MENU1", "Two"}})});
    const std::string out = run("C\rB\r");
    EXPECT_NE(out.find("Alpha"), std::string::npos);
    EXPECT_EQ(out.find("Beta"), std::string::npos);
    EXPECT_EQ(out.find("Gamma"), std::string::npos);
    EXPECT_EQ(count(out, "Invalid Command"), 2u);
    EXPECT_EQ(h.session.menu, 1);
}

TEST_F(MenusTest, ExpertSeesTheMenuOnlyAfterAQuestionMark) {
    user_flag(U_XPERT_MODE);
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha item"}})});
    line.type("A\r");
    line.type_after(clock, 5, "?\r");
    host::MENU_LOOP(h);
    const std::string out = sent();
    EXPECT_EQ(count(out, "Alpha item"), 1u);
    EXPECT_GT(out.find("Alpha item"), out.find("Command? ?"));
}

TEST_F(MenusTest, NoviceSeesTheMenuBeforeEveryPrompt) {
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha item"}})});
    const std::string out = run("A\rA\r");
    EXPECT_EQ(count(out, "Alpha item"), 3u);  // the last before the silent prompt
}


class MenusControlC : public MenusTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MenusControlC, AtTheFirstPromptSilencesNothingAfterIt) {
    // No status file and no welcome: nothing shown after the logon would
    // have ended the abortable output begun there.
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha item"}})});
    const bool hot = GetParam();
    SETBIT(h.session.user.FLAGS, U_HOT_KEYS, hot);
    line.type_after(clock, 5, hot ? "\x03?" : "\x03?\r");
    const std::string out = run("");
    EXPECT_EQ(count(out, "Alpha item"), 3u) << out;  // before the prompt, on "?", before the next
}
INSTANTIATE_TEST_SUITE_P(LineAndHotKeys, MenusControlC, ::testing::Bool());

TEST_F(MenusTest, WordsAfterTheKeyStayForTheEntrysOwnQuestion) {
    // R sets the page length; the "5" typed after it answers that question.
    write_menus(1, {menu({{'R', 0, "STAT4", "Page length"}})});
    const std::string out = run("R 5\r");
    EXPECT_EQ(h.session.user.SCRL_LINES, 5);
    EXPECT_EQ(out.find("Invalid Command"), std::string::npos);
    EXPECT_EQ(out.find("Must be between"), std::string::npos);
}

TEST_F(MenusTest, TypeAheadNeverReachesTheNextMenuPrompt) {
    // The menu prompt clears what was typed ahead: "B" after "A" is dropped.
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}, {'B', 0, "MENU2", "Beta"}}), menu({{'X', 0, "MENU1", "x"}})});
    run("A B\r");
    EXPECT_EQ(h.session.menu, 1);
}

// --- conferences by number --------------------------------------------------

struct MaraCase {
    std::string command;
    int conference;           // current afterwards
    std::string shown;        // what the caller sees
};

class MaraTest : public MenusTest, public ::testing::WithParamInterface<MaraCase> {};

TEST_P(MaraTest, ChangesUpToTheHighestConference) {
    const MaraCase& c = GetParam();
    write_menus(1, {menu({{'J', 0, c.command, "Join"}}, "One? ")});
    write_menus(2, {menu({{'J', 0, "MARA1", "Join"}}, "Two? ")});
    write_menus(3, {menu({{'J', 0, "MARA1", "Join"}}, "Three? ")});
    const std::string out = run("J\r");
    EXPECT_EQ(h.session.conference, c.conference);
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Menus, MaraTest,
                         ::testing::Values(MaraCase{"MARA3", 3, "Three? "}, MaraCase{"MARA2", 2, "Two? "},
                                           MaraCase{"MARA4", 1, "Invalid Conference Number: 4"},
                                           MaraCase{"MARA0", 1, "Invalid Conference Number: 0"},
                                           MaraCase{"MARAX", 1, "Invalid Conference Number: X"},
                                           MaraCase{"MARA", 1, "Conference #"}));

TEST_F(MenusTest, ConferenceChangeKeepsTheMenuNumberWhenTheNewConferenceHasIt) {
    write_menus(1, {menu({{'M', 0, "MENU2", "Two"}}), menu({{'J', 0, "MARA2", "Join"}, {'K', 0, "MARA3", "Join"}})});
    write_menus(2, {menu({}, "Two one? "), menu({{'K', 0, "MARA3", "Join"}}, "Two two? ")});
    write_menus(3, {menu({{'X', 0, "MENU1", "x"}}, "Three one? ")});
    const std::string out = run("M\rJ\rK\r");
    EXPECT_NE(out.find("Two two? "), std::string::npos);
    // Conference 3 has no menu 2: the error, then its menu 1.
    EXPECT_NE(out.find("Error reading menu #2\r\n"), std::string::npos);
    EXPECT_NE(out.find("Three one? "), std::string::npos);
    EXPECT_EQ(h.session.conference, 3);
    EXPECT_EQ(h.session.menu, 1);
}

// --- command files ----------------------------------------------------------

struct CommandFileCase {
    bool in_menus, in_work;
    std::string shown;  // empty: nothing runs
};

class CommandFileTest : public MenusTest, public ::testing::WithParamInterface<CommandFileCase> {};

TEST_P(CommandFileTest, MenuDirectoryFirstThenWorkDirectory) {
    const CommandFileCase& c = GetParam();
    write_menus(1, {menu({{'H', 0, "help", "Help"}})});
    if (c.in_menus) write_text(menu_dir(1) + "/HELP.CMD", "Help from the menu directory\r\n");
    if (c.in_work) write_text(board("HELP.CMD"), "Help from the work directory\r\n");
    const std::string out = run("H\r");
    if (c.shown.empty()) {
        EXPECT_EQ(out.find("Help from"), std::string::npos);
        // The join makes conference 1's empty message base; nothing else is an error.
        std::string rest = out;
        const auto made = rest.find("ERROR: Creating message file: ");
        if (made != std::string::npos) rest.erase(made, 5);
        EXPECT_EQ(rest.find("ERROR"), std::string::npos) << out;
    } else {
        EXPECT_EQ(count(out, "Help from"), 1u);
        EXPECT_NE(out.find(c.shown), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Menus, CommandFileTest,
                         ::testing::Values(CommandFileCase{true, true, "Help from the menu directory"},
                                           CommandFileCase{false, true, "Help from the work directory"},
                                           CommandFileCase{true, false, "Help from the menu directory"},
                                           CommandFileCase{false, false, ""}));

TEST_F(MenusTest, ColourVariantInTheMenuDirectoryBeatsThePlainFileOfTheWorkDirectory) {
    user_flag(U_COLOR);
    write_menus(1, {menu({{'H', 0, "HELP", "Help"}})});
    write_text(menu_dir(1) + "/HELP.CMC", "Help in colour\r\n");
    write_text(board("HELP.CMD"), "Help from the work directory\r\n");
    const std::string out = run("H\r");
    EXPECT_NE(out.find("Help in colour"), std::string::npos);
    EXPECT_EQ(out.find("Help from the work directory"), std::string::npos);
}

// --- damaged and missing files ----------------------------------------------

TEST_F(MenusTest, NoMenuFileEndsTheCallWithTheFatalError) {
    const std::string out = run("\r");
    EXPECT_NE(out.find("Error reading menu #1\r\n"), std::string::npos);
    EXPECT_NE(out.find("Fatal Error: No menus defined to board #:1"), std::string::npos);
    EXPECT_TRUE(logged("Fatal Error: No menus defined to board #:1"));
    EXPECT_FALSE(ended_by_inactivity(out));
    EXPECT_FALSE(line.dtr());  // hung up
}

TEST_F(MenusTest, MenuPastTheEndOfAShortFileFallsBackToMenuOne) {
    MENU_RECORD_TYPE one = menu({{'A', 0, "MENU2", "Two"}, {'B', 0, "MENU3", "Three"}}, "One? ");
    write_menus(1, {one});
    // Menu 2 is cut short: only part of its record is there.
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(platform::read_file_bytes(menu_dir(1) + "/MENUS.CVN", bytes), 0);
    const auto two = menu({{'X', 0, "MENU1", "x"}}, "Two? ").bytes();
    bytes.insert(bytes.end(), two.begin(), two.begin() + 1000);
    ASSERT_EQ(platform::write_file_bytes(menu_dir(1) + "/MENUS.CVN", bytes), 0);

    const std::string out = run("A\rB\r");
    EXPECT_NE(out.find("Error reading menu #2\r\n"), std::string::npos);
    EXPECT_NE(out.find("Error reading menu #3\r\n"), std::string::npos);
    EXPECT_EQ(out.find("Two? "), std::string::npos);
    EXPECT_EQ(h.session.menu, 1);
    EXPECT_TRUE(ended_by_inactivity(out));  // the caller stays on
}

TEST_F(MenusTest, MissingConferenceFileIsReportedAndEndsTheCall) {
    std::filesystem::remove(board("CONFRNCE.CVN"));
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    const std::string out = run("\r");
    EXPECT_TRUE(logged("Error reading the conference definition file"));
    EXPECT_NE(out.find("Fatal Error: No menus defined to board #:1"), std::string::npos);
    EXPECT_FALSE(line.dtr());
}

TEST_F(MenusTest, InvalidMenuNumbersLeaveTheCallerWhereHeWas) {
    write_menus(1, {menu({{'A', 0, "MENU0", "a"}, {'B', 0, "MENUX", "b"}, {'C', 0, "MENU", "c"}}, "One? ")});
    const std::string out = run("A\rB\rC\r");
    EXPECT_NE(out.find("Invalid Menu: 0\r\n"), std::string::npos);
    EXPECT_NE(out.find("Invalid Menu: X\r\n"), std::string::npos);
    EXPECT_NE(out.find("Invalid Menu: \r\n"), std::string::npos);
    EXPECT_EQ(h.session.menu, 1);
}

// --- the generated menu -----------------------------------------------------

TEST_F(MenusTest, GeneratedMenuHasTwoColumns) {
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}, {'B', 0, "MENU1", "Beta"}, {'C', 0, "MENU1", "Gamma"}})});
    SELECT_CONFERENCE(h, 1);
    sent();
    SHOW_MENU(h);
    EXPECT_EQ(sent(), "\r\nA  " + pad_right("Alpha", 30) + " B  Beta\r\nC  " + pad_right("Gamma", 30) + " \r\n");
}

TEST_F(MenusTest, GeneratedMenuInColourWithTheSysopItems) {
    user_flag(U_COLOR);
    h.session.access_level = 110;  // SECURITY[11]
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}, {'B', 0, "MENU1", "Beta"}})});
    SELECT_CONFERENCE(h, 1);
    FORGET_LAST_COLOR(h);
    sent();
    SHOW_MENU(h);
    const std::string red = "\x1b[1;31m", yellow = "\x1b[1;33m";
    EXPECT_EQ(sent(), "\r\n" + red + "A  " + yellow + pad_right("Alpha", 30) + " " + red + "B  " + yellow +
                          "Beta\r\n\r\n" + red + "#  " + yellow + pad_right("Sysop Menu ", 30) + " " + red + "!  " +
                          yellow + "Conference Maintenance \r\n");
}

TEST_F(MenusTest, MenuDisplayFileReplacesTheGeneratedMenu) {
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}}), menu({{'A', 0, "MENU1", "Alpha"}})});
    write_text(menu_dir(1) + "/MENU2", "The second menu, drawn by hand\r\n");
    SELECT_CONFERENCE(h, 1);
    SELECT_MENU(h, 2);
    sent();
    SHOW_MENU(h);
    const std::string out = sent();
    EXPECT_NE(out.find("The second menu, drawn by hand"), std::string::npos);
    EXPECT_EQ(out.find("Alpha"), std::string::npos);
    SELECT_MENU(h, 1);
    SHOW_MENU(h);
    EXPECT_NE(sent().find("Alpha"), std::string::npos);
}

// --- the keys of the loop ----------------------------------------------------

TEST_F(MenusTest, MaintenanceKeysRefusedToOrdinaryCallers) {
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    const std::string out = run("!\r#\r");
    EXPECT_EQ(count(out, "Invalid Command"), 2u);
    EXPECT_EQ(out.find("Maintinance"), std::string::npos);
}

TEST_F(MenusTest, ConferenceSysopGetsTheConferenceKeyOnly) {
    user_flag(U_HOT_KEYS);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 3);
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    const std::string out = run("!Q#");
    EXPECT_NE(out.find("Sub-Board Maintinance\r\n\r\nS)ingle user."), std::string::npos);
    EXPECT_NE(out.find("(? for options): "), std::string::npos);  // "#" refused
    EXPECT_EQ(out.find("User Maintinance"), std::string::npos);
}

TEST_F(MenusTest, SysopGetsBothKeys) {
    user_flag(U_HOT_KEYS);
    h.session.access_level = 110;
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    const std::string out = run("#Q!Q");
    EXPECT_NE(out.find("User Maintinance\r\n\r\n[C]hange user info\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("C, P, U, R (? for menu): Q\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sub-Board Maintinance\r\n\r\nS)ingle user."), std::string::npos);
    EXPECT_EQ(out.find("(? for options): "), std::string::npos);
}

TEST_F(MenusTest, HotKeyCallerGetsTheEntryEchoedAndAHintOnce) {
    user_flag(U_HOT_KEYS);
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    const std::string out = run("zzA?");
    EXPECT_EQ(count(out, "(? for options): "), 1u);
    EXPECT_NE(out.find("Alpha\r\n\r\n"), std::string::npos);  // echo, then MENU's empty line
    EXPECT_NE(out.find("?\r\n"), std::string::npos);
}

// --- after the logon ----------------------------------------------------------

struct StartCase {
    int lastboard;
    int level_in_two;     // the caller's level in conference 2
    int access_level;
    int conference;       // where the caller starts
};

class StartTest : public MenusTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, StartConference) {
    const StartCase& c = GetParam();
    for (int k = 1; k <= 3; ++k) write_menus(k, {menu({{'A', 0, "MENU1", "Alpha"}})});
    h.session.user.LASTBOARD = static_cast<std::uint8_t>(c.lastboard);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 1);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 2, c.level_in_two);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 3, 2);
    h.session.access_level = static_cast<std::uint8_t>(c.access_level);
    run("");
    EXPECT_EQ(h.session.conference, c.conference);
}

INSTANTIATE_TEST_SUITE_P(Menus, StartTest,
                         ::testing::Values(StartCase{0, 1, 20, 1}, StartCase{4, 1, 20, 1}, StartCase{255, 1, 20, 1},
                                           StartCase{3, 1, 20, 3}, StartCase{2, 1, 20, 2}, StartCase{2, 0, 20, 1},
                                           StartCase{2, 0, 80, 2},    // conference functions (SECURITY[8])
                                           StartCase{2, 0, 79, 1}));

TEST_F(MenusTest, UserStatusFileShownAfterLogon) {
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha item"}})});
    write_text(board("USRSTAT"), "Your statistics\r\n");
    const std::string out = run("");
    EXPECT_NE(out.find("Your statistics"), std::string::npos);
    EXPECT_LT(out.find("Your statistics"), out.find("Alpha item"));
}

TEST_F(MenusTest, ReturnFromAnExternalKeepsTheMenuAndShowsNothingFirst) {
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha item"}}), menu({{'A', 0, "MENU1", "Second item"}}, "Two? ")});
    write_text(board("USRSTAT"), "Your statistics\r\n");
    h.core.resumed = true;
    h.session.menu = 2;
    line.type("?\r");
    MENU_LOOP(h);
    const std::string out = sent();
    EXPECT_EQ(out.find("Your statistics"), std::string::npos);
    // The menu appears only when asked for.
    EXPECT_LT(out.find("Two? "), out.find("Second item"));
    EXPECT_EQ(h.session.menu, 2);
    EXPECT_FALSE(h.core.resumed);
}

// --- the built-in table --------------------------------------------------------

TEST(MenusBuiltin, WhichCommandsAreBuiltIn) {
    for (const char* c : {"MENU3", "MENU", "MARA", "MARA12", "FARA", "FARA2", "STAT", "STAT5", "COMM", "USER", "MAIL",
                          "POST", "QSCA", "READ", "YELL", "ZIPR", "DOWN", "FIND", "LIST", "RAWD", "TYPE", "UPLO",
                          "NEWF", "SCAN", "MENUXYZ"})
        EXPECT_TRUE(IS_BUILTIN(c)) << c;
    // Codes without a number are whole words: READX is a command file.
    for (const char* c : {"READX", "USER1", "YELLS", "HELP", "MEN", "", "GOODBYE", "read"})
        EXPECT_FALSE(IS_BUILTIN(c)) << c;
}

// The message built-ins reach their commands (each here on a conference
// without messages, and a caller without a zip set).
TEST_F(MenusTest, MessageBuiltinsRunTheirCommands) {
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 2);
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    SELECT_CONFERENCE(h, 1);
    struct Case {
        std::string command, shown;
    };
    for (const Case& c : {Case{"QSCA", "There are no messages to scan\r\n"},
                          Case{"SCAN", "There are no messages to scan\r\n"},
                          Case{"ZIPR", "Your Zip is not configured.\r\n"}}) {
        sent();
        std::string command = c.command;
        RUN_BUILTIN(h, command);
        EXPECT_NE(sent().find(c.shown), std::string::npos) << c.command;
        EXPECT_TRUE(command.empty());
    }
    write_menus(0, {menu({{'A', 0, "MENU1", "Alpha"}})});  // the mail conference's own
    line.type("Q\r");
    std::string command = "MAIL";
    RUN_BUILTIN(h, command);
    EXPECT_NE(sent().find("[R]ead mail [F]rom you [S]end or [Q]uit mail: "), std::string::npos);
    EXPECT_EQ(h.session.conference, 1);
}

TEST_F(MenusTest, ReadAndPostNeedTheirConferenceLevel) {
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 0);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 2, 1);
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    write_menus(2, {menu({{'A', 0, "MENU1", "Alpha"}})});
    SELECT_CONFERENCE(h, 1);
    sent();
    std::string command = "READ";
    RUN_BUILTIN(h, command);
    EXPECT_EQ(sent(), "You can't read messages in this conference.\r\n");
    SELECT_CONFERENCE(h, 2);
    sent();
    command = "POST";
    RUN_BUILTIN(h, command);
    EXPECT_EQ(sent(), "You can't post messages in this conference.\r\n");
    command = "READ";
    RUN_BUILTIN(h, command);
    // Level 1 reaches the reader (this board's bases cannot be created).
    const std::string out = sent();
    EXPECT_NE(out.find("There are no messages to read\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("You can't read"), std::string::npos) << out;
}

TEST_F(MenusTest, PostAndCommentGoToMessageEntry) {
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 2);
    write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
    SELECT_CONFERENCE(h, 1);
    sent();
    for (std::string command : {"POST", "COMM"}) {
        line.type("\r\r");
        RUN_BUILTIN(h, command);
        const std::string out = sent();
        EXPECT_EQ(out.find("Not available yet"), std::string::npos) << command;
        EXPECT_NE(out.find("To: "), std::string::npos) << command;
    }
}

}  // namespace
}  // namespace cvn::test
