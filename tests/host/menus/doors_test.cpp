// Door-information files written byte for byte, the external templates and
// their quoting, ~RI on the caller's line, and ~RE leaving the host with the
// hand-over record.
#include <filesystem>
#include <gtest/gtest.h>

#include "global/bitmap.h"
#include "global/dates.h"
#include "global/handover.h"
#include "global/text.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/menus/doors.h"
#include "host/menus/interpreter.h"
#include "host/session/log.h"
#include "host/users/userfile.h"
#include "tests/host/users/logon_fixture.h"
#include "platform/fake_process.h"

namespace cvn::test {
namespace {

using Call = platform::FakeProcessRunner::Call;

std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

class DoorsTest : public LogonFixture {
protected:
    DoorsTest() {
        h.os.runner = &runner;
        h.core.node = 3;
        h.core.start_directory = dir;
        h.core.handover_name = board("EXITDATA.3");
        auto& s = h.session;
        s.logged_on = true;
        s.connect_speed = 2400;
        s.access_level = 50;
        s.call_limit = 3600;
        s.seconds_on = 754;  // 47 minutes and 26 seconds left
        s.conference = 3;
        s.screen_on = true;
        s.bell = false;
        s.sysop_available = true;
        h.logon.whole_name = "John Smith";
        h.logon.first_name = "John";
        h.logon.last_name = "Smith";
        auto& u = s.user;
        u = known("JOHN SMITH", "SECRET");
        u.TIMESON = 12;
        u.UPLOADS = 4;
        u.DOWNLOADS = 9;
        u.K_DOWNLOAD_LIMIT = 500;
        u.K_DOWNLOADS_TODAY = 20;
        u.TRANSFER_TYPE = "Z";
        u.MAINT_DATE = packed(2026, 1, 5);
        u.TIME_ALLOWED = 60;
        SETBIT(u.FLAGS, U_COLOR, true);
        // Conferences 1, 3 and 12 of twelve.
        h.conferences.highest = 12;
        for (int n : {1, 3, 12}) SET_CONF_ACCESS(u.M_ACCESS, n, 1);
        s.logon_time = clock.now();
    }

    std::string door(int type) {
        const auto b = host::door_file_bytes(h, type);
        return std::string(b.begin(), b.end());
    }

    std::string read(const std::string& path) {
        std::vector<std::uint8_t> b;
        if (platform::read_file_bytes(path, b) != 0) return "<missing>";
        return std::string(b.begin(), b.end());
    }

    void write_lines(const std::string& name, const std::vector<std::string>& lines) {
        ASSERT_EQ(platform::write_file_text(board(name), crlf(lines)), 0);
    }

    std::string log_text() { return read(host::temp_log_path(h)) + read(host::log_file_path(h)); }

