// Callers of a board made by cvninit, through cvmodem on a telnet socket:
// registration, the main menu, a setting that outlives the call, the
// userlog, goodbye, a second call with the password, a second new caller.
#include <gtest/gtest.h>

#include "board_util.h"
#include "global/text.h"

namespace cvn::e2e {
namespace {

class Callers : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        start();
    }
    // The node has hung up and logged the call.
    void call_over(Call& c, int calls) {
        EXPECT_TRUE(c.hung_up()) << "the node did not hang up";
        EXPECT_TRUE(eventually([&] { return board.logged("OFF LINE") >= calls; }, 20)) << board.log_text();
    }

    // Name, password twice, city, phone, then the settings form left as
    // offered; ends at the main menu's prompt.
    void registers(Call& c, const std::string& name, const std::string& password, const std::string& city,
                   const std::string& phone) {
        ASSERT_TRUE(c.expect("Welcome!"));  // the board's own WELCOME
        ASSERT_TRUE(c.expect("Enter your First and Last Name: "));
        c.type(name + "\r");
        ASSERT_TRUE(c.expect("Your name is not in the userfile."));
        ASSERT_TRUE(c.expect("You are: " + name));
        ASSERT_TRUE(c.expect("?: "));
        c.type("C\r");
        ASSERT_TRUE(c.expect("Glad to have you with us."));  // NEWUSER
        ASSERT_TRUE(c.expect("Enter password for future use: "));
        c.type(password + "\r");
        ASSERT_TRUE(c.expect("Enter again for verification : "));
        c.type(password + "\r");
        ASSERT_TRUE(c.expect("Please remember your password."));
        ASSERT_TRUE(c.expect("Where are you calling from [City State]: "));
        c.type(city + "\r");
        ASSERT_TRUE(c.expect("Phone Number: "));
        c.type(phone + "\r");
        ASSERT_TRUE(c.expect("Current User Settings:"));
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("\r");
        ASSERT_TRUE(c.expect("Sorting you into the user list..."));
        ASSERT_TRUE(c.expect("Good "));  // LOGON
        reaches_main_menu(c);
    }
    void reaches_main_menu(Call& c) {
        // The generated menu 1 and its command line.
        ASSERT_TRUE(c.expect("A  Area Change"));
        ASSERT_TRUE(c.expect("G  Goodbye"));
        ASSERT_TRUE(c.expect("Z  Zip-Read"));
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
    }
    void goodbye(Call& c) {
        c.type("G");
        ASSERT_TRUE(c.expect("Goodbye"));
        ASSERT_TRUE(c.expect("Thanks for calling, "));  // GOODBYE.CMD, then its ~H
    }
};

TEST_F(Callers, NewCallerRegistersKeepsASettingAndIsListedThenASecondRegisters) {
    {
        Call& c = call();
        ASSERT_TRUE(c.ok()) << "no answer";
        registers(c, "JOHN SMITH", "SECRET", "Springfield IL", "555-123-4567");
        // Setting 4, lines per page, from the status entry.
        c.type("S");
        ASSERT_TRUE(c.expect("Lines Per page: 23"));
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("4\r");
        ASSERT_TRUE(c.expect("Lines per page [23] (0=continuous): "));
        c.type("40\r");
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("\r");
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
        // The userlog lists every user.
        c.type("U");
        ASSERT_TRUE(c.expect("All users, Log of calls, or Search? "));
        c.type("A");
        ASSERT_TRUE(c.expect("Name                  Last Called"));
        ASSERT_TRUE(c.expect("JOHN SMITH"));
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
        goodbye(c);
        call_over(c, 1);
    }
    {
        auto users = board.users();
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].NAME, "JOHN SMITH");
        EXPECT_EQ(users[0].PASSWORD, "SECRET");
        EXPECT_EQ(users[0].CALLING_FROM, "Springfield IL");  // as typed
        EXPECT_EQ(users[0].PHONE_NUMBER, "555-123-4567");
        EXPECT_EQ(users[0].SCRL_LINES, 40);
        EXPECT_EQ(users[0].TIMESON, 1);
    }
    {
        // Back again: the password lets him in, the page length stayed.
        Call& c = call();
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.expect("Enter your First and Last Name: "));
        c.type("john smith\r");
        ASSERT_TRUE(c.expect("Password: "));
        c.type("secret\r");
        ASSERT_TRUE(c.expect("Good "));
        EXPECT_EQ(c.seen().find("Your name is not in the userfile."), std::string::npos);
        EXPECT_EQ(c.seen().find("Invalid password."), std::string::npos);
        reaches_main_menu(c);
        c.type("S");
        ASSERT_TRUE(c.expect("Lines Per page: 40"));
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("\r");
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
        goodbye(c);
        call_over(c, 2);
    }
    {
        // A second new caller, whose name sorts before the first.
        Call& c = call();
        ASSERT_TRUE(c.ok());
        registers(c, "ALICE ADAMS", "PW2", "Portland OR", "555-987-6543");
        c.type("U");
        ASSERT_TRUE(c.expect("All users, Log of calls, or Search? "));
        c.type("A");
        ASSERT_TRUE(c.expect("ALICE ADAMS"));
        ASSERT_TRUE(c.expect("JOHN SMITH"));
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
        goodbye(c);
        call_over(c, 3);
    }
    const auto users = board.users();
    EXPECT_EQ(board.user_file_size(), 2 * USERRECORD::SIZE);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].NAME, "ALICE ADAMS");
    EXPECT_EQ(users[1].NAME, "JOHN SMITH");
    EXPECT_EQ(users[0].PASSWORD, "PW2");
    EXPECT_EQ(users[1].SCRL_LINES, 40);
    EXPECT_EQ(users[1].TIMESON, 2);
    EXPECT_EQ(board.logged("** NEW USER **"), 2);
    EXPECT_EQ(board.logged("ON LINE: JOHN SMITH"), 2);
    // The password is in the user file and nowhere in the log.
    EXPECT_EQ(board.log_text().find("SECRET"), std::string::npos);
    EXPECT_EQ(reap(host), -1) << "the node ended";
}

