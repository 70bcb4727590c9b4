#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "editors/cvuser/cvuser.h"
#include "global/bitmap.h"
#include "global/dates.h"
#include "global/text.h"
#include "global/messages.h"
#include "global/user.h"
#include "platform/files.h"
#include "scratch_config.h"

namespace cvn::editors {
namespace {

namespace fs = std::filesystem;
namespace k = forms::key;
using testing::bytes_of;
using testing::read_bytes;
using testing::write_bytes;

constexpr std::size_t REC = USERRECORD::SIZE;

USERRECORD user(const std::string& name, std::uint8_t level) {
    USERRECORD u = USERRECORD::filled(' ');
    u.NAME = name;
    u.ACCESSLEVEL = level;
    u.TIME_ALLOWED = 60;
    u.POST_LINES = 20;
    u.K_DOWNLOAD_LIMIT = 100;
    u.CALLING_FROM = "SPRINGFIELD";
    u.LAST_ON = 0x5A210000;
    u.FLAGS = BITMAP{};
    u.M_ACCESS = MACTYPE{};
    return u;
}

class CvuserTest : public testing::EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        CONFIG_RECORD c = test::scratch_config(dir.string());
        c.SECURITY[4] = 40;  // validated level
        c.SECURITY[5] = 90;  // validated time
        c.SECURITY[6] = 50;  // validated post lines
        c.VALIDATED_K_DOWNLOAD = 800;
        c.NEW_K_DOWNLOAD = 300;
        write_bytes(dir / "CNFIG1.CVN", bytes_of(c));
        std::vector<CONFERENCE_TYPE> confs(4);
        for (int i = 1; i <= 3; ++i) {
            confs[static_cast<std::size_t>(i)].NAME = "Conf " + std::to_string(i);
            confs[static_cast<std::size_t>(i)].DEFAULT_ACCESS = 1;
            confs[static_cast<std::size_t>(i)].VALIDATED_ACCESS = static_cast<std::uint8_t>(i == 3 ? 3 : 2);
        }
        write_bytes(dir / "CONFRNCE.CVN", testing::record_file(confs));
        users = {user("ALICE ADAMS", 10), user("BOB BROWN", 20), user("CAROL CLARK", 30)};
        write_bytes(users_path(), testing::record_file(users));
    }
    fs::path users_path() const { return dir / "USERFILE.CVN"; }
    std::vector<std::uint8_t> original() const { return testing::record_file(users); }
    USERRECORD stored(std::size_t n) {
        const auto all = read_bytes(users_path());
        return USERRECORD::from_bytes(Bytes(all).subspan(n * REC, REC));
    }
    std::string name_shown() const { return trim(fx.form_row(2, 13, 42)); }

    std::vector<USERRECORD> users;
};

TEST_F(CvuserTest, QuitWithoutChangesLeavesTheFileAndExitsZero) {
    keys.ext(k::page_down).ext(k::page_down).ext(k::f3);
    EXPECT_EQ(run(cvuser_main, {"CNFIG1.CVN"}), 0);
    EXPECT_EQ(read_bytes(users_path()), original());
    EXPECT_EQ(name_shown(), "CAROL CLARK");
}

TEST_F(CvuserTest, PagingWrapsAtBothEnds) {
    keys.ext(k::page_up).ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    EXPECT_EQ(name_shown(), "CAROL CLARK");
    keys.ext(k::page_down).ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN", "carol", "clark"});
    EXPECT_EQ(name_shown(), "ALICE ADAMS");
}

TEST_F(CvuserTest, UnknownStartingNameSaysSoAndShowsTheFirstRecord) {
    std::string said;
    fx.clock.after(1.0, [&] { said = trim(fx.form_row(20)); });
    keys.ext(k::f3);
    EXPECT_EQ(run(cvuser_main, {"CNFIG1.CVN", "NOBODY", "HERE"}), 0);
    EXPECT_EQ(said, "NOBODY HERE is not in the userfile specified.  Continuing with first record.");
    EXPECT_EQ(name_shown(), "ALICE ADAMS");
}

TEST_F(CvuserTest, MissingConfigurationEndsWith255) {
    EXPECT_EQ(run(cvuser_main, {"CNFIG9.CVN"}), 255);
    std::string screen;
    for (int y = 1; y <= 25; ++y) screen += fx.screen.row_text(y);
    EXPECT_NE(screen.find("Invalid or mising configuration file: CNFIG9.CVN"), std::string::npos);
}

