// Whole host runs in-process: command line, configuration, resume, the main
// loop and every way it ends.
#include "tests/host/core/core_support.h"

#include <signal.h>

#include <filesystem>
#include <regex>

#include "global/dates.h"
#include "host/core/events.h"
#include "host/core/exit_request.h"
#include "host/core/os.h"
#include "host/core/startup.h"
#include "host/session/modem.h"
#include "host/session/output.h"

namespace cvn::test {
namespace {

namespace fs = std::filesystem;

class Startup : public CoreFixture {
protected:
    Startup() { prepare(); }
    explicit Startup(const platform::LocalTime& t) : CoreFixture(t) { prepare(); }

    void prepare() {
        line.answer_commands();
        line.set_hang_up_on_dtr(true);
    }
    // Something to end a host that waits for calls: an event a few minutes
    // ahead (the fixture's clock starts on a Tuesday at 10:00).
    void event_soon(int level = 7) { write_text("EVENTS.CVN", "10:04 TU " + std::to_string(level) + "\r\n"); }

    // A caller's modem connects `after` seconds into the run, and the caller
    // hangs up `stay` seconds later (whatever the session did meanwhile).
    void call_in(double after, double stay = 20) {
        clock.after(after, [this] {
            line.set_carrier(true);
            line.type("CONNECT 19200\r\n");
        });
        clock.after(after + stay, [this] { line.set_carrier(false); });
    }

    // Runs a fresh host with a console whose sysop presses Enter at the
    // first wait, and returns what the screen showed then.
    std::string run_at_console(const std::vector<std::string>& args, int& level) {
        std::string shown;
        h.os.headless = false;
        clock.after(0.5, [&] {
            shown = screen_text();
            keyboard.type("\r");
        });
        host::Host fresh;
        fresh.os = h.os;
        level = host::run_host(fresh, args);
        return shown;
    }

    bool dropped_dtr() const {
        const auto& calls = line.dtr_calls();
        return std::find(calls.begin(), calls.end(), false) != calls.end();
    }

    std::size_t log_index(const std::string& text) {
        const auto t = log_texts();
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i].find(text) != std::string::npos) return i;
        return t.size();
    }
};

TEST_F(Startup, NoParametersIsNodeOneAndItsConfiguration) {
    SETBIT(h.config.FLAGS, DEFAULT_SCREEN, true);
    h.config.SYSTEM_NAME = "Node One Board  ";
    write_config(1);
    event_soon(7);
    EXPECT_EQ(run({}), 7);
    EXPECT_EQ(h.core.node, 1);
    EXPECT_EQ(fs::path(platform::host_path(h.core.config_file)).filename(), "CNFIG1.CVN");
    EXPECT_EQ(h.core.system_name, "Node One Board");
    const auto texts = log_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.at(0), "Node 1 Active");
    EXPECT_TRUE(logged("EVENT: 7"));
    // Waiting was preceded by the modem's initialisation.
    EXPECT_NE(line.output().find("ATZ\r"), std::string::npos);
    EXPECT_NE(screen_text().find("ERRORLEVEL 7"), std::string::npos);
}

TEST_F(Startup, NodeNumberNamesTheConfigurationAndNodeFiles) {
    write_config(12);
    write_text("EVENTS.CVN", "10:04 TU 3\r\n");
    EXPECT_EQ(run({" 12 "}), 3);
    EXPECT_EQ(h.core.node, 12);
    EXPECT_EQ(fs::path(platform::host_path(h.core.handover_name)).filename(), "EXITDATA.12");
    EXPECT_EQ(fs::path(platform::host_path(h.core.temp_log_name)).filename(), "TEMPLOG.12");
}

TEST_F(Startup, InvalidNodeNumberEndsWith255) {
    write_config(1);
    for (const std::string p : {"0", "X", "-1", ""}) {
        SCOPED_TRACE(p);
        screen.clr_scr();
        int level = 0;
        const std::string shown = run_at_console({p}, level);
        EXPECT_EQ(level, 255);
        EXPECT_NE(shown.find("Invalid Node Number: " + p), std::string::npos) << shown;
        EXPECT_NE(shown.find("Hit Enter to Continue..."), std::string::npos);
        EXPECT_EQ(keyboard.unread(), 0u);
    }
    EXPECT_FALSE(fs::exists(board("LOGFILE.CVN")));  // nothing was started
}

TEST_F(Startup, InvalidNodeHeadlessEndsAtOnce) {
    const double start = clock.monotonic();
    EXPECT_EQ(run({"X"}), 255);
    EXPECT_EQ(clock.monotonic(), start);  // no wait for an Enter nobody can press
}