TEST_F(Callers, MenuEntriesWithCommandFilesAndTheFileMenu) {
    Call& c = call();
    ASSERT_TRUE(c.ok());
    registers(c, "MARY JONES", "ABC123", "Austin TX", "555-111-2222");
    c.type("H");  // HELPMAIN.CMD from the menu directory
    ASSERT_TRUE(c.expect("C comment to the sysop"));
    ASSERT_TRUE(c.expect("U the list of users"));
    ASSERT_TRUE(c.expect(MAIN_PROMPT));
    c.type("T");  // TIME.CMD: its macros expanded
    ASSERT_TRUE(c.expect("It is "));
    ASSERT_TRUE(c.expect("Time on this call: "));
    EXPECT_EQ(c.rest().find("~"), std::string::npos) << "a macro was left unexpanded";
    ASSERT_TRUE(c.expect(MAIN_PROMPT));
    c.type("B");  // BULL.CMD: a bulletin menu
    ASSERT_TRUE(c.expect("Bulletins"));
    ASSERT_TRUE(c.expect("  1) About this board"));
    ASSERT_TRUE(c.expect("Bulletin (1, 2, L, Q): "));
    c.type("1\r");
    ASSERT_TRUE(c.expect("Bulletin 1: about this board"));
    ASSERT_TRUE(c.expect("Bulletin (1, 2, L, Q): "));
    c.type("Q\r");
    ASSERT_TRUE(c.expect(MAIN_PROMPT));
    c.type("F");  // menu 2
    ASSERT_TRUE(c.expect("L  List files"));
    ASSERT_TRUE(c.expect("File Menu: "));
    EXPECT_EQ(c.seen().find("Error reading menu"), std::string::npos);
    c.type("M");
    reaches_main_menu(c);
    goodbye(c);
    call_over(c, 1);
    EXPECT_EQ(board.log_text().find("Error"), std::string::npos) << board.log_text();
}

// The sysop account cvninit --sysop makes: the password comes from standard
// input (never the command line), and the sysop logs on with it at the
// sysop level.
class SysopCaller : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        ASSERT_EQ(platform::write_file_text(board.root + "/password", "Quill7\n"), 0);
        const int in = ::open((board.root + "/password").c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        Spawn s;
        s.argv = {bin("cvninit"), "--sysop", "Ada Lovelace", board.root};
        s.out_file = board.root + "/sysop.out";
        s.stdin_fd = in;
        const pid_t p = spawn(s);
        ::close(in);
        ASSERT_EQ(finish(p, 30), 0) << slurp(board.root + "/sysop.out");
        start();
    }
};

TEST_F(SysopCaller, LogsOnWithThePasswordAndGetsTheSysopMenu) {
    const auto users = board.users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].NAME, "ADA LOVELACE");
    EXPECT_EQ(slurp(board.root + "/sysop.out").find("Quill7"), std::string::npos) << "the password was shown";

    Call& c = call();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.expect("Enter your First and Last Name: "));
    c.type("ADA LOVELACE\r");
    ASSERT_TRUE(c.expect("Password: "));
    c.type("quill7\r");
    ASSERT_TRUE(c.expect("#  Sysop Menu"));
    if (c.expect_any({"More: ", "Main, "}) == 0) {
        c.type("Y");
        ASSERT_TRUE(c.expect("Main, "));
    }
    // The prompt names the conference and the time left.
    ASSERT_TRUE(c.expect("General"));
    ASSERT_TRUE(c.expect(MAIN_PROMPT));
    EXPECT_EQ(c.seen().find("~"), std::string::npos) << "a macro was left unexpanded";
    EXPECT_EQ(c.seen().find("Invalid password"), std::string::npos);
}