TEST_F(CvuserTest, KillTwiceWritesTheUserActiveAgain) {
    keys.ext(k::f2).ext(k::f3);
    EXPECT_EQ(run(cvuser_main, {"CNFIG1.CVN", "BOB BROWN"}), 1);
    auto killed = original();
    killed[REC + 132] |= 0x01;  // U_KILLED is bit 1 of FLAGS at offset 132
    EXPECT_EQ(read_bytes(users_path()), killed);
    EXPECT_NE(fx.form_row(1).find("*** INACTIVE ***"), std::string::npos);

    write_bytes(users_path(), original());
    keys.ext(k::f2).ext(k::f2).ext(k::f3);
    EXPECT_EQ(run(cvuser_main, {"CNFIG1.CVN", "BOB BROWN"}), 1) << "the record shown first was changed";
    EXPECT_EQ(read_bytes(users_path()), original());
}

TEST_F(CvuserTest, AccessLevelChangeLandsAtItsOffsetOnly) {
    for (int i = 0; i < 30; ++i) keys.ext(k::right);  // off the 30-wide name field to the level
    keys.ext(k::home).keys("77 ").keys("\r").ext(k::page_down).ext(k::f3);
    EXPECT_EQ(run(cvuser_main, {"CNFIG1.CVN"}), 1);
    auto expect = original();
    expect[123] = 77;  // ACCESSLEVEL of record 0
    EXPECT_EQ(read_bytes(users_path()), expect);
}

TEST_F(CvuserTest, ConferenceLevelsAreEditedInTheGrid) {
    // Down from Name through the rows of the form to conference 1, then
    // Enter (as Down) a whole row of 80 on to conference 81.
    for (int i = 0; i < 6; ++i) keys.ext(k::down);
    keys.keys("3\r").keys("2\r").ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    const USERRECORD u = stored(0);
    EXPECT_EQ(GET_CONF_ACCESS(u.M_ACCESS, 1), 3);
    EXPECT_EQ(GET_CONF_ACCESS(u.M_ACCESS, 81), 2);
    const auto before = original();
    const auto after = read_bytes(users_path());
    for (std::size_t i = 0; i < before.size(); ++i)
        if (i < 1196 || i >= 1260) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i << " is outside M_ACCESS";
        }
    EXPECT_EQ(fx.form_row(10, 2, 2), "3");
    EXPECT_EQ(fx.form_row(13, 2, 2), "2");
}

TEST_F(CvuserTest, ValidateRaisesToTheValidatedLevels) {
    keys.ext(k::f5).ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN", "ALICE ADAMS"});
    const USERRECORD u = stored(0);
    EXPECT_EQ(u.ACCESSLEVEL, 40);
    EXPECT_EQ(u.TIME_ALLOWED, 90);
    EXPECT_EQ(u.POST_LINES, 50);
    EXPECT_EQ(u.K_DOWNLOAD_LIMIT, 800);
    EXPECT_EQ(GET_CONF_ACCESS(u.M_ACCESS, 1), 2);
    EXPECT_EQ(GET_CONF_ACCESS(u.M_ACCESS, 3), 3);
    EXPECT_EQ(GET_CONF_ACCESS(u.M_ACCESS, 4), 0) << "no such conference";
    const DateTimeFields d = unpack_date_time(u.MAINT_DATE);
    const auto now = fx.clock.now();
    EXPECT_EQ(d, (DateTimeFields{now.year, now.month, now.day, 0, 0, 0}));
}

TEST_F(CvuserTest, AddingAUser) {
    // An existing name only shows that user.
    keys.ext(forms::key::f6).keys("bob brown\r").ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    EXPECT_EQ(read_bytes(users_path()), original());
    EXPECT_EQ(name_shown(), "BOB BROWN");

    keys.ext(forms::key::f6).keys("  betty blue\r").ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    const auto all = read_bytes(users_path());
    ASSERT_EQ(all.size(), 4 * REC);
    EXPECT_EQ(name_shown(), "BETTY BLUE");
    EXPECT_EQ(stored(0).NAME, "ALICE ADAMS");
    const USERRECORD b = stored(1);
    EXPECT_EQ(b.NAME, "BETTY BLUE");
    EXPECT_EQ(stored(2).NAME, "BOB BROWN");
    EXPECT_EQ(stored(3).NAME, "CAROL CLARK");
    EXPECT_EQ(b.ACCESSLEVEL, 10);  // SECURITY[1] of the scratch configuration
    EXPECT_EQ(b.K_DOWNLOAD_LIMIT, 300);
    EXPECT_EQ(b.FIRST_CALL, 0);
    EXPECT_EQ(b.LAST_ON, 0);
    EXPECT_EQ(b.MAINT_DATE, 0);
    EXPECT_EQ(b.PASSWORD, "");
    EXPECT_EQ(b.CALLING_FROM, "");
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(GET_CONF_ACCESS(b.M_ACCESS, c), 1) << c;
    EXPECT_EQ(GET_CONF_ACCESS(b.M_ACCESS, 4), 0);
    EXPECT_FALSE(fs::exists(dir / "USEREDIT.NEW")) << "the new file was moved over the old one";
}

