// The caller's settings form and what hangs off it, the userlog and the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/text.h"
#include "host/messages/conference.h"
#include "host/session/output.h"
#include "tests/host/users/logon_fixture.h"

namespace cvn::test {
namespace {

using host::SETTINGS_FORM;

class SettingsTest : public LogonFixture {
protected:
    SettingsTest() {
        USERRECORD ann = known("ANN BAKER", "PW");
        ann.ALIAS = "Baker Girl";
        ann.LAST_ON = packed(2026, 2, 28, 13, 5);
        USERRECORD john = known("JOHN SMITH", "SECRET");
        john.ALIAS = "THE DUDE";
        john.LAST_ON = packed(2026, 3, 1, 0, 7);
        USERRECORD zed = known("ZED ZULU", "Z");
        write_users({ann, john, zed});
        std::string out;
        // Every test starts with John logged on.
        EXPECT_TRUE(logon("JOHN SMITH\rSECRET\r", out)) << out;
    }

    // Runs the settings form (or one setting) with these answers.
    std::string form(int selection, const std::string& keys) {
        answer(keys);
        SETTINGS_FORM(h, selection);
        return sent();
    }

    bool flag(int bit) const { return GETBIT(h.session.user.FLAGS, bit); }

    // Conferences 0..highest; k's DEFAULT_ACCESS is levels[k].
    void write_conferences(const std::vector<int>& levels) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            CONFERENCE_TYPE c;
            c.NAME = k == 0 ? "Private Mail" : "Conference " + std::to_string(k);
            c.FILE_NAME = "CONF" + std::to_string(k);
            c.MENU_DIRECTORY = dir;
            c.MESSAGE_DIRECTORY = dir;
            c.FILE_DIRECTORY = dir;
            c.DEFAULT_ACCESS = static_cast<std::uint8_t>(levels[k]);
            const auto rec = c.bytes();
            bytes.insert(bytes.end(), rec.begin(), rec.end());
        }
        ASSERT_EQ(platform::write_file_bytes(board("CONFRNCE.CVN"), bytes), 0);
        h.conferences.highest = -1;
    }
};

TEST_F(SettingsTest, FormChangesWhatTheLogoffKeeps) {
    const std::string out = form(-1, "11\r4\r40\r6\r/X\r8\r\r");
    EXPECT_NE(out.find("Current User Settings:"), std::string::npos) << out;
    EXPECT_NE(out.find("Expert Mode Toggled On "), std::string::npos);
    EXPECT_NE(out.find("Hot Keys toggled On "), std::string::npos);
    EXPECT_NE(out.find("Lines per page [23] (0=continuous): "), std::string::npos);
    EXPECT_NE(out.find("Messages must now end with: /X"), std::string::npos);
    EXPECT_TRUE(flag(U_XPERT_MODE));
    ASSERT_TRUE(host::SAVE_USER(h));
    const USERRECORD saved = read_users()[1];
    EXPECT_EQ(saved.NAME, "JOHN SMITH");
    EXPECT_TRUE(user_xpert_mode(saved));
    EXPECT_TRUE(user_hot_keys(saved));
    EXPECT_EQ(saved.SCRL_LINES, 40);
    EXPECT_EQ(saved.TERMINATOR, "/X");
    // Nothing else moved.
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN BAKER", "JOHN SMITH", "ZED ZULU"}));
}

TEST_F(SettingsTest, TheListAsShown) {
    SETBIT(h.session.user.FLAGS, U_GRAPHICS, true);
    h.session.user.TERMINATOR = "/X";
    const std::string out = form(-1, "?\r\r");
    EXPECT_EQ(count(out, "Current User Settings:"), 2u);
    EXPECT_NE(out.find("  1) Graphics: On               2) Color: Off"), std::string::npos) << out;
    EXPECT_NE(out.find("  3) Full Screen Edit: Off      4) Lines Per page: 23"), std::string::npos);
    EXPECT_NE(out.find("  5) Password: ......           6) Message Terminator: /X"), std::string::npos);
    EXPECT_NE(out.find("  7) Zip-Read Settings          8) Hot Keys: Off"), std::string::npos);
    EXPECT_NE(out.find("  9) Set Custom Colors         10) Personal Message Beep: Off"), std::string::npos);
    EXPECT_NE(out.find(" 11) Expert Mode Off           12) Check Mail at logon: Off"), std::string::npos);
    EXPECT_EQ(out.find("13) Alias"), std::string::npos);
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
}

