// The sysop's user maintenance: the remote edit screen, validation, the
// toggles and the user editor program, read back from the user file's bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "global/bitmap.h"
#include "global/config.h"
#include "global/messages.h"
#include "host/users/sysop.h"
#include "tests/host/users/logon_fixture.h"
#include "platform/fake_process.h"

namespace cvn::test {
namespace {

class SysopTest : public LogonFixture {
protected:
    SysopTest() {
        h.config.SECURITY[11] = 100;
        h.config.SECURITY[4] = 30;
        h.config.SECURITY[5] = 45;
        h.config.SECURITY[6] = 60;
        h.config.VALIDATED_K_DOWNLOAD = 500;
        h.session.access_level = 100;
        h.session.user = known("SYSOP", "TOPSECRT", 100);
        USERRECORD ann = known("ANN BAKER", "ANNPW", 10);
        ann.PHONE_NUMBER = "555-0101";
        USERRECORD bob = known("BOB CRANE", "BOBPW", 120);
        write_users({ann, bob, known("SYSOP", "TOPSECRT", 100)});
        write_conferences({0, 1, 2});
        EXPECT_EQ(platform::read_file_bytes(user_file(), before_), 0);
    }

    // Conferences 0..n; VALIDATED_ACCESS of k is levels[k].
    void write_conferences(const std::vector<int>& levels) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            CONFERENCE_TYPE c;
            c.NAME = "Conference " + std::to_string(k);
            c.VALIDATED_ACCESS = static_cast<std::uint8_t>(levels[k]);
            const auto rec = c.bytes();
            bytes.insert(bytes.end(), rec.begin(), rec.end());
        }
        ASSERT_EQ(platform::write_file_bytes(board("CONFRNCE.CVN"), bytes), 0);
        h.conferences.highest = -1;
    }

    std::string edit(const std::string& name, const std::string& keys) {
        answer(keys);
        host::EDIT_USER(h, name);
        return sent();
    }

    // Offsets of the user file's bytes that differ from the file at the start.
    std::vector<std::size_t> changed_offsets() const {
        std::vector<std::uint8_t> now;
        EXPECT_EQ(platform::read_file_bytes(user_file(), now), 0);
        EXPECT_EQ(now.size(), before_.size());
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < std::min(now.size(), before_.size()); ++i)
            if (now[i] != before_[i]) out.push_back(i);
        return out;
    }

    USERRECORD user(std::size_t n) const { return read_users().at(n); }

    std::vector<std::uint8_t> before_;
};

constexpr std::size_t REC = USERRECORD::SIZE;

// Every command that changes one field: the keys typed at "Command: ", what
// the screen says, and the field offsets (of the record) that may change.
struct EditCase {
    const char* what;
    std::string keys;
    std::string shown;
    std::function<bool(const USERRECORD&)> check;
    std::size_t first, last;  // byte range in the record that may differ
};

TEST_F(SysopTest, EachCommandWritesOnlyItsOwnField) {
    const std::vector<EditCase> cases = {
        {"access", "A\r55\r\r", "New Access: ", [](const USERRECORD& u) { return u.ACCESSLEVEL == 55; }, 123, 123},
        {"phone", "H\r555-9999\r\r", "    New Phone number is: ",
         [](const USERRECORD& u) { return u.PHONE_NUMBER == "555-9999"; }, 102, 121},
        {"time", "T\r90\r\r", "Current Time limit is: 60",
         [](const USERRECORD& u) { return u.TIME_ALLOWED == 90; }, 146, 147},
        {"message lines", "M\r77\r\r", "Current Message length is: 0",
         [](const USERRECORD& u) { return u.POST_LINES == 77; }, 125, 125},
        {"download limit", "L\r1234\r\r", "New Download Limit (in Kbytes): ",
         [](const USERRECORD& u) { return u.K_DOWNLOAD_LIMIT == 1234; }, 160, 161},
        {"password", "P\rnewpass\r\r", "Password changed.",
         [](const USERRECORD& u) { return u.PASSWORD == "NEWPASS"; }, 93, 101},
        {"kill", "K\r\r", "User Inactivated.", [](const USERRECORD& u) { return GETBIT(u.FLAGS, U_KILLED); },
         132, 136},
        {"conference", "S\r2\r?\r9\r3\r\r", "Access levels:\r\n0 -> None\r\n1 -> Read\r\n2 -> Normal\r\n3 -> SysOp",
         [](const USERRECORD& u) { return GET_CONF_ACCESS(u.M_ACCESS, 2) == 3; }, 1196, 1259},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_users({known("ANN BAKER", "ANNPW", 10), known("BOB CRANE", "BOBPW", 120),
                     known("SYSOP", "TOPSECRT", 100)});
        ASSERT_EQ(platform::read_file_bytes(user_file(), before_), 0);
        const std::string out = edit("ANN BAKER", c.keys);
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_TRUE(c.check(user(0)));
        const auto offsets = changed_offsets();
        EXPECT_FALSE(offsets.empty());
        for (auto off : offsets) {
            EXPECT_GE(off, c.first);
            EXPECT_LE(off, c.last);
        }
    }
}