TEST_F(CvuserTest, AnInsertionThatCannotBeWrittenLeavesTheFileAsItWas) {
    fs::create_directory(dir / "USEREDIT.NEW");  // where the new file would be written
    std::string said;
    fx.clock.after(1.0, [&] { said = trim(fx.form_row(20)); });
    keys.ext(forms::key::f6).keys("betty blue\r").ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    EXPECT_EQ(said, "ERROR READING THE USERFILE");
    EXPECT_EQ(read_bytes(users_path()), original());
    EXPECT_EQ(name_shown(), "ALICE ADAMS");
}

TEST_F(CvuserTest, TypingAnotherNameSavesTheShownUserAndShowsTheOther) {
    for (int i = 0; i < 30; ++i) keys.ext(k::right);
    keys.ext(k::home).keys("55 \r");  // ALICE's level
    keys.ext(k::up).ext(k::left);    // Enter went down to the password: up, then left to the name
    keys.ext(k::home);
    for (int i = 0; i < 30; ++i) keys.ext(k::del);
    keys.keys("carol clark\r").ext(k::f3).ext(k::f3);  // the first F3 ends the edit of ALICE
    EXPECT_EQ(run(cvuser_main, {"CNFIG1.CVN"}), 1);
    EXPECT_EQ(stored(0).NAME, "ALICE ADAMS");
    EXPECT_EQ(stored(0).ACCESSLEVEL, 55);
    EXPECT_EQ(stored(2).ACCESSLEVEL, 30);
    EXPECT_EQ(name_shown(), "CAROL CLARK");

    std::string said;
    fx.clock.after(1.0, [&] { said = trim(fx.form_row(20)); });
    keys.ext(k::home);
    for (int i = 0; i < 30; ++i) keys.ext(k::del);
    keys.keys("nobody\r").ext(k::f3).ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    EXPECT_EQ(said, "User does not exist");
    EXPECT_EQ(name_shown(), "ALICE ADAMS");
}

TEST_F(CvuserTest, ALockHeldElsewhereIsWaitedForThenTheRecordIsWritten) {
    platform::File holder;
    // The lock is taken once F2 has been read and let go three seconds later.
    keys.before_read = [&](std::size_t n) {
        if (n == 2) {
            holder = platform::open_file(users_path().string(), platform::OpenMode::read_write);
            fx.clock.after(3.0, [&] { holder.close(); });
        }
    };
    keys.ext(k::f2).ext(k::f3);
    const double start = fx.clock.monotonic();
    run(cvuser_main, {"CNFIG1.CVN"});
    EXPECT_GE(fx.clock.monotonic() - start, 3.0);
    EXPECT_TRUE(user_killed(stored(0)));
}

TEST_F(CvuserTest, ALockNeverLetGoIsReportedAfterFiveRetries) {
    platform::File holder;
    keys.before_read = [&](std::size_t n) {
        if (n == 2) holder = platform::open_file(users_path().string(), platform::OpenMode::read_write);
    };
    std::vector<std::string> seen;
    for (double t = 5.5; t < 8; t += 1.0) fx.clock.after(t, [&] { seen.push_back(trim(fx.form_row(20))); });
    keys.ext(k::f2).ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    holder.close();
    EXPECT_EQ(read_bytes(users_path()), original());
    bool reported = false;
    for (const auto& s : seen) reported |= s.find("USERFILE.CVN is missing or unavailable.") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(CvuserTest, ChangesANodeMadeMeanwhileAreKept) {
    // While the sysop edits ALICE, a node writes her record (a call ended)
    // and inserts a new caller in front of her.
    keys.before_read = [&](std::size_t n) {
        if (n != 2) return;
        USERRECORD a = users[0];
        a.LAST_ON = 0x5B000000;
        a.TIMESON = 9;
        USERRECORD first = user("AARON AARDVARK", 5);
        write_bytes(users_path(), testing::record_file(std::vector<USERRECORD>{first, a, users[1], users[2]}));
    };
    keys.ext(k::f2).ext(k::f3);
    EXPECT_EQ(run(cvuser_main, {"CNFIG1.CVN"}), 1);
    ASSERT_EQ(read_bytes(users_path()).size(), 4 * REC);
    EXPECT_EQ(stored(0).NAME, "AARON AARDVARK");
    const USERRECORD a = stored(1);
    EXPECT_EQ(a.NAME, "ALICE ADAMS");
    EXPECT_TRUE(user_killed(a));
    EXPECT_EQ(a.LAST_ON, 0x5B000000);
    EXPECT_EQ(a.TIMESON, 9);
}

TEST_F(CvuserTest, AUserFileOfTheWrongSizeIsRefusedAndNotTouched) {
    auto bad = original();
    bad.resize(bad.size() - 7);
    write_bytes(users_path(), bad);
    keys.ext(k::f3);
    run(cvuser_main, {"CNFIG1.CVN"});
    EXPECT_EQ(read_bytes(users_path()), bad);
}

}  // namespace
}  // namespace cvn::editors
