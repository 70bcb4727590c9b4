// CONFRNCE.CVN as the menu loop reads it, and who may enter or run a
// conference.
#include <gtest/gtest.h>

#include "tests/host/menus/menus_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class ConferenceTest : public MenuFixture {};

TEST_F(ConferenceTest, ReadsRecordsAndTheHighestNumber) {
    write_conferences(3);
    CONFERENCE_TYPE rec;
    ASSERT_TRUE(READ_CONFERENCE(h, 2, rec));
    EXPECT_EQ(rec.NAME, "Conference 2");
    EXPECT_EQ(rec.MENU_DIRECTORY, menu_dir(2));
    EXPECT_EQ(h.conferences.highest, 3);
    EXPECT_TRUE(READ_CONFERENCE(h, 0, rec));
    EXPECT_EQ(rec.NAME, "Private Mail");
}

TEST_F(ConferenceTest, RecordPastTheEndFailsAndKeepsTheCurrentConference) {
    write_conferences(2);
    SELECT_CONFERENCE(h, 2);
    ASSERT_TRUE(h.conferences.loaded);
    CONFERENCE_TYPE rec;
    rec.NAME = "untouched";
    EXPECT_FALSE(READ_CONFERENCE(h, 3, rec));
    EXPECT_EQ(rec.NAME, "untouched");
    EXPECT_TRUE(logged("Error reading the conference definition file"));
    JOIN_CONFERENCE(h, 3);
    EXPECT_EQ(h.session.conference, 3);
    EXPECT_EQ(h.conferences.current.NAME, "Conference 2");  // the record stays as it was
}

TEST_F(ConferenceTest, ShortFileCountsWholeRecordsOnly) {
    write_conferences(2);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(platform::read_file_bytes(board("CONFRNCE.CVN"), bytes), 0);
    bytes.resize(bytes.size() - 1);  // the last record is cut short
    ASSERT_EQ(platform::write_file_bytes(board("CONFRNCE.CVN"), bytes), 0);
    CONFERENCE_TYPE rec;
    EXPECT_FALSE(READ_CONFERENCE(h, 2, rec));
    EXPECT_EQ(highest_conference(h), 1);
}

TEST_F(ConferenceTest, EmptyOrMissingFileHasNoConferences) {
    EXPECT_EQ(highest_conference(h), 0);
    EXPECT_TRUE(logged("Error reading the conference definition file"));
    ASSERT_EQ(platform::write_file_bytes(board("CONFRNCE.CVN"), std::vector<std::uint8_t>{}), 0);
    CONFERENCE_TYPE rec;
    EXPECT_FALSE(READ_CONFERENCE(h, 0, rec));
    EXPECT_EQ(highest_conference(h), 0);  // not 255
}

TEST_F(ConferenceTest, HighestNumberIsAtMost255) {
    std::vector<std::uint8_t> bytes(300 * CONFERENCE_TYPE::SIZE, 0);
    ASSERT_EQ(platform::write_file_bytes(board("CONFRNCE.CVN"), bytes), 0);
    EXPECT_EQ(highest_conference(h), 255);
}

struct AccessCase {
    int conference;
    int level;          // the caller's level in that conference
    int access_level;   // the call's access level (SECURITY[8] = 80, [11] = 110)
    bool may_enter, conf_sysop, may_read, may_post;
};

class AccessTest : public ConferenceTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, Levels) {
    const AccessCase& c = GetParam();
    if (c.conference > 0) SET_CONF_ACCESS(h.session.user.M_ACCESS, c.conference, c.level);
    h.session.access_level = static_cast<std::uint8_t>(c.access_level);
    EXPECT_EQ(MAY_ENTER(h, c.conference), c.may_enter);
    EXPECT_EQ(IS_CONF_SYSOP(h, c.conference), c.conf_sysop);
    EXPECT_EQ(may_read(h, c.conference), c.may_read);
    EXPECT_EQ(may_post(h, c.conference), c.may_post);
}

INSTANTIATE_TEST_SUITE_P(
    Conferences, AccessTest,
    ::testing::Values(AccessCase{5, 0, 20, false, false, false, false}, AccessCase{5, 1, 20, true, false, true, false},
                      AccessCase{5, 2, 20, true, false, true, true}, AccessCase{5, 3, 20, true, true, true, true},
                      AccessCase{5, 0, 80, true, true, true, true},    // conference functions
                      AccessCase{5, 0, 79, false, false, false, false},
                      AccessCase{5, 0, 110, true, true, true, true},   // sysop level
                      AccessCase{0, 0, 20, false, false, false, false},  // mail conference: no level of its own
                      AccessCase{0, 0, 80, true, true, true, true},
                      AccessCase{255, 3, 20, true, true, true, true}));

TEST_F(ConferenceTest, SelectingAConferenceReloadsTheMenuFromItsDirectory) {
    write_conferences(2);
    write_menus(1, {menu({{'A', 0, "MENU1", "a"}}, "One? "), menu({{'A', 0, "MENU1", "a"}}, "One two? ")});
    write_menus(2, {menu({{'A', 0, "MENU1", "a"}}, "Two? "), menu({{'A', 0, "MENU1", "a"}}, "Two two? ")});
    h.session.menu = 2;
    SELECT_CONFERENCE(h, 1);
    EXPECT_EQ(h.menus.current.CLINE, "One two? ");
    SELECT_CONFERENCE(h, 2);
    EXPECT_EQ(h.menus.current.CLINE, "Two two? ");
    EXPECT_EQ(h.session.menu, 2);
    EXPECT_EQ(menu_file_path(h), menu_dir(2) + "\\MENUS.CVN");
}

}  // namespace
}  // namespace cvn::test
