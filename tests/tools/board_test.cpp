// The board initialiser: what a new board holds, what running it again
// changes, paths that do not fit, and the program's arguments.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "e2e/e2e_util.h"
#include "global/config.h"
#include "global/menus.h"
#include "global/messages.h"
#include "host/menus/menus.h"
#include "tests/host/messages/raw_base.h"
#include "platform/files.h"
#include "tools/board.h"
#include "tools/sysop.h"
#include "global/user.h"

namespace cvn::tools {
namespace {

namespace fs = std::filesystem;

// Runs write_board on a scratch directory and reads the files it leaves back as fixed-size
// records, text lines, raw bytes or message bases, to compare them with the expected values. The
// fixture makes the directory before a test and removes it afterwards, and its opt carries the
// board path, node count and drive into write_board. Tests of a second run change opt or the files
// between two calls, so the order of steps inside them matters. The last test goes without the
// fixture: it spawns cvninit itself and looks at exit codes.
class BoardInit : public ::testing::Test {
protected:
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // pointer to a literal. The board path is one level below the new directory and does not exist
    // yet, which leaves its creation to write_board.
    void SetUp() override {
        char tmpl[] = "/tmp/cvn-init-XXXXXX";
        dir = ::mkdtemp(tmpl);
        opt.dir = dir + "/b";
    }
    // The error_code overload keeps remove_all from throwing on a file system error while the test
    // is being torn down.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Cuts the file into pieces of R::SIZE bytes and decodes each in file order. The checks are
    // EXPECT because an ASSERT cannot be used in a function that returns a value, so after a
    // failed read the caller still gets a vector, perhaps an empty one.
    template <class R>
    std::vector<R> records(const std::string& path) {
        std::vector<std::uint8_t> b;
        EXPECT_EQ(platform::read_file_bytes(path, b), 0) << path;
        EXPECT_EQ(b.size() % R::SIZE, 0u) << path;
        std::vector<R> out;
        // The bound admits whole records only. With a tail of a few bytes the loop stops before
        // it, and the remainder check above has already failed the test.
        for (std::size_t at = 0; at + R::SIZE <= b.size(); at += R::SIZE) {
            R r;
            r.decode(std::span<const std::uint8_t>(b).subspan(at, R::SIZE));
            out.push_back(r);
        }
        return out;
    }
    std::string board(const std::string& sub) { return opt.dir + "/" + sub; }