TEST_F(Startup, InvalidNodeWaitsForEnterAtAConsole) {
    h.os.headless = false;
    keyboard.type("ab");
    keyboard.press(platform::scan::f1);
    keyboard.type("\rleft");
    EXPECT_EQ(run({"X"}), 255);
    EXPECT_EQ(keyboard.unread(), 4u);  // read up to the Enter
}

TEST_F(Startup, UnreadableConfigurationEndsWith255) {
    const auto good = h.config.bytes();
    const std::vector<std::size_t> sizes = {0, 100, 409, 411, 820};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> b(size, 0);
        std::copy_n(good.begin(), std::min(size, good.size()), b.begin());
        ASSERT_EQ(platform::write_file_bytes(board("CNFIG1.CVN"), b), 0);
        screen.clr_scr();
        int level = 0;
        const std::string shown = run_at_console({"1"}, level);
        EXPECT_EQ(level, 255);
        EXPECT_NE(shown.find("Configuration file error."), std::string::npos) << shown;
        EXPECT_NE(shown.find("Unable to read Configuration file"), std::string::npos);
    }
    fs::remove(board("CNFIG1.CVN"));
    int level = 0;
    const std::string shown = run_at_console({"1"}, level);
    EXPECT_EQ(level, 255);
    EXPECT_NE(shown.find("Unable to read Configuration file"), std::string::npos);
}

TEST_F(Startup, MissingSerialPortEndsWith99) {
    write_config(1);
    line_present = false;
    EXPECT_EQ(run({"1"}), 99);
    EXPECT_TRUE(logged("COM1 install failed, result 2"));
}

TEST_F(Startup, LocalConsoleParameterServesOneLocalCall) {
    write_config(1);
    EXPECT_EQ(run({"1", "-B:0"}), 1);
    EXPECT_TRUE(GETBIT(h.config.FLAGS, DOS_RECYCLE));
    const auto connected = log_index("Connected at local console");
    const auto off = log_index("OFF LINE");
    ASSERT_LT(connected, log_texts().size());
    EXPECT_LT(connected, off);
    EXPECT_TRUE(log_records().at(connected).HEADER);
    EXPECT_EQ(log_texts().at(0), "Node 1 Active  Parms:  -B:0");
    // No modem set-up and no waiting for a call.
    EXPECT_EQ(line.output().find("ATZ"), std::string::npos);
    EXPECT_EQ(line.output().find("ATS0=1"), std::string::npos);
}

TEST_F(Startup, SpeedParameterWithCarrierServesTheCallerOnce) {
    write_config(1);
    line.set_carrier(true);
    clock.after(20, [this] { line.set_carrier(false); });
    EXPECT_EQ(run({"1", "-B:19200", "-N", "john", "smith"}), 1);
    EXPECT_EQ(h.core.b_name, "JOHN SMITH");
    const auto connected = log_index("Connected at 19200 Baud");
    EXPECT_LT(connected, log_index("OFF LINE"));
    EXPECT_TRUE(log_records().at(connected).HEADER);
    EXPECT_TRUE(dropped_dtr());  // hung up
    // No modem set-up and no waiting.
    EXPECT_EQ(line.output().find("ATZ"), std::string::npos);
    EXPECT_LT(clock.monotonic(), 1000 + 60.0);
}

TEST_F(Startup, SpeedParameterWithoutCarrierEnds1) {
    write_config(1);
    EXPECT_EQ(run({"1", "-b;2400"}), 1);
    EXPECT_FALSE(logged("Connected at"));
}

TEST_F(Startup, SpeedWithoutSeparatorIsIgnored) {
    write_config(1);
    event_soon(7);
    EXPECT_EQ(run({"1", "-B2400"}), 7);  // waited for calls until the event
    EXPECT_FALSE(h.core.b_given);
    EXPECT_FALSE(GETBIT(h.config.FLAGS, DOS_RECYCLE));
    EXPECT_EQ(log_texts().at(0), "Node 1 Active  Parms:  -B2400");
    EXPECT_NE(line.output().find("ATZ\r"), std::string::npos);
}

TEST_F(Startup, UnknownSpeedIsIgnored) {
    write_config(1);
    event_soon(8);
    EXPECT_EQ(run({"1", "-B:14400"}), 8);
    EXPECT_FALSE(h.core.b_given);
}

TEST_F(Startup, AnswerAtOnceWaitsThirtySecondsForACarrier) {
    write_config(1);
    const double start = clock.monotonic();
    EXPECT_EQ(run({"1", "-O"}), 1);
    EXPECT_GE(clock.monotonic() - start, 30.0);
    EXPECT_LT(clock.monotonic() - start, 60.0);
    EXPECT_NE(line.output().find("ATA\r"), std::string::npos);
    EXPECT_TRUE(logged("OFF LINE"));
    EXPECT_FALSE(logged("Connected at"));
}