// The colour a caller sees a text in: the last colour sequence before it.
std::string colour_at(const std::string& out, std::size_t pos) {
    const std::size_t esc = out.rfind("\x1b[", pos);
    if (esc == std::string::npos) return "";
    return out.substr(esc, out.find('m', esc) + 1 - esc);
}

TEST_F(SettingsTest, ListLabelsAndValuesInTheirOwnColours) {
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    h.session.user.COLOR[3] = 4;  // labels
    h.session.user.COLOR[4] = 9;  // values
    const std::string label = "\x1b[" + std::string(host::COLOR_TABLE[4].attribute) + "m";
    const std::string value = "\x1b[" + std::string(host::COLOR_TABLE[9].attribute) + "m";
    ASSERT_NE(label, value);
    const std::string out = form(-1, "\r");
    for (const char* item : {"1) Graphics: ", "2) Color: ", "3) Full Screen Edit: ", "4) Lines Per page: ",
                             "5) Password: ", "6) Message Terminator: ", "7) Zip-Read Settings", "8) Hot Keys: ",
                             "9) Set Custom Colors", "10) Personal Message Beep: ", "12) Check Mail at logon: "}) {
        SCOPED_TRACE(item);
        const std::size_t at = out.find(item);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(colour_at(out, at), label);
        if (std::string(item).back() == ' ') {
            EXPECT_EQ(colour_at(out, at + std::string(item).size()), value);
        }
    }
    // What the next text is compared against is the colour last sent.
    EXPECT_EQ(h.out.last_color, colour_at(out, out.size()));
}

TEST_F(SettingsTest, LinesPerPageKeepsItsValueOnEmptyOrWrongAnswers) {
    form(4, "\r");
    EXPECT_EQ(h.session.user.SCRL_LINES, 23);
    const std::string out = form(4, "300\r0\r");
    EXPECT_NE(out.find("Must be between 0 and 255"), std::string::npos);
    EXPECT_EQ(h.session.user.SCRL_LINES, 0);
}

TEST_F(SettingsTest, SystemCommandsAreNoTerminator) {
    const std::string out = form(6, "/s\r\\A\r/X\r");
    EXPECT_NE(out.find("/s is a system command."), std::string::npos) << out;
    EXPECT_NE(out.find("\\A is a system command."), std::string::npos);
    EXPECT_EQ(count(out, "Please make another selection."), 2u);
    EXPECT_EQ(h.session.user.TERMINATOR, "/X");
    EXPECT_NE(form(-1, "\r").find("6) Message Terminator: /X"), std::string::npos);
    form(6, "\r");
    EXPECT_EQ(h.session.user.TERMINATOR, "");
    EXPECT_NE(form(-1, "\r").find("6) Message Terminator: Blank line"), std::string::npos);
}

TEST_F(SettingsTest, PasswordChange) {
    std::string out = form(5, "\r");
    EXPECT_NE(out.find("Current password: ......"), std::string::npos) << out;
    EXPECT_NE(out.find("Password not changed."), std::string::npos);
    out = form(5, "newpass\rnewpasx\r");
    EXPECT_NE(out.find("Password not changed..."), std::string::npos);
    EXPECT_EQ(h.session.user.PASSWORD, "SECRET");
    out = form(5, "newpass\rnewpass\r");
    EXPECT_EQ(out.find("not changed"), std::string::npos);
    EXPECT_EQ(h.session.user.PASSWORD, "NEWPASS");
    EXPECT_NE(out.find("Enter again: ......."), std::string::npos);
    ASSERT_TRUE(host::SAVE_USER(h));
    EXPECT_EQ(read_users()[1].PASSWORD, "NEWPASS");
    EXPECT_EQ(log_text().find("NEWPASS"), std::string::npos);
}

