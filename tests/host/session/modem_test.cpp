// Modem control and the waiting screen against the fake line, keyboard and
// clock: command attempts, hang-up, connect messages, the waiting keys, the
// hold before an event.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>
#include <string>

#include "global/config.h"
#include "host/core/events.h"
#include "host/core/startup.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/serial.h"
#include "tests/host/host_fixture.h"
#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"
#include "global/log.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

class ModemTest : public HostFixture {
protected:
    ModemTest() {
        h.config.MODEM_RESET_TRIES = 3;
        SETBIT(h.config.FLAGS, WINDOWS, true);
    }
    void install() { ASSERT_EQ(COM_INSTALL(h, 1), 0); }
    std::string screen_text() const {
        std::string all;
        for (int y = 1; y <= screen.rows(); ++y) all += screen.row_text(y) + "\n";
        return all;
    }
    bool on_screen(const std::string& what) const { return screen_text().find(what) != std::string::npos; }
    // How many lines of the activity log hold `what`.
    int logged(const std::string& what) {
        FLUSH_LOG(h);
        std::vector<std::uint8_t> b;
        if (platform::read_file_bytes(log_file_path(h), b) != 0) return 0;
        int n = 0;
        for (std::size_t at = 0; at + LOGLINE::SIZE <= b.size(); at += LOGLINE::SIZE)
            n += LOGLINE::from_bytes(std::span<const std::uint8_t>(b).subspan(at, LOGLINE::SIZE)).LINE.find(what) !=
                 std::string::npos;
        return n;
    }
    // Counts the opens of the line; `lasting` is what each open says of it.
    void count_opens(bool lasting = true) {
        auto inner = h.os.open_line;
        h.os.open_line = [this, inner, lasting](int port) {
            ++opens;
            platform::ComOpen r = inner(port);
            r.lasting = lasting;
            return r;
        };
    }
    // The modem bank ends `at` seconds from now and is back `gone` seconds later.
    void bank_restart(double at, double gone) {
        clock.after(at, [this] {
            line.disconnect();
            line_present = false;
        });
        clock.after(at + gone, [this] {
            line_present = true;
            line.reconnect();
            line.take_output();
        });
    }
    int opens = 0;
    // An event `minutes` from now.
    void event_in(int minutes, bool forced) {
        h.events.scheduled = true;
        h.events.next.TIME = static_cast<int16_t>(minute_of_week(h) + minutes);
        h.events.next.LEVEL = 42;
        h.events.next.WRAPPED = false;
        h.events.next.FORCED = forced;
    }
};

TEST_F(ModemTest, SilentModemIsAskedThreeTimesThenTheHostEnds) {
    install();
    const int level = run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "ATZ", true); });
    EXPECT_EQ(level, 99) << "headless, the continue question gets an empty answer";
    EXPECT_EQ(count(line.output(), "ATZ\r"), 3u);
}

// A keyboard that notes which of the watched texts the screen showed each
// time the host asked it for a key.
class WatchingKeyboard : public platform::FakeKeyboard {
public:
    WatchingKeyboard(const platform::Screen& s, std::vector<std::string> watched)
        : screen_(s), watched_(std::move(watched)) {}
    bool pending() const override {
        look();
        return FakeKeyboard::pending();
    }
    bool key_available() override {
        look();
        return FakeKeyboard::key_available();
    }
    bool saw(const std::string& w) const { return seen.count(w) > 0; }
    mutable std::set<std::string> seen;

private:
    void look() const {
        std::string all;
        for (int y = 1; y <= screen_.rows(); ++y) all += screen_.row_text(y) + "\n";
        for (const std::string& w : watched_)
            if (all.find(w) != std::string::npos) seen.insert(w);
    }
    const platform::Screen& screen_;
    std::vector<std::string> watched_;
};

TEST_F(ModemTest, SilentModemAsksTheSysop) {
    install();
    WatchingKeyboard kb(screen, {"Modem is not responding.", "Do you want to continue?"});
    h.os.keyboard = &kb;
    h.os.headless = false;
    kb.type("n\r");
    EXPECT_EQ(run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "ATZ", true); }), 99);
    EXPECT_TRUE(kb.saw("Modem is not responding."));
    EXPECT_TRUE(kb.saw("Do you want to continue?"));
    EXPECT_EQ(screen.bells(), 1u);
    h.os.keyboard = &keyboard;
}