    std::string dir;
    // gtest builds a new fixture object for each test, so a changed field stays in force for later
    // calls in the same test but does not reach the next one.
    BoardOptions opt;
};

TEST_F(BoardInit, ConfigurationIsTheSetupDefaultWithTheBoardsPathsAndTheScreenOn) {
    ASSERT_EQ(write_board(opt).code, 0);
    const auto cs = records<CONFIG_RECORD>(board("WORK/CNFIG1.CVN"));
    ASSERT_EQ(cs.size(), 1u);
    const CONFIG_RECORD& c = cs[0];
    EXPECT_EQ(c.COMM_PORT, 1);
    EXPECT_EQ(c.BAUD_RATE, 32);
    EXPECT_EQ(c.YELL_LENGTH, 10);
    EXPECT_EQ(c.CONNECT_DELAY, 1);
    EXPECT_EQ(c.MODEM_RESET_TRIES, 10);
    EXPECT_EQ(c.NETWORK_DELAY, 0);
    EXPECT_EQ(c.INACTIVITY_TIME, 240);
    EXPECT_EQ(c.INACTIVITY_REMIND, 20);
    EXPECT_EQ(c.NEW_K_DOWNLOAD, 500);
    EXPECT_EQ(c.VALIDATED_K_DOWNLOAD, 500);
    EXPECT_EQ(c.SYSOP_AVAIL, 0);
    EXPECT_EQ(c.SYSOP_UNAVAIL, 0);
    EXPECT_EQ(c.SYSOP_NAME, "SysOp");
    EXPECT_EQ(c.SYSOP_SYN, "");
    EXPECT_EQ(c.MODEM_INIT_STRING, "ATZ|~~");
    EXPECT_EQ(c.MODEM_OFF_HOOK_STRING, "ATM0H1");
    EXPECT_EQ(c.MODEM_FORCE_ONLINE, "ATA");
    EXPECT_EQ(c.MODEM_RESET_STRING, "ATH0M0S0=1E1X1Q0V1S2=255");
    EXPECT_EQ(c.SYSTEM_NAME, "Corvane Professional BBS System");
    EXPECT_EQ(c.WORK_DIRECTORY, board("WORK"));
    EXPECT_EQ(c.SCRATCH_DIRECTORY, board("SCRATCH"));
    const int security[11] = {1, 30, 30, 5, 60, 50, 1, 20, 30, 10, 30};
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(c.SECURITY[i], security[i - 1]) << "SECURITY " << i;
    EXPECT_EQ(c.DEFAULT_EXT, "ZIP");
    EXPECT_EQ(c.INPUT_BUF, 256);
    EXPECT_EQ(c.OUTPUT_BUF, 1);
    EXPECT_EQ(c.DISABLE_UPLOAD_TIME, 0);
    EXPECT_EQ(c.PRINT_DEVICE, "LPT1");
    EXPECT_EQ(c.COMMAND_CHAR, '~');
    EXPECT_EQ(c.DISK_THRESHOLD, 10);
    for (int bit = 1; bit <= 40; ++bit) {
        const bool set = bit == DAILY_TIME_LIMIT || bit == LOCAL_PASSWORD || bit == MODEM_OFF_HOOK || bit == WINDOWS ||
                         bit == DEFAULT_SCREEN;
        EXPECT_EQ(GETBIT(c.FLAGS, bit), set) << "FLAGS bit " << bit;
    }
    // Every byte the table does not list is 0.
    for (std::size_t i = 1; i <= 5; ++i) EXPECT_EQ(c.MAINT[i].TIME, 0);
    for (auto b : c.RESERVED) EXPECT_EQ(b, 0);
    for (auto b : c.USER_AREA) EXPECT_EQ(b, 0);
    for (const char* d : {"WORK", "SCRATCH", "MESSAGES", "PUBLIC", "PUBLIC/FILES"})
        EXPECT_TRUE(fs::is_directory(board(d))) << d;
    EXPECT_EQ(platform::file_size(board("WORK/USERFILE.CVN")), 0);
}

TEST_F(BoardInit, MoreNodesShareTheBoardAndWaitForEachOther) {
    opt.nodes = 3;
    ASSERT_EQ(write_board(opt).code, 0);
    std::vector<std::uint8_t> first, other;
    ASSERT_EQ(platform::read_file_bytes(board("WORK/CNFIG1.CVN"), first), 0);
    for (const char* n : {"WORK/CNFIG2.CVN", "WORK/CNFIG3.CVN"}) {
        ASSERT_EQ(platform::read_file_bytes(board(n), other), 0) << n;
        EXPECT_EQ(other, first) << n;  // COMM_PORT 1 each: the line is MODEM.<node>
    }
    // Three nodes give files 1 to 3; this checks that the count does not run one too far.
    EXPECT_FALSE(fs::exists(board("WORK/CNFIG4.CVN")));
    EXPECT_TRUE(GETBIT(records<CONFIG_RECORD>(board("WORK/CNFIG1.CVN"))[0].FLAGS, UNDER_NETWORK));

    // A second board beside the first, with the node count left at its default, shows that the
    // flag comes from the number of nodes and is not simply part of every configuration.
    BoardOptions single;
    single.dir = dir + "/c";
    ASSERT_EQ(write_board(single).code, 0);
    EXPECT_FALSE(GETBIT(records<CONFIG_RECORD>(single.dir + "/WORK/CNFIG1.CVN")[0].FLAGS, UNDER_NETWORK));
}

TEST_F(BoardInit, ConferencesAreTheEditorsNewFileRecordAndAPublicOne) {
    ASSERT_EQ(write_board(opt).code, 0);
    const auto cs = records<CONFERENCE_TYPE>(board("WORK/CONFRNCE.CVN"));
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].NAME, "Mail");
    EXPECT_EQ(cs[0].FILE_NAME, "MAIL");
    EXPECT_EQ(cs[0].DEFAULT_ACCESS, 0);
    EXPECT_EQ(cs[0].VALIDATED_ACCESS, 0);
    EXPECT_EQ(cs[0].FLAGS, 0);
    EXPECT_EQ(cs[1].NAME, "General");
    EXPECT_EQ(cs[1].FILE_NAME, "GENERAL");
    EXPECT_EQ(cs[1].DEFAULT_ACCESS, 2);  // read and post
    EXPECT_EQ(cs[1].VALIDATED_ACCESS, 2);
    EXPECT_EQ(cs[1].FLAGS, 0);
    // Both conferences use the same three directories. Their message files are kept apart by
    // FILE_NAME alone, which gives MAIL.MSG and GENERAL.MSG.
    for (const auto& c : cs) {
        SCOPED_TRACE(c.NAME);
        EXPECT_EQ(c.MESSAGE_DIRECTORY, board("MESSAGES"));
        EXPECT_EQ(c.MENU_DIRECTORY, board("PUBLIC"));
        EXPECT_EQ(c.FILE_DIRECTORY, board("PUBLIC/FILES"));
    }
}

