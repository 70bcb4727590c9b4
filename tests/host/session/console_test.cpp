// The sysop console: frame and status lines, the available schedule, the
// sysop's keys during a call, the screen and text-mode switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "global/config.h"
#include "global/dates.h"
#include "host/core/events.h"
#include "host/core/startup.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "tests/host/host_fixture.h"
#include "platform/keyboard.h"

namespace cvn::test {
namespace {

using namespace cvn::host;
namespace scan = platform::scan;

class ConsoleTest : public HostFixture {
protected:
    explicit ConsoleTest(const platform::LocalTime& start = default_start()) : HostFixture(start) {
        SETBIT(h.config.FLAGS, WINDOWS, true);
        h.log.last_user.NAME = "NONE";
        for (int c = 32; c <= 126; ++c) PUT_SET255(h.core.input_chars, c, true);
    }
    // A caller logged on through the modem.
    void caller(const std::string& name) {
        ASSERT_EQ(COM_INSTALL(h, 1), 0);
        line.set_carrier(true);
        h.session.mode = REMOTE;
        h.session.logged_on = true;
        h.session.user.NAME = name;
        h.session.access_level = 20;
    }
    void event_in(int minutes, bool forced) {
        h.events.scheduled = true;
        h.events.next.TIME = static_cast<int16_t>(minute_of_week(h) + minutes);
        h.events.next.FORCED = forced;
    }
    int bottom() const { return screen.rows(); }

