// The fake runner keeps the real one's contract where tests lean on it.
#include <gtest/gtest.h>

#include "platform/fake_process.h"
#include "platform/process_fixture.h"

using namespace cvn::platform;

// Drives the fake process runner through its three ways of starting a program and then reads back
// what it recorded. The action lambda plays the program: it notes each run in order, answers 4 on
// a port and 3 otherwise, and writes bytes to the port when there is one. The console callbacks
// write to the same list, so the final comparison shows the sequence across all calls.
TEST(ProcessFake, RecordsCallsAndPlaysTheProgram) {
    FakeProcessRunner runner;
    std::vector<std::string> order;
    runner.action = [&](const FakeProcessRunner::Call& c, ComPort* port) {
        order.push_back("run");
        RunResult r;
        r.started = true;
        r.exit_code = c.kind == FakeProcessRunner::Kind::on_port ? 4 : 3;
        if (port) {
            const std::uint8_t door[] = {'h', 'i', 0xff};
            port->write(door, sizeof door);
        }
        return r;
    };
    RunOptions o;
    o.directory = "/scratch";
    EXPECT_EQ(runner.run_shell("/c CVUSER", o).exit_code, 3);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    proc_test::SocketComPort port(sv[1]);
    proc_test::JumpClock clock;
    PortRunOptions po;
    po.line_speed = 2400;
    EXPECT_EQ(runner.run_on_port({"DOOR.EXE", "1"}, port, clock, po).exit_code, 4);
    char got[3] = {};
    EXPECT_EQ(::recv(sv[0], got, 3, 0), 3);
    EXPECT_EQ(std::string(got, 3), "hi\xff");
    ::close(sv[0]);

    ConsoleHandOver headless{true, [&] { order.push_back("suspend"); }, [&] { order.push_back("resume"); }};
    // A headless console is refused: neither the action nor the callbacks run, but the call is
    // still recorded, which is why calls holds four entries while order holds only three runs.
    EXPECT_FALSE(runner.run_interactive_shell(headless, {}).started);
    ConsoleHandOver console{false, [&] { order.push_back("suspend"); }, [&] { order.push_back("resume"); }};
    EXPECT_EQ(runner.run_interactive_shell(console, {}).exit_code, 3);

    ASSERT_EQ(runner.calls.size(), 4u);
    EXPECT_EQ(runner.calls[0].kind, FakeProcessRunner::Kind::shell);
    EXPECT_EQ(runner.calls[0].dos_arguments, "/c CVUSER");
    EXPECT_EQ(runner.calls[0].options.directory, "/scratch");
    EXPECT_EQ(runner.calls[1].kind, FakeProcessRunner::Kind::on_port);
    EXPECT_EQ(runner.calls[1].argv, (std::vector<std::string>{"DOOR.EXE", "1"}));
    EXPECT_EQ(runner.calls[1].options.line_speed, 2400u);
    EXPECT_EQ(runner.calls[2].kind, FakeProcessRunner::Kind::interactive_shell);
    EXPECT_EQ(order, (std::vector<std::string>{"run", "run", "suspend", "run", "resume"}));
}