TEST_F(BoardInit, MainMenuHasTheEditorsNewFileEntriesAndEveryEntryLeadsSomewhere) {
    ASSERT_EQ(write_board(opt).code, 0);
    const auto ms = records<MENU_RECORD_TYPE>(board("PUBLIC/MENUS.CVN"));
    ASSERT_EQ(ms.size(), 2u);
    const MENU_RECORD_TYPE& m = ms[0];
    // A prompt a caller can read: the conference and the time left.
    EXPECT_EQ(m.CLINE, "Main, ~!4~CCN~!3 [~!4~UTL~!3 left]: ");
    const std::vector<std::array<std::string, 3>> want = {
        {"A", "MARA", "Area Change"}, {"B", "BULL", "Bulletins"},      {"C", "COMM", "Comment"},
        {"D", "DOOR", "Door"},  // the example door, beside the editor's entries
        {"F", "MENU2", "Files"},      {"G", "GOODBYE", "Goodbye"},     {"H", "HELPMAIN", "Help"},
        {"M", "MAIL", "Mail"},        {"P", "POST", "Post a message"}, {"Q", "QSCA", "Quick Scan"},
        {"R", "READ", "Read messages"}, {"S", "STAT", "Status"},       {"T", "TIME", "Time/Date"},
        {"U", "USER", "Userlog"},     {"Y", "YELL", "Yell"},           {"Z", "ZIPR", "Zip-Read"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i][1]);
        EXPECT_EQ(std::string(1, m.MSEL[i + 1]), want[i][0]);
        EXPECT_EQ(m.MFILE[i + 1], want[i][1]);
        EXPECT_EQ(m.MPROMPT[i + 1], want[i][2]);
        EXPECT_EQ(m.MSEC[i + 1], 1);
    }
    for (std::size_t i = want.size() + 1; i <= 64; ++i) EXPECT_EQ(m.MSEL[i], MENU_END) << i;

    // A command that is not built in is a command file of the menu
    // directory; the file menu goes back to menu 1.
    bool back = false;
    for (const auto& menu : ms)
        for (std::size_t i = 1; i <= 64 && menu.MSEL[i] != MENU_END; ++i) {
            const std::string cmd = menu.MFILE[i];
            back = back || cmd == "MENU1";
            if (!host::IS_BUILTIN(cmd)) {
                EXPECT_TRUE(fs::exists(board("PUBLIC/" + cmd + ".CMD"))) << cmd;
            }
        }
    EXPECT_TRUE(back);
    std::vector<std::string> lines;
    ASSERT_EQ(platform::read_text_lines(board("PUBLIC/GOODBYE.CMD"), lines), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "~H");
}