    platform::FakeProcessRunner runner;
};

TEST_F(DoorsTest, TextDoorFilesByteForByte) {
    const std::vector<std::string> type1 = {
        "COM1", "2400", "8", "3", "2400", "Y", "N", "N", "NO", "John Smith", "SOMEWHERE", "555-0100", "",
        "SECRET", "50", "12", "03/09/26", "2846", "47", "GR", "23", "N", "1,3,12", "3", "01/05/26", "", "Z",
        "4", "9", "500"};
    EXPECT_EQ(door(1), crlf(type1));
    std::vector<std::string> type5 = type1;
    type5[22] = "1312";
    EXPECT_EQ(door(5), crlf(type5));

    h.config.SYSOP_NAME = "Ada  Lovelace King";
    EXPECT_EQ(door(2), crlf({"Test Board", "Ada", "Lovelace King", "COM1", "2400 BAUD,N,8,1", "0", "John",
                             "Smith", "SOMEWHERE", "1", "12", "48"}));

    platform::LocalTime later = default_start();  // logged on at 10:00
    later.minute = 5;
    later.second = 30;
    clock.set_now(later);
    EXPECT_EQ(door(4), crlf({"John Smith", "0", "SOMEWHERE", "50", "47", "GOLOR", "SECRET", "0", "12", "10:05",
                             "03/10/26 03/10/26", "ACL", "0", "32767", "20", "500", "555-0100", "10:05 03/10/26",
                             "NOVICE", "ALL", "03/09/26", "12", "23", "0", "4", "9", "8", "REMOTE", "COM1",
                             "00/00/00", "2400", "TRUE", "Normal Connection", "", "3", "0"}));
}

TEST_F(DoorsTest, LocalCallsAndLockedPortSpeed) {
    local_caller();
    h.session.connect_speed = 19200;
    SETBIT(h.config.FLAGS, LOCKED_MODEM, true);
    h.config.BAUD_RATE = 128;  // locked at 38400
    const std::string t1 = door(1);
    EXPECT_EQ(t1.substr(0, 6), "COM0\r\n");
    EXPECT_NE(t1.find("\r\n3\r\n38400\r\n"), std::string::npos) << t1;
    const std::string t4 = door(4);
    EXPECT_EQ(t4.substr(0, t4.find("SOMEWHERE")), "John Smith\r\n5\r\n");
    EXPECT_NE(t4.find("\r\nLOCAL\r\nCOM0\r\n"), std::string::npos);
    EXPECT_NE(door(2).find("\r\nCOM0\r\n"), std::string::npos);
    const std::string t3 = door(3);
    EXPECT_EQ(t3.substr(18, 5), "LOCAL");
    EXPECT_EQ(t3[125], '0');
    // Speed codes of the remote speeds.
    h.session.mode = REMOTE;
    for (auto [speed, code] : std::vector<std::pair<unsigned, std::string>>{
             {300, "1"}, {1200, "2"}, {2400, "0"}, {9600, "3"}, {19200, "5"}, {14400, ""}}) {
        h.session.connect_speed = speed;
        const std::string t = door(4);
        EXPECT_EQ(t.substr(12, t.find("\r\n", 12) - 12), code) << speed;
    }
}

TEST_F(DoorsTest, BinaryRecordLayout) {
    auto& s = h.session;
    s.sysop_next = true;
    s.error_correcting = true;
    SETBIT(s.user.FLAGS, U_GRAPHICS, true);
    h.users.user_number = 0x0102;
    PUT_SET255(s.welcome, 1, true);
    PUT_SET255(s.welcome, 3, true);
    PUT_SET255(s.welcome, 39, true);
    h.events.next.TIME = 2 * 1440 + 23 * 60 + 5;  // Tuesday 23:05
    h.events.next.FORCED = true;
    const std::string b = door(3);
    ASSERT_EQ(b.size(), 128u);
    std::string want(128, ' ');
    auto put = [&](std::size_t at, const std::string& t) { want.replace(at, t.size(), t); };
    auto word = [&](std::size_t at, int v) {
        want[at] = static_cast<char>(v & 0xFF);
        want[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    put(0, "-1");  // screen
    put(2, "0 ");  // printer log
    put(4, "-1");  // sysop available
    put(6, "0 ");  // bell
    put(8, "Y");
    put(9, "-1");
    put(11, "Y");
    put(12, "U");
    put(18, "2400");
    word(23, 0x0102);
    put(25, "John");
    put(40, "SECRET");
    word(52, 754);
    word(54, 0);
    put(56, "12:34");
    word(61, 60);
    word(63, 500);
    want[65] = 3;
    // Members 1 and 3 in byte 0 (bits 0 and 2), 39 in byte 4 (bit 6); the
    // name's "~" was made inert by the macro.
    want[66] = static_cast<char>(0x05);
    want[67] = want[68] = want[69] = 0;
    want[70] = static_cast<char>(0x40);
    put(71, "00000");
    word(76, 0);
    word(78, 0);
    put(84, "John Smith");
    word(109, 48);
    put(112, "23:5");
    put(117, " 0");
    put(119, "-1");
    put(121, "0000");
    put(125, "1");
    for (std::size_t i = 0; i < 128; ++i)
        EXPECT_EQ(static_cast<unsigned char>(b[i]), static_cast<unsigned char>(want[i])) << "offset " << i;
}

TEST_F(DoorsTest, DisplayFileWritesTheNamedDoorFile) {
    write_lines("DOOR", {"Before~UE1 " + board("door.sys"), "~UE3 " + board("DORINFO3.DEF")});
    host::SHOW_FILE(h, true, false, true, board("DOOR"));
    EXPECT_EQ(read(board("DOOR.SYS")).substr(0, 12), "COM1\r\n2400\r\n");
    EXPECT_EQ(read(board("DORINFO3.DEF")).size(), 128u);
    EXPECT_EQ(sent().find("door.sys"), std::string::npos);
}

TEST_F(DoorsTest, TemplateCodesMacrosAndQuoting) {
    struct Case {
        const char* line;
        const char* want;
    };
    h.logon.first_name = "Bob'; rm -rf ~; echo '";
    const Case cases[] = {
        {"door ~TM", "DOOR 47"},  // minutes left, not the time of day
        {"door ~TS ~CN ~P ~B ~UG", "DOOR 2846 3 1 2400 0"},
        {"~TM ~TM ~TM ~TM ~TM ~TM ~TM ~TM ~TM ~TM ~TM", "47 47 47 47 47 47 47 47 47 47 10:00AMM"},  // the eleventh is the time macro's,
        {"run ~UNW", "RUN 'JOHN SMITH'"},
        {"run ~UNF", "RUN 'BOB'\\''; RM -RF  ; ECHO '\\'''"},
        {"run ~UB at ~CN", "RUN 2400 AT 3"},
        {"~XY unknown", "~XY UNKNOWN"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::external_template_line(h, c.line, false), c.want) << c.line;
    // A batch line keeps the sysop's commands as written; values are upper case.
    EXPECT_EQ(host::external_template_line(h, "cvmodem --attach MODEM.~CN -- ./door ~UNW ~TM", true),
              "cvmodem --attach MODEM.3 -- ./door 'JOHN SMITH' 47");
    EXPECT_EQ(host::shell_quoted("it's"), "'it'\\''s'");
    EXPECT_EQ(host::shell_quoted(""), "''");
    EXPECT_EQ(host::shell_quoted("ABC-1.2"), "ABC-1.2");
}

TEST_F(DoorsTest, ATemplateQuotedValueReachesTheShellAsOneWord) {
    h.logon.first_name = "$(touch PWNED)";
    const std::string line = host::external_template_line(h, "printf %s ~UNF", true);
    runner.action = nullptr;
    platform::SystemProcessRunner real;
    platform::RunOptions o;
    o.directory = dir;
    o.null_stdio = true;
    const auto r = real.run({"/bin/sh", "-c", line}, o);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(platform::file_exists(board("PWNED")));
}

TEST_F(DoorsTest, RunChildOnTheLineStoresItsExitCodeForIE) {
    runner.action = [](const Call& c, platform::ComPort* port) {
        platform::RunResult r;
        r.started = true;
        r.exit_code = 3;
        if (port) {
            const std::uint8_t hi[] = {'H', 'I', 0xFF, 0x00, 0x80};
            port->write(hi, sizeof hi);
        }
        (void)c;
        return r;
    };
    write_lines("RUN", {"~RI mydoor ~P,~DD x", "~IE= 3", "three", "~IE= 2", "two"});
    host::SHOW_FILE(h, true, false, true, board("RUN"));
    ASSERT_EQ(runner.calls.size(), 1u);
    const Call& c = runner.calls[0];
    EXPECT_EQ(c.kind, platform::FakeProcessRunner::Kind::on_port);
    ASSERT_EQ(c.argv.size(), 3u);
    EXPECT_EQ(c.argv[0], "MYDOOR");
    // ~DD is the start-up directory, not the date macro followed by "D".
    EXPECT_EQ(c.argv[1], "1," + dir);
    EXPECT_EQ(c.argv[2], "X");
    EXPECT_EQ(h.display.exit_code, 3);
    const std::string out = sent();
    EXPECT_NE(out.find("three"), std::string::npos) << out;
    EXPECT_EQ(out.find("two"), std::string::npos) << out;
    EXPECT_NE(log_text().find("EXEC: MYDOOR 1," + dir + " X"), std::string::npos) << log_text();
    EXPECT_TRUE(h.serial.installed);
}

TEST_F(DoorsTest, RunChildIsGivenTheCallsTimeLeftAndEndsTheCallWhenItRunsOut) {
    // A program that hangs runs until the relay ends it at the limit; one
    // that ends on its own leaves the call as it was.
    struct Case {
        bool hangs;
        bool call_over;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.hangs ? "hangs" : "ends in time");
        h.session.seconds_on = 754;
        h.session.logoff_request = false;
        h.session.time_checks = true;
        host::restart_ticks(h);
        runner.calls.clear();
        sent();
        runner.action = [&](const Call& call, platform::ComPort*) {
            platform::RunResult r;
            r.started = true;
            const double limit = call.options.time_limit_seconds;
            if (c.hangs && limit >= 0) {
                clock.wait(std::span<platform::Waitable* const>(), limit);
                r.timed_out = true;
                r.exit_code = platform::signal_exit_base + 1;
            } else {
                clock.wait(std::span<platform::Waitable* const>(), 30);
                r.exit_code = 0;
            }
            return r;
        };
        write_lines("RUN", {"~RI mydoor", "after"});
        host::SHOW_FILE(h, true, false, true, board("RUN"));
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_DOUBLE_EQ(runner.calls[0].options.time_limit_seconds, 3600.0 - 754.0);
        host::TIME_CHECK(h, 0);
        EXPECT_EQ(h.session.logoff_request, c.call_over);
        const std::string out = sent();
        EXPECT_EQ(out.find("Your time is up.") != std::string::npos, c.call_over) << out;
        if (!c.call_over) {
            EXPECT_LT(h.session.seconds_on, h.session.call_limit);
        }
    }
}

TEST_F(DoorsTest, TimeInAProgramThatEndsOnItsOwnIsTheCallersTime) {
    h.session.time_checks = true;
    host::restart_ticks(h);
    runner.action = [&](const Call&, platform::ComPort*) {
        clock.wait(std::span<platform::Waitable* const>(), 25 * 60);  // a long game
        platform::RunResult r;
        r.started = true;
        return r;
    };
    write_lines("RUN", {"~RI mydoor", "~IL< 23", "under 23 minutes left"});
    host::SHOW_FILE(h, true, false, true, board("RUN"));
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(h.session.seconds_on, 754 + 25 * 60);
    EXPECT_NE(sent().find("under 23 minutes left"), std::string::npos);
    EXPECT_FALSE(h.session.logoff_request);
}

TEST_F(DoorsTest, ACallerWhoHangsUpInAProgramIsGoneWhenItReturns) {
    runner.action = [&](const Call&, platform::ComPort*) {
        line.set_carrier(false);  // the relay hangs the program up
        platform::RunResult r;
        r.started = true;
        r.carrier_lost = true;
        r.exit_code = platform::signal_exit_base + 1;
        return r;
    };
    write_lines("RUN", {"~RI mydoor"});
    host::SHOW_FILE(h, true, false, true, board("RUN"));
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_FALSE(host::ONLINE(h));
    // The line is the host's again, for the hang-up that follows.
    EXPECT_TRUE(h.serial.installed);
    EXPECT_FALSE(h.core.ending);
    host::FLUSH_LOG(h);
    EXPECT_NE(log_text().find("EXEC: MYDOOR"), std::string::npos) << log_text();
}

class ExternalTest : public DoorsTest {
protected:
    ExternalTest() {
        write_users({known("SOMEONE ELSE", "X"), h.session.user});
        h.users.user_number = 1;
    }
    int run_external(const std::string& n) {
        write_lines("MENUX", {"~RE " + n, "still here"});
        return host::run_until_halt(h, [&] { host::SHOW_FILE(h, true, false, true, board("MENUX")); });
    }
};

TEST_F(ExternalTest, LeavingWritesBatchDataAndHandOverAndEndsWithTheLevel) {
    write_lines("EXBAT7.CVN", {"cd doors", "./game ~CN ~TM ~UNW"});
    write_lines("EXDAT7.CVN", {"~UNF"});
    h.session.menu = 4;
    const int level = run_external("7");
    EXPECT_EQ(level, 7);
    EXPECT_EQ(read(board("EXTRN3.BAT")), "cd doors\n./game 3 47 'JOHN SMITH'\n");
    // The data file goes to the current directory, which is the test's board.
    EXPECT_EQ(read("EXTRN3.DAT"), "JOHN\r\n");
    EXPECT_TRUE(platform::file_exists(board("EXTRN3.DAT")));
    const std::string ho = read(board("EXITDATA.3"));
    ASSERT_EQ(ho.size(), 1351u);
    EXPECT_EQ(static_cast<unsigned char>(ho[1303]), 4u);
    EXPECT_NE(read(host::log_file_path(h)).find("EXTERNAL: 7"), std::string::npos);
    EXPECT_EQ(sent().find("still here"), std::string::npos);
}

TEST_F(ExternalTest, NoTemplateReportsAndTheCallGoesOnWithNoHandOverLeft) {
    // One written earlier in the call (~RW) must not outlive the failure.
    ASSERT_TRUE(host::WRITE_HANDOVER(h));
    ASSERT_TRUE(platform::file_exists(board("EXITDATA.3")));
    const int level = run_external("7");
    EXPECT_EQ(level, -1);
    EXPECT_NE(screen_text().find("Error creating external batch file."), std::string::npos);
    EXPECT_NE(sent().find("** Unable to save user data. **"), std::string::npos);
    EXPECT_FALSE(platform::file_exists(board("EXITDATA.3")));
}

TEST_F(ExternalTest, AHandOverThatCannotBeWrittenLeavesNoFileBehind) {
    // One that cannot be created at all, and one created but not written in
    // full (a full disk): the name is there until the failure is cleaned up.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* name;
        bool full_disk;
    };
    for (const Case& c : {Case{"nodir/EXITDATA.3", false}, Case{"EXITDATA.3", true}}) {
        SCOPED_TRACE(c.name);
        write_lines("EXBAT7.CVN", {"true"});
        h.core.handover_name = board(c.name);
        if (c.full_disk) std::filesystem::create_symlink("/dev/full", h.core.handover_name);
        EXPECT_EQ(run_external("7"), -1);
        EXPECT_NE(sent().find("** Unable to save user data. **"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(h.core.handover_name)));
    }
}

TEST_F(ExternalTest, ABatchLineTooLongForTheMacroBufferIsNotCutButRefused) {
    // Cut at the buffer's end, the command would run as something else.
    struct Case {
        std::string line;
        bool made;
    };
    const Case cases[] = {
        {"echo " + std::string(295, 'x'), false},         // long as written
        {"echo " + std::string(240, 'x') + " ~UNW", false}, // long once the name is in
        {"echo " + std::string(230, 'x') + " ~UNW", true},  // fits with it
    };
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        platform::delete_file(board("EXTRN3.BAT"));
        sent();
        screen.clr_scr();
        write_lines("EXBAT7.CVN", {"true", c.line});
        EXPECT_EQ(run_external("7"), c.made ? 7 : -1);
        EXPECT_EQ(platform::file_exists(board("EXTRN3.BAT")), c.made);
        EXPECT_EQ(platform::file_exists(board("EXITDATA.3")), c.made);
        if (!c.made) {
            EXPECT_NE(screen_text().find("Error creating external batch file."), std::string::npos);
            EXPECT_NE(sent().find("** Unable to save user data. **"), std::string::npos);
            host::FLUSH_LOG(h);
            const std::string log = log_text();
            int logged = 0;
            for (auto at = log.find("EXBAT7.CVN line 2 too long"); at != std::string::npos;
                 at = log.find("EXBAT7.CVN line 2 too long", at + 1))
                ++logged;
            EXPECT_EQ(logged, ++refused) << log;
        } else {
            EXPECT_EQ(read(board("EXTRN3.BAT")), "true\necho " + std::string(230, 'x') + " 'JOHN SMITH'\n");
        }
        h.core.ending = false;
        platform::delete_file(board("EXITDATA.3"));
    }
}

TEST_F(ExternalTest, NotANumberDoesNothing) {
    write_lines("EXBAT7.CVN", {"true"});
    EXPECT_EQ(run_external("x7"), -1);
    EXPECT_FALSE(platform::file_exists(board("EXTRN3.BAT")));
}

TEST_F(ExternalTest, HandOverSaveDoesNotCountTheCall) {
    h.session.seconds_on = 10 * 60;
    ASSERT_TRUE(host::WRITE_HANDOVER(h));
    const auto users = read_users();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].TIMESON, 12);
    EXPECT_EQ(users[1].TIME_ON, 0);
    // The logoff's save is the one that counts.
    ASSERT_TRUE(host::SAVE_USER(h));
    EXPECT_EQ(read_users()[1].TIMESON, 13);
    EXPECT_EQ(read_users()[1].TIME_ON, 10);
}

}  // namespace
}  // namespace cvn::test