TEST_F(Startup, AnswerAtOnceServesTheCallThatComes) {
    write_config(1);
    call_in(8, 10);
    EXPECT_EQ(run({"1", "-O"}), 1);
    EXPECT_LT(log_index("Connected at 19200 Baud"), log_index("OFF LINE"));
    EXPECT_TRUE(GETBIT(h.config.FLAGS, DOS_RECYCLE));
}

TEST_F(Startup, AnswerAtOnceTakesItsSeconds) {
    write_config(1);
    const double start = clock.monotonic();
    EXPECT_EQ(run({"1", "-O", "5"}), 1);
    EXPECT_GE(clock.monotonic() - start, 5.0);
    EXPECT_LT(clock.monotonic() - start, 20.0);
}

TEST_F(Startup, CallIsAnsweredLoggedHungUpAndTheNodeWaitsAgain) {
    write_config(1);
    event_soon(7);
    call_in(20);
    EXPECT_EQ(run({"1"}), 7);
    const std::string out = line.output();
    const auto connected = log_index("Connected at 19200 Baud");
    const auto off = log_index("OFF LINE");
    const auto event = log_index("EVENT: 7");
    ASSERT_LT(event, log_texts().size());
    EXPECT_LT(connected, off);
    EXPECT_LT(off, event);
    // Back at the waiting state: the modem was reset for the next call.
    int resets = 0;
    for (auto p = out.find("ATS0=1\r"); p != std::string::npos; p = out.find("ATS0=1\r", p + 1)) ++resets;
    EXPECT_GE(resets, 2) << out;
}

TEST_F(Startup, TheNextCallerInheritsNoAbortStateAndGetsEveryColour) {
    // A caller who hung up in the middle of a listing, last shown colour 2.
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    h.session.user.COLOR[2] = 5;
    const std::string colour = host::CATEGORY_COLOUR(h, 2);
    ASSERT_FALSE(colour.empty());
    h.out.abort_allowed = true;
    h.out.enter_on_abort = true;
    host::reset_call(h);
    EXPECT_FALSE(h.out.abort_allowed);
    EXPECT_FALSE(h.out.enter_on_abort);
    // The next caller's terminal has seen none of it: his first colour is
    // sent even when it is the one the last caller saw last.
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    h.session.user.COLOR[2] = 5;
    EXPECT_EQ(host::CATEGORY_COLOUR(h, 2), colour);
}

TEST_F(Startup, ExitAfterCallEndsWithTheChosenLevel) {
    write_config(1);
    write_text("EXITDATA.1", "stale");  // TERMINATE removes any hand-over file
    h.core.exit_after_call = true;
    h.core.exit_level = 42;
    call_in(5);
    event_soon(7);
    EXPECT_EQ(run({"1"}), 42);
    EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
}

TEST_F(Startup, RecycleEndsWith1AfterOneCall) {
    SETBIT(h.config.FLAGS, DOS_RECYCLE, true);
    write_config(1);
    event_soon(7);
    call_in(5);
    EXPECT_EQ(run({"1"}), 1);
    EXPECT_TRUE(logged("Connected at 19200 Baud"));
}

// The modem bank ends with the call: a node that ends after each call would
// be started again only to find no port (errorlevel 99, which stops the node
// script), so it waits at the waiting screen for the port instead and is
// still there, back on its port, when the event comes.
TEST_F(Startup, RecycleWaitsForAPortThatWentAwayWithTheCall) {
    SETBIT(h.config.FLAGS, DOS_RECYCLE, true);
    write_config(1);
    event_soon(7);
    call_in(5);
    clock.after(15, [this] {
        line.disconnect();
        line_present = false;
    });
    clock.after(40, [this] {
        line_present = true;
        line.reconnect();
    });
    EXPECT_EQ(run({"1"}), 7);
    EXPECT_TRUE(logged("Connected at 19200 Baud"));
    EXPECT_TRUE(logged("COM1 gone; waiting for it to come back"));
    EXPECT_TRUE(logged("COM1 back"));
}

// A node started while its modem bank is away: a socket that refuses (the
// bank ended without removing it, and may be starting again) is waited for
// up to a minute; a port that is not there at all still ends the node at once.
struct PortAway {
    const char* name;
    bool refused;
    double back_after;  // negative: never
    int level;
    double least, most;  // seconds the run takes
};

class StartupPortAway : public Startup, public ::testing::WithParamInterface<PortAway> {};