TEST_F(BoardInit, TheExampleDoorLeavesWithItsLevelAndAttachesToTheNodesModem) {
    ASSERT_EQ(write_board(opt).code, 0);
    std::vector<std::string> lines;
    ASSERT_EQ(platform::read_text_lines(board("PUBLIC/DOOR.CMD"), lines), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "~RE 10");
    ASSERT_EQ(platform::read_text_lines(board("PUBLIC/EXBAT10.CVN"), lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "cvmodem --attach MODEM.~CN -- sh " + board("PUBLIC/EXDOOR.SH") + " ~UNF ~TM");
    std::vector<std::uint8_t> script;
    ASSERT_EQ(platform::read_file_bytes(board("PUBLIC/EXDOOR.SH"), script), 0);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\r'), 0);  // a shell script: LF only
}

TEST_F(BoardInit, DisplayFilesAreThereAndFitADisplayLine) {
    ASSERT_EQ(write_board(opt).code, 0);
    for (const char* f : {"WORK/WELCOME", "WORK/LOGON", "WORK/NEWUSER", "WORK/NOPASS", "WORK/LOCKOUT", "WORK/TOOLOW",
                          "WORK/NOTAVAIL", "WORK/NOANSWER", "PUBLIC/BULLET1"}) {
        SCOPED_TRACE(f);
        std::vector<std::string> lines;
        ASSERT_EQ(platform::read_text_lines(board(f), lines), 0);
        EXPECT_GT(lines.size(), 1u);
        for (const auto& l : lines) {
            EXPECT_LE(l.size(), 255u);
            // An "@" would have the letter after it upper-cased; a double
            // quote would stop the macros after it.
            EXPECT_EQ(l.find_first_of("@\""), std::string::npos) << l;
        }
    }
    // Written as a DOS editor writes them.
    const std::string raw = e2e::slurp(board("WORK/WELCOME"));
    // read_text_lines hands the text over already split, so the CR LF pair has to be looked for in
    // the raw bytes.
    EXPECT_NE(raw.find("\r\n"), std::string::npos);
}

TEST_F(BoardInit, ConferenceOneHasAWelcomeAndTwoFirstMessagesAndMailIsEmpty) {
    ASSERT_EQ(write_board(opt).code, 0);
    std::vector<std::string> welcome;
    ASSERT_EQ(platform::read_text_lines(board("PUBLIC/WELCO1"), welcome), 0);
    EXPECT_FALSE(welcome.empty());
    const test::RawBase r = test::read_raw_base(board("MESSAGES/GENERAL.MSG"), board("MESSAGES/GENERAL.IDX"));
    ASSERT_TRUE(r.ok);
    // The control block holds the last number given out: 2 with two messages here, and 0 in the
    // empty mail base below.
    EXPECT_EQ(r.control_seq, 2);
    EXPECT_TRUE(r.control_blank);
    ASSERT_EQ(r.messages.size(), 2u);
    const char* subjects[2] = {"Welcome to the board", "Reading and posting"};
    for (std::size_t i = 0; i < 2; ++i) {
        const test::RawMessage& m = r.messages[i];
        SCOPED_TRACE(m.subject);
        // Message numbers start at 1, so the message at index 0 carries number 1, and the copy in
        // its header has to agree.
        EXPECT_EQ(m.seq, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(m.header_seq, m.seq);
        EXPECT_EQ(m.flag, 255);
        EXPECT_EQ(m.subject, subjects[i]);
        EXPECT_EQ(m.from, "SysOp");
        EXPECT_EQ(m.real_name, "SysOp");
        EXPECT_EQ(m.to, "All");
        // General is the second record of CONFRNCE.CVN but has number 1, since conferences count
        // from 0 and Mail comes first.
        EXPECT_EQ(m.board, 1);
        const auto lines = test::raw_lines(m);
        ASSERT_GT(lines.size(), 1u);
        for (const auto& l : lines) EXPECT_LE(l.size(), 72u);
    }

    // Mail starts empty: its control block alone, as the host makes a base.
    const test::RawBase mail = test::read_raw_base(board("MESSAGES/MAIL.MSG"), board("MESSAGES/MAIL.IDX"));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.msg.size(), 128u);
    EXPECT_EQ(mail.control_seq, 0);
    EXPECT_TRUE(mail.control_blank);
    EXPECT_TRUE(mail.messages.empty());

    // A message file left without its index gets no index of ours.
    ASSERT_EQ(platform::delete_file(board("MESSAGES/GENERAL.IDX")), 0);
    // The message file alone is enough for write_board to leave the pair as it is; the index is
    // not treated as one more file to add.
    ASSERT_EQ(write_board(opt).code, 0);
    EXPECT_FALSE(fs::exists(board("MESSAGES/GENERAL.IDX")));
}

TEST_F(BoardInit, RunningAgainAddsWhatIsMissingAndKeepsEverythingElse) {
    ASSERT_EQ(write_board(opt).code, 0);
    // Three cases are set up for the second run: a text changed by hand, a user file that is no
    // longer empty, and a display file that is gone. Only the length of the user file matters
    // below, so its content need not be valid records.
    ASSERT_EQ(platform::write_file_text(board("WORK/WELCOME"), "Our own greeting\r\n"), 0);
    ASSERT_EQ(platform::write_file_text(board("WORK/USERFILE.CVN"), std::string(1300, 'x')), 0);
    ASSERT_EQ(platform::delete_file(board("WORK/LOGON")), 0);
    opt.nodes = 2;
    const BoardResult r = write_board(opt);
    ASSERT_EQ(r.code, 0);
    // The whole list is compared, order included, so a kept file that is reported as written fails
    // the test too. CNFIG1.CVN is changed by the step to two nodes, but that belongs in the
    // updated list.
    EXPECT_EQ(r.written, (std::vector<std::string>{board("WORK/CNFIG2.CVN"), board("WORK/LOGON")}));
    EXPECT_EQ(e2e::slurp(board("WORK/WELCOME")), "Our own greeting\r\n");
    EXPECT_EQ(platform::file_size(board("WORK/USERFILE.CVN")), 1300);
}

TEST_F(BoardInit, AddingNodesSetsTheMultiNodeFlagOfTheOldConfiguration) {
    ASSERT_EQ(write_board(opt).code, 0);
    // A sysop's change elsewhere in the record stays.
    auto c = records<CONFIG_RECORD>(board("WORK/CNFIG1.CVN"))[0];
    c.SYSTEM_NAME = "Our Board";
    // A new board has 0 in this byte, so a configuration rebuilt from the defaults, not edited in
    // place, would lose the 7 and fail the byte comparison.
    c.RESERVED[2] = 7;
    ASSERT_EQ(platform::write_file_bytes(board("WORK/CNFIG1.CVN"), c.bytes()), 0);
    opt.nodes = 2;
    const BoardResult r = write_board(opt);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.updated, std::vector<std::string>{board("WORK/CNFIG1.CVN")});
    const auto after = records<CONFIG_RECORD>(board("WORK/CNFIG1.CVN"))[0];
    EXPECT_TRUE(GETBIT(after.FLAGS, UNDER_NETWORK));
    // The same bit is set in the expected copy, so equal bytes prove that the flag is the only
    // thing write_board changed in the record.
    SETBIT(c.FLAGS, UNDER_NETWORK, true);
    EXPECT_EQ(after.bytes(), c.bytes());
    EXPECT_TRUE(GETBIT(records<CONFIG_RECORD>(board("WORK/CNFIG2.CVN"))[0].FLAGS, UNDER_NETWORK));
    // Once set, nothing more to do.
    EXPECT_TRUE(write_board(opt).updated.empty());
}