TEST_F(ModemTest, AttemptsByResetTries) {
    const std::pair<int, std::size_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {5, 5}};
    for (auto [tries, sends] : cases) {
        line.take_output();
        COM_REMOVE(h);
        install();
        h.config.MODEM_RESET_TRIES = static_cast<std::uint8_t>(tries);
        EXPECT_EQ(run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "ATZ", true); }), 99);
        EXPECT_EQ(count(line.output(), "ATZ\r"), sends) << "tries " << tries;
    }
}

TEST_F(ModemTest, SysopMayContinueAfterASilentModem) {
    install();
    h.os.headless = false;
    keyboard.type("y\r");
    EXPECT_EQ(run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "ATZ", true); }), -1);
}

TEST_F(ModemTest, IgnoreModemSendsOnce) {
    install();
    SETBIT(h.config.FLAGS, IGNORE_MODEM, true);
    const double start = clock.monotonic();
    EXPECT_EQ(run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "ATZ", true); }), -1);
    EXPECT_EQ(line.output(), "ATZ\r");
    EXPECT_LT(clock.monotonic() - start, 1.0) << "no reply is awaited";
}

TEST_F(ModemTest, AnsweringModemIsAskedOnce) {
    install();
    line.answer_commands();
    EXPECT_EQ(run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "AT~Z|ATS0=1", true); }), -1);
    EXPECT_EQ(line.output(), "ATZ\rATS0=1\r");
    EXPECT_TRUE(line.dtr());
    EXPECT_FALSE(BYTE_READY(h)) << "the reply was read";
}

TEST_F(ModemTest, CallAnsweredDuringACommandIsTakenNotFatal) {
    // The modem bank may answer a caller while the reset string is on its way:
    // no "OK" comes, but the carrier does, and the call goes on.
    install();
    line.on_write = [](platform::FakeLine& l, std::string_view) {
        l.set_carrier(true);
        l.type("RING\r\nCONNECT 2400/ARQ\r\n");
    };
    EXPECT_EQ(run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "ATS0=1", true); }), -1);
    EXPECT_EQ(count(line.output(), "ATS0=1\r"), 1u);
    line.on_write = nullptr;
    CONNECT_SPEED(h);
    EXPECT_EQ(h.session.connect_speed, 2400u);
    EXPECT_TRUE(h.session.error_correcting);
}

TEST_F(ModemTest, CommandCharactersTakeTheirTime) {
    install();
    const double start = clock.monotonic();
    SEND_MODEM_COMMAND(h, "~~AT", false);
    EXPECT_GE(clock.monotonic() - start, 0.4 + 1.0 - 1e-6);
    EXPECT_EQ(line.output(), "AT\r");
}

TEST_F(ModemTest, LocalOnlyNodeSendsNothing) {
    h.config.COMM_PORT = 0;
    EXPECT_EQ(run_until_halt(h, [&] { SEND_MODEM_COMMAND(h, "ATZ", true); }), -1);
    EXPECT_EQ(line.output(), "");
}

TEST_F(ModemTest, ConnectMessages) {
    struct Case {
        const char* reply;
        unsigned speed;
        bool arq;
    };
    const Case cases[] = {
        {"CONNECT 2400/ARQ\r\n", 2400, true},
        {"CONNECT\r\n", 300, false},
        {"CONNECT 19200\r\n", 19200, false},
        {"RING\r\nCONNECT 9600/ARQ/V32\r\n", 9600, true},
        {"CONNECT 1200\r\n", 1200, false},
        {"CONNECT 14400\r\n", 300, false},
    };
    install();
    for (const Case& c : cases) {
        line.type(c.reply);
        CONNECT_SPEED(h);
        EXPECT_EQ(h.session.connect_speed, c.speed) << c.reply;
        EXPECT_EQ(h.session.error_correcting, c.arq) << c.reply;
        EXPECT_EQ(h.session.mode, REMOTE);
        EXPECT_EQ(line.speed(), c.speed);
        EXPECT_FALSE(BYTE_READY(h));
    }
}

