// The macro language: case folding, quotes, colour and value macros, the
// 255-character working text.
#include <gtest/gtest.h>

#include "global/dates.h"
#include "host/core/host.h"
#include "tests/host/menus/prompts_fixture.h"

namespace cvn::test {
namespace {

using host::EXPAND_MACROS;

class MacrosTest : public PromptsFixture {
protected:
    MacrosTest() {
        local_caller();
        user_flag(U_COLOR);
    }
};

TEST_F(MacrosTest, ColourMacros) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"~!5mail", esc("1;35;40") + "mail"},   // category 5 holds colour 12
        {"a~!9b", "ab"},                         // no such category: removed
        {"a~!xb", "ab"},
        {"~@A0go", esc("1;32;40") + "go"},
        {"~@a0go", esc("1;32;40") + "go"},       // folded by pass 1
        {"~@Z9go", esc("0") + "Z9go"},           // bad digits: a reset, the rest stays
        {"~@F9", esc("0") + "F9"},               // background beyond 8
        {"~@E8!", esc("1;33;5") + "!"},          // background 8 blinks
        {"~@09", esc("0") + "09"},
        {"end~!", "end"},                        // cut short at the end
        {"~@", esc("0")},
        {"~!9~!5x", esc("1;35;40") + "x"},       // the next macro right after an empty one
    };
    for (const Case& c : cases) EXPECT_EQ(EXPAND_MACROS(h, c.text), c.expected) << c.text;
}

TEST_F(MacrosTest, CodesInLowerCaseAreExpanded) {
    h.session.conference = 7;
    h.conferences.current.NAME = "Main Board";
    EXPECT_EQ(EXPAND_MACROS(h, "#~cc# in ~ccn"), "#7 in Main Board");
    EXPECT_EQ(EXPAND_MACROS(h, "~Uap/~uAT"), "60/50");
    EXPECT_EQ(EXPAND_MACROS(h, "Hi ~unf ~unl (~unw)"), "Hi John Smith (John Smith)");
    // Two codes written together: each is folded and expanded.
    EXPECT_EQ(EXPAND_MACROS(h, "~uap~uat"), "6050");
}

TEST_F(MacrosTest, QuotedMacrosStayAsTheyAre) {
    EXPECT_EQ(EXPAND_MACROS(h, "\"~UAP\" is ~UAP"), "\"~UAP\" is 60");
    EXPECT_EQ(EXPAND_MACROS(h, "~UAP is \"~UAP\""), "60 is \"~UAP\"");
    EXPECT_EQ(EXPAND_MACROS(h, "\"~!5\"~!5"), "\"~!5\"" + esc("1;35;40"));
    // After the closing quote expansion starts again.
    EXPECT_EQ(EXPAND_MACROS(h, "\"a\" ~UAT \"~UAT\" ~UAT"), "\"a\" 50 \"~UAT\" 50");
}

TEST_F(MacrosTest, AtFoldsTheNextLetterEverywhere) {
    EXPECT_EQ(EXPAND_MACROS(h, "write to sysop@board"), "write to sysop@Board");
    EXPECT_EQ(EXPAND_MACROS(h, "@a"), "@A");
}

TEST_F(MacrosTest, DateStaysWhenTheLineHoldsDown) {
    // The fixture's clock: Tuesday 10 March 2026, 10:00.
    EXPECT_EQ(EXPAND_MACROS(h, "Today is ~D."), "Today is Tuesday March 10, 2026.");
    EXPECT_EQ(EXPAND_MACROS(h, "~D ~DOWN"), "~D ~DOWN");
    EXPECT_EQ(EXPAND_MACROS(h, "~d ~down"), "~D ~DOWN");
}

TEST_F(MacrosTest, ValueMacros) {
    auto& s = h.session;
    auto& u = s.user;
    h.core.node = 3;
    h.config.COMM_PORT = 2;
    h.config.SCRATCH_DIRECTORY = "C:\\CVN\\SCRATCH";
    remote_caller();
    s.connect_speed = 19200;
    s.seconds_on = 125;
    s.call_limit = 3600;
    s.file_area = 4;
    s.sysop_available = true;
    u.TIMESON = 12;
    u.UPLOADS = 3;
    u.K_UPLOADS = 410;
    u.DOWNLOADS = 9;
    u.K_DOWNLOADS = 820;
    u.K_DOWNLOAD_LIMIT = 1000;
    u.K_DOWNLOADS_TODAY = 100;
    u.LAST_ON = pack_date_time({2026, 3, 9, 21, 7, 0});
    h.log.caller_number = 1234567;
    h.log.last_user.NAME = "MARY JONES";
    h.log.last_user.DATETIME = pack_date_time({2026, 3, 10, 0, 5, 0});
    env["CVN_DICTIONARY"] = board("NO_SUCH");  // no dictionary on this board

    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"~CN", "3"},          {"~CP", "2"},         {"~CS", "C:\\CVN\\SCRATCH"},
        {"~CF#", "4"},         {"~K", "1"},          {"~O", "Morning"},
        {"~T", "10:00am"},     {"~UB", "19200"},     {"~UCS", "1234,567"},
        {"~UCU", "12"},        {"~UDK", "820"},      {"~UDL", "1000"},
        {"~UDN", "9"},         {"~UDT", "100"},      {"~UUN", "3"},
        {"~UUK", "410"},       {"~UTO", "2:05"},     {"~UTL", "57:55"},
        {"~ULD", "Monday March 9, 2026"},            {"~ULT", "9:07pm"},
        {"~UPN", "MARY JONES"},                      {"~UPD", "Tuesday March 10, 2026"},
        {"~UPT", "12:05am"},   {"~V", "not available"}, {"~Z", "Available"},
        // Codes the macros do not know stay for the menu and display commands.
        {"~READ ~QN x", "~READ ~QN x"},
        // Every occurrence of a value's pattern, up to ten.
        {"~CN~CN~CN", "333"},
    };
    for (const Case& c : cases) EXPECT_EQ(EXPAND_MACROS(h, c.text), c.expected) << c.text;

    s.mode = LOCAL;
    s.sysop_available = false;
    EXPECT_EQ(EXPAND_MACROS(h, "~CP ~Z"), "0 Not Available");
    h.log.caller_number = 999;
    EXPECT_EQ(EXPAND_MACROS(h, "~UCS"), "999");
}

