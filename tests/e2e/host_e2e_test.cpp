// cvpro as a whole program: behind cvmodem with a telnet caller, on a stdio
// line, and the errorlevels a node script sees.
#include <gtest/gtest.h>

#include <ctime>

#include "e2e_util.h"
#include "global/dates.h"
#include "global/handover.h"

namespace cvn::e2e {
namespace {

class HostE2E : public ::testing::Test {
protected:
    void TearDown() override {
        if (host_ > 0 && reap(host_) < 0) {
            kill(host_, SIGKILL);
            waitpid(host_, nullptr, 0);
        }
        if (HasFailure()) {
            std::fprintf(stderr, "log:\n%s\nhost output:\n%s\n", board.log_text().c_str(),
                         slurp(board.path("cvpro.out")).c_str());
            if (bank) std::fprintf(stderr, "cvmodem:\n%s\n", bank->log().c_str());
        }
    }

    pid_t start_host(const std::vector<std::string>& args) {
        host_ = spawn(node_spawn(board.dir, args, board.path("cvpro.out")));
        return host_;
    }
    // cvpro with its COM1 on standard input and output, here the socket `fd`.
    pid_t start_host_on_stdio(const std::vector<std::string>& args, int fd) {
        Spawn s;
        s.argv = {bin("cvpro")};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        s.env_set = {"CVNPATH=" + board.dir, "CVNCOM1=stdio"};
        s.env_unset = {"CVNLOG", "DSZLOG"};
        s.stdin_fd = fd;
        s.stdout_fd = fd;
        s.out_file = board.path("cvpro.err");
        s.cwd = board.dir;
        host_ = spawn(s);
        return host_;
    }

    Board board;
    std::unique_ptr<ModemBank> bank;
    pid_t host_ = -1;
};

TEST_F(HostE2E, CallerIsAnsweredLoggedAndTheNodeWaitsAgainAfterTheCallerHangsUp) {
    bank = std::make_unique<ModemBank>(board, 1);
    ASSERT_TRUE(bank->ok()) << bank->log();
    board.write_config(1);
    ASSERT_GT(start_host({"1"}), 0);

    auto first = answered_caller(bank->addr(), 30);
    ASSERT_TRUE(first) << "no answer";
    first->close();  // the caller hangs up
    // The node's lines reach the shared log when the call is over.
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 15)) << board.log_text();
    EXPECT_EQ(board.logged("Connected at 19200 Baud"), 1);
    EXPECT_EQ(board.logged("Node 1 Active"), 1);
    EXPECT_EQ(reap(host_), -1) << "the node ended after one call";

    // Waiting again: the next caller is answered by the same process, even
    // one who rings while the host is still resetting its modem.
    auto second = answered_caller(bank->addr(), 30);
    ASSERT_TRUE(second);
    second->close();
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 2; }, 15));
    EXPECT_EQ(board.logged("Connected at 19200 Baud"), 2);
    EXPECT_EQ(board.logged("Node 1 Active"), 1);
    EXPECT_EQ(reap(host_), -1);

    // The sysop's service manager stops the node: a clean end.
    kill(host_, SIGTERM);
    EXPECT_EQ(finish(host_, 20), 0);
    EXPECT_EQ(board.logged("stopped by signal 15"), 1);
    // Nothing meant for the local screen went to standard output.
    EXPECT_EQ(slurp(board.path("cvpro.out")), "");
}

TEST_F(HostE2E, HangUpSignalEndsAWaitingNodeCleanly) {
    bank = std::make_unique<ModemBank>(board, 1);
    ASSERT_TRUE(bank->ok());
    board.write_config(1);
    ASSERT_GT(start_host({"1"}), 0);
    ASSERT_TRUE(eventually([&] { return board.logged("Node 1 Active") == 1; }, 15));
    // On its line, waiting: the modem bank has the host attached.
    ASSERT_TRUE(eventually([&] { return bank->log().find("modem 1: host attached") != std::string::npos; }, 15))
        << bank->log();
    kill(host_, SIGHUP);
    EXPECT_EQ(finish(host_, 20), 0);
    EXPECT_EQ(board.logged("stopped by signal 1"), 1);
    // The modem bank saw the node drop its line, not vanish with a call held.
    EXPECT_TRUE(eventually([&] { return bank->log().find("host gone") != std::string::npos; }, 5)) << bank->log();
}

TEST_F(HostE2E, InvalidNodeNumberIs255) {
    board.write_config(1);
    for (const char* node : {"0", "X"}) {
        SCOPED_TRACE(node);
        ASSERT_GT(start_host({node}), 0);
        EXPECT_EQ(finish(host_, 10), 255);
    }
    // No terminal: the reason reaches standard error, once each.
    EXPECT_EQ(slurp(board.path("cvpro.out")),
              "cvpro: Invalid Node Number: 0\ncvpro: ERRORLEVEL 255\n"
              "cvpro: Invalid Node Number: X\ncvpro: ERRORLEVEL 255\n");
}

