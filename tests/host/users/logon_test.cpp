// The logon: known callers and their passwords, special requests, new
// callers with the trashcan and registration, the access and time checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "global/text.h"
#include "host/core/startup.h"
#include "host/session/input.h"
#include "tests/host/users/logon_fixture.h"

namespace cvn::test {
namespace {

using host::LOGON;

class LogonTest : public LogonFixture {};

TEST_F(LogonTest, KnownCallerWithPasswordIsLoggedOn) {
    write_users({known("ANN BAKER", "PW"), known("JOHN SMITH", "SECRET"), known("ZED ZULU", "Z")});
    std::string out;
    ASSERT_TRUE(logon("john smith\rsecret\r", out)) << out;
    EXPECT_TRUE(h.session.logged_on);
    EXPECT_EQ(h.session.user.NAME, "JOHN SMITH");
    EXPECT_EQ(h.session.access_level, 50);
    EXPECT_EQ(h.session.call_limit, 60 * 60);
    EXPECT_NE(out.find("Connect 03/10/26 10:00am 19200 baud"), std::string::npos) << out;
    EXPECT_NE(out.find("Welcome to the test board"), std::string::npos);
    EXPECT_NE(out.find("Enter your First and Last Name: "), std::string::npos);
    EXPECT_NE(out.find("Password: ......"), std::string::npos) << out;
    // The password is never shown, nor logged.
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_TRUE(logged("ON LINE: JOHN SMITH"));
    EXPECT_EQ(log_text().find("SECRET"), std::string::npos);
    EXPECT_EQ(h.logon.whole_name, "John Smith");
    EXPECT_EQ(h.logon.first_name, "John");
    EXPECT_EQ(h.logon.last_name, "Smith");
}

TEST_F(LogonTest, TwoSpacesBetweenTheNamesAreOne) {
    write_users({known("JOHN SMITH", "SECRET")});
    std::string out;
    EXPECT_TRUE(logon("JOHN  SMITH\rSECRET\r", out)) << out;
    EXPECT_EQ(out.find("Your name is not in the userfile."), std::string::npos);
}

TEST_F(LogonTest, PasswordAfterSemicolonSkipsThePrompt) {
    write_users({known("JOHN SMITH", "SECRET")});
    std::string out;
    EXPECT_TRUE(logon("JOHN SMITH;SECRET\r", out)) << out;
    EXPECT_EQ(out.find("Password: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Invalid password"), std::string::npos);
}

TEST_F(LogonTest, WrongPasswordAfterSemicolonIsToldFirst) {
    write_users({known("JOHN SMITH", "SECRET")});
    std::string out;
    EXPECT_TRUE(logon("JOHN SMITH;WRONG\rSECRET\r", out)) << out;
    const std::size_t echo = out.find("JOHN SMITH;WRONG");
    ASSERT_NE(echo, std::string::npos);
    const std::size_t invalid = out.find("Invalid password.  Try Again.", echo);
    ASSERT_NE(invalid, std::string::npos) << out;
    EXPECT_LT(invalid, out.find("Password: ", echo));
    // Nothing but line ends between the name and the message.
    for (std::size_t i = echo + 16; i < invalid; ++i) EXPECT_TRUE(out[i] == '\r' || out[i] == '\n') << i;
}

TEST_F(LogonTest, ThirdWrongPasswordShowsNopassAndDrops) {
    write_users({known("JOHN SMITH", "SECRET")});
    write_text("NOPASS", "No more guesses\r\n");
    std::string out;
    EXPECT_FALSE(logon("JOHN SMITH\rONE\rTWO\rTHREE\rSECRET\r", out));
    EXPECT_EQ(count(out, "Password: "), 3u) << out;
    EXPECT_EQ(count(out, "Invalid password.  Try Again."), 2u);
    EXPECT_EQ(count(out, "No more guesses"), 1u);
    EXPECT_GT(out.find("No more guesses"), out.rfind("Invalid password"));
    EXPECT_FALSE(h.session.logged_on);
    EXPECT_TRUE(dropped());
    EXPECT_FALSE(line.dtr());
    EXPECT_EQ(log_text().find("ON LINE"), std::string::npos);
}

TEST_F(LogonTest, SecondPasswordRightAfterOneWrong) {
    write_users({known("JOHN SMITH", "SECRET")});
    std::string out;
    EXPECT_TRUE(logon("JOHN SMITH\rWRONG\rSECRET\r", out));
    EXPECT_EQ(count(out, "Invalid password.  Try Again."), 1u);
}

TEST_F(LogonTest, EmptyStoredPasswordAsksForANewOne) {
    write_users({known("JOHN SMITH", "")});
    std::string out;
    EXPECT_TRUE(logon("JOHN SMITH\rNEWPW\rNEWPW\r\r555-123456\r\r", out)) << out;
    const std::size_t fresh = out.find("Enter password for future use: ");
    ASSERT_NE(fresh, std::string::npos);
    EXPECT_EQ(out.substr(0, fresh).find("Password: "), std::string::npos);
    EXPECT_EQ(h.session.user.PASSWORD, "NEWPW");
    EXPECT_EQ(out.find("NEWPW"), std::string::npos) << "a new password is echoed as dots";
    for (int y = 1; y <= screen.rows(); ++y) EXPECT_EQ(screen.row_text(y).find("NEWPW"), std::string::npos);
}

TEST_F(LogonTest, FiveEmptyNamesDropTheLine) {
    std::string out;
    EXPECT_FALSE(logon("\r\r \r\r\rJOHN SMITH\r", out));
    EXPECT_EQ(count(out, "Enter your First and Last Name: "), 5u);
    EXPECT_TRUE(dropped());
}

TEST_F(LogonTest, SemicolonAloneIsAnEmptyName) {
    write_users({known("JOHN SMITH", "SECRET")});
    std::string out;
    EXPECT_TRUE(logon(";SECRET\rJOHN SMITH\rSECRET\r", out)) << out;
    EXPECT_EQ(out.find("Your name is not in the userfile."), std::string::npos);
    EXPECT_EQ(names(), std::vector<std::string>{"JOHN SMITH"});
}

// ---------------------------------------------------------------- special requests

class SpecialRequestTest : public LogonFixture {
protected:
    SpecialRequestTest() {
        write_text("SPECREQ.CVN", "MAILER 23:00 01:00 100\r\nDAYMAIL 0900 1700 42\r\n");
        host::READ_SPECREQ(h);
    }
    int run(const std::string& keys, std::string& out) {
        answer(keys);
        const int level = host::run_until_halt(h, [this] { LOGON(h); });
        out = sent();
        return level;
    }
};

TEST_F(SpecialRequestTest, WindowPastMidnightTakesHalfPastMidnight) {
    set_time(0, 30);
    std::string out;
    EXPECT_EQ(run("mailer\r", out), 100) << out;
    EXPECT_TRUE(h.core.orderly_end);
    EXPECT_TRUE(logged("Input: MAILER Termination Errorlevel: 100")) << log_text();
    // The line is the other program's now.
    EXPECT_TRUE(line.dtr());
}

TEST_F(SpecialRequestTest, WindowEdgesAndOutside) {
    struct Case {
        int hour, minute;
        bool accepted;
    };
    for (const Case c : {Case{23, 0, true}, Case{23, 59, true}, Case{1, 0, true}, Case{1, 1, false},
                         Case{2, 0, false}, Case{22, 59, false}, Case{12, 0, false}}) {
        const auto& e = h.logon.specreq.table[1];
        EXPECT_EQ(host::in_request_window(e, c.hour * 60 + c.minute), c.accepted) << c.hour << ":" << c.minute;
    }
    const auto& day = h.logon.specreq.table[2];
    EXPECT_TRUE(host::in_request_window(day, 9 * 60));
    EXPECT_TRUE(host::in_request_window(day, 17 * 60));
    EXPECT_FALSE(host::in_request_window(day, 17 * 60 + 1));
    EXPECT_FALSE(host::in_request_window(day, 30));
}

TEST_F(SpecialRequestTest, OutsideTheWindowIsRefusedAndDropped) {
    set_time(2, 0);
    std::string out;
    EXPECT_EQ(run("MAILER\r", out), -1);
    EXPECT_NE(out.find("Mail not accepted at this time."), std::string::npos) << out;
    EXPECT_TRUE(logged("Input: MAILER Outside Allowable Time Limits"));
    EXPECT_TRUE(dropped());
    EXPECT_FALSE(h.session.logged_on);
}

TEST_F(SpecialRequestTest, OnlyATypedNameIsARequest) {
    set_time(0, 30);
    h.core.b_given = true;
    h.core.b_name = "MAILER";
    std::string out;
    // Given on the command line, the name is an ordinary (new) caller's.
    EXPECT_EQ(run("D\r", out), -1);
    EXPECT_NE(out.find("You are MAILER"), std::string::npos) << out;
    EXPECT_NE(out.find("Your name is not in the userfile."), std::string::npos);
}

// ---------------------------------------------------------------- new callers

class NewCallerTest : public LogonFixture {
protected:
    NewCallerTest() {
        write_text("NEWUSER", "About this board\r\n");
        write_users({known("ANN BAKER", "PW"), known("ZED ZULU", "Z")});
        h.config.NEW_K_DOWNLOAD = 500;
    }
};

TEST_F(NewCallerTest, RegistersIntoTheSortedFile) {
    std::string out;
    ASSERT_TRUE(logon("mary jones\rc\rhushhush\rhushhush\rSpringfield Falls IL\r555-1234\r\r", out)) << out;
    EXPECT_NE(out.find("Your name is not in the userfile."), std::string::npos);
    EXPECT_NE(out.find("You are: MARY JONES"), std::string::npos);
    EXPECT_NE(out.find("About this board"), std::string::npos);
    EXPECT_NE(out.find("Sorting you into the user list..."), std::string::npos);
    EXPECT_NE(out.find("Please remember your password."), std::string::npos);
    // Both entries are dots: the password never crosses the line or the screen.
    EXPECT_EQ(count(out, "HUSHHUSH"), 0u);
    EXPECT_NE(out.find("Enter password for future use: ........"), std::string::npos);
    EXPECT_NE(out.find("Enter again for verification : ........"), std::string::npos);
    EXPECT_TRUE(h.logon.new_user);
    EXPECT_TRUE(h.session.logged_on);
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN BAKER", "MARY JONES", "ZED ZULU"}));
    const USERRECORD u = read_users()[1];
    EXPECT_EQ(u.PASSWORD, "HUSHHUSH");
    // City and phone as typed; only names and passwords are upper-cased.
    EXPECT_EQ(u.CALLING_FROM, "Springfield Falls IL");
    EXPECT_EQ(u.PHONE_NUMBER, "555-1234");
    EXPECT_EQ(u.ACCESSLEVEL, h.config.SECURITY[1]);
    EXPECT_EQ(u.TIME_ALLOWED, h.config.SECURITY[2]);
    EXPECT_EQ(u.POST_LINES, h.config.SECURITY[3]);
    EXPECT_EQ(u.K_DOWNLOAD_LIMIT, 500);
    EXPECT_EQ(u.SCRL_LINES, 23);
    EXPECT_EQ(u.LASTBOARD, 1);
    EXPECT_EQ(u.TIMESON, 0);
    EXPECT_EQ(u.FIRST_CALL, packed(2026, 3, 10, 10, 0));
    EXPECT_TRUE(user_hot_keys(u));
    EXPECT_TRUE(user_mess_beep(u));
    EXPECT_TRUE(user_mail_check(u));
    EXPECT_FALSE(user_xpert_mode(u));
    EXPECT_FALSE(user_killed(u));
    EXPECT_FALSE(IN_SET255(u.ZIP, 0));
    EXPECT_TRUE(IN_SET255(u.ZIP, 1));
    EXPECT_TRUE(IN_SET255(u.ZIP, 255));
    const std::uint8_t colours[7] = {11, 10, 10, 2, 8, 7, 7};
    for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(u.COLOR[i], colours[i - 1]) << i;
    // Texts nobody entered are empty on disk, not 30 blanks.
    EXPECT_EQ(u.ALIAS, "");
    EXPECT_EQ(u.raw[31], 0);
    EXPECT_EQ(u.TERMINATOR, "");
    EXPECT_EQ(u.raw[127], 0);
    EXPECT_EQ(u.TRANSFER_TYPE, std::string(1, '\0'));
    EXPECT_TRUE(logged("ON LINE: MARY JONES"));
    EXPECT_TRUE(logged("** NEW USER **"));
    EXPECT_EQ(log_text().find("HUSHHUSH"), std::string::npos);
}

// A new caller cannot register under the name another user goes by as an
// alias: other callers would take one for the other.
TEST_F(NewCallerTest, AnotherUsersAliasIsNoNewName) {
    USERRECORD zed = known("ZED ZULU", "Z");
    zed.ALIAS = "THE BOSS";
    write_users({known("ANN BAKER", "PW"), zed});
    std::string out;
    ASSERT_TRUE(logon("the boss\rmary jones\rc\rpw\rpw\rTown\r555-1234\r\r", out)) << out;
    EXPECT_NE(out.find("That name is already in use."), std::string::npos) << out;
    EXPECT_EQ(out.find("You are: THE BOSS"), std::string::npos);
    EXPECT_NE(out.find("You are: MARY JONES"), std::string::npos) << out;
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN BAKER", "MARY JONES", "ZED ZULU"}));
    EXPECT_TRUE(logged("THE BOSS >> refused: another user's alias <<"));
}

// Two nodes register the same new name at the same moment: the one that
// sorts second finds the name under the lock and its caller picks another.
TEST_F(NewCallerTest, NameTakenMeanwhileByAnotherNodeIsAskedAgain) {
    bool raced = false;
    line.on_write = [&](platform::FakeLine&, std::string_view bytes) {
        if (raced || bytes.find("Phone Number: ") == std::string_view::npos) return;
        raced = true;
        host::Host other;
        other.os = h.os;
        other.config = h.config;
        other.core = h.core;
        other.core.node = 2;
        other.session.mode = LOCAL;
        USERRECORD first = known("MARY JONES", "OTHER");
        ASSERT_TRUE(host::INSERT_USER(other, first));
    };
    std::string out;
    ASSERT_TRUE(logon("mary jones\rc\rpw\rpw\rTown\r555-1234\r\r"
                      "mary smith\rc\rpw\rpw\rTown\r555-1234\r\r",
                      out))
        << out;
    EXPECT_TRUE(raced);
    EXPECT_NE(out.find("That name was just taken by another caller."), std::string::npos) << out;
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN BAKER", "MARY JONES", "MARY SMITH", "ZED ZULU"}));
    EXPECT_EQ(read_users()[1].PASSWORD, "OTHER");  // the first node's caller keeps the name
    EXPECT_EQ(h.session.user.NAME, "MARY SMITH");
}

TEST_F(NewCallerTest, PasswordsMustMatch) {
    std::string out;
    ASSERT_TRUE(logon("MARY JONES\rC\rONE\rTWO\rTHREE\rTHREE\rTOWN\r123\r5551234\r\r", out)) << out;
    EXPECT_EQ(count(out, "Passwords don't match.  Try again."), 1u);
    // A phone number of six characters or fewer is asked again.
    EXPECT_EQ(count(out, "Phone Number: "), 2u);
    EXPECT_EQ(read_users()[1].PASSWORD, "THREE");
}

TEST_F(NewCallerTest, EnterAgainAndDisconnect) {
    std::string out;
    EXPECT_FALSE(logon("MARY JONSE\rE\rMARY JONES\rD\r", out));
    EXPECT_NE(out.find("You are: MARY JONSE"), std::string::npos);
    EXPECT_NE(out.find("You are: MARY JONES"), std::string::npos);
    EXPECT_NE(out.find("Thanks for calling."), std::string::npos);
    EXPECT_TRUE(logged(" >> MARY JONES Hung up During Log On  <<")) << log_text();
    EXPECT_TRUE(dropped());
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(NewCallerTest, TrashcannedNameIsRefused) {
    // Entries are matched as written: upper case, neither trimmed nor folded.
    write_text("TRASHCAN", "SYSOP\r\nbadword\r\nBADWORD\r\n\r\n");
    struct Case {
        std::string name;
        bool trashed;
    };
    for (const Case& c : {Case{"JOE BADWORD", true}, Case{"BADWORD,JOE", true}, Case{"JOE.SYSOP", true},
                          Case{"JOE BADWORDS", false}, Case{"SMITH, JOHN", false}, Case{"JOE BAD WORD", false}})
        EXPECT_EQ(host::TRASHCANNED(h, c.name), c.trashed) << c.name;

    std::string out;
    EXPECT_FALSE(logon("joe badword\rC\r", out));
    EXPECT_NE(out.find("JOE BADWORD is not a valid name."), std::string::npos) << out;
    EXPECT_NE(out.find("Your real name is required for access."), std::string::npos);
    EXPECT_TRUE(logged("JOE BADWORD >> Trashcanned! <<"));
    EXPECT_TRUE(dropped());
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(NewCallerTest, NoTrashcanFileRefusesNobody) { EXPECT_FALSE(host::TRASHCANNED(h, "ANY NAME")); }

TEST_F(NewCallerTest, LevelBelowMinimumRegistersThenTooLow) {
    h.config.SECURITY[7] = 70;
    write_text("TOOLOW", "Not yet validated\r\n");
    std::string out;
    EXPECT_FALSE(logon("MARY JONES\rC\rPW\rPW\rTOWN\r5551234\r\r", out));
    EXPECT_NE(out.find("Not yet validated"), std::string::npos) << out;
    EXPECT_TRUE(logged("MARY JONES >> Access too low <<"));
    EXPECT_TRUE(dropped());
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN BAKER", "MARY JONES", "ZED ZULU"}));
}

TEST_F(NewCallerTest, FullDiskRefusesRegistration) {
    h.config.DISK_THRESHOLD = 10;
    h.os.free_space = [](std::string_view) -> std::int64_t { return 1000000; };
    std::string out;
    EXPECT_FALSE(logon("MARY JONES\rC\r", out));
    EXPECT_NE(out.find("Function Disabled.  Disk Full"), std::string::npos) << out;
    EXPECT_TRUE(dropped());
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(NewCallerTest, HangUpDuringRegistrationWritesNothing) {
    answer("MARY JONES\rC\rPW\rPW\r");
    clock.after(20, [this] { line.set_carrier(false); });
    EXPECT_FALSE(LOGON(h));
    EXPECT_EQ(names().size(), 2u);
    EXPECT_TRUE(logged("Hung up During Log On"));
}

TEST_F(LogonTest, FirstCallerOfABoardWithoutUserFile) {
    std::string out;
    ASSERT_TRUE(logon("FIRST CALLER\rC\rPW\rPW\rTOWN\r5551234\r\r", out)) << out;
    EXPECT_EQ(names(), std::vector<std::string>{"FIRST CALLER"});
}

TEST_F(LogonTest, UserFileWithATornLastRecord) {
    write_users({known("ANN BAKER", "PW"), known("JOHN SMITH", "SECRET")});
    {
        std::ofstream f(user_file(), std::ios::binary | std::ios::app);
        f << std::string(700, 'x');
    }
    std::string out;
    EXPECT_TRUE(logon("JOHN SMITH\rSECRET\r", out)) << out;
    answer("A\r");
    host::USERLOG(h);
    const std::string list = sent();
    EXPECT_NE(list.find("JOHN SMITH"), std::string::npos) << list;
    EXPECT_EQ(list.find("xxxx"), std::string::npos);
}

// Names of every length the prompt takes register and log on again; a
// typed name past the prompt is never taken for a shorter one.
TEST_F(NewCallerTest, NamesOfEveryLength) {
    auto name_of_length = [](std::size_t len) {
        std::string name;
        for (std::size_t i = 0; i < len; ++i) name.push_back(static_cast<char>('A' + (i % 26)));
        if (len > 3) name[2] = ' ';
        return name;
    };
    for (std::size_t len = 1; len <= 20; ++len) {
        const std::string name = name_of_length(len);
        const std::string pw = "PW" + std::to_string(len);
        std::string out;
        next_call();
        ASSERT_TRUE(logon(name + "\rC\r" + pw + "\r" + pw + "\rTOWN\r5551234\r\r", out)) << len << out;
        EXPECT_EQ(h.session.user.NAME, name) << len;
        next_call();
        ASSERT_TRUE(logon(name + "\r" + pw + "\r", out)) << len << out;
        EXPECT_EQ(out.find("Your name is not in the userfile."), std::string::npos) << len;
    }
    // The prompt takes one character more than a lookup compares: that
    // name is the 20-character one, not a new caller who could never be
    // found again.
    std::string out;
    next_call();
    ASSERT_TRUE(logon(name_of_length(21) + "\rPW20\r", out)) << out;
    EXPECT_EQ(h.session.user.NAME, name_of_length(20));
    const auto all = names();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(all.size(), 2u + 20u);
}

TEST_F(NewCallerTest, NamePastThePromptIsRefusedNotCut) {
    write_users({known("JOHN", "PW"), known("ZED ZULU", "Z")});
    std::string out;
    // Twenty-six characters: the line editor breaks it; neither part is a name.
    EXPECT_TRUE(logon("JOHN SMITHERSON-WORTHINGTON\rZED ZULU\rZ\r", out)) << out;
    EXPECT_EQ(h.session.user.NAME, "ZED ZULU");
    EXPECT_EQ(count(out, "Enter your First and Last Name: "), 2u);
}

TEST_F(NewCallerTest, PasswordsOfEveryLengthAndCharacter) {
    const std::vector<std::string> passwords = {"A", "AB", "ABC", "A1B2", "~!@#$", "%1%2\"'", "`{|}~^&", "12345678"};
    int k = 0;
    for (const std::string& pw : passwords) {
        const std::string name = "USER " + std::string(1, static_cast<char>('A' + k++));
        std::string out;
        next_call();
        ASSERT_TRUE(logon(name + "\rC\r" + pw + "\r" + pw + "\rTOWN\r5551234\r\r", out)) << pw << out;
        next_call();
        ASSERT_TRUE(logon(name + "\r" + pw + "\r", out)) << pw << out;
        next_call();
        ASSERT_TRUE(logon(name + ";" + pw + "\r", out)) << pw << out;
        EXPECT_EQ(out.find("Password: "), std::string::npos) << pw;
        if (pw.size() >= 5) {
            EXPECT_EQ(log_text().find(pw), std::string::npos) << pw;
        }
    }
}

TEST_F(NewCallerTest, LongPasswordIsCutAndLeavesNothingBehind) {
    std::string out;
    ASSERT_TRUE(logon("MARY JONES\rC\rABCDEFGHIJKL\rABCDEFGHXYZ\rTOWN\r5551234\r\r", out)) << out;
    const USERRECORD u = read_users()[1];
    EXPECT_EQ(u.PASSWORD, "ABCDEFGH");
    // No part of the password answered the next question.
    EXPECT_EQ(u.CALLING_FROM, "TOWN");
    EXPECT_EQ(out.find("XYZ"), std::string::npos);
}

// ---------------------------------------------------------------- access and time

class AccessTest : public LogonFixture {
protected:
    AccessTest() { write_text("LOCKOUT", "You are locked out\r\n"); }
};

TEST_F(AccessTest, KilledOrLevelZeroIsLockedOutWhateverTheLevel) {
    struct Case {
        int level;
        bool killed;
    };
    for (const Case c : {Case{0, false}, Case{5, true}, Case{50, true}, Case{255, true}}) {
        USERRECORD u = known("JOHN SMITH", "SECRET", c.level);
        SETBIT(u.FLAGS, U_KILLED, c.killed);
        u.COLOR[1] = 200;
        write_users({u});
        next_call();
        std::string out;
        EXPECT_FALSE(logon("JOHN SMITH\rSECRET\r", out)) << c.level;
        EXPECT_NE(out.find("You are locked out"), std::string::npos) << c.level;
        EXPECT_TRUE(dropped()) << c.level;
        EXPECT_FALSE(h.session.logged_on);
        EXPECT_EQ(h.session.user.COLOR[1], 7);
    }
    EXPECT_TRUE(logged("JOHN SMITH >> LOCKED OUT <<"));
    EXPECT_EQ(log_text().find("ON LINE"), std::string::npos);
}

TEST_F(AccessTest, NodeSuffixUnderANetwork) {
    SETBIT(h.config.FLAGS, UNDER_NETWORK, true);
    h.core.node = 3;
    USERRECORD u = known("JOHN SMITH", "SECRET");
    SETBIT(u.FLAGS, U_KILLED, true);
    write_users({u});
    std::string out;
    EXPECT_FALSE(logon("JOHN SMITH\rSECRET\r", out));
    EXPECT_TRUE(logged("JOHN SMITH >> LOCKED OUT << (3)")) << log_text();
}

TEST_F(AccessTest, TooLowIsShownTooLow) {
    h.config.SECURITY[7] = 70;
    write_text("TOOLOW", "Level too low\r\n");
    write_users({known("JOHN SMITH", "SECRET", 69)});
    std::string out;
    EXPECT_FALSE(logon("JOHN SMITH\rSECRET\r", out));
    EXPECT_NE(out.find("Level too low"), std::string::npos);
    EXPECT_TRUE(logged("JOHN SMITH >> Access too low <<"));
    EXPECT_TRUE(dropped());
}

TEST_F(AccessTest, DailyTimeUsedUp) {
    SETBIT(h.config.FLAGS, DAILY_TIME_LIMIT, true);
    USERRECORD u = known("JOHN SMITH", "SECRET");
    u.TIME_ALLOWED = 30;
    u.TIME_ON = 30;
    u.LAST_ON = packed(2026, 3, 10, 8, 0);
    write_users({u});
    std::string out;
    EXPECT_FALSE(logon("JOHN SMITH\rSECRET\r", out));
    EXPECT_NE(out.find("Sorry your time limit for today is used up."), std::string::npos) << out;
    EXPECT_NE(out.find("Please call again tommorow."), std::string::npos);
    EXPECT_TRUE(logged(" >> Time limit expired. <<"));
    EXPECT_FALSE(h.session.logged_on);
    EXPECT_TRUE(dropped());
}

TEST_F(AccessTest, DailyTimeTable) {
    struct Case {
        bool daily;
        std::int32_t last_on;
        int allowed, used;
        long limit;
        bool passes;
    };
    const std::int32_t today = packed(2026, 3, 10, 8, 0);
    const std::int32_t yesterday = packed(2026, 3, 9, 23, 0);
    for (const Case c : {Case{true, today, 30, 10, 20 * 60, true}, Case{true, today, 30, 29, 60, true},
                         Case{true, today, 30, 40, 0, false}, Case{false, today, 30, 40, 30 * 60, true},
                         Case{true, yesterday, 30, 30, 30 * 60, true}, Case{true, today, 600, 0, 32767, true},
                         Case{false, yesterday, 0, 0, 0, false}}) {
        next_call();
        SETBIT(h.config.FLAGS, DAILY_TIME_LIMIT, c.daily);
        auto& u = h.session.user;
        u.LAST_ON = c.last_on;
        u.TIME_ALLOWED = static_cast<std::uint16_t>(c.allowed);
        u.TIME_ON = static_cast<std::uint16_t>(c.used);
        u.K_DOWNLOADS_TODAY = 99;
        EXPECT_EQ(host::DAILY_TIME_CHECK(h), c.passes) << c.allowed << " " << c.used;
        EXPECT_EQ(h.session.call_limit, c.limit) << c.allowed << " " << c.used;
        EXPECT_EQ(u.K_DOWNLOADS_TODAY, c.last_on == yesterday ? 0 : 99);
    }
}

TEST_F(AccessTest, ForcedEventShortensTheCall) {
    write_users({known("JOHN SMITH", "SECRET")});
    h.events.scheduled = true;
    h.events.next.TIME = static_cast<std::int16_t>(2 * 1440 + 10 * 60 + 10);  // Tuesday 10:10
    h.events.next.FORCED = true;
    std::string out;
    ASSERT_TRUE(logon("JOHN SMITH\rSECRET\r", out));
    EXPECT_NE(out.find("minutes due to upcoming event."), std::string::npos) << out;
    EXPECT_NE(host::STRIP_COLOUR(out).find("Time limit adjusted to 11 minutes"), std::string::npos) << out;
    EXPECT_EQ(h.session.call_limit, 10 * 60 + 60);
}

TEST_F(AccessTest, EventFarAwayOrNotForcedLeavesTheLimit) {
    write_users({known("JOHN SMITH", "SECRET")});
    h.events.scheduled = true;
    h.events.next.TIME = static_cast<std::int16_t>(2 * 1440 + 10 * 60 + 10);
    h.events.next.FORCED = false;
    std::string out;
    ASSERT_TRUE(logon("JOHN SMITH\rSECRET\r", out));
    EXPECT_EQ(out.find("upcoming event"), std::string::npos);
    EXPECT_EQ(h.session.call_limit, 3600);
}

TEST_F(AccessTest, LogonFileShownWithItsHint) {
    write_users({known("JOHN SMITH", "SECRET")});
    write_text("LOGON", "Today's news\r\n");
    std::string out;
    ASSERT_TRUE(logon("JOHN SMITH\rSECRET\r", out));
    const std::size_t hint = out.find("^S to pause Listings.");
    ASSERT_NE(hint, std::string::npos);
    EXPECT_LT(out.find("^C to abort Listings."), out.find("Today's news"));
}

TEST_F(AccessTest, SysopLocalLogonNeedsNoNameNorPassword) {
    write_users({known("SYSOP", "SECRET", 255)});
    write_text("LOGON", "Today's news\r\n");
    h.session.mode = LOCAL;
    h.modem.local_sysop_logon = true;
    std::string out;
    ASSERT_TRUE(logon("", out)) << out;
    EXPECT_EQ(h.session.user.NAME, "SYSOP");
    const std::string shown = screen_text();
    EXPECT_EQ(shown.find("Enter your First and Last Name"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Password: "), std::string::npos);
    EXPECT_EQ(shown.find("Today's news"), std::string::npos);
    EXPECT_EQ(shown.find("Connect "), std::string::npos);
    EXPECT_TRUE(logged("ON LINE: SYSOP"));
}

TEST_F(AccessTest, LocalPasswordFlagAsksTheSysopToo) {
    write_users({known("SYSOP", "SECRET", 255)});
    h.session.mode = LOCAL;
    h.modem.local_sysop_logon = true;
    SETBIT(h.config.FLAGS, LOCAL_PASSWORD, true);
    keyboard.type("SECRET\r");
    std::string out;
    ASSERT_TRUE(logon("", out)) << out;
    EXPECT_NE(screen_text().find("Password: ......"), std::string::npos) << screen_text();
}

// ---------------------------------------------------------------- logoff

TEST_F(AccessTest, UserDeletedWhileOnlineIsVaporizedAtLogoff) {
    write_users({known("ANN BAKER", "PW"), known("JOHN SMITH", "SECRET")});
    std::string out;
    ASSERT_TRUE(logon("JOHN SMITH\rSECRET\r", out));
    // The sysop's editor removes him while he is on.
    write_users({known("ANN BAKER", "PW")});
    host::SAVE_USER(h);
    EXPECT_NE(sent().find("Name not in userfile!"), std::string::npos);
    EXPECT_TRUE(logged("JOHN SMITH vaporized from the userfile while online.")) << log_text();
    EXPECT_EQ(names(), std::vector<std::string>{"ANN BAKER"});
}

TEST_F(AccessTest, KnownUserWithoutPasswordKeepsTheCityAndPhoneTypedAgain) {
    USERRECORD old = known("JOHN SMITH", "");
    old.CALLING_FROM = "OLD TOWN";
    old.PHONE_NUMBER = "555-000000";
    write_users({old});
    std::string out;
    ASSERT_TRUE(logon("JOHN SMITH\rNEWPW\rNEWPW\rNew Haven CT\r555-987654\r\r", out)) << out;
    ASSERT_TRUE(host::SAVE_USER(h));
    const USERRECORD u = read_users()[0];
    EXPECT_EQ(u.PASSWORD, "NEWPW");
    EXPECT_EQ(u.CALLING_FROM, "New Haven CT");
    EXPECT_EQ(u.PHONE_NUMBER, "555-987654");
}

TEST_F(AccessTest, LogoffKeepsTheFilesCityAndPhoneWhenNoneWasTyped) {
    USERRECORD old = known("JOHN SMITH", "SECRET");
    old.CALLING_FROM = "OLD TOWN";
    old.PHONE_NUMBER = "555-000000";
    write_users({old});
    std::string out;
    ASSERT_TRUE(logon("JOHN SMITH\rSECRET\r", out));
    h.session.user.CALLING_FROM = "CHANGED IN MEMORY";
    ASSERT_TRUE(host::SAVE_USER(h));
    EXPECT_EQ(read_users()[0].CALLING_FROM, "OLD TOWN");
}

TEST_F(AccessTest, LogoffKeepsLogonTimeAndCount) {
    write_users({known("JOHN SMITH", "SECRET")});
    std::string out;
    ASSERT_TRUE(logon("JOHN SMITH\rSECRET\r", out));
    ASSERT_TRUE(host::SAVE_USER(h));
    const USERRECORD u = read_users()[0];
    EXPECT_EQ(u.LAST_ON, packed(2026, 3, 10, 10, 0));
    EXPECT_EQ(u.TIMESON, 1);
}

// ---------------------------------------------------------------- display names

TEST(DisplayNames, Forms) {
    struct Case {
        std::string name, whole, first, last;
    };
    for (const Case& c : {Case{"JOHN SMITH", "John Smith", "John", "Smith"}, Case{"MADONNA", "Madonna", "Madonna", ""},
                          Case{"MARY ANN O'NEIL", "Mary Ann O'neil", "Mary", "Ann O'neil"},
                          Case{"J R", "J R", "J", "R"}, Case{"X", "X", "X", ""},
                          Case{"ABCDEFGHIJ KLMNOPQRSTUVWXYZ", "Abcdefghij Klmnopqrs", "Abcdefghij", "Klmnopqrs"},
                          Case{"JOHN-PAUL MC.DONALD", "John-paul Mc.donald", "John-paul", "Mc.donald"}}) {
        const host::DisplayNames n = host::display_names_of(c.name);
        EXPECT_EQ(n.whole, c.whole) << c.name;
        EXPECT_EQ(n.first, c.first) << c.name;
        EXPECT_EQ(n.last, c.last) << c.name;
    }
}

}  // namespace
}  // namespace cvn::test