// The user file's bytes read on their own: offsets of the record layout,
// not the project's codec.
struct RawUser {
    std::vector<std::uint8_t> bytes;
    std::string name() const { return std::string(bytes.begin() + 1, bytes.begin() + 1 + std::min<int>(bytes[0], 30)); }
    int access() const { return bytes[123]; }
    bool killed() const { return (bytes[132] & 0x01) != 0; }
};

std::vector<RawUser> raw_users(const std::string& file) {
    std::vector<std::uint8_t> b;
    std::vector<RawUser> out;
    if (platform::read_file_bytes(file, b) != 0) return out;
    for (std::size_t at = 0; at + 1300 <= b.size(); at += 1300)
        out.push_back(RawUser{std::vector<std::uint8_t>(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 1300))});
    return out;
}

// The byte offsets where two records differ.
std::vector<std::size_t> differences(const RawUser& a, const RawUser& b) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i]) out.push_back(i);
    return out;
}

TEST_F(SysopCaller, RemoteSysopRaisesValidatesAndKillsAndOnlyThoseBytesChange) {
    // Two more users behind the sysop, made with the codec, in name order.
    {
        std::vector<std::uint8_t> b;
        ASSERT_EQ(platform::read_file_bytes(board.path("USERFILE.CVN"), b), 0);
        for (const char* name : {"BOB CRANE", "CARL DOE"}) {
            USERRECORD u;
            u.NAME = name;
            u.PASSWORD = "PW";
            u.ACCESSLEVEL = 5;
            u.TIME_ALLOWED = 10;
            const auto r = u.bytes();
            b.insert(b.end(), r.begin(), r.end());
        }
        ASSERT_EQ(platform::write_file_bytes(board.path("USERFILE.CVN"), b), 0);
    }
    const auto before = raw_users(board.path("USERFILE.CVN"));
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[1].name(), "BOB CRANE");

    Call& c = call();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.expect("Enter your First and Last Name: "));
    c.type("ADA LOVELACE\r");
    ASSERT_TRUE(c.expect("Password: "));
    c.type("quill7\r");
    if (c.expect_any({"More: ", "Main, "}) == 0) c.type("Y");
    ASSERT_TRUE(c.expect(MAIN_PROMPT));
    c.type("#");  // the sysop answers with hot keys
    ASSERT_TRUE(c.expect("C, P, U, R (? for menu): "));
    c.type("C");
    ASSERT_TRUE(c.expect("User name: "));
    c.type("bob crane\r");
    ASSERT_TRUE(c.expect("Name : BOB CRANE"));
    ASSERT_TRUE(c.expect("Command: "));
    c.type("A");
    ASSERT_TRUE(c.expect("New Access: "));
    c.type("9\r");
    ASSERT_TRUE(c.expect("Access : 9"));
    ASSERT_TRUE(c.expect("Command: "));
    c.type("V");
    ASSERT_TRUE(c.expect("User Validated"));
    ASSERT_TRUE(c.expect("Command: "));
    c.type("\r");
    ASSERT_TRUE(c.expect("User name: "));
    c.type("CARL DOE\r");
    ASSERT_TRUE(c.expect("Command: "));
    c.type("K");
    ASSERT_TRUE(c.expect("User Inactivated."));
    ASSERT_TRUE(c.expect("Command: "));
    c.type("Q");
    ASSERT_TRUE(c.expect("C, P, U, R (? for menu): "));
    c.type("Q");
    ASSERT_TRUE(c.expect(MAIN_PROMPT));

    const auto after = raw_users(board.path("USERFILE.CVN"));
    ASSERT_EQ(after.size(), 3u);
    // Bob: at least the level typed, raised further when the board's
    // validated level is higher; only his level, limits, date and
    // conference levels moved.
    EXPECT_GE(after[1].access(), 9);
    EXPECT_FALSE(after[1].killed());
    for (std::size_t off : differences(before[1], after[1])) {
        const bool field = off == 123 || off == 125 || (off >= 146 && off <= 147) || (off >= 160 && off <= 161) ||
                           (off >= 172 && off <= 175) || (off >= 1196 && off <= 1259);
        EXPECT_TRUE(field) << "byte " << off << " of Bob's record changed";
    }
    EXPECT_NE(differences(before[1], after[1]), std::vector<std::size_t>{});
    // Carl: the killed bit and nothing else.
    EXPECT_TRUE(after[2].killed());
    EXPECT_EQ(differences(before[2], after[2]), std::vector<std::size_t>{132});
}

}  // namespace
}  // namespace cvn::e2e