TEST_F(HostE2E, UnreadableConfigurationIs255) {
    std::vector<std::uint8_t> short_file(200, 0);
    platform::write_file_bytes(board.path("CNFIG1.CVN"), short_file);
    ASSERT_GT(start_host({"1"}), 0);
    EXPECT_EQ(finish(host_, 10), 255);
    ASSERT_GT(start_host({"2"}), 0);  // no file at all
    EXPECT_EQ(finish(host_, 10), 255);
    const std::string err = slurp(board.path("cvpro.out"));
    EXPECT_NE(err.find("cvpro: " + board.path("CNFIG1.CVN") + " is 200 bytes, a configuration is 410\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("cvpro: " + board.path("CNFIG2.CVN") + " cannot be opened: DOS File not found\n"),
              std::string::npos) << err;
}

TEST_F(HostE2E, MissingModemBankIs99) {
    board.write_config(1);  // MODEM.1 is not there: no hardware for the port
    ASSERT_GT(start_host({"1"}), 0);
    EXPECT_EQ(finish(host_, 10), 99);
    EXPECT_EQ(board.logged("COM1 install failed, result 2"), 1);
    const std::string err = slurp(board.path("cvpro.out"));
    EXPECT_NE(err.find("cvpro: No hardware for port 1\ncvpro: " + board.path("MODEM.1") + ": No such file or directory\n"),
              std::string::npos) << err;
}

TEST_F(HostE2E, LocalConsoleSessionEndsWith1) {
    board.config.COMM_PORT = 0;  // a local-only node
    // Headless, nobody can type at the local console: the session ends
    // when the inactivity limit logs it off (at once where logon is not
    // built in yet).
    board.config.INACTIVITY_TIME = 3;
    board.config.INACTIVITY_REMIND = 0;
    board.write_config(1);
    ASSERT_GT(start_host({"1", "-B:0"}), 0);
    EXPECT_EQ(finish(host_, 20), 1);
    EXPECT_EQ(board.logged("Connected at local console"), 1);
    EXPECT_EQ(board.logged("OFF LINE"), 1);
}

TEST_F(HostE2E, CallerOnStdioWithSpeedParameterIsServedOnceAndEnds1) {
    board.write_config(1);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    start_host_on_stdio({"1", "-B:19200", "-N", "Jane", "Doe"}, sv[1]);
    ::close(sv[1]);
    ASSERT_GT(host_, 0);
    Caller caller(sv[0]);
    EXPECT_TRUE(caller.read_until("Corvane Professional", 15)) << caller.got();
    caller.close();  // the caller hangs up: the one call is over
    EXPECT_EQ(finish(host_, 20), 1);
    EXPECT_EQ(board.logged("Connected at 19200 Baud"), 1);
    EXPECT_EQ(board.logged("OFF LINE"), 1);
    // The caller saw the session and nothing of the local screen.
    EXPECT_EQ(caller.got().find("ERRORLEVEL"), std::string::npos) << caller.got();
    EXPECT_EQ(caller.got().find("\x1b[0;37;40m"), std::string::npos);
}

TEST_F(HostE2E, SpeedParameterWithoutACallerEnds1) {
    board.write_config(1);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ::shutdown(sv[0], SHUT_WR);  // the caller is already gone: no carrier
    Spawn s;
    s.argv = {bin("cvpro"), "1", "-B:2400"};
    s.env_set = {"CVNPATH=" + board.dir, "CVNCOM1=stdio"};
    s.stdin_fd = sv[1];
    s.stdout_fd = sv[1];
    s.cwd = board.dir;
    host_ = spawn(s);
    ::close(sv[1]);
    EXPECT_EQ(finish(host_, 20), 1);
    EXPECT_EQ(board.logged("Connected at"), 0);
    ::close(sv[0]);
}

TEST_F(HostE2E, CallerBackFromAnExternalIsResumedAndTheHandOverIsUsedOnce) {
    board.write_config(1);
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    HANDOVER_RECORD r;
    r.USER.NAME = "JOHN SMITH";
    r.USER.ACCESSLEVEL = 20;
    r.USER.TIME_ALLOWED = 60;
    DateTimeFields today;
    today.year = now.tm_year + 1900;
    today.month = now.tm_mon + 1;
    today.day = now.tm_mday;
    r.USER.LAST_ON = pack_date_time(today);
    r.BAUDRATE = 64;
    r.COMM_PORT = 1;
    r.MODEM_SPEED = 64;
    r.MENU_NUMBER = 1;
    r.TIME_LOGGED = 7;
    r.EXITTIME = static_cast<std::uint16_t>(now.tm_hour * 60 + now.tm_min);
    r.STAT_FLAGS = 0x03;
    r.TIME_LEFT = 53;
    r.TEXT_MODE = 3;
    const auto bytes = r.bytes();
    ASSERT_EQ(platform::write_file_bytes(board.path("EXITDATA.1"), bytes), 0);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    start_host_on_stdio({"1"}, sv[1]);
    ::close(sv[1]);
    ASSERT_GT(host_, 0);
    Caller caller(sv[0]);
    // No greeting and no logon: the session goes on where it was.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(board.path("EXITDATA.1")); }, 10));
    caller.read_for(1.0);
    EXPECT_EQ(caller.got().find("Corvane Professional"), std::string::npos) << caller.got();
    caller.close();  // the caller hangs up in the session
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") == 1; }, 20)) << board.log_text();
    EXPECT_EQ(board.logged("JOHN SMITH returned from external"), 1);
    // Seven minutes before the external, and the minute may turn meanwhile.
    EXPECT_EQ(board.logged("OFF LINE - TIME ON: 7:") + board.logged("OFF LINE - TIME ON: 8:"), 1)
        << board.log_text();
    EXPECT_EQ(board.logged("Connected at"), 0);
    kill(host_, SIGTERM);  // back at waiting on a line that is gone
    EXPECT_EQ(finish(host_, 20), 0);
}

}  // namespace
}  // namespace cvn::e2e