TEST_P(StartupPortAway, RefusingPortIsWaitedForAMinute) {
    const PortAway& c = GetParam();
    bool away = true;
    const auto fixture_open = h.os.open_line;
    h.os.open_line = [&, fixture_open](int port) {
        if (!away) return fixture_open(port);
        platform::ComOpen r;
        r.result = platform::com_result::no_hardware;
        r.error = "MODEM.1: Connection refused";
        r.refused = c.refused;
        return r;
    };
    if (c.back_after >= 0) clock.after(c.back_after, [&] { away = false; });
    write_config(1);
    event_soon(7);
    const double start = clock.monotonic();
    EXPECT_EQ(run({"1"}), c.level);
    const double took = clock.monotonic() - start;
    EXPECT_GE(took, c.least);
    EXPECT_LE(took, c.most);
    EXPECT_EQ(logged("COM1 gone; waiting for it to come back"), c.refused);
    EXPECT_EQ(logged("COM1 back"), c.back_after >= 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupPortAway,
                         ::testing::Values(PortAway{"refusing_back_after_20_s", true, 20, 7, 20, 400},
                                           PortAway{"refusing_for_good", true, -1, 99, 60, 61},
                                           PortAway{"not_there", false, -1, 99, 0, 1}),
                         [](const ::testing::TestParamInfo<PortAway>& i) { return std::string(i.param.name); });

TEST_F(Startup, WithoutRecycleTheNodeTakesCallAfterCall) {
    write_config(1);
    event_soon(7);
    call_in(10);
    call_in(80);
    EXPECT_EQ(run({"1"}), 7);
    int calls = 0;
    for (const auto& t : log_texts()) calls += t.find("Connected at 19200 Baud") != std::string::npos;
    EXPECT_EQ(calls, 2);
}

TEST_F(Startup, LogHeldByAnotherNodeDoesNotStopTheHost) {
    SETBIT(h.config.FLAGS, UNDER_NETWORK, true);
    h.config.NETWORK_DELAY = 3;
    write_config(1);
    // The log as another node left it.
    std::vector<std::uint8_t> before(LOGLINE::SIZE, ' ');
    const auto other = LOGLINE::entry(true, false, "03/10/26 09:59 Connected at 2400 Baud").bytes();
    before.insert(before.end(), other.begin(), other.end());
    ASSERT_EQ(platform::write_file_bytes(board("LOGFILE.CVN"), before), 0);
    {
        platform::File held = platform::open_file(board("LOGFILE.CVN"), platform::OpenMode::read_write);
        ASSERT_TRUE(held);
        EXPECT_EQ(run({"1", "-B:0"}), 1);
        std::vector<std::uint8_t> now;
        ASSERT_EQ(platform::read_file_bytes(board("TEMPLOG.1"), now), 0);
        EXPECT_GT(now.size(), 0u);  // the lines wait in the node's own log
    }
    std::vector<std::uint8_t> after;
    ASSERT_EQ(platform::read_file_bytes(board("LOGFILE.CVN"), after), 0);
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));  // never truncated
    host::FLUSH_LOG(h);  // the next flush delivers them
    EXPECT_TRUE(logged("Connected at local console"));
    ASSERT_EQ(platform::read_file_bytes(board("LOGFILE.CVN"), after), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST_F(Startup, StopSignalEndsTheRunAndHangsUp) {
    write_config(1);
    event_soon(7);
    host::HostClock hc(clock, {});
    h.os.clock = &hc;
    hc.catch_stop_signals(h);
    std::size_t dtr_before = 0;
    call_in(10);
    clock.after(12, [&] {  // the caller is on
        dtr_before = line.dtr_calls().size();
        ::raise(SIGTERM);
    });
    EXPECT_EQ(run({"1"}), 0);
    EXPECT_FALSE(h.core.orderly_end);
    EXPECT_TRUE(logged("stopped by signal 15"));
    const auto& calls = line.dtr_calls();
    ASSERT_GT(dtr_before, 0u);
    EXPECT_NE(std::find(calls.begin() + static_cast<std::ptrdiff_t>(dtr_before), calls.end(), false), calls.end())
        << "the exit handler did not hang up";
    EXPECT_FALSE(host::serial_installed(h));
    EXPECT_FALSE(logged("EVENT: 7"));
}

TEST_F(Startup, ExitHandlerReportsAPendingFileErrorOnce) {
    as_node_1();
    h.errors.io_result = 101;
    h.core.halt_level = 4;
    h.core.orderly_end = true;
    host::exit_handler(h);
    host::exit_handler(h);  // runs once
    host::FLUSH_LOG(h);
    int reports = 0;
    for (const auto& t : log_texts()) reports += t.find("ERROR: I/O Disk write error") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(h.errors.io_result, 0);
    EXPECT_NE(screen_text().find("ERRORLEVEL 4"), std::string::npos);
}

TEST_F(Startup, ExitHandlerAfterADisorderlyEndHangsUpAndShowsTheError) {
    as_node_1();
    ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
    line.set_carrier(true);
    const std::size_t before = line.dtr_calls().size();
    h.core.halt_level = 203;
    h.core.orderly_end = false;
    host::exit_handler(h);
    const auto& calls = line.dtr_calls();
    EXPECT_NE(std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), false), calls.end());
    EXPECT_FALSE(host::serial_installed(h));
    EXPECT_NE(screen_text().find("FATAL Heap overflow"), std::string::npos);
    EXPECT_NE(screen_text().find("ERRORLEVEL 203"), std::string::npos);
}