TEST_F(ModemTest, LockedModemKeepsThePortSpeed) {
    install();
    SETBIT(h.config.FLAGS, LOCKED_MODEM, true);
    SET_SPEED(h, 300);
    const std::size_t speed_calls = line.speed_calls().size();
    line.type("CONNECT 2400\r\n");
    CONNECT_SPEED(h);
    EXPECT_EQ(h.session.connect_speed, 2400u);
    EXPECT_EQ(line.speed_calls().size(), speed_calls);
}

TEST_F(ModemTest, HangUpWithAModemThatKeepsTheCall) {
    install();
    line.set_carrier(true);
    h.session.mode = REMOTE;
    SEND_STRING(h, "Goodbye!\r\n");
    HANG_UP(h);
    const std::string out = line.output();
    EXPECT_EQ(out.rfind("Goodbye!\r\n", 0), 0u) << "queued output leaves before DTR drops";
    EXPECT_EQ(count(out, "+++"), 1u);
    EXPECT_EQ(count(out, "ATH0 S1=0\r"), 10u);
    EXPECT_FALSE(line.dtr());
    EXPECT_EQ(h.session.mode, WAITING);
}

TEST_F(ModemTest, HangUpStopsOnceTheCarrierDrops) {
    install();
    line.set_carrier(true);
    line.on_write = [](platform::FakeLine& l, std::string_view b) {
        if (b.find("ATH0") != std::string_view::npos) l.set_carrier(false);
    };
    HANG_UP(h);
    EXPECT_EQ(count(line.output(), "ATH0 S1=0\r"), 1u);

    line.take_output();
    line.set_carrier(true);
    line.set_hang_up_on_dtr(true);
    HANG_UP(h);
    EXPECT_EQ(line.output(), "") << "dropping DTR was enough";
}

TEST_F(ModemTest, ResetAndInitSetThePort) {
    install();
    line.answer_commands();
    line.type("stale");
    RESET_MODEM(h);
    EXPECT_EQ(line.speed(), 19200u);
    EXPECT_EQ(line.output(), "ATS0=1\r");
    line.take_output();
    INIT_MODEM(h);
    EXPECT_EQ(line.output(), "ATZ\r");
    OFF_HOOK(h);
    EXPECT_NE(line.output().find("ATH1\r"), std::string::npos);
}

TEST_F(ModemTest, WaitingScreenLayout) {
    h.config.SYSTEM_NAME = "Test Board";
    {
        std::ofstream f(board("MENU.MAC"));
        for (int i = 1; i <= 7; ++i) f << "Menu line " << i << "\r\n";
    }
    WAIT_SCREEN(h);
    // Window rows 3..23: base row 6 of the window is screen row 8.
    EXPECT_EQ(screen.row_text(8, 33, 42), "Test Board");
    EXPECT_EQ(screen.row_text(9, 14, 44), "      Corvane Professional 1.3b");
    EXPECT_NE(screen.row_text(9).find("1.3b (" + build_date() + ")"), std::string::npos);
    EXPECT_EQ(screen.row_text(12, 14, 54), "        +++ Waiting for Call or Event +++");
    EXPECT_EQ(screen.row_text(15, 7, 73),
              "F1 - Go Online     F2 - Sysop Online     F3 - Available   F4 - Bell");
    EXPECT_EQ(screen.row_text(16, 7, 63), "F5 - Force Online  F6 - Initialize Modem F9 - Screen Mode");
    EXPECT_EQ(screen.row_text(18, 1, 11), "Menu line 1");
    EXPECT_EQ(screen.row_text(22, 1, 11), "Menu line 5");
    EXPECT_FALSE(on_screen("Menu line 6")) << "five lines when the base row is below 10";
    EXPECT_EQ(screen.cell(1, 2).ch, 200);
}