TEST_F(SysopTest, TheScreenAsShownAndThePasswordHidden) {
    std::string out = edit("ann baker", "\r");
    EXPECT_NE(out.find("Name : ANN BAKER              Access : 10\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Time limit : 60               Message limit : 0\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Password : ########           pHone : 555-0101\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Uploads : 0 (0k)              Downloads : 0 (0k)\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(34, ' ') + "Limit : 0\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Last on: 8:00pm at "), std::string::npos) << out;
    EXPECT_EQ(out.find("ANNPW"), std::string::npos) << out;
    // Enter without a change writes nothing.
    EXPECT_TRUE(changed_offsets().empty());

    // Remote sysops who may see passwords, and the local console, see it.
    SETBIT(h.config.FLAGS, REMOTE_PASSWORD, true);
    out = edit("ANN BAKER", "P\r\r\r");
    EXPECT_NE(out.find("Password : ANNPW"), std::string::npos) << out;
    EXPECT_NE(out.find("Current Password: ANNPW\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Password unchanged..."), std::string::npos) << out;
    EXPECT_TRUE(changed_offsets().empty());
}

TEST_F(SysopTest, BadAnswersChangeNothing) {
    // "-1" is no number, three digits do not fit the two typed, an unknown
    // name asks again, a name of 40 characters is cut at 25.
    const std::string out =
        edit("", "NOBODY\r" + std::string(40, 'X') + "\rANN BAKER\rA\r-1\rA\r\rT\r300\r\rQ\r");
    EXPECT_NE(out.find("User not found..."), std::string::npos) << out;
    EXPECT_NE(out.find("Must be between 0 and 255"), std::string::npos) << out;
    EXPECT_EQ(user(0).ACCESSLEVEL, 10);
    EXPECT_EQ(user(0).TIME_ALLOWED, 60);
}

TEST_F(SysopTest, KilledUserIsFoundAndRevived) {
    edit("ANN BAKER", "K\r\r");
    EXPECT_TRUE(GETBIT(user(0).FLAGS, U_KILLED));
    const std::string out = edit("ANN BAKER", "K\r\r");
    EXPECT_NE(out.find("This user has been killed"), std::string::npos) << out;
    EXPECT_NE(out.find("User made active"), std::string::npos) << out;
    EXPECT_FALSE(GETBIT(user(0).FLAGS, U_KILLED));
    EXPECT_TRUE(changed_offsets().empty());  // back to the bytes it had
}

TEST_F(SysopTest, ValidationRaisesAndKeepsPendingChanges) {
    // A new phone first, then V: both land; Bob's higher level stays.
    std::string out = edit("ANN BAKER", "H\r555-7777\rV\r\r");
    EXPECT_NE(out.find("User Validated"), std::string::npos) << out;
    const USERRECORD ann = user(0);
    EXPECT_EQ(ann.PHONE_NUMBER, "555-7777");
    EXPECT_EQ(ann.ACCESSLEVEL, 30);
    EXPECT_EQ(ann.TIME_ALLOWED, 60);  // above SECURITY[5] already
    EXPECT_EQ(ann.POST_LINES, 60);
    EXPECT_EQ(ann.K_DOWNLOAD_LIMIT, 500);
    EXPECT_EQ(GET_CONF_ACCESS(ann.M_ACCESS, 1), 1);
    EXPECT_EQ(GET_CONF_ACCESS(ann.M_ACCESS, 2), 2);
    EXPECT_EQ(ann.MAINT_DATE, packed(default_start().year, default_start().month, default_start().day));

    USERRECORD rec;
    EXPECT_TRUE(host::VALIDATE_USER(h, "bob crane", rec));
    EXPECT_EQ(user(1).ACCESSLEVEL, 120);
    EXPECT_EQ(rec.ACCESSLEVEL, 120);
    EXPECT_FALSE(host::VALIDATE_USER(h, "NOBODY", rec));
    EXPECT_NE(sent().find("User not found, Validation terminated."), std::string::npos);
    // Nothing of the sysop's record moved.
    for (auto off : changed_offsets()) EXPECT_LT(off, 2 * REC);
}

TEST_F(SysopTest, ARecordMovedByAnotherNodeIsFoundAgainByName) {
    // While the sysop types, another node inserts a user in front of Ann.
    clock.after(1.2, [&] {
        write_users({known("AARON ABLE", "X"), known("ANN BAKER", "ANNPW", 10), known("BOB CRANE", "BOBPW", 120),
                     known("SYSOP", "TOPSECRT", 100)});
    });
    edit("ANN BAKER", "A\r77\r\r");
    const auto users = read_users();
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[0].NAME, "AARON ABLE");
    EXPECT_EQ(users[0].ACCESSLEVEL, 50);
    EXPECT_EQ(users[1].NAME, "ANN BAKER");
    EXPECT_EQ(users[1].ACCESSLEVEL, 77);
}

TEST_F(SysopTest, BytesTheCodecDoesNotKeepSurviveAnEdit) {
    // Stale characters behind a shortened name's length, as older programs
    // leave them.
    before_[0 * REC + 20] = 'Q';
    before_[0 * REC + 93 + 7] = 'Z';
    ASSERT_EQ(platform::write_file_bytes(user_file(), before_), 0);
    edit("ANN BAKER", "A\r12\r\r");
    EXPECT_EQ(changed_offsets(), std::vector<std::size_t>{123});
}

TEST_F(SysopTest, RemoteMenuWalkAndToggles) {
    user_flag(U_HOT_KEYS);
    ASSERT_FALSE(h.session.sysop_next);
    h.session.bell = true;
    answer("?SALOYQUQQ");
    host::REMOTE_MAINTENANCE(h, "");
    std::string out = sent();
    EXPECT_NE(out.find("[C]hange user info\r\n[S]tatus flags\r\n[U]serlog\r\n[Q]uit\r\n"), std::string::npos)
        << out;
    // Each toggle inverts what it was, the list shows the new values.
    const std::string available = h.session.sysop_available ? "ON " : "OFF";
    EXPECT_NE(out.find("Available is " + available + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Available: " + available + "   Bell      : ON \r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Off Line : OFF\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Drop to DOS is ON \r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sysop Next is ON \r\n"), std::string::npos) << out;
    EXPECT_TRUE(h.session.sysop_next);
    EXPECT_TRUE(GETBIT(h.config.FLAGS, DOS_RECYCLE));
    // U walked the users: Ann's screen, then Q at hers stopped the walk.
    EXPECT_NE(out.find("Name : ANN BAKER"), std::string::npos) << out;
    EXPECT_EQ(out.find("Name : BOB CRANE"), std::string::npos) << out;
    EXPECT_TRUE(changed_offsets().empty());
}

TEST_F(SysopTest, EditingTheOnlineUserSaysWhenItTakesEffect) {
    const std::string out = edit("SYSOP", "T\r120\r\r");
    EXPECT_NE(out.find("Changes will take effect on next logon."), std::string::npos) << out;
    EXPECT_EQ(user(2).TIME_ALLOWED, 120);
}

TEST_F(SysopTest, TheLocalKeyRunsTheUserEditorOnTheNodesConfiguration) {
    local_caller();
    platform::FakeProcessRunner runner;
    h.os.runner = &runner;
    host::USER_MAINTENANCE_KEY(h, "");
    ASSERT_EQ(runner.calls.size(), 1u);
    const auto& argv = runner.calls[0].argv;
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_NE(argv[0].find("cvuser"), std::string::npos) << argv[0];
    EXPECT_EQ(argv[1], h.core.start_directory + "/CNFIG1.CVN");

    // On the online user the record is written first and read again after.
    runner.action = [&](const platform::FakeProcessRunner::Call&, platform::ComPort*) {
        auto users = read_users();
        users[2].TIME_ALLOWED = 99;
        write_users(users);
        platform::RunResult r;
        r.started = true;
        r.exit_code = 0;
        return r;
    };
    host::USER_MAINTENANCE_KEY(h, "sysop");
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[1].argv.back(), "SYSOP");
    EXPECT_EQ(h.session.user.TIME_ALLOWED, 99);
}

}  // namespace
}  // namespace cvn::test