// Without a terminal the lines a sysop would have read go to the report
// (standard error in the real host), each once; with one, nothing does.
TEST_F(Startup, HeadlessStartUpRefusalsAreReported) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> args;
        int level;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"node 0", [] {}, {"0"}, 255, {"Invalid Node Number: 0", "ERRORLEVEL 255"}},
        {"no configuration", [] {}, {"3"}, 255,
         {"Configuration file error.", "Unable to read Configuration file", "*/CNFIG3.CVN cannot be opened: DOS File not found",
          "ERRORLEVEL 255"}},
        {"short configuration",
         [this] { ASSERT_EQ(platform::write_file_bytes(board("CNFIG1.CVN"), std::vector<std::uint8_t>(100, 0)), 0); },
         {"1"}, 255,
         {"Configuration file error.", "Unable to read Configuration file", "*/CNFIG1.CVN is 100 bytes, a configuration is 410",
          "ERRORLEVEL 255"}},
        {"no line", [this] { write_config(1); }, {"1"}, 99, {"No hardware for port 1", "MODEM.1: gone", "ERRORLEVEL 99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::vector<std::string> reported;
        host::Host fresh;
        fresh.os = h.os;
        fresh.os.headless = true;
        if (std::string(c.name) == "no line")
            fresh.os.open_line = [](int) {
                platform::ComOpen r;
                r.result = platform::com_result::no_hardware;
                r.error = "MODEM.1: gone";
                return r;
            };
        fresh.os.report_line = [&](std::string_view t) { reported.emplace_back(t); };
        EXPECT_EQ(host::run_host(fresh, c.args), c.level);
        // "*" stands for the full path of the file, which the line names.
        ASSERT_EQ(reported.size(), c.expected.size()) << testing::PrintToString(reported);
        for (std::size_t i = 0; i < reported.size(); ++i) {
            const std::string& want = c.expected[i];
            if (want.front() == '*') {
                EXPECT_EQ(reported[i].front(), '/') << reported[i];
                EXPECT_TRUE(reported[i].ends_with(want.substr(1))) << reported[i];
            } else {
                EXPECT_EQ(reported[i], want);
            }
        }
    }
}

TEST_F(Startup, ReportIsForHeadlessStartUpAndFatalEndsOnly) {
    write_config(1);
    std::vector<std::string> reported;
    h.os.report_line = [&](std::string_view t) { reported.emplace_back(t); };

    // At a console the sysop reads the screen: nothing is reported.
    int level = 0;
    run_at_console({"0"}, level);
    EXPECT_EQ(level, 255);
    EXPECT_TRUE(reported.empty());

    // A node that started well and ended on an event has nothing to report.
    h.os.headless = true;
    event_soon(7);
    EXPECT_EQ(run({"1"}), 7);
    EXPECT_TRUE(reported.empty()) << testing::PrintToString(reported);

    // A fatal end after start-up is reported with its level.
    reported.clear();
    h.core.exit_handler_done = false;
    h.core.started = true;
    h.core.ending = true;
    h.core.halt_level = 203;
    h.core.orderly_end = false;
    host::exit_handler(h);
    EXPECT_EQ(reported, (std::vector<std::string>{"FATAL Heap overflow ", "ERRORLEVEL 203"}));
}

TEST_F(Startup, SignOnBanner) {
    as_node_1();
    remote_caller();
    host::SIGN_ON_BANNER(h, true);
    host::SERIAL_POLL(h);
    std::string out = line.take_output();
    std::vector<std::string> lines;
    std::string cur;
    for (char c : out) {
        if (c == '\r') {
            lines.push_back(cur);
            cur.clear();
        } else if (c != '\n') {
            cur += c;
        }
    }
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Corvane Professional 1\.3b \(\d\d/\d\d/\d\d\))")))
        << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_FALSE(lines[3].empty());
    host::SIGN_ON_BANNER(h, false);
    host::SERIAL_POLL(h);
    out = line.take_output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 3);
}