    // What the caller has received so far (and forget it).
    std::string sent() {
        SERIAL_POLL(h);
        return line.take_output();
    }
    // The session window's rows, trailing blanks removed, one line each.
    std::string session_text() const {
        std::string all;
        for (int y = 3; y <= screen.rows() - 2; ++y) {
            std::string row = screen.row_text(y);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            all += row + "\n";
        }
        return all;
    }
    void write_board_file(const std::string& name, const std::string& text) {
        std::ofstream(board(name), std::ios::binary) << text;
    }
    std::string read_board_file(const std::string& name) const {
        std::ifstream in(board(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
        return n;
    }
};

TEST_F(ConsoleTest, FrameWithStatusWindows) {
    STATUS_FRAME(h);
    EXPECT_EQ(screen.cell(1, 2).ch, 200);
    EXPECT_EQ(screen.cell(2, 2).ch, 205);
    EXPECT_EQ(screen.cell(11, 2).ch, 202);
    EXPECT_EQ(screen.cell(37, 2).ch, 202);
    EXPECT_EQ(screen.cell(56, 2).ch, 202);
    EXPECT_EQ(screen.cell(78, 2).ch, 205);
    EXPECT_EQ(screen.cell(79, 2).ch, 188);
    EXPECT_EQ(screen.cell(1, 24).ch, 201);
    EXPECT_EQ(screen.cell(79, 24).ch, 187);
    for (int col : {1, 11, 37, 56, 79}) EXPECT_EQ(screen.cell(col, 1).ch, 186) << col;
    EXPECT_EQ(screen.current_window(), (platform::Window{1, 3, 80, 23}));
    EXPECT_EQ(screen.cell(5, 5).attr, 0x0F);

    SETBIT(h.config.FLAGS, WINDOWS, false);
    STATUS_FRAME(h);
    EXPECT_EQ(screen.cell(1, 2).ch, ' ');
    EXPECT_EQ(screen.current_window(), (platform::Window{1, 1, 80, 25}));
}

TEST_F(ConsoleTest, StatusLinesDuringACall) {
    caller("JOHN SMITH");
    h.session.seconds_on = 125;
    h.session.call_limit = 3600;
    h.session.sysop_available = true;
    h.session.bell = false;
    h.session.screen_on = true;
    h.session.user_chat = true;
    STATUS_FRAME(h);
    screen.goto_xy(4, 7);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
    EXPECT_EQ(screen.row_text(1, 3, 10), "10:00am ");
    EXPECT_EQ(screen.row_text(1, 13, 35), "      JOHN SMITH       ");
    EXPECT_EQ(screen.row_text(1, 40, 53), "Time on: 2:05 ");
    EXPECT_EQ(screen.row_text(1, 59, 76), "Time left: 57:55  ");
    EXPECT_EQ(screen.row_text(bottom(), 5, 32), "AVL     SCR         USR     ");
    EXPECT_EQ(screen.row_text(bottom(), 33, 36), "    ") << "printer log off";
    EXPECT_EQ(screen.row_text(bottom(), 67, 76), "Level: 20 ");
    EXPECT_EQ(screen.cell(1, bottom()).ch, 186);
    EXPECT_EQ(screen.cell(79, bottom()).ch, 186);
    // The session window and its cursor are where they were.
    EXPECT_EQ(screen.current_window(), (platform::Window{1, 3, 80, 23}));
    EXPECT_EQ(screen.where_x(), 4);
    EXPECT_EQ(screen.where_y(), 7);

    h.console.page_pending = true;
    h.core.exit_after_call = true;
    STATUS_LINE_2(h);
    EXPECT_EQ(screen.row_text(bottom(), 21, 24), "OFF ");
    EXPECT_EQ(screen.row_text(bottom(), 37, 50), "Chat requested");
}

// The caller's name on the sysop's status line is the name as typed.
TEST_F(ConsoleTest, StatusLineShowsACallersMacrosAsTyped) {
    caller("~C4 ~UNW");
    h.logon.whole_name = "~C4 ~UNW";
    h.session.call_limit = 3600;
    h.session.screen_on = true;
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    EXPECT_EQ(screen.row_text(1, 13, 35), "       ~C4 ~UNW        ");
}

TEST_F(ConsoleTest, StatusLinesBetweenCalls) {
    SETBIT(h.config.FLAGS, UNDER_NETWORK, true);
    h.core.node = 3;
    h.log.last_user.NAME = "MARY JONES";
    event_in(90, false);
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
    EXPECT_EQ(screen.row_text(1, 13, 31), "Event in 90 minutes");
    EXPECT_EQ(screen.row_text(1, 40, 46), "Node: 3");
    EXPECT_EQ(screen.row_text(bottom(), 33, 51), "Last on: MARY JONES");
    EXPECT_EQ(screen.row_text(bottom(), 67, 76), std::string(10, ' '));
}

TEST_F(ConsoleTest, LongNameStaysInsideItsField) {
    caller("BARTHOLOMEW FITZWILLIAM SMYTHE");
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    EXPECT_EQ(screen.cell(37, 1).ch, 186);
    EXPECT_EQ(screen.row_text(1, 13, 34), "BARTHOLOMEW FITZWILLIA");
}

TEST_F(ConsoleTest, AccessLevelArrowsStopAtTheEnds) {
    caller("JOHN SMITH");
    const std::tuple<int, std::uint8_t, int> cases[] = {
        {0, scan::left, 0}, {255, scan::right, 255}, {10, scan::left, 9}, {10, scan::right, 11}};
    for (auto [from, key, to] : cases) {
        h.session.access_level = static_cast<std::uint8_t>(from);
        SYSOP_KEY(h, key);
        EXPECT_EQ(h.session.access_level, to) << from;
    }
    STATUS_FRAME(h);
    SYSOP_KEY(h, scan::right);
    EXPECT_EQ(screen.row_text(bottom(), 67, 76), "Level: 12 ");
}

TEST_F(ConsoleTest, ExitAfterCallToggleClearsTheChosenLevel) {
    caller("JOHN SMITH");
    h.os.headless = false;
    SYSOP_KEY(h, scan::alt('x'));
    EXPECT_TRUE(h.core.exit_after_call);
    keyboard.type("5\r");
    SYSOP_KEY(h, scan::alt('r'));
    EXPECT_EQ(h.core.exit_level, 5);
    EXPECT_TRUE(h.core.exit_after_call);
    SYSOP_KEY(h, scan::alt('x'));
    EXPECT_FALSE(h.core.exit_after_call);
    EXPECT_EQ(h.core.exit_level, 0);
}

TEST_F(ConsoleTest, ErrorlevelAnswers) {
    h.os.headless = false;
    struct Case {
        const char* typed;
        bool result;
        int level;
        bool on;
    };
    const Case cases[] = {{"5\r", true, 5, true},   {" 12\r", true, 12, true}, {"0\r", false, 0, true},
                          {"abc\r", false, 0, false}, {"300\r", false, 0, false}, {"\r", false, 0, false},
                          {"9999\r", false, 0, false}};
    for (const Case& c : cases) {
        h.core.exit_after_call = false;
        h.core.exit_level = 0;
        keyboard.type(c.typed);
        EXPECT_EQ(ASK_ERRORLEVEL(h), c.result) << c.typed;
        EXPECT_EQ(h.core.exit_level, c.level) << c.typed;
        EXPECT_EQ(h.core.exit_after_call, c.on) << c.typed;
        keyboard.discard();
    }
    h.os.headless = true;
    EXPECT_FALSE(ASK_ERRORLEVEL(h)) << "headless, the answer is empty";
}

TEST_F(ConsoleTest, OneMoreMinuteBeforeAForcedEvent) {
    caller("JOHN SMITH");
    h.session.call_limit = 20 * 60;
    event_in(70, true);
    SYSOP_KEY(h, scan::up);
    EXPECT_EQ(h.session.call_limit, 21 * 60) << "the call ends long before the event";
    h.session.call_limit = 69 * 60;
    SYSOP_KEY(h, scan::up);
    EXPECT_EQ(h.session.call_limit, 69 * 60);
    event_in(70, false);
    SYSOP_KEY(h, scan::up);
    EXPECT_EQ(h.session.call_limit, 70 * 60) << "an unforced event does not limit";
    h.session.call_limit = 65474;
    SYSOP_KEY(h, scan::up);
    EXPECT_EQ(h.session.call_limit, 65474);
    SYSOP_KEY(h, scan::down);
    EXPECT_EQ(h.session.call_limit, 65474 - 60);
    h.session.call_limit = 60;
    SYSOP_KEY(h, scan::down);
    EXPECT_EQ(h.session.call_limit, 60);
}

TEST_F(ConsoleTest, RefusedMinuteIsToldLocally) {
    caller("JOHN SMITH");
    h.session.screen_on = true;
    h.session.call_limit = 69 * 60;
    event_in(70, true);
    STATUS_FRAME(h);
    SYSOP_KEY(h, scan::up);
    bool found = false;
    for (int y = 1; y <= screen.rows(); ++y)
        found |= screen.row_text(y).find("Can't change time.  No more time available before forced event.") !=
                 std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(ConsoleTest, SimpleToggles) {
    caller("JOHN SMITH");
    const std::pair<std::uint8_t, bool SessionState::*> toggles[] = {{scan::f(2), &SessionState::user_chat},
                                                                      {scan::f(3), &SessionState::sysop_available},
                                                                      {scan::f(4), &SessionState::bell},
                                                                      {scan::f(8), &SessionState::sysop_next}};
    for (auto [key, field] : toggles) {
        const bool before = h.session.*field;
        SYSOP_KEY(h, key);
        EXPECT_EQ(h.session.*field, !before) << int(key);
        SYSOP_KEY(h, key);
        EXPECT_EQ(h.session.*field, before) << int(key);
    }
    SYSOP_KEY(h, scan::alt('p'));
    EXPECT_TRUE(GETBIT(h.config.FLAGS, DISPATCH_LOG));
    SYSOP_KEY(h, scan::alt('w'));
    EXPECT_FALSE(GETBIT(h.config.FLAGS, WINDOWS));
    EXPECT_EQ(screen.current_window(), (platform::Window{1, 1, 80, 25}));
}

TEST_F(ConsoleTest, HangUpKeyEndsTheCall) {
    caller("JOHN SMITH");
    line.set_hang_up_on_dtr(true);
    SYSOP_KEY(h, scan::alt('h'));
    EXPECT_FALSE(line.dtr());
    EXPECT_EQ(h.session.mode, WAITING);
}

TEST_F(ConsoleTest, KeysWithoutAnActionLeaveTheCallAlone) {
    caller("JOHN SMITH");
    h.out.abort_allowed = true;
    const SessionState before = h.session;
    // F5 waits for the user editor program; the others have no action.
    for (std::uint8_t key : {scan::f(5), scan::home, scan::page_up, scan::alt('q'), scan::shift_f1})
        SYSOP_KEY(h, key);
    EXPECT_EQ(h.session.call_limit, before.call_limit);
    EXPECT_EQ(h.session.access_level, before.access_level);
    EXPECT_EQ(h.session.user.TIME_ALLOWED, before.user.TIME_ALLOWED);
    EXPECT_FALSE(h.session.logoff_request);
    EXPECT_TRUE(h.out.abort_allowed) << "abort-allowed is put back";
    EXPECT_EQ(sent(), "");
}

TEST_F(ConsoleTest, CallerInformationHidesThePassword) {
    caller("JOHN SMITH");
    auto& u = h.session.user;
    u.PASSWORD = "SECRET";
    u.CALLING_FROM = "SPRINGFIELD, IL";
    u.PHONE_NUMBER = "217-555-0101";
    u.ACCESSLEVEL = 30;
    u.TIME_ALLOWED = 45;
    u.POST_LINES = 99;
    u.UPLOADS = 3;
    u.DOWNLOADS = 17;
    u.LAST_ON = pack_date_time({2026, 3, 9, 21, 5, 0});
    h.session.connect_speed = 19200;
    // The sysop's key list: on the local screen only, never paged.
    write_board_file("MENU.KEY", "SYSOP KEY LIST\r\n");
    STATUS_FRAME(h);
    OUT_TEXT(h, "Command? ");
    sent();
    SYSOP_KEY(h, scan::f(1));
    const std::string shown = session_text();
    EXPECT_NE(shown.find("On-Line : JOHN SMITH          Calling From: SPRINGFIELD, IL\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Password: ########            Phone : 217-555-0101\n"), std::string::npos);
    EXPECT_NE(shown.find("Speed   : 19200 baud          Access : 30\n"), std::string::npos);
    EXPECT_NE(shown.find("Time limit : 45               Message limit : 99\n"), std::string::npos);
    EXPECT_NE(shown.find("Uploads : 3                   Downloads : 17\n"), std::string::npos);
    EXPECT_NE(shown.find("Last on: 9:05pm at 03-09-26\n"), std::string::npos);
    EXPECT_NE(shown.find("- F1-MENU      F2-User Chat   F3-Available   F4-Bell   F5-Update User\n"),
              std::string::npos);
    EXPECT_NE(shown.find("- F6-Perm Time F7-Perm Level  F8-Sysop-Next  F9-Screen F10-Refresh\n"),
              std::string::npos);
    EXPECT_NE(shown.find("SYSOP KEY LIST"), std::string::npos);
    EXPECT_EQ(shown.find("SECRET"), std::string::npos);
    // The prompt the caller was looking at comes back on the local screen.
    EXPECT_NE(shown.find("- F6-Perm Time F7-Perm Level  F8-Sysop-Next  F9-Screen F10-Refresh\n"
                         "SYSOP KEY LIST\n"
                         "Command?"),
              std::string::npos)
        << shown;
    EXPECT_EQ(sent(), "") << "nothing of it reaches the caller";
    EXPECT_TRUE(h.out.remote_output);

    // Whatever the length of the password.
    for (const char* pw : {"", "A", "ABCDEFGH"}) {
        u.PASSWORD = pw;
        STATUS_FRAME(h);
        SYSOP_KEY(h, scan::f(1));
        EXPECT_NE(session_text().find("Password: ########  "), std::string::npos) << pw;
    }
}

TEST_F(ConsoleTest, PermanentTimeAndLevel) {
    caller("JOHN SMITH");
    STATUS_FRAME(h);
    h.session.user.TIME_ALLOWED = 30;
    h.session.user.ACCESSLEVEL = 20;
    h.session.call_limit = 50 * 60;
    h.session.seconds_on = 10 * 60 + 59;
    SYSOP_KEY(h, scan::f(6));
    EXPECT_EQ(h.session.user.TIME_ALLOWED, 39);
    h.session.seconds_on = 60 * 60;  // over the limit: no time left
    SYSOP_KEY(h, scan::f(6));
    EXPECT_EQ(h.session.user.TIME_ALLOWED, 0);
    SYSOP_KEY(h, scan::right);
    SYSOP_KEY(h, scan::right);
    SYSOP_KEY(h, scan::f(7));
    EXPECT_EQ(h.session.user.ACCESSLEVEL, 22);
    const std::string shown = session_text();
    EXPECT_NE(shown.find("- Permanent Time Limit is: 39min.\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("- Permanent Time Limit is: 0min.\n"), std::string::npos);
    EXPECT_NE(shown.find("- Permanent Access Level is: 22\n"), std::string::npos);
    EXPECT_EQ(sent(), "");
}

TEST_F(ConsoleTest, FlagsInTheSessionWindow) {
    caller("JOHN SMITH");
    h.session.sysop_available = true;
    h.session.bell = false;
    h.session.screen_on = true;
    h.session.user_chat = true;
    STATUS_FRAME(h);
    SYSOP_KEY(h, scan::alt('s'));
    EXPECT_NE(session_text().find("AVL     SCR         USR\n"), std::string::npos) << session_text();
    EXPECT_EQ(sent(), "");
}

TEST_F(ConsoleTest, KickOffShowsTheFileAndEndsTheCall) {
    caller("JOHN SMITH");
    write_board_file("KICKOFF", "You have been logged off by the sysop.\r\n");
    SYSOP_KEY(h, scan::alt('k'));
    EXPECT_NE(sent().find("\r\nYou have been logged off by the sysop.\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(h.session.logoff_request);
    EXPECT_FALSE(ONLINE(h));
}

TEST_F(ConsoleTest, CtrlF6ToF10ShowTheirFilesToTheCaller) {
    caller("JOHN SMITH");
    write_board_file("CTL-F6.KEY", "Six\r\n");
    write_board_file("CTL-F10.KEY", "Ten\r\n");
    SYSOP_KEY(h, scan::ctrl_f(6));
    EXPECT_NE(sent().find("Six\r\n"), std::string::npos);
    SYSOP_KEY(h, scan::ctrl_f(10));
    EXPECT_NE(sent().find("Ten\r\n"), std::string::npos);
    EXPECT_FALSE(h.in.import_on) << "these are shown, not replayed";
}

TEST_F(ConsoleTest, ShellDuringACallTellsTheCaller) {
    caller("JOHN SMITH");
    OUT_TEXT(h, "Command? ");
    sent();
    // Headless there is no terminal to hand over: the shell is refused, and
    // the caller still hears both messages.
    SYSOP_KEY(h, scan::alt('d'));
    EXPECT_EQ(sent(),
              "\r\nSysop has exited to DOS.  Please wait...\r\n\r\nSysop has returned.  Normal operations "
              "resumed.\r\nCommand? ");
    EXPECT_TRUE(ONLINE(h));
}

// ------------------------------------------------------------------ export

TEST_F(ConsoleTest, ExportCapturesSessionTextWithoutColour) {
    caller("JOHN SMITH");
    h.os.headless = false;
    keyboard.type("capture.txt\r");
    SYSOP_KEY(h, scan::alt('e'));
    ASSERT_TRUE(h.out.export_on);
    EXPECT_EQ(h.out.export_path, work_file(h, "capture.txt"));
    STATUS_FRAME(h);
    STATUS_LINE_2(h);
    EXPECT_EQ(screen.row_text(bottom(), 29, 32), "EXP ");
    OUT_TEXT(h, "\x1b[1;33mYellow");
    OUT_LINE(h, " text");
    const std::string to_caller = sent();
    EXPECT_NE(to_caller.find("\x1b[1;33m"), std::string::npos) << "the caller keeps the colour";
    SYSOP_KEY(h, scan::alt('e'));
    EXPECT_FALSE(h.out.export_on);
    EXPECT_NE(session_text().find("Export terminated"), std::string::npos);
    OUT_LINE(h, "after");
    EXPECT_EQ(read_board_file("capture.txt"), "Yellow text\r\n");
}

TEST_F(ConsoleTest, ExportAsksBeforeOverwriting) {
    caller("JOHN SMITH");
    h.os.headless = false;
    write_board_file("old.txt", "keep me\r\n");
    STATUS_FRAME(h);
    // Any answer but Y or N asks again; N leaves the file and export off.
    keyboard.type("old.txt\rmaybe\rn\r");
    SYSOP_KEY(h, scan::alt('e'));
    EXPECT_FALSE(h.out.export_on);
    EXPECT_EQ(read_board_file("old.txt"), "keep me\r\n");
    EXPECT_EQ(count(session_text(), "File already exists.  Overwrite it? "), 2u);
    keyboard.type("OLD.TXT\ry\r");
    SYSOP_KEY(h, scan::alt('e'));
    EXPECT_TRUE(h.out.export_on);
    OUT_LINE(h, "new");
    EXPECT_EQ(read_board_file("old.txt"), "new\r\n");
    EXPECT_EQ(keyboard.unread(), 0u);
}

TEST_F(ConsoleTest, ExportNameAnswers) {
    caller("JOHN SMITH");
    h.os.headless = false;
    // A blank answer does nothing; a name with a directory is taken as it stands.
    keyboard.type("   \r");
    SYSOP_KEY(h, scan::alt('e'));
    EXPECT_FALSE(h.out.export_on);
    keyboard.type(" " + dir + "/sub.txt \r");
    SYSOP_KEY(h, scan::alt('e'));
    EXPECT_TRUE(h.out.export_on);
    EXPECT_EQ(h.out.export_path, dir + "/sub.txt");
    SYSOP_KEY(h, scan::alt('e'));
    // Headless the question has an empty answer at once.
    h.os.headless = true;
    keyboard.type("never.txt\r");
    SYSOP_KEY(h, scan::alt('e'));
    EXPECT_FALSE(h.out.export_on);
    EXPECT_FALSE(std::filesystem::exists(board("never.txt")));
}

// ------------------------------------------------------------------ import

TEST_F(ConsoleTest, ImportReplaysAFileAsKeys) {
    caller("JOHN SMITH");
    write_board_file("CTL-F2.KEY", "R\r\n12\r\n");
    SYSOP_KEY(h, scan::ctrl_f(2));
    ASSERT_TRUE(h.in.import_on);
    STATUS_FRAME(h);
    STATUS_LINE_2(h);
    EXPECT_EQ(screen.row_text(bottom(), 29, 32), "IMP ");
    EXPECT_EQ(INPUT_LINE(h, 10, h.core.input_chars, UCASE, ECHO_ON, false), "R");
    EXPECT_EQ(INPUT_LINE(h, 10, h.core.input_chars, UCASE, ECHO_ON, false), "12");
    EXPECT_EQ(sent(), "R\r\n12\r\n") << "replayed keys echo like typed ones";
    // At the end of the file a last carriage return, and import is off.
    EXPECT_EQ(INPUT_LINE(h, 10, h.core.input_chars, UCASE, ECHO_ON, false), "");
    EXPECT_FALSE(h.in.import_on);
    EXPECT_EQ(screen.row_text(bottom(), 29, 32), "    ");
}

TEST_F(ConsoleTest, ImportByNameStopAndMissingFile) {
    caller("JOHN SMITH");
    h.os.headless = false;
    write_board_file("keys.txt", "hello\r\n");
    keyboard.type("keys.txt\r");
    SYSOP_KEY(h, scan::alt('i'));
    EXPECT_TRUE(h.in.import_on);
    EXPECT_EQ(h.in.import_path, work_file(h, "keys.txt"));
    // A second start stops the running import.
    SYSOP_KEY(h, scan::ctrl_f(1));
    EXPECT_FALSE(h.in.import_on);
    // A file that is not there is reported and import stays off.
    keyboard.type("none.txt\r");
    SYSOP_KEY(h, scan::alt('i'));
    EXPECT_FALSE(h.in.import_on);
    EXPECT_NE(sent().find("none.txt"), std::string::npos);
    SYSOP_KEY(h, scan::ctrl_f(5));
    EXPECT_FALSE(h.in.import_on);
}

TEST_F(ConsoleTest, ExportAndImportTogether) {
    caller("JOHN SMITH");
    h.os.headless = false;
    write_board_file("CTL-F3.KEY", "x\r\n");
    keyboard.type("both.txt\r");
    SYSOP_KEY(h, scan::alt('e'));
    SYSOP_KEY(h, scan::ctrl_f(3));
    STATUS_FRAME(h);
    STATUS_LINE_2(h);
    EXPECT_EQ(screen.row_text(bottom(), 29, 32), "INX ");
    EXPECT_EQ(INPUT_LINE(h, 10, h.core.input_chars, UCASE, ECHO_ON, false), "X");
}

TEST_F(ConsoleTest, ScreenToggleWithBlankScreen) {
    SETBIT(h.config.FLAGS, BLANK_SCREEN, true);
    caller("JOHN SMITH");
    h.session.screen_on = true;
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    SYSOP_KEY(h, scan::f(9));
    EXPECT_FALSE(h.session.screen_on);
    EXPECT_TRUE(screen_dark(h));
    EXPECT_EQ(screen.row_text(1), std::string(80, ' '));
    EXPECT_EQ(screen.cursor_shape(), platform::CursorShape::hidden);
    STATUS_LINE_2(h);
    EXPECT_EQ(screen.row_text(bottom()), std::string(80, ' ')) << "no status lines while dark";
    SYSOP_KEY(h, scan::f(9));
    EXPECT_TRUE(h.session.screen_on);
    EXPECT_EQ(screen.cell(1, 2).ch, 200);
    EXPECT_EQ(screen.row_text(1, 13, 35), "      JOHN SMITH       ");
}

TEST_F(ConsoleTest, TextModeSwitch) {
    caller("JOHN SMITH");
    SYSOP_KEY(h, scan::alt('t'));
    EXPECT_EQ(screen.rows(), 50);
    EXPECT_EQ(screen.cell(1, 49).ch, 201);
    EXPECT_EQ(screen.current_window(), (platform::Window{1, 3, 80, 48}));
    screen.put_text(5, 10, "kept", 0x07);
    SET_TEXT_MODE(h, platform::text_mode_co80_compressed);
    EXPECT_EQ(screen.row_text(10, 5, 8), "kept") << "the mode already set changes nothing";
    SYSOP_KEY(h, scan::alt('t'));
    EXPECT_EQ(screen.rows(), 25);
}

class LateNightConsoleTest : public ConsoleTest {
protected:
    static platform::LocalTime late() {
        platform::LocalTime t = default_start();
        t.hour = 23;
        return t;
    }
    LateNightConsoleTest() : ConsoleTest(late()) {}
};

TEST_F(LateNightConsoleTest, AvailableScheduleSwitchesOnAndOffAtTheFirstRefresh) {
    h.session.sysop_available = false;
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    EXPECT_FALSE(h.session.sysop_available);
    EXPECT_FALSE(h.session.bell);
    const int today = clock.now().weekday;
    EXPECT_EQ(h.console.avail_day, today);
    EXPECT_EQ(h.console.unavail_day, today);

    platform::LocalTime t = clock.now();
    t.day += 1;
    t.hour = 7;
    t.minute = 59;
    clock.set_now(t);
    STATUS_LINE_1(h);
    EXPECT_FALSE(h.session.sysop_available) << "off until 08:00";
    t.hour = 8;
    t.minute = 0;
    clock.set_now(t);
    STATUS_LINE_1(h);
    EXPECT_TRUE(h.session.sysop_available);
    EXPECT_TRUE(h.session.bell);
    EXPECT_EQ(screen.row_text(bottom(), 5, 12), "AVL BEL ");
    // The sysop turns it off by hand: the schedule leaves that alone today.
    SYSOP_KEY(h, scan::f(3));
    STATUS_LINE_1(h);
    EXPECT_FALSE(h.session.sysop_available);
}

TEST_F(LateNightConsoleTest, ScheduleRunsWithoutStatusWindows) {
    SETBIT(h.config.FLAGS, WINDOWS, false);
    h.session.sysop_available = true;
    STATUS_LINE_1(h);
    EXPECT_FALSE(h.session.sysop_available);
}

}  // namespace
}  // namespace cvn::test