TEST_F(ModemTest, WaitingScreenOnATallScreenShowsMoreOfTheMenu) {
    screen.set_text_mode(platform::text_mode_co80_compressed);
    {
        std::ofstream f(board("MENU.MAC"));
        for (int i = 1; i <= 20; ++i) f << "Menu line " << i << "\r\n";
    }
    WAIT_SCREEN(h);
    EXPECT_TRUE(on_screen("Menu line 14"));
    EXPECT_FALSE(on_screen("Menu line 15"));
}

TEST_F(ModemTest, OrdinaryKeysAtTheWaitingScreenDoNothing) {
    install();
    line.answer_commands();
    h.config.SYSOP_AVAIL = 24 * 60;  // the schedule stays out of it
    // Typed once the screen is up: keys typed before it are discarded.
    clock.after(1, [&] { keyboard.type("x-"); });
    const bool avail = h.session.sysop_available, bell = h.session.bell;
    clock.after(3, [&] {
        EXPECT_EQ(keyboard.unread(), 0u) << "the keys were read";
        EXPECT_EQ(h.session.mode, WAITING);
        line.on_write = nullptr;
        line.set_carrier(true);
        line.type("CONNECT 2400\r\n");
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), -1);
    EXPECT_EQ(h.session.mode, REMOTE);
    EXPECT_EQ(h.session.connect_speed, 2400u);
    EXPECT_EQ(h.session.sysop_available, avail);
    EXPECT_EQ(h.session.bell, bell);
    EXPECT_FALSE(on_screen("Local Logon"));
}