TEST_F(BoardInit, PathsTooLongForTheirFieldsWriteNothingUnlessOnADrive) {
    // The scratch directory has 20 characters and this name adds 37 with its slash, so the path
    // ending in /WORK comes to 62, more than WORK_DIRECTORY takes.
    opt.dir = dir + "/a-board-directory-whose-name-is-long";
    const BoardResult r = write_board(opt);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.error.find("WORK_DIRECTORY"), std::string::npos) << r.error;
    // The lengths have to be checked before anything is created; otherwise a refused board would
    // leave a half-made directory behind.
    EXPECT_FALSE(fs::exists(opt.dir));

    // With a drive the records hold short DOS paths such as C:\WORK, while the files still go
    // below opt.dir. The letter is given in lower case and stored in upper case.
    opt.drive = 'c';
    ASSERT_EQ(write_board(opt).code, 0);
    const auto c = records<CONFIG_RECORD>(opt.dir + "/WORK/CNFIG1.CVN")[0];
    EXPECT_EQ(c.WORK_DIRECTORY, "C:\\WORK");
    EXPECT_EQ(c.SCRATCH_DIRECTORY, "C:\\SCRATCH");
    EXPECT_EQ(records<CONFERENCE_TYPE>(opt.dir + "/WORK/CONFRNCE.CVN")[1].FILE_DIRECTORY, "C:\\PUBLIC\\FILES");
}

TEST(CvninitProgram, ArgumentsAndExitCodes) {
    char tmpl[] = "/tmp/cvn-init-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    // Puts the program's path in front as argv[0], runs it to its end and returns the exit code.
    const auto run = [](std::vector<std::string> args) {
        e2e::Spawn s;
        s.argv = {e2e::bin("cvninit")};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        return e2e::finish(e2e::spawn(s), 30);
    };
    // Code 2 stands for arguments that cannot be used: none at all, a node count of 0, a count
    // with a letter behind it, and a drive of more than one character. The check after them shows
    // that none of the four runs created the board.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({dir + "/b", "0"}), 2);
    EXPECT_EQ(run({dir + "/b", "2x"}), 2);
    EXPECT_EQ(run({"--drive", "12", dir + "/b"}), 2);
    EXPECT_FALSE(fs::exists(dir + "/b"));
    EXPECT_EQ(run({dir + "/b", "2"}), 0);
    EXPECT_TRUE(fs::exists(dir + "/b/WORK/CNFIG2.CVN"));
    // The same long name as in the fixture's test: code 3 without a drive, and 0 once a drive
    // letter shortens the stored paths.
    EXPECT_EQ(run({dir + "/a-board-directory-whose-name-is-long"}), 3);
    EXPECT_EQ(run({"--drive", "D", dir + "/a-board-directory-whose-name-is-long"}), 0);
    std::error_code ec;
    // There is no fixture to clean up here. The checks above are all EXPECT, so a failed one does
    // not skip this step.
    fs::remove_all(dir, ec);
}

