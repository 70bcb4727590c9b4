// The conference choice, its list, the welcome once per call and the
// message counts taken on entering a conference.
#include <gtest/gtest.h>

#include "global/bitmap.h"
#include "global/user.h"
#include "host/session/output.h"
#include "tests/host/messages/msgbase_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class ConferenceMoreTest : public MessageFixture {
protected:
    void SetUp() override {
        MessageFixture::SetUp();
        SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 1);
        SET_CONF_ACCESS(h.session.user.M_ACCESS, 2, 0);
        SET_CONF_ACCESS(h.session.user.M_ACCESS, 3, 2);
        SELECT_CONFERENCE(h, 1);
        sent();
    }

    std::string choose(const std::string& keys) {
        line.type(keys);
        CONFERENCE_CHOICE(h);
        return sent();
    }
};

TEST_F(ConferenceMoreTest, ChoiceOffersTheHighestEnterableAndTakesANumber) {
    write_text(menu_dir(3) + "/WELCO3", "Welcome to three\r\n");
    const std::string out = choose("3\r");
    EXPECT_NE(out.find("Conference #1-3 (?=List) [1]: "), std::string::npos) << out;
    EXPECT_EQ(h.session.conference, 3);
    EXPECT_EQ(count(out, "Welcome to three"), 1u);
    // Again this call: no second welcome.
    SELECT_CONFERENCE(h, 1);
    sent();
    EXPECT_EQ(count(choose("3\r"), "Welcome to three"), 0u);
    EXPECT_EQ(h.session.conference, 3);
}

TEST_F(ConferenceMoreTest, RefusedAnswersAskAgainAndEmptyLeavesAsItWas) {
    // 2: level 0; 0: mail, not a sysop; 4: above the highest; "x": no number.
    const std::string out = choose("2\r0\r4\rx\r\r");
    EXPECT_EQ(count(out, "Invalid Conference Number"), 4u) << out;
    EXPECT_EQ(count(out, "Conference #1-3"), 5u);
    EXPECT_EQ(h.session.conference, 1);
}

TEST_F(ConferenceMoreTest, HighestEnterableIsBelowTheHighestWhenTheLastIsClosed) {
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 3, 0);
    const std::string out = choose("3\r\r");
    EXPECT_NE(out.find("Conference #1-1 "), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid Conference Number"), std::string::npos);
    EXPECT_EQ(h.session.conference, 1);
}

TEST_F(ConferenceMoreTest, SysopMayChooseAnyConferenceAndMail) {
    h.session.access_level = 110;
    choose("0\r");
    EXPECT_EQ(h.session.conference, 0);
    choose("2\r");
    EXPECT_EQ(h.session.conference, 2);
}

// The choice's three texts are entries 18, 19 and 28 of the prompt table,
// which the sysop's prompt file may replace.
TEST_F(ConferenceMoreTest, ChoiceTextsComeFromThePromptTable) {
    h.prompts.table[18] = "Which one, 1-%1? ";
    h.prompts.table[19] = "Our conferences";
    h.prompts.table[28] = "No such conference";
    const std::string out = choose("?\r9\r\r");
    EXPECT_EQ(count(out, "Which one, 1-3? "), 3u) << out;
    EXPECT_EQ(count(out, "Our conferences"), 1u);
    EXPECT_EQ(count(out, "No such conference"), 1u);
    EXPECT_EQ(out.find("Conference #"), std::string::npos);
    EXPECT_EQ(out.find("Available Conferences"), std::string::npos);
    EXPECT_EQ(out.find("Invalid Conference Number"), std::string::npos);
}

TEST_F(ConferenceMoreTest, ListFromConflistSkipsClosedConferences) {
    write_text(board("CONFLIST"), "The first\r\nThe second\r\nThe third\r\n");
    const std::string out = choose("?\r\r");
    EXPECT_NE(out.find("Available Conferences"), std::string::npos);
    EXPECT_NE(out.find(" #   Access  Description"), std::string::npos);
    EXPECT_NE(out.find("  1  Read    The first"), std::string::npos) << out;
    EXPECT_EQ(out.find("The second"), std::string::npos);  // level 0
    EXPECT_NE(out.find("  3  Normal  The third"), std::string::npos);
}

