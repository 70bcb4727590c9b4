// The user-file packer: its rules in-process, and the program on user files
// made with the user record codec.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>

#include "global/dates.h"
#include "global/user.h"
#include "utilities/usrprune/usrprune.h"
#include "utilities/utility_run.h"
#include "platform/files.h"
#include "tests/support/wait.h"

extern char** environ;

namespace cvn::test {
namespace {

using usrprune::Verdict;

// Gives the packed local date of a day counted back from today, because the program under test
// measures idle time against the real clock.
int32_t packed_days_ago(int days) {
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    // The tm structure counts years from 1900 and months from 0, so both are turned into calendar
    // values. The time is fixed at 10:30:00, so two calls on the same day give the same stamp and
    // records built from them compare equal.
    return pack_date_time({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 10, 30, 0});
}

// Besides the fields that decide a user's fate, this fills a password, another flag and entries
// near both ends of LAST_READ. A packer that dropped or moved part of a record would then fail the
// byte comparison.
USERRECORD user(const std::string& name, uint8_t access, int32_t last_on, bool killed = false) {
    USERRECORD u;
    u.NAME = name;
    u.ACCESSLEVEL = access;
    u.LAST_ON = last_on;
    u.PASSWORD = "SECRET";
    u.LAST_READ[1] = 4711;
    u.LAST_READ[255] = static_cast<int32_t>(name.size());
    SETBIT(u.FLAGS, U_KILLED, killed);
    SETBIT(u.FLAGS, U_COLOR, true);
    return u;
}

// The user file is a plain sequence of these records, so joining the strings gives a complete
// file.
std::string bytes_of(const USERRECORD& u) {
    const auto b = u.bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// "/D" and "xh" work because the first character is ignored and the second is taken in either
// case; "d" has no second character and is a bad option. A value that is missing, not numeric or
// above 32767 is reported as not a number.
TEST(UsrpruneRules, OptionsComeInPairsAndOnlyTheSecondCharacterCounts) {
    struct Case {
        std::vector<std::string> args;
        usrprune::Options want;
        int days, high, low;
    } cases[] = {
        {{}, usrprune::Options::help, 32767, 32767, 0},
        {{"-d", "90"}, usrprune::Options::ok, 90, 32767, 0},
        {{"-d", "90", "-h", "100", "-l", "5"}, usrprune::Options::ok, 90, 100, 5},
        {{"/D", "7", "xh", "9", "-L", "2"}, usrprune::Options::ok, 7, 9, 2},
        {{"-d", "$10"}, usrprune::Options::ok, 16, 32767, 0},
        {{"-d", "ninety"}, usrprune::Options::not_a_number, 0, 0, 0},
        {{"-d", "40000"}, usrprune::Options::not_a_number, 0, 0, 0},
        {{"-d"}, usrprune::Options::not_a_number, 0, 0, 0},
        {{"-x", "5"}, usrprune::Options::bad_option, 0, 0, 0},
        {{"d", "5"}, usrprune::Options::bad_option, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Element 0 stands for the program name, as in a real argv.
        std::vector<std::string> args{"usrprune"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers refer to the strings inside args, so they are taken after the last insert;
        // a later growth of the vector would leave them dangling.
        for (auto& a : args) argv.push_back(a.data());
        usrprune::Settings s;
        std::string bad;
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_EQ(usrprune::parse_options(static_cast<int>(argv.size()), argv.data(), s, bad), c.want);
        // The numbers in the other rows are not compared, since the settings matter only after a
        // good parse.
        if (c.want == usrprune::Options::ok) {
            EXPECT_EQ(s.OUTDATE_DAYS, c.days);
            EXPECT_EQ(s.HIGH_ACC, c.high);
            EXPECT_EQ(s.LOW_ACC, c.low);
        }
        if (c.want == usrprune::Options::bad_option) {
            // The option is handed back as it was typed, for use in the error message.
            EXPECT_EQ(bad, c.args[0]);
        }
    }
}

// Day 1 is 1 January 1981 and each year counts 365 days. February 1992 had a 29th, yet 28 February
// and 1 March come out one day apart.
TEST(UsrpruneRules, DayNumbersCountNoLeapDaysIn16Bits) {
    EXPECT_EQ(usrprune::day_number(1992, 3, 1) - usrprune::day_number(1992, 2, 28), 1);
    EXPECT_EQ(usrprune::day_number(1981, 1, 1), 1);
    // Ten full years, then January, February and seven days of March: 3716.
    EXPECT_EQ(usrprune::day_number(1991, 3, 7), 10 * 365 + 31 + 28 + 7);
    // A stamp of 0 (year 1980, month 0, day 0) wraps round to a high number,
    // so such a user never counts as outdated.
    EXPECT_EQ(usrprune::day_number(0), static_cast<uint16_t>(-365));
    // The form that takes a packed stamp must agree with the one that takes year, month and day.
    EXPECT_EQ(usrprune::day_number(pack_date_time({1991, 3, 7, 0, 0, 0})), usrprune::day_number(1991, 3, 7));
}

TEST(UsrpruneRules, KilledAlwaysGoOutdatedGoOnlyBetweenTheLevels) {
    // Day 365 of year 19 after 1981, which is 20 * 365 = 7300.
    const uint16_t today = usrprune::day_number(2000, 12, 31);
    const int32_t day_200_ago = pack_date_time({2000, 6, 14, 0, 0, 0});  // 200 days before
    const int32_t day_90_ago = pack_date_time({2000, 10, 2, 0, 0, 0});   // exactly 90
    const int32_t day_91_ago = pack_date_time({2000, 10, 1, 0, 0, 0});
    const usrprune::Settings defaults;
    // The order is days, high level, low level.
    const usrprune::Settings strict{90, 100, 5};
    // The killed flag is decided first, before age or level. The limits themselves are protected:
    // with 5 and 100, levels 5 and 100 are kept and 50 goes. Age has to exceed the limit, so 90
    // days stays and 91 does not. In the last row 30000 days is more than today's 7300, and nobody
    // may become outdated.
    struct Case {
        const char* what;
        USERRECORD u;
        usrprune::Settings s;
        Verdict want;
    } cases[] = {
        {"no -d: nobody is outdated", user("A", 50, day_200_ago), defaults, Verdict::write},
        {"no -d: killed still go", user("A", 50, day_200_ago, true), defaults, Verdict::killed},
        {"old, level 50 between 5 and 100", user("A", 50, day_200_ago), strict, Verdict::outdated_dropped},
        {"old, level 5 is kept", user("A", 5, day_200_ago), strict, Verdict::outdated_written},
        {"old, level 100 is kept", user("A", 100, day_200_ago), strict, Verdict::outdated_written},
        {"old and killed counts as killed", user("A", 50, day_200_ago, true), strict, Verdict::killed},
        {"exactly 90 days is not outdated", user("A", 50, day_90_ago), strict, Verdict::write},
        {"91 days is", user("A", 50, day_91_ago), strict, Verdict::outdated_dropped},
        {"-d above today's number outdates nobody", user("A", 50, day_200_ago), {30000, 100, 5}, Verdict::write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An idle user kept for his level gets a verdict of his own, because he is counted as
        // outdated and still written.
        EXPECT_EQ(usrprune::judge(c.u, c.s, today), c.want);
    }
}

TEST(UsrpruneRules, OnATerminalTheCountersAreDrawnAtTheirColumns) {
    char* buf = nullptr;
    size_t len = 0;
    // The stream grows its own buffer, so the output can be checked without a real terminal.
    std::FILE* mem = open_memstream(&buf, &len);
    usrprune::Screen screen(mem, true);
    screen.clear();
    screen.labels();
    screen.counters({7, 5, 1, 2}, true);
    // The buffer pointer and length are valid only after a flush or close, so the stream is closed
    // before they are read; the buffer then belongs to the caller and has to be freed.
    std::fclose(mem);
    const std::string out(buf, len);
    std::free(buf);
    // ESC [ 2 J clears the screen, ESC [ H goes home, and ESC [ row ; column H moves the cursor.
    // The label "Total Users Read: " fills columns 20 to 37, and its number goes to column 39. The
    // last move puts the cursor below the table.
    EXPECT_EQ(out,
              "\x1b[2J\x1b[H"
              "\x1b[10;20HTotal Users Read: \x1b[11;20HTotal Users Written: "
              "\x1b[12;20HTotal Users Killed: \x1b[13;20HTotal Users Outdated: "
              "\x1b[10;39H7\x1b[11;42H5\x1b[12;41H1\x1b[13;43H2\x1b[15;1H");
}

const std::string BANNER = "             Corvane Professional User Maintenance Utility - 1.3\n\n";

// The form used when the output is no terminal: no cursor movement, one line per counter, indented
// by 19 blanks.
std::string counters(int read, int written, int killed, int outdated) {
    const std::string in(19, ' ');
    return in + "Total Users Read:  " + std::to_string(read) + "\n" + in + "Total Users Written:  " +
           std::to_string(written) + "\n" + in + "Total Users Killed:  " + std::to_string(killed) + "\n" + in +
           "Total Users Outdated:  " + std::to_string(outdated) + "\n";
}

// Expected behind the banner, after the error line if there is one.
const std::string HELP =
    "Syntax is:  USRPRUNE [-d n1] [-h n2] [-l n3]\n"
    "Where:\n"
    " n1 - Maximum days of inactivity.\n"
    " n2 - Don't pack users above this access level.\n"
    " n3 - Don't pack users below this access level.\n";

TEST(UsrpruneProgram, PacksKilledAndOutdatedUsersAndKeepsTheOldFile) {
    ScratchDir d;
    // One user for each way through the rules: recent, killed, idle between the levels, idle at
    // the low level, idle at the high level, and both idle and killed.
    const std::vector<USERRECORD> users{
        user("RECENT CALLER", 20, packed_days_ago(3)),   user("KILLED CALLER", 20, packed_days_ago(3), true),
        user("IDLE FIFTY", 50, packed_days_ago(200)),    user("IDLE FIVE", 5, packed_days_ago(200)),
        user("IDLE HUNDRED", 100, packed_days_ago(200)), user("IDLE KILLED", 50, packed_days_ago(200), true),
    };
    std::string original;
    for (const auto& u : users) original += bytes_of(u);
    d.write("USERFILE.CVN", original);

    const RunResult r = run_utility("usrprune", {"-d", "90", "-h", "100", "-l", "5"}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    // Three users are written, two killed and three outdated, which is more than the six read: the
    // idle users with levels 5 and 100 count as outdated and as written, and the idle killed one
    // counts as killed alone.
    EXPECT_EQ(r.out, BANNER + counters(6, 3, 2, 3));
    // The remaining records, unchanged and in their order; the user file
    // keeps the spelling it had on this disk.
    EXPECT_EQ(d.read("USERFILE.CVN"), bytes_of(users[0]) + bytes_of(users[3]) + bytes_of(users[4]));
    // The old file holds the complete input, including the users that were dropped.
    EXPECT_EQ(d.read("Userfile.old"), original);
    EXPECT_EQ(d.names(), (std::vector<std::string>{"USERFILE.CVN", "Userfile.old"}));

    // A second run leaves only its own input as the old file.
    const std::string packed = *d.read("USERFILE.CVN");
    const RunResult again = run_utility("usrprune", {"-d", "90"}, d.path());
    EXPECT_EQ(again.exit_code, 0);
    // This time no levels are given, so levels 5 and 100 no longer protect the two idle users, and
    // the recent caller alone remains.
    EXPECT_EQ(again.out, BANNER + counters(3, 1, 0, 2));
    EXPECT_EQ(d.read("Userfile.old"), packed);
    EXPECT_TRUE(d.read("USERFILE.CVN") == bytes_of(users[0]));
}

TEST(UsrpruneProgram, WithoutDaysOnlyKilledUsersGoAndAnEmptyFileStaysEmpty) {
    ScratchDir d;
    // 3000 days of absence is still below the default limit of 32767, so the first user stays; the
    // second goes for its killed flag.
    d.write("userfile.cvn", bytes_of(user("OLD", 50, packed_days_ago(3000))) + bytes_of(user("K", 1, 0, true)));
    // A level option is passed because a run with no options at all would just show the help.
    RunResult r = run_utility("usrprune", {"-h", "10"}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, BANNER + counters(2, 1, 1, 0));
    EXPECT_EQ(d.read("userfile.cvn"), bytes_of(user("OLD", 50, packed_days_ago(3000))));

    ScratchDir e;
    e.write("Userfile.CVN", "");
    r = run_utility("usrprune", {"-d", "1"}, e.path());
    EXPECT_EQ(r.exit_code, 0);
    // No records is a valid user file: the run succeeds with zero counters and leaves an empty
    // user file and an empty old file.
    EXPECT_EQ(r.out, BANNER + counters(0, 0, 0, 0));
    EXPECT_EQ(e.read("Userfile.CVN"), "");
    EXPECT_EQ(e.read("Userfile.old"), "");
}

TEST(UsrpruneProgram, BadOptionsShowTheHelpAndEndWith1) {
    struct Case {
        std::vector<std::string> args;
        std::string first;
    } cases[] = {
        {{}, ""},
        {{"-d", "lots"}, "Invalid Numeric Value Entered\n"},
        {{"-q", "5"}, "Invalid parameter: -q\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir d;
        // The one user is killed, so a run that went ahead despite the bad options would change
        // the file and leave an old one beside it.
        d.write("USERFILE.CVN", bytes_of(user("A", 1, 0, true)));
        const RunResult r = run_utility("usrprune", c.args, d.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, BANNER + c.first + HELP);
        EXPECT_EQ(d.names(), (std::vector<std::string>{"USERFILE.CVN"}));
    }
}

TEST(UsrpruneProgram, MissingOrDamagedUserFileIsLeftAloneWith255) {
    ScratchDir d;
    // The earlier backup may be the last copy there is, so it must survive a run that finds no
    // user file to replace it with.
    d.write("Userfile.old", "previous backup");
    RunResult r = run_utility("usrprune", {"-d", "5"}, d.path());
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, BANNER +
                         "\nError renaming userfile from Userfile.CVN to Userfile.old\n"
                         "Check location of Userfile.CVN\n");
    EXPECT_EQ(d.read("Userfile.old"), "previous backup");

    // One record and a torn second one.
    const std::string torn = bytes_of(user("A", 1, 0)) + std::string(700, 'x');
    // 1300 bytes of a whole record and 700 of a torn one make 2000. The size is checked before
    // anything is renamed, which is why the backup is still the earlier one afterwards.
    d.write("USERFILE.CVN", torn);
    r = run_utility("usrprune", {"-d", "5"}, d.path());
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, BANNER +
                         "\nUserfile.CVN holds 2000 bytes, not a whole number of 1300-byte user records; "
                         "it was left unchanged.\n");
    EXPECT_EQ(d.read("USERFILE.CVN"), torn);
    EXPECT_EQ(d.read("Userfile.old"), "previous backup");
}

TEST(UsrpruneProgram, AFailedWriteLeavesTheUserFileAsItWas) {
    ScratchDir d;
    std::string original;
    for (int i = 0; i < 20; ++i) original += bytes_of(user("USER " + std::to_string(i), 10, packed_days_ago(1)));
    d.write("USERFILE.CVN", original);
    const RunResult r = run_utility("usrprune", {"-d", "30"}, d.path(), file_limit(5000));
    EXPECT_EQ(r.exit_code, 255);
    // The backup copy is the first write past the limit.
    EXPECT_NE(r.out.find("Disk error writing Userfile.old\nThe user file was left unchanged.\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(d.read("USERFILE.CVN"), original);
    EXPECT_EQ(d.names(), (std::vector<std::string>{"USERFILE.CVN"}));
}

// A node registers a caller while the packer starts: the node holds the user
// file, writes its new copy and moves it over the old one. The packer, which
// opened the old file meanwhile, waits for it, finds it replaced, and packs
// the file with the new caller in it; nothing the node wrote is lost.
TEST(UsrpruneProgram, AUserFileReplacedByARegistrationIsOpenedAgain) {
    ScratchDir d;
    const USERRECORD gone = user("KILLED CALLER", 20, packed_days_ago(3), true);
    const USERRECORD stays = user("OLD CALLER", 20, packed_days_ago(3));
    const USERRECORD added = user("NEW CALLER", 20, packed_days_ago(0));
    d.write("USERFILE.CVN", bytes_of(gone) + bytes_of(stays));
    const std::string user_file = (d / "USERFILE.CVN").string();
    platform::File node = platform::open_file(user_file, platform::OpenMode::read_write);
    ASSERT_TRUE(node);

    ScratchDir out;
    const std::string exe = std::string(CVN_BIN_DIR) + "/usrprune";
    const std::string log = (out / "usrprune.out").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, d.path().c_str());
    std::vector<std::string> args = {exe, "-d", "90"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);

    // The packer has the old file open (it waits for the node's lock).
    const auto has_open = [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code rc;
            if (std::filesystem::read_symlink(e.path(), rc).string() == user_file) return true;
        }
        return false;
    };
    EXPECT_TRUE(test::eventually(has_open, 20));

    // The node's insertion: a new copy, moved over the file it holds.
    ASSERT_EQ(platform::write_file_text((d / "USERNEW.1").string(), bytes_of(gone) + bytes_of(stays) + bytes_of(added)), 0);
    ASSERT_EQ(platform::replace_file((d / "USERNEW.1").string(), user_file), 0);
    node.close();

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << *out.read("usrprune.out");
    EXPECT_TRUE(d.read("USERFILE.CVN") == bytes_of(stays) + bytes_of(added)) << "the packed file holds the new caller";
    EXPECT_TRUE(d.read("Userfile.old") == bytes_of(gone) + bytes_of(stays) + bytes_of(added))
        << "the backup is the file as the registration left it";
    EXPECT_EQ(d.names(), (std::vector<std::string>{"USERFILE.CVN", "Userfile.old"}));
}

}  // namespace
}  // namespace cvn::test