TEST_F(ModemTest, ForcedEventSoonHoldsTheLine) {
    install();
    line.answer_commands();
    event_in(4, true);
    bool seen = false;
    clock.after(10, [&] {
        seen = true;
        EXPECT_TRUE(on_screen("Holding for Next Event."));
        EXPECT_NE(line.output().find("ATH1\r"), std::string::npos) << "off hook";
        EXPECT_TRUE(h.modem.holding);
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 42) << "the event ends the host";
    EXPECT_TRUE(seen);
}

TEST_F(ModemTest, UnforcedEventFourMinutesAwayKeepsWaiting) {
    install();
    line.answer_commands();
    event_in(4, false);
    bool seen = false;
    clock.after(30, [&] {
        seen = true;
        EXPECT_FALSE(on_screen("Holding for Next Event."));
        EXPECT_TRUE(on_screen("+++ Waiting for Call or Event +++"));
        EXPECT_EQ(line.output().find("ATH1"), std::string::npos);
        keyboard.press(platform::scan::alt('x'));
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 0);
    EXPECT_TRUE(seen);
}

// The waiting screen sleeps until the next minute: its status line still
// shows each new minute and the minutes to the event, and it wakes about
// once a minute instead of once a second.
TEST_F(ModemTest, WaitingScreenSleepsUntilTheNextMinute) {
    install();
    line.answer_commands();
    h.config.SYSOP_AVAIL = 24 * 60;
    event_in(10, false);
    std::uint64_t waits_then = 0;
    bool seen = false;
    clock.after(120.5, [&] { waits_then = clock.waits(); });
    clock.after(6 * 60 + 30, [&] {
        seen = true;
        const std::string now = time_text(clock.now());
        EXPECT_EQ(screen.row_text(1, 3, 2 + static_cast<int>(now.size())), now);
        EXPECT_TRUE(on_screen("Event in " + std::to_string(MINUTES_TO_EVENT(h)) + " minutes"));
        EXPECT_TRUE(on_screen("+++ Waiting for Call or Event +++"));
        EXPECT_LE(clock.waits() - waits_then, 8u) << "four and a half minutes idle";
        keyboard.press(platform::scan::alt('x'));
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 0);
    EXPECT_TRUE(seen);
}

// Ten idle minutes at the waiting screen, with an event two hours off and
// the sysop due in five minutes: one wake-up a minute, each redrawing the
// clock and the minutes to the event, and the sysop's availability
// switching on in its minute.
TEST_F(ModemTest, WaitingScreenWakesOnceAMinute) {
    install();
    line.answer_commands();
    platform::LocalTime t0 = clock.now();
    t0.second = t0.hundredths = 0;
    clock.set_now(t0);
    h.session.sysop_available = false;
    h.config.SYSOP_AVAIL = static_cast<std::uint16_t>(t0.hour * 60 + t0.minute + 5);
    h.config.SYSOP_UNAVAIL = 24 * 60;
    event_in(120, false);
    const double start = clock.monotonic();
    std::uint64_t waits_at_rest = 0;
    std::vector<double> shown;  // when each new minute reached the status line (probed each 0.5 s)
    std::string last_seen;
    double available_at = -1;
    clock.after(1.5, [&] {
        waits_at_rest = clock.waits();
        last_seen = screen.row_text(1, 3, 9);
    });
    for (int i = 4; i <= 1240; ++i)
        clock.after(i * 0.5, [&] {
            const std::string now = screen.row_text(1, 3, 9);
            if (now != last_seen) {
                last_seen = now;
                shown.push_back(clock.monotonic() - start);
            }
            if (available_at < 0 && h.session.sysop_available) available_at = clock.monotonic() - start;
        });
    bool seen = false;
    clock.after(10 * 60 + 1.5, [&] {
        seen = true;
        EXPECT_EQ(clock.waits() - waits_at_rest, 10u) << "ten minutes idle";
        EXPECT_TRUE(on_screen("Event in " + std::to_string(MINUTES_TO_EVENT(h)) + " minutes"));
        EXPECT_EQ(MINUTES_TO_EVENT(h), 110);
        keyboard.press(platform::scan::alt('x'));
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 0);
    EXPECT_TRUE(seen);
    // Each new minute within a second of its start.
    ASSERT_EQ(shown.size(), 10u);
    for (std::size_t m = 0; m < shown.size(); ++m) EXPECT_NEAR(shown[m], 60.0 * (m + 1) + 0.5, 0.51) << m;
    EXPECT_GE(available_at, 300);
    EXPECT_LE(available_at, 301);
}

// An event some minutes off, reached from an idle waiting screen: the hold
// begins in its minute (shown once the off-hook command's own pauses are
// over) and the event runs within a second of its minute's start.
TEST_F(ModemTest, EventReachedFromAnIdleWaitingScreen) {
    struct Case {
        bool forced;
        int minutes;
        double hold_at, run_at;  // seconds from the start
    } cases[] = {
        {false, 7, 360, 420},  // held under two minutes before
        {true, 10, 360, 600},  // held under five minutes before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced ? "forced" : "not forced");
        install();
        line.answer_commands();
        platform::LocalTime t0 = clock.now();
        t0.second = t0.hundredths = 0;
        clock.set_now(t0);
        event_in(c.minutes, c.forced);
        const double start = clock.monotonic();
        double held = -1;
        for (int i = 1; i <= 2 * 60 * c.minutes; ++i)
            clock.after(i * 0.5, [&] {
                if (held < 0 && on_screen("Holding for Next Event.")) held = clock.monotonic() - start;
            });
        EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 42);
        const double ran = clock.monotonic() - start;
        EXPECT_GE(held, c.hold_at);
        EXPECT_LE(held, c.hold_at + 3);
        EXPECT_GE(ran, c.run_at);
        EXPECT_LE(ran, c.run_at + 1.5);
        EXPECT_NE(line.output().find("ATH1\r"), std::string::npos) << "off hook";
        COM_REMOVE(h);
    }
}

TEST_F(ModemTest, LocalLogonKeys) {
    struct Case {
        std::uint8_t scan;
        const char* name;
        bool sysop;
    };
    const Case cases[] = {{platform::scan::f(1), "Normal User", false},
                          {platform::scan::f(2), "SYSOP", true},
                          {38, "SYSOP", true}};
    for (const Case& c : cases) {
        if (!serial_installed(h)) install();
        line.answer_commands();
        line.take_output();
        const std::uint8_t k = c.scan;
        clock.after(1, [&, k] { keyboard.press(k); });
        EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), -1);
        EXPECT_EQ(h.session.mode, LOCAL);
        EXPECT_EQ(h.modem.local_name, c.name);
        EXPECT_EQ(h.modem.local_sysop_logon, c.sysop);
        EXPECT_EQ(h.session.connect_speed, 19200u);
        EXPECT_NE(line.output().find("ATH1\r"), std::string::npos) << "the line is busied";
    }
}

TEST_F(ModemTest, WaitingToggles) {
    install();
    line.answer_commands();
    h.config.SYSOP_AVAIL = 24 * 60;  // the schedule stays out of it
    clock.after(1, [&] {
        keyboard.press(platform::scan::f(3));
        keyboard.press(platform::scan::f(4));
        keyboard.press(25);  // Alt-P
        keyboard.press(17);  // Alt-W
    });
    clock.after(5, [&] { keyboard.press(platform::scan::alt('x')); });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 0);
    EXPECT_TRUE(h.session.sysop_available);
    EXPECT_TRUE(h.session.bell);
    EXPECT_TRUE(GETBIT(h.config.FLAGS, DISPATCH_LOG));
    EXPECT_FALSE(GETBIT(h.config.FLAGS, WINDOWS));
}