// A colour is sent only when it differs from the last one asked for, so a
// row asks for its colours in the order they are written.
TEST_F(ConferenceMoreTest, ListRowsShowNumberAccessAndDescriptionInTheirColours) {
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    std::array<std::string, 8> code;
    for (std::size_t i = 1; i <= 7; ++i) {
        h.session.user.COLOR[i] = static_cast<std::uint8_t>(i);
        FORGET_LAST_COLOR(h);
        code[i] = CATEGORY_COLOUR(h, static_cast<int>(i));
    }
    FORGET_LAST_COLOR(h);
    write_text(board("CONFLIST"), "The first\r\nThe second\r\nThe third\r\n");
    const std::string out = choose("?\r\r");
    // The colour sequence in force where each text starts.
    auto colour_at = [&](const std::string& text, std::size_t from) {
        const std::size_t at = out.find(text, from);
        EXPECT_NE(at, std::string::npos) << text << "\n" << out;
        if (at == std::string::npos) return std::string();
        const std::size_t e = out.rfind('\x1b', at);
        return out.substr(e, out.find('m', e) + 1 - e);
    };
    EXPECT_EQ(colour_at(" #   Access  Description", 0), code[1]);
    struct Row {
        const char* number;
        const char* access;
        const char* description;
    };
    for (const Row& r : {Row{"1  ", "Read    ", "The first"}, Row{"3  ", "Normal  ", "The third"}}) {
        SCOPED_TRACE(r.description);
        const std::size_t number = out.find(r.number, out.find("Access  Description"));
        EXPECT_EQ(colour_at(r.number, number), code[3]);
        EXPECT_EQ(colour_at(r.access, number), code[4]);
        EXPECT_EQ(colour_at(r.description, number), code[3]);
    }
}

TEST_F(ConferenceMoreTest, ListWithoutConflistUsesTheNamesAndShowsSysopRights) {
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 3, 3);
    const std::string out = choose("?\r\r");
    EXPECT_NE(out.find("  1  Read    Conference 1"), std::string::npos) << out;
    EXPECT_NE(out.find("  3  SysOp   Conference 3"), std::string::npos);
}

TEST_F(ConferenceMoreTest, ConfmstrReplacesTheList) {
    write_text(board("CONFMSTR"), "Our conferences, drawn by hand\r\n");
    write_text(board("CONFLIST"), "The first\r\n");
    const std::string out = choose("?\r\r");
    EXPECT_NE(out.find("drawn by hand"), std::string::npos);
    EXPECT_EQ(out.find("The first"), std::string::npos);
}

TEST_F(ConferenceMoreTest, WelcomeFromTheMenuDirectoryElseTheWorkDirectory) {
    write_text(menu_dir(1) + "/WELCO1", "Own welcome of one\r\n");
    write_text(board("WELCO1"), "Shared welcome of one\r\n");
    write_text(board("WELCO3"), "Shared welcome of three\r\n");
    SELECT_CONFERENCE(h, 1);
    CONFERENCE_WELCOME(h, 1);
    SELECT_CONFERENCE(h, 3);
    CONFERENCE_WELCOME(h, 3);
    CONFERENCE_WELCOME(h, 3);
    SELECT_CONFERENCE(h, 2);
    CONFERENCE_WELCOME(h, 2);  // none anywhere: nothing, but counted as shown
    const std::string out = sent();
    EXPECT_EQ(count(out, "Own welcome of one"), 1u);
    EXPECT_EQ(count(out, "Shared welcome of one"), 0u);
    EXPECT_EQ(count(out, "Shared welcome of three"), 1u);
    EXPECT_TRUE(IN_SET255(h.session.welcome, 2));
    EXPECT_FALSE(IN_SET255(h.session.welcome, 0));
}

// The welcome is the welcomed conference's, whichever one is current.
TEST_F(ConferenceMoreTest, WelcomeComesFromItsOwnConferencesDirectory) {
    write_text(menu_dir(1) + "/WELCO3", "In the wrong directory\r\n");
    write_text(menu_dir(3) + "/WELCO3", "Three's own welcome\r\n");
    write_text(board("WELCO3"), "Shared welcome of three\r\n");
    SELECT_CONFERENCE(h, 1);
    sent();
    CONFERENCE_WELCOME(h, 3);
    const std::string out = sent();
    EXPECT_NE(out.find("Three's own welcome"), std::string::npos) << out;
    EXPECT_EQ(out.find("In the wrong directory"), std::string::npos);
    EXPECT_EQ(out.find("Shared welcome of three"), std::string::npos);
    EXPECT_EQ(h.session.conference, 1);
}

TEST_F(ConferenceMoreTest, EnteringTakesTheMessageCounts) {
    post(3, 4);
    SELECT_CONFERENCE(h, 1);
    h.messages.index_count = 0;
    ENTER_CONFERENCE(h, 3);
    EXPECT_EQ(h.session.conference, 3);
    EXPECT_EQ(h.messages.index_count, 4u);
    EXPECT_FALSE(h.messages.msg.is_open());
}

TEST_F(ConferenceMoreTest, MaraOutOfRangeKeepsTheConference) {
    write_menus(1, {menu({{'J', 0, "MARA9", "Join"}, {'K', 0, "MARA3", "Join"}}, "One? ")});
    write_text(menu_dir(3) + "/WELCO3", "Welcome to three\r\n");
    line.type("J\rK\r");
    MENU_LOOP(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Invalid Conference Number: 9"), std::string::npos);
    EXPECT_EQ(count(out, "Welcome to three"), 1u);
    EXPECT_EQ(h.session.conference, 3);
}

}  // namespace
}  // namespace cvn::test