// The line drops while an answer is half typed: the setting keeps its value.
struct DropCase {
    std::string name;
    int selection;
    std::string keys;  // the last answer without its Enter
    std::string (*field)(const USERRECORD&);
    std::string kept;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class SettingsDropTest : public SettingsTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(SettingsDropTest, UnfinishedAnswerChangesNothing) {
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    SETBIT(h.config.FLAGS, SYSTEM_ALIAS, true);
    line.type(GetParam().keys);
    clock.after(30, [this] { line.set_carrier(false); });
    SETTINGS_FORM(h, GetParam().selection);
    EXPECT_FALSE(host::ONLINE(h));
    EXPECT_EQ(GetParam().field(h.session.user), GetParam().kept) << sent();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsDropTest,
    ::testing::Values(
        DropCase{"ColourValue", 9, "1\r1", [](const USERRECORD& u) { return std::to_string(u.COLOR[1]); }, "7"},
        DropCase{"PasswordConfirmation", 5, "newpass\rnewpass", [](const USERRECORD& u) { return u.PASSWORD; },
                 "SECRET"},
        DropCase{"NewPassword", 5, "newp", [](const USERRECORD& u) { return u.PASSWORD; }, "SECRET"},
        DropCase{"Alias", 13, "Mr Myst", [](const USERRECORD& u) { return u.ALIAS; }, "THE DUDE"},
        DropCase{"Terminator", 6, "/X", [](const USERRECORD& u) { return u.TERMINATOR; }, ""},
        DropCase{"LinesPerPage", 4, "4", [](const USERRECORD& u) { return std::to_string(u.SCRL_LINES); }, "23"}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return i.param.name; });

TEST_F(SettingsTest, AliasRefusedWhenAnyoneHasIt) {
    SETBIT(h.config.FLAGS, SYSTEM_ALIAS, true);
    for (const std::string taken : {"ann baker", "baker girl", "THE DUDE", "john smith"}) {
        const std::string out = form(13, taken + "\r");
        EXPECT_NE(out.find("Name already exists.  Alias unchanged."), std::string::npos) << taken;
        EXPECT_EQ(h.session.user.ALIAS, "THE DUDE");
    }
    EXPECT_NE(form(13, "Mr Mystery\r").find("Alias Name: "), std::string::npos);
    EXPECT_EQ(h.session.user.ALIAS, "Mr Mystery");
    const std::string out = form(14, "");
    EXPECT_NE(out.find("Use Alias Name Toggled On "), std::string::npos);
    const std::string list = form(-1, "\r");
    EXPECT_NE(list.find(" 13) Alias: Mr Mystery         14) Use Alias When Allowed: On "), std::string::npos) << list;
}

TEST_F(SettingsTest, WithoutAliasesThirteenAndFourteenDoNothing) {
    const std::string out = form(-1, "13\r14\r\r");
    EXPECT_EQ(out.find("Alias Name: "), std::string::npos);
    EXPECT_EQ(out.find("Toggled"), std::string::npos);
    EXPECT_EQ(out.find("Invalid Selection"), std::string::npos);
    EXPECT_FALSE(flag(U_ALIAS));
    EXPECT_EQ(h.session.user.ALIAS, "THE DUDE");
}

// A line whose modem bank translates for the caller offers the character
// set; the choice lasts for the call and leaves the user record alone.
TEST_F(SettingsTest, CharacterSetOnlyWhereTheLineTranslatesAndForThisCallOnly) {
    std::string out = form(-1, "15\r\r");
    EXPECT_EQ(out.find("15)"), std::string::npos) << out;
    EXPECT_EQ(out.find("Character Set"), std::string::npos);
    EXPECT_NE(out.find("Invalid Selection"), std::string::npos);
    EXPECT_TRUE(line.charset_choices().empty());

    const auto record = h.session.user.bytes();
    line.set_caller_charset(platform::LineCharset::utf8);
    out = form(-1, "15\r?\r15\r\r");
    const std::size_t first = out.find(" 15) Character Set: UTF-8");
    ASSERT_NE(first, std::string::npos) << out;
    const std::size_t now_cp437 = out.find("Character Set now CP437", first);
    ASSERT_NE(now_cp437, std::string::npos) << out;
    EXPECT_NE(out.find(" 15) Character Set: CP437", now_cp437), std::string::npos) << out;
    EXPECT_NE(out.find("Character Set now UTF-8", now_cp437), std::string::npos) << out;
    EXPECT_EQ(line.charset_choices(),
              (std::vector<platform::LineCharset>{platform::LineCharset::cp437, platform::LineCharset::utf8}));
    EXPECT_EQ(h.session.user.bytes(), record);

    // A local logon has no line to translate.
    h.session.mode = LOCAL;
    out = form(-1, "15\r\r");
    EXPECT_EQ(out.find("Character Set"), std::string::npos) << out;
}

TEST_F(SettingsTest, OtherNumbersAndTexts) {
    EXPECT_NE(form(15, "").find("Invalid Selection"), std::string::npos);
    EXPECT_NE(form(0, "").find("Invalid Selection"), std::string::npos);
    // Text that is no number does nothing; the form goes on until a blank.
    const std::string out = form(-1, "abc\r99\r1\r\r");
    EXPECT_EQ(count(out, "Invalid Selection"), 1u);
    EXPECT_NE(out.find("Graphics toggled On "), std::string::npos);
    EXPECT_EQ(count(out, "Select (?=List Blank=quit): "), 4u);
}

TEST_F(SettingsTest, EveryToggle) {
    struct Case {
        int n, bit;
        std::string text;
    };
    for (const Case& c : {Case{1, U_GRAPHICS, "Graphics toggled "}, Case{2, U_COLOR, "Color toggled "},
                          Case{3, U_FSEDIT, "Full Screen Edit toggled "}, Case{8, U_HOT_KEYS, "Hot Keys toggled "},
                          Case{10, U_MESS_BEEP, "Personal message beep toggled "},
                          Case{11, U_XPERT_MODE, "Expert Mode Toggled "}, Case{12, U_MAIL_CHECK, "Mail Check Toggled "}}) {
        const bool before = flag(c.bit);
        const std::string out = host::STRIP_COLOUR(form(c.n, ""));
        EXPECT_EQ(flag(c.bit), !before) << c.n;
        EXPECT_NE(out.find(c.text + host::on_off(!before)), std::string::npos) << c.n << out;
        form(c.n, "");
        EXPECT_EQ(flag(c.bit), before) << c.n;
    }
}

TEST_F(SettingsTest, ColoursOnlyForColourCallersAndOnlyOneToFourteen) {
    EXPECT_NE(form(9, "").find("Color Terminal Not Selected."), std::string::npos);
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    const std::string out = host::STRIP_COLOUR(form(9, "1\r15\r?\rabc\r3\r8\r2\r\r0\r"));
    EXPECT_EQ(h.session.user.COLOR[1], 3);
    EXPECT_EQ(h.session.user.COLOR[2], 7);
    // 15 and "abc" ask again; "?" lists the fourteen with the current one marked.
    EXPECT_EQ(count(out, "New Color for "), 5u) << out;
    EXPECT_NE(out.find("*7 White"), std::string::npos) << out;
    EXPECT_NE(out.find("14 White"), std::string::npos);
    EXPECT_EQ(count(out, "Color to change: "), 4u);
}

TEST_F(SettingsTest, ZipToggleOfAnUnreadableConferenceAndTheList) {
    write_conferences({0, 2, 0, 1});
    // John may read 1 and 3, not 2.
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 2);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 2, 0);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 3, 1);
    for (int n = 1; n <= 3; ++n) PUT_SET255(h.session.user.ZIP, n, true);
    const std::string out = form(7, "2\r4\r?\r\r");
    EXPECT_FALSE(IN_SET255(h.session.user.ZIP, 2));
    EXPECT_NE(out.find("Conference #2 [Conference 2] turned Off"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid Conference number"), std::string::npos);
    EXPECT_NE(out.find("Current Zip-Read Settings are:"), std::string::npos);
    EXPECT_NE(out.find("  1 On  Conference 1        "), std::string::npos) << out;
    EXPECT_NE(out.find("  3 On  Conference 3"), std::string::npos);
    EXPECT_EQ(out.find("  2 Off"), std::string::npos);
    ASSERT_TRUE(host::SAVE_USER(h));
    EXPECT_FALSE(IN_SET255(read_users()[1].ZIP, 2));
    // A readable conference turned off is listed, as Off.
    const std::string again = form(7, "3\r?\r\r");
    EXPECT_NE(again.find("  3 Off Conference 3"), std::string::npos) << again;
}

TEST_F(SettingsTest, NewCallerGetsEachConferencesDefaultAccess) {
    write_conferences({0, 2, 0, 3, 1});
    next_call();
    std::string out;
    ASSERT_TRUE(logon("NEW CALLER\rC\rPW\rPW\rTOWN\r5551234\r\r", out)) << out;
    const MACTYPE& m = h.session.user.M_ACCESS;
    EXPECT_EQ(GET_CONF_ACCESS(m, 1), 2);
    EXPECT_EQ(GET_CONF_ACCESS(m, 2), 0);
    EXPECT_EQ(GET_CONF_ACCESS(m, 3), 3);
    EXPECT_EQ(GET_CONF_ACCESS(m, 4), 1);
    EXPECT_EQ(GET_CONF_ACCESS(m, 5), 0);
    EXPECT_EQ(read_users()[2].NAME, "NEW CALLER");
    EXPECT_EQ(GET_CONF_ACCESS(read_users()[2].M_ACCESS, 3), 3);
}

// ---------------------------------------------------------------- userlog

TEST_F(SettingsTest, UserlogListsEveryone) {
    answer("A\r");
    host::USERLOG(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Name                  Last Called"), std::string::npos) << out;
    EXPECT_NE(out.find("ANN BAKER             02/28/26   1:05pm"), std::string::npos) << out;
    EXPECT_NE(out.find("JOHN SMITH            03/01/26   12:07am"), std::string::npos);
    EXPECT_NE(out.find("ZED ZULU"), std::string::npos);
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
}

// A name a caller chose is listed as typed: its macros and colour codes are
// not run for the caller who lists the users.
TEST_F(SettingsTest, UserlogShowsANameWithMacrosAsTyped) {
    USERRECORD odd = known("~C4ODD ~UNW", "X");
    odd.LAST_ON = packed(2026, 3, 2, 9, 30);
    std::vector<USERRECORD> all = read_users();
    all.push_back(odd);
    write_users(all);
    answer("A\r");
    host::USERLOG(h);
    const std::string out = sent();
    EXPECT_NE(out.find("~C4ODD ~UNW           03/02/26   9:30am"), std::string::npos) << out;
    EXPECT_EQ(count(out, "JOHN SMITH"), 1u) << out;
}

// Keys typed ahead of the listing answer the next prompt: the userlog and
// the settings list clear the type-ahead, they do not empty the line.
TEST_F(SettingsTest, KeysTypedAheadOfAListingAreKept) {
    struct Case {
        std::string keys;
        void (*run)(host::Host&);
    };
    for (const Case& c : {Case{"A\rG\r", host::USERLOG}, Case{"S\rsmi\rG\r", host::USERLOG},
                          Case{"G\r", host::SHOW_SETTINGS}}) {
        line.type(c.keys);
        c.run(h);
        EXPECT_EQ(host::INPUT_LINE(h, 20, h.core.input_chars, UCASE, ECHO_ON, false), "G") << c.keys << sent();
    }
}

TEST_F(SettingsTest, UserlogSearch) {
    answer("S\rsmi\r");
    host::USERLOG(h);
    std::string out = sent();
    EXPECT_NE(out.find("JOHN SMITH"), std::string::npos) << out;
    EXPECT_EQ(out.find("ANN BAKER"), std::string::npos);
    EXPECT_NE(out.find("Name                  Last Called"), std::string::npos);
    answer("S\rnobody\r");
    host::USERLOG(h);
    out = sent();
    EXPECT_NE(out.find("No matching users found."), std::string::npos) << out;
    EXPECT_EQ(out.find("Last Called"), std::string::npos);
}

TEST_F(SettingsTest, UserCountOnlyForTheSysopLevel) {
    answer("N\r");
    host::USERLOG(h);
    EXPECT_EQ(sent().find("There are"), std::string::npos);
    h.session.access_level = h.config.SECURITY[11];
    answer("N\r");
    host::USERLOG(h);
    EXPECT_NE(sent().find("There are 1 users."), std::string::npos);
}

TEST_F(SettingsTest, UserlogAbortedByTheCaller) {
    std::vector<USERRECORD> many;
    for (int i = 0; i < 300; ++i) many.push_back(known("USER " + zero_pad(i, 3), "PW"));
    write_users(many);
    h.session.user.SCRL_LINES = 0;
    answer("A\r");
    line.on_write = [](platform::FakeLine& l, std::string_view chunk) {
        if (chunk.find("USER 005") != std::string_view::npos) l.type("\x03");
    };
    host::USERLOG(h);
    const std::string out = sent();
    EXPECT_NE(out.find("USER 000"), std::string::npos);
    EXPECT_EQ(out.find("USER 299"), std::string::npos);
}

// ---------------------------------------------------------------- page

TEST_F(SettingsTest, PageWithoutAnswerShowsNoanswer) {
    write_text("NOANSWER", "The sysop is busy\r\n");
    h.session.sysop_available = true;
    h.config.YELL_LENGTH = 3;
    const double before = clock.waited();
    host::PAGE_SYSOP(h);
    const std::string out = sent();
    EXPECT_EQ(count(out, " ."), 3u) << out;
    EXPECT_NE(out.find("The sysop is busy"), std::string::npos);
    EXPECT_TRUE(h.console.page_pending);
    // Three cycles: 0.3 s of pause each and the sweeps' short pauses.
    EXPECT_GE(clock.waited() - before, 0.9);
    EXPECT_LT(clock.waited() - before, 2.0);
    EXPECT_TRUE(logged("Yelled"));
}

TEST_F(SettingsTest, PageOfLengthZeroShowsNoanswerAtOnce) {
    write_text("NOANSWER", "The sysop is busy\r\n");
    h.session.sysop_available = true;
    h.config.YELL_LENGTH = 0;
    host::PAGE_SYSOP(h);
    const std::string out = sent();
    EXPECT_EQ(out.find(" ."), std::string::npos);
    EXPECT_NE(out.find("The sysop is busy"), std::string::npos);
}

TEST_F(SettingsTest, PageWhenTheSysopIsAway) {
    write_text("NOTAVAIL", "Gone fishing\r\n");
    write_text("NOANSWER", "The sysop is busy\r\n");
    h.session.sysop_available = false;
    h.config.YELL_LENGTH = 5;
    host::PAGE_SYSOP(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Gone fishing"), std::string::npos);
    EXPECT_EQ(out.find("busy"), std::string::npos);
    EXPECT_FALSE(h.console.page_pending);
}

TEST_F(SettingsTest, AnsweredPageStopsTheCycles) {
    write_text("NOANSWER", "The sysop is busy\r\n");
    h.session.sysop_available = true;
    h.config.YELL_LENGTH = 20;
    // The sysop starts a chat, which clears the mark.
    clock.after(1.0, [this] { h.console.page_pending = false; });
    host::PAGE_SYSOP(h);
    const std::string out = sent();
    EXPECT_LT(count(out, " ."), 5u);
    EXPECT_EQ(out.find("The sysop is busy"), std::string::npos);
}

TEST_F(SettingsTest, SysopAnswersThePageWithAChat) {
    write_text("NOANSWER", "The sysop is busy\r\n");
    h.session.sysop_available = true;
    h.config.YELL_LENGTH = 20;
    // ESC at the console starts the chat, a second ESC ends it.
    clock.after(1.0, [this] { keyboard.type("\x1b"); });
    clock.after(5.0, [this] { keyboard.type("\x1b"); });
    host::PAGE_SYSOP(h);
    const std::string out = sent();
    EXPECT_TRUE(logged("CHAT INITIATED")) << log_text();
    EXPECT_FALSE(h.console.page_pending);
    EXPECT_LT(count(out, " ."), 20u);  // the cycles stopped when the chat began
    EXPECT_EQ(out.find("The sysop is busy"), std::string::npos);
}

TEST_F(SettingsTest, UsesAlias) {
    struct Case {
        bool system, conference, user, uses;
    };
    for (const Case c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                         Case{true, true, false, false}}) {
        SETBIT(h.config.FLAGS, SYSTEM_ALIAS, c.system);
        set_byte_flag(h.conferences.current.FLAGS, ALLOW_ALIAS, c.conference);
        SETBIT(h.session.user.FLAGS, U_ALIAS, c.user);
        EXPECT_EQ(host::USES_ALIAS(h), c.uses);
    }
}

}  // namespace
}  // namespace cvn::test