TEST_F(Startup, TerminateHangsUpOffHookAndRemovesTheHandOver) {
    SETBIT(h.config.FLAGS, MODEM_OFF_HOOK, true);
    as_node_1();
    write_text("EXITDATA.1", "x");
    ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
    const int level = host::run_until_halt(h, [&] { host::TERMINATE(h, 3); });
    EXPECT_EQ(level, 3);
    EXPECT_NE(line.output().find("ATH1\r"), std::string::npos);
    EXPECT_FALSE(line.dtr());
    EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
    EXPECT_TRUE(h.core.orderly_end);
    EXPECT_EQ(h.core.halt_level, 3);
}

// --- the hand-over file -----------------------------------------------------

class HandOver : public Startup {
protected:
    // Wednesday 00:05, five minutes past the midnight after the hand-over.
    HandOver() : Startup(at(2026, 3, 11, 0, 5)) {
        as_node_1();
        h.config.BAUD_RATE = 64;
    }

    HANDOVER_RECORD record() {
        HANDOVER_RECORD r;
        r.USER.NAME = "JOHN SMITH";
        r.USER.ACCESSLEVEL = 20;
        r.USER.TIME_ALLOWED = 60;
        r.USER.TIME_ON = 10;
        DateTimeFields last;
        last.year = 2026;
        last.month = 3;
        last.day = 11;
        r.USER.LAST_ON = pack_date_time(last);
        r.USER.LASTBOARD = 4;
        r.USER.LASTFILE = 2;
        r.BAUDRATE = 8;  // 2400
        r.COMM_PORT = 1;
        r.MODEM_SPEED = 64;
        r.MENU_NUMBER = 3;
        r.TIME_LOGGED = 10;
        r.EXITTIME = 23 * 60 + 50;
        r.STAT_FLAGS = 0x0B;  // screen on, available, user chat
        PUT_SET255(r.WELCOME_FLAG, 4, true);
        r.TIME_LEFT = 50;
        r.TEXT_MODE = platform::text_mode_co80;
        r.EVENT.TIME = NEXT_EVENT_STATE::NO_EVENT;
        return r;
    }
    void write(const HANDOVER_RECORD& r) {
        const auto b = r.bytes();
        ASSERT_EQ(platform::write_file_bytes(board("EXITDATA.1"), b), 0);
    }
};

TEST_F(HandOver, WrittenBeforeMidnightReadAfterCountsTheMinutesBetween) {
    remote_caller();
    h.session.mode = WAITING;
    write(record());
    EXPECT_TRUE(host::resume_from_handover(h));
    EXPECT_TRUE(h.core.resumed);
    EXPECT_EQ(h.session.seconds_on, 25 * 60);
    EXPECT_EQ(h.session.mode, REMOTE);
    EXPECT_EQ(h.session.connect_speed, 2400u);
    EXPECT_EQ(line.speed(), 2400u);
    EXPECT_EQ(h.session.menu, 3);
    EXPECT_EQ(h.session.conference, 4);
    EXPECT_EQ(h.session.file_area, 2);
    EXPECT_EQ(h.session.access_level, 20);
    EXPECT_TRUE(h.session.logged_on);
    EXPECT_TRUE(h.session.time_checks);
    EXPECT_TRUE(h.session.screen_on);
    EXPECT_TRUE(h.session.sysop_available);
    EXPECT_FALSE(h.session.bell);
    EXPECT_TRUE(h.session.user_chat);
    EXPECT_TRUE(IN_SET255(h.session.welcome, 4));
    EXPECT_EQ(h.session.call_limit, 3600);
    EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
    host::FLUSH_LOG(h);
    const auto recs = log_records();
    ASSERT_FALSE(recs.empty());
    EXPECT_NE(recs.back().LINE.find("JOHN SMITH returned from external"), std::string::npos);
    EXPECT_TRUE(recs.back().HEADER);
    EXPECT_TRUE(recs.back().PRIVATE);
}

TEST_F(HandOver, SecondsOnStopAtTheCountersEnd) {
    remote_caller();
    auto r = record();
    r.TIME_LOGGED = 1100;  // (15 + 1100) minutes do not fit in the seconds counter
    write(r);
    EXPECT_TRUE(host::resume_from_handover(h));
    EXPECT_EQ(h.session.seconds_on, 65535);
}