TEST_F(MacrosTest, TimeOfDayForms) {
    struct Case {
        int hour, minute;
        std::string t, o;
    };
    const Case cases[] = {{0, 5, "12:05am", "Morning"},   {11, 59, "11:59am", "Morning"},
                          {12, 0, "12:00pm", "Afternoon"}, {17, 30, "5:30pm", "Afternoon"},
                          {18, 0, "6:00pm", "Evening"},    {23, 9, "11:09pm", "Evening"}};
    for (const Case& c : cases) {
        platform::LocalTime t = default_start();
        t.hour = c.hour;
        t.minute = c.minute;
        clock.set_now(t);
        EXPECT_EQ(EXPAND_MACROS(h, "~T ~O"), c.t + " " + c.o);
    }
}

TEST_F(MacrosTest, QuestionnaireAnswers) {
    // A fresh call: every slot reads as 32 spaces.
    h.session.answers.fill(' ');
    EXPECT_EQ(EXPAND_MACROS(h, "[~QR1]"), "[" + std::string(32, ' ') + "]");
    // Slot 2's answer "YES".
    const std::size_t at = 162 + 81;
    h.session.answers[at] = 3;
    h.session.answers[at + 1] = 'Y';
    h.session.answers[at + 2] = 'E';
    h.session.answers[at + 3] = 'S';
    EXPECT_EQ(EXPAND_MACROS(h, "~qr2 and \"~QR2\""), "YES and \"~QR2\"");
}

TEST_F(MacrosTest, TextACallerChoseIsNeverObeyed) {
    // A name or an answer holding macros or display commands is shown with
    // its command characters blanked, never expanded.
    h.logon.whole_name = "~cs~Uap";
    h.log.last_user.NAME = "~H";
    const std::string got = EXPAND_MACROS(h, "~UNW / ~UPN");
    EXPECT_EQ(got.find('~'), std::string::npos) << got;
    EXPECT_EQ(got.find("60"), std::string::npos) << got;
    EXPECT_EQ(got.find(h.config.SCRATCH_DIRECTORY), std::string::npos) << got;
}

TEST_F(MacrosTest, AnotherCommandCharacter) {
    h.config.COMMAND_CHAR = '`';
    EXPECT_EQ(EXPAND_MACROS(h, "~!5`!5`uap"), "~!5" + esc("1;35;40") + "60");
}

TEST_F(MacrosTest, GrowthIsCutAt255) {
    h.config.SCRATCH_DIRECTORY = std::string(30, 'S');
    // Ten occurrences of a 30-character value in a 250-character text.
    std::string text = std::string(200, '.');
    for (int i = 0; i < 10; ++i) text += "~CS";
    const std::string got = EXPAND_MACROS(h, text);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got, std::string(200, '.') + std::string(55, 'S'));

    // A colour sequence the cut would halve is dropped whole.
    std::string coloured = std::string(250, 'x') + "~!5~!5";
    const std::string c = EXPAND_MACROS(h, coloured);
    EXPECT_LE(c.size(), 255u);
    EXPECT_EQ(c, std::string(250, 'x'));

    // An over-long text is cut before it is worked on.
    EXPECT_EQ(EXPAND_MACROS(h, std::string(300, 'y')).size(), 255u);
}

TEST_F(MacrosTest, ExpansionStopsWhenTheLineIsDown) {
    h.session.mode = REMOTE;  // no carrier
    EXPECT_EQ(EXPAND_MACROS(h, "~UAP"), "~UAP");
}

TEST_F(MacrosTest, ColourMacrosMakeTheNextColourBeSent) {
    // The output path drops a colour equal to the last one sent; a macro's
    // colour in between must not leave it believing the old one stands.
    remote_caller();
    const std::string first = host::CATEGORY_COLOUR(h, 7);
    EXPECT_FALSE(first.empty());
    host::OUT_TEXT(h, first + "a");
    host::OUT_TEXT(h, EXPAND_MACROS(h, "~!3b"));
    host::OUT_TEXT(h, host::CATEGORY_COLOUR(h, 7) + "c");
    const std::string got = sent();
    EXPECT_EQ(got.substr(got.size() - first.size() - 1), first + "c") << got;
}

// Every value macro the table lists is matched as itself: none expands to
// its own text, and none is hidden behind an earlier, shorter code.
TEST_F(MacrosTest, EveryValueMacroExpands) {
    const std::vector<std::string_view> codes = host::value_macro_codes();
    ASSERT_FALSE(codes.empty());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string text = "~" + std::string(codes[i]);
        EXPECT_NE(EXPAND_MACROS(h, text), text) << codes[i];
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(codes[i].substr(0, codes[j].size()), codes[j]) << codes[i] << " behind " << codes[j];
    }
}

}  // namespace
}  // namespace cvn::test