TEST_F(BoardInit, SysopAccountIsSortedInAtTheSysopLevelAndNamedInEveryConfiguration) {
    opt.nodes = 2;
    ASSERT_EQ(write_board(opt).code, 0);
    // Two callers already registered, one before and one after the sysop.
    std::vector<std::uint8_t> users;
    for (const char* n : {"AARON ABLE", "ZOE ZIMMER"}) {
        USERRECORD u = USERRECORD::filled(' ');
        u.NAME = n;
        u.ALIAS = std::string(n) == "ZOE ZIMMER" ? "THE ZED" : "";
        const auto b = u.bytes();
        users.insert(users.end(), b.begin(), b.end());
    }
    ASSERT_EQ(platform::write_file_bytes(board("WORK/USERFILE.CVN"), users), 0);

    const SysopResult r = add_sysop(board("WORK"), " Ada Lovelace ", "Secret");
    ASSERT_EQ(r.code, 0) << r.error;
    const auto us = records<USERRECORD>(board("WORK/USERFILE.CVN"));
    ASSERT_EQ(us.size(), 3u);
    EXPECT_EQ(us[0].NAME, "AARON ABLE");
    EXPECT_EQ(us[1].NAME, "ADA LOVELACE");
    EXPECT_EQ(us[2].NAME, "ZOE ZIMMER");
    const auto conf = records<CONFIG_RECORD>(board("WORK/CNFIG1.CVN"))[0];
    EXPECT_EQ(us[1].PASSWORD, "SECRET");  // logon reads passwords upper-cased
    EXPECT_GE(us[1].ACCESSLEVEL, conf.SECURITY[11]);
    EXPECT_EQ(GET_CONF_ACCESS(us[1].M_ACCESS, 1), 3);
    for (const char* c : {"WORK/CNFIG1.CVN", "WORK/CNFIG2.CVN"})
        EXPECT_EQ(records<CONFIG_RECORD>(board(c))[0].SYSOP_NAME, "Ada Lovelace") << c;
    EXPECT_FALSE(fs::exists(board("WORK/USERFILE.CVN.NEW")));

    // What is refused changes nothing.
    struct Case {
        const char* name;
        const char* password;
        const char* why;
    };
    const Case refused[] = {
        {"ADA LOVELACE", "OTHER", "already a user"},
        {"The Zed", "OTHER", "already a user"},  // another user's alias
        {"Madonna", "OTHER", "first and a last name"},
        {"Ada\x1b[2J Byron", "OTHER", "first and a last name"},
        {"Ada Byron", "", "1 to 8 characters"},
        {"Ada Byron", "NINECHARS", "1 to 8 characters"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const SysopResult bad = add_sysop(board("WORK"), c.name, c.password);
        EXPECT_EQ(bad.code, 2);
        EXPECT_NE(bad.error.find(c.why), std::string::npos) << bad.error;
        EXPECT_EQ(records<USERRECORD>(board("WORK/USERFILE.CVN")).size(), 3u);
    }
}

TEST_F(BoardInit, SysopAccountNeedsAWholeUserFile) {
    ASSERT_EQ(write_board(opt).code, 0);
    ASSERT_EQ(platform::write_file_bytes(board("WORK/USERFILE.CVN"), std::vector<std::uint8_t>(1299, 0)), 0);
    const SysopResult r = add_sysop(board("WORK"), "Ada Lovelace", "SECRET");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("USERFILE.CVN: 1299 bytes is not a whole number of records"), std::string::npos) << r.error;
    EXPECT_EQ(platform::file_size(board("WORK/USERFILE.CVN")), 1299);
}

}  // namespace
}  // namespace cvn::tools