TEST_F(HandOver, WriteThenResumeKeepsTheSession) {
    clock.set_now(at(2026, 3, 10, 23, 50));
    remote_caller();
    h.session.user = record().USER;
    h.session.conference = 7;
    h.session.menu = 5;
    h.session.seconds_on = 10 * 60 + 30;
    h.session.call_limit = 3600;
    h.session.bell = true;
    h.session.sysop_next = true;
    PUT_SET255(h.session.welcome, 9, true);
    h.events.scheduled = true;
    h.events.next.TIME = 5000;
    h.events.next.LEVEL = 12;
    h.events.next.FORCED = true;
    ASSERT_TRUE(host::WRITE_HANDOVER(h));

    std::vector<std::uint8_t> b;
    ASSERT_EQ(platform::read_file_bytes(board("EXITDATA.1"), b), 0);
    ASSERT_EQ(b.size(), 1351u);
    const auto r = HANDOVER_RECORD::from_bytes(b);
    EXPECT_EQ(r.USER.LASTBOARD, 7);
    EXPECT_EQ(r.EXITTIME, 23 * 60 + 50);
    EXPECT_EQ(r.TIME_LOGGED, 10);
    EXPECT_EQ(r.TIME_LEFT, (3600 - 630) / 60);
    EXPECT_EQ(r.BAUDRATE, 64);
    EXPECT_EQ(r.COMM_PORT, 1);
    EXPECT_EQ(b[1341], 0);  // reserved
    EXPECT_EQ(r.STAT_FLAGS & 0xC0, 0);
    EXPECT_TRUE(byte_bit(r.STAT_FLAGS, STAT_BELL));
    EXPECT_TRUE(byte_bit(r.STAT_FLAGS, STAT_SYSOP_NEXT));
    EXPECT_FALSE(byte_bit(r.STAT_FLAGS, STAT_LOCAL));

    host::reset_call(h);
    h.session.bell = false;
    h.events = host::EventState{};
    clock.set_now(at(2026, 3, 11, 0, 5));
    ASSERT_TRUE(host::resume_from_handover(h));
    EXPECT_EQ(h.session.seconds_on, 25 * 60);
    EXPECT_EQ(h.session.conference, 7);
    EXPECT_EQ(h.session.menu, 5);
    EXPECT_TRUE(h.session.bell);
    EXPECT_TRUE(h.session.sysop_next);
    EXPECT_TRUE(IN_SET255(h.session.welcome, 9));
    EXPECT_TRUE(h.events.scheduled);
    EXPECT_EQ(h.events.next.TIME, 5000);
    EXPECT_EQ(h.events.next.LEVEL, 12);
}

TEST_F(HandOver, LocalCallerComesBackLocal) {
    ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
    auto r = record();
    r.STAT_FLAGS |= 1 << STAT_LOCAL;
    r.COMM_PORT = 0;
    write(r);
    EXPECT_TRUE(host::resume_from_handover(h));
    EXPECT_EQ(h.session.mode, LOCAL);
}

TEST_F(HandOver, WriteFailureIsError31) {
    remote_caller();
    h.core.handover_name = board("NO_SUCH_DIR") + "\\EXITDATA.1";
    EXPECT_FALSE(host::WRITE_HANDOVER(h));
    host::SERIAL_POLL(h);
    EXPECT_NE(line.take_output().find("System Error: Writing the EXIT file"), std::string::npos);
}

TEST_F(HandOver, ShortOrGarbledFileIsNotResumedAndIsDeleted) {
    remote_caller();
    std::vector<std::vector<std::uint8_t>> bad;
    const auto good = record().bytes();
    bad.emplace_back(good.begin(), good.begin() + 1000);     // short
    bad.emplace_back();                                      // empty
    std::vector<std::uint8_t> longer(good.begin(), good.end());
    longer.push_back(0);
    bad.push_back(longer);                                   // not one record
    auto flags = std::vector<std::uint8_t>(good.begin(), good.end());
    flags[1308] = 0xFF;
    bad.push_back(flags);                                    // bits that are never written
    auto name = std::vector<std::uint8_t>(good.begin(), good.end());
    name[0] = 200;
    bad.push_back(name);                                     // name longer than its field
    auto mode = std::vector<std::uint8_t>(good.begin(), good.end());
    mode[1344] = 0x42;
    bad.push_back(mode);                                     // no text mode
    auto when = std::vector<std::uint8_t>(good.begin(), good.end());
    when[1306] = 0xFF;
    when[1307] = 0x7F;
    bad.push_back(when);                                     // no minute of the day
    std::vector<std::uint8_t> noise(1351);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
    bad.push_back(noise);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(platform::write_file_bytes(board("EXITDATA.1"), bad[i]), 0);
        h.session.logged_on = false;
        EXPECT_FALSE(host::resume_from_handover(h));
        EXPECT_FALSE(h.core.resumed);
        EXPECT_FALSE(h.session.logged_on);
        EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
    }
}