TEST_F(ModemTest, ErrorlevelKeyEndsTheHostWithTheLevel) {
    install();
    line.answer_commands();
    h.os.headless = false;
    clock.after(1, [&] {
        keyboard.press(19);  // Alt-R
        keyboard.type("7\r");
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 7);
}

TEST_F(ModemTest, ControlFunctionKeyShowsTheMacroFile) {
    install();
    line.answer_commands();
    h.config.SYSOP_AVAIL = 24 * 60;
    {
        std::ofstream f(board("CTL-F3.MAC"));
        f << "Backup runs tonight\r\nCall the sysop\r\n";
    }
    WatchingKeyboard kb(screen, {"Backup runs tonight", "Call the sysop"});
    h.os.keyboard = &kb;
    clock.after(1, [&] { kb.press(platform::scan::ctrl_f(3)); });
    bool seen = false;
    clock.after(3, [&] {
        seen = true;
        EXPECT_EQ(h.session.mode, WAITING) << "local only for the moment of showing";
        EXPECT_TRUE(on_screen("+++ Waiting for Call or Event +++")) << "the waiting screen is back";
        kb.press(platform::scan::alt('x'));
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(kb.saw("Backup runs tonight"));
    EXPECT_TRUE(kb.saw("Call the sysop"));
    EXPECT_EQ(line.output().find("Backup runs tonight"), std::string::npos) << "nothing goes to the line";
    h.os.keyboard = &keyboard;
}

TEST_F(ModemTest, SysopNextLogsOnWithTheSweeps) {
    install();
    line.answer_commands();
    h.session.sysop_next = true;
    h.session.bell = true;
    const double started = clock.monotonic();
    EXPECT_EQ(run_until_halt(h, [&] { waiting_keys(h); }), -1);
    EXPECT_EQ(h.session.mode, LOCAL);
    EXPECT_TRUE(h.modem.local_sysop_logon);
    EXPECT_FALSE(h.session.sysop_next);
    EXPECT_GE(speaker.starts(), 1u);
    EXPECT_FALSE(speaker.sounding());
    // Three sweeps of ten 0.05 s pauses each, after the local logon's own waits.
    EXPECT_GE(clock.monotonic() - started, 1.5 - 1e-6);
}

TEST_F(ModemTest, AnswerAtOnceCountsDown) {
    install();
    line.answer_commands();
    h.core.answer_at_once = true;
    h.core.answer_seconds = 30;
    clock.after(8, [&] {
        EXPECT_TRUE(on_screen("Waiting for Connect:"));
        line.on_write = nullptr;
        line.set_carrier(true);
        line.type("CONNECT 19200\r\n");
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), -1);
    EXPECT_NE(line.output().find("ATA\r"), std::string::npos);
    EXPECT_EQ(h.session.mode, REMOTE);
    EXPECT_EQ(h.session.connect_speed, 19200u);

    // Nobody comes: the count runs out.
    line.set_carrier(false);
    HANG_UP(h);
    line.answer_commands();
    h.core.answer_seconds = 3;
    const double start = clock.monotonic();
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), -1);
    EXPECT_EQ(h.session.mode, WAITING);
    EXPECT_LT(clock.monotonic() - start, 20.0);
}

// The modem bank ends under a waiting node and starts again three minutes
// later: the loss is logged once, the node sleeps meanwhile (it tries the
// port every few seconds, no more), takes the new port as soon as a try finds
// it, resets the new modem and answers the next caller.
TEST_F(ModemTest, PortThatGoesAwayIsWaitedForAndTakenBack) {
    install();
    count_opens();
    line.answer_commands();
    h.config.SYSOP_AVAIL = 24 * 60;
    bank_restart(20, 180);
    std::uint64_t waits_at_loss = 0, waits_gone = 0;
    int opens_gone = 0;
    clock.after(20.5, [&] { waits_at_loss = clock.waits(); });
    clock.after(199, [&] {
        waits_gone = clock.waits() - waits_at_loss;
        opens_gone = opens;
        EXPECT_EQ(logged("COM1 gone; waiting for it to come back"), 1);
        EXPECT_EQ(logged("COM1 back"), 0);
        EXPECT_TRUE(on_screen("+++ Waiting for Call or Event +++"));
    });
    clock.after(210, [&] {
        EXPECT_EQ(logged("COM1 back"), 1);
        // The new modem was reset as before every wait, DTR up, at its
        // speed; the init string is the start-up's.
        const std::string sent = line.output();
        EXPECT_NE(sent.find("ATS0=1\r"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("ATZ\r"), std::string::npos) << sent;
        EXPECT_TRUE(line.dtr());
        EXPECT_EQ(line.speed(), 19200u);
        line.on_write = nullptr;
        line.set_carrier(true);
        line.type("CONNECT 2400\r\n");
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), -1);
    EXPECT_EQ(h.session.mode, REMOTE);
    EXPECT_EQ(h.session.connect_speed, 2400u);
    EXPECT_EQ(logged("COM1 gone"), 1) << "logged once, not per try";
    // 180 s gone with a try every 5 s; the node slept between the tries.
    EXPECT_GE(opens_gone, 30);
    EXPECT_LE(opens_gone, 40);
    EXPECT_LE(waits_gone, 2u * 40u);
}

// A caller was on when the bank ended: the call ends as a carrier loss and
// the node does not take the missing port for a silent modem (which would
// end it with errorlevel 99); it waits for the port like an idle node.
TEST_F(ModemTest, PortGoneAfterACallIsWaitedForNotAnEnd) {
    install();
    line.answer_commands();
    line.set_carrier(true);
    h.session.mode = REMOTE;
    line.disconnect();
    line_present = false;
    HANG_UP(h);
    EXPECT_EQ(h.session.mode, WAITING);
    clock.after(30, [&] {
        line_present = true;
        line.reconnect();
    });
    clock.after(40, [&] {
        line.on_write = nullptr;
        line.set_carrier(true);
        line.type("CONNECT 19200\r\n");
    });
    EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), -1) << "not 99";
    EXPECT_FALSE(on_screen("Modem is not responding."));
    EXPECT_EQ(h.session.mode, REMOTE);
    EXPECT_EQ(logged("COM1 back"), 1);
}

// A line that cannot come back (a call another program answered on the
// standard streams) is never opened again, even when its bank returns; a
// line that stays is never opened twice.
TEST_F(ModemTest, OnlyAGoneLastingPortIsOpenedAgain) {
    struct Case {
        const char* name;
        bool lasting;
        bool goes;
        int opens;
    } cases[] = {
        // Tried when the loss is seen, 5 and 10 s later; back after 7 s.
        {"gone, can come back", true, true, 4},
        {"gone for good", false, true, 1},
        {"never gone", true, false, 1},
    };
    const auto fixture_open = h.os.open_line;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COM_REMOVE(h);
        line.reconnect();
        line_present = true;
        opens = 0;
        h.os.open_line = fixture_open;
        count_opens(c.lasting);
        install();
        line.answer_commands();
        if (c.goes) bank_restart(10, 7);
        clock.after(60, [&] { keyboard.press(platform::scan::alt('x')); });
        EXPECT_EQ(run_until_halt(h, [&] { WAIT_FOR_CALL(h); }), 0);
        EXPECT_EQ(opens, c.opens);
    }
}

}  // namespace
}  // namespace cvn::test