TEST_F(HandOver, ARecordFromAnotherNodeIsRefusedAndLogged) {
    // This node's line is COM1; a remote caller's record names the port it
    // was written for, a local caller's none.
    struct Case {
        int port_in_file;
        bool resumed;
    };
    const Case cases[] = {{1, true}, {0, true}, {2, false}, {4, false}};
    remote_caller();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port_in_file);
        h.core.resumed = false;
        h.session.mode = WAITING;
        h.session.logged_on = false;
        auto r = record();
        r.COMM_PORT = static_cast<std::uint8_t>(c.port_in_file);
        write(r);
        EXPECT_EQ(host::resume_from_handover(h), c.resumed);
        EXPECT_EQ(h.core.resumed, c.resumed);
        EXPECT_EQ(h.session.logged_on, c.resumed);
        EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
        host::FLUSH_LOG(h);
        const auto recs = log_records();
        ASSERT_FALSE(recs.empty());
        const std::string why = "EXITDATA.1 written for port " + std::to_string(c.port_in_file) + ", not resumed";
        EXPECT_EQ(recs.back().LINE.find(why) != std::string::npos, !c.resumed) << recs.back().LINE;
    }
}

TEST_F(HandOver, AnotherNodesRecordOnStartIsDroppedAndTheNodeStartsFresh) {
    write_config(1);
    auto r = record();
    r.COMM_PORT = 2;
    write(r);
    write_text("EVENTS.CVN", "00:09 WE 6\r\n");
    EXPECT_EQ(run({"1"}), 6);
    EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
    EXPECT_FALSE(logged("returned from external"));
    EXPECT_TRUE(logged("written for port 2, not resumed"));
    EXPECT_NE(line.output().find("ATZ\r"), std::string::npos);  // the modem is set up afresh
}

TEST_F(HandOver, NoCarrierMeansNotResumed) {
    ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
    write(record());
    EXPECT_FALSE(host::resume_from_handover(h));
    EXPECT_FALSE(h.core.resumed);
    EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
    // The record was handed back and the node is clear for the next caller.
    EXPECT_FALSE(h.session.logged_on);
    EXPECT_EQ(h.session.mode, WAITING);
}

TEST_F(HandOver, ResumedRunSkipsWaitingAndLogsTheTimeOn) {
    h.config.WORK_DIRECTORY = dir;
    write(record());
    line.set_carrier(true);
    clock.after(5, [this] { line.set_carrier(false); });  // the caller leaves soon after
    SETBIT(h.config.FLAGS, DOS_RECYCLE, true);
    write_config(1);
    EXPECT_EQ(run({"1"}), 1);
    EXPECT_TRUE(logged("JOHN SMITH returned from external"));
    EXPECT_TRUE(logged("OFF LINE - TIME ON: 25:"));
    EXPECT_EQ(line.output().find("ATZ"), std::string::npos);  // no modem set-up
    EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
}

TEST_F(HandOver, CarrierReportedAMomentAfterThePortOpensIsStillResumed) {
    // A modem bank reports the held call's carrier only once it has taken
    // the port over from the door before us.
    h.config.WORK_DIRECTORY = dir;
    write(record());
    clock.after(2, [this] { line.set_carrier(true); });
    clock.after(9, [this] { line.set_carrier(false); });
    SETBIT(h.config.FLAGS, DOS_RECYCLE, true);
    write_config(1);
    EXPECT_EQ(run({"1"}), 1);
    EXPECT_TRUE(logged("JOHN SMITH returned from external"));
    EXPECT_EQ(line.output().find("ATZ"), std::string::npos);
    EXPECT_FALSE(logged("ON LINE"));
}

TEST_F(HandOver, CarrierWaitOnResumeIsBounded) {
    ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
    write(record());
    const double start = clock.monotonic();
    EXPECT_FALSE(host::resume_from_handover(h));
    const double waited = clock.monotonic() - start;
    EXPECT_GE(waited, 4.9);
    EXPECT_LE(waited, 5.5);
    EXPECT_EQ(h.session.mode, WAITING);
}

TEST_F(HandOver, GarbledFileOnStartIsDroppedAndTheNodeWaits) {
    write_config(1);
    write_text("EXITDATA.1", "garbage that is not a session");
    write_text("EVENTS.CVN", "00:09 WE 6\r\n");
    EXPECT_EQ(run({"1"}), 6);
    EXPECT_FALSE(fs::exists(board("EXITDATA.1")));
    EXPECT_NE(line.output().find("ATZ\r"), std::string::npos);
}

}  // namespace
}  // namespace cvn::test
