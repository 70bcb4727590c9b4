// The modem bank killed under a three-node board and started again: the two
// callers on line lose their calls as a carrier loss and are saved, the idle
// node and the two freed nodes take their new COM ports by themselves, and
// the node scripts never stop; and a node its script starts while the bank
// is down waits for it. Nobody restarts a node by hand.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "board_util.h"
#include "global/text.h"

namespace cvn::e2e {
namespace {

constexpr int NODES = 3;

class BankRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        bank = std::make_unique<BoardBank>(board, NODES);
        ASSERT_TRUE(bank->ok()) << bank->log();
        for (int n = 1; n <= NODES; ++n) {
            scripts.push_back(start_node_script(board, n, board.root + "/node" + std::to_string(n) + ".out"));
            ASSERT_GT(scripts.back(), 0);
        }
        ASSERT_TRUE(all_attached()) << bank->log();
    }

    void TearDown() override {
        for (pid_t script : scripts) {
            for (pid_t p : children_of(script)) kill(p, SIGTERM);
            EXPECT_EQ(finish(script, 20), 0) << "the node script ends with its host's sysop exit";
        }
        if (HasFailure()) {
            std::fprintf(stderr, "log:\n%s\ncvmodem:\n%s\n", board.log_text().c_str(), bank ? bank->log().c_str() : "");
            for (int n = 1; n <= NODES; ++n)
                std::fprintf(stderr, "node %d:\n%s\n", n, slurp(board.root + "/node" + std::to_string(n) + ".out").c_str());
        }
    }

    // Every modem of the bank has its host.
    bool all_attached() {
        return eventually([&] {
            const std::string l = bank->log();
            for (int n = 1; n <= NODES; ++n)
                if (l.find("modem " + std::to_string(n) + ": host attached") == std::string::npos) return false;
            return true;
        }, 30);
    }

    InitBoard board{NODES};
    std::unique_ptr<ModemBank> bank;
    std::vector<pid_t> scripts;
};

TEST_F(BankRestart, EveryNodeAnswersAgainWithoutAHandOnIt) {
    // Two callers on line, one node idle.
    std::vector<std::unique_ptr<Call>> on_line;
    for (const char* name : {"ALICE ONE", "BOB TWO"}) {
        on_line.push_back(std::make_unique<Call>(answered_caller(bank->addr(), 40)));
        ASSERT_TRUE(on_line.back()->ok());
        ASSERT_EQ(register_caller(*on_line.back(), name), "") << on_line.back()->seen();
    }

    // A node that found its port busy at start-up (a loaded machine) has
    // logged one going and coming back already.
    const int gone_before = count_of(board.log_text(), "gone; waiting for it to come back");
    kill(bank->pid(), SIGKILL);
    bank.reset();
    for (auto& c : on_line) EXPECT_TRUE(c->hung_up(10)) << "the bank's end is the end of the call";
    // Both calls end as a carrier loss: the callers are saved and logged off.
    EXPECT_TRUE(eventually([&] { return board.logged("OFF LINE - TIME ON") == 2; }, 30)) << board.log_text();
    EXPECT_TRUE(
        eventually([&] { return board.logged("gone; waiting for it to come back") >= gone_before + NODES; }, 30))
        << board.log_text();

    // A log of its own: the first bank's still holds the old address.
    bank = std::make_unique<ModemBank>(board.root + "/cvmodem-again.log", modem_sockets(board.work, NODES));
    ASSERT_TRUE(bank->ok()) << bank->log();
    const double restarted = wall_seconds();
    // Three callers dial at once; each is answered by a node of its own.
    std::vector<std::unique_ptr<Caller>> answered(NODES);
    std::vector<double> at(NODES, -1.0);
    {
        std::vector<std::thread> dialling;
        for (int n = 0; n < NODES; ++n)
            dialling.emplace_back([&, n] {
                answered[n] = answered_caller(bank->addr(), 60);
                at[n] = wall_seconds() - restarted;
            });
        for (auto& t : dialling) t.join();
    }
    std::vector<std::unique_ptr<Call>> again;
    double last = 0;
    for (int n = 0; n < NODES; ++n) {
        ASSERT_NE(answered[n], nullptr) << "call " << n + 1 << " after the restart";
        again.push_back(std::make_unique<Call>(std::move(answered[n])));
        last = std::max(last, at[n]);
    }
    std::fprintf(stderr, "every node answered within %.2f s of the bank's restart\n", last);
    RecordProperty("seconds_to_every_node_answering", std::to_string(last));
    EXPECT_TRUE(all_attached());
    for (auto& c : again) EXPECT_TRUE(c->expect("Enter your First and Last Name: "));

    const std::string log = board.log_text();
    // Once each time a port goes and once when it is back, not at every try.
    const int gone = count_of(log, "gone; waiting for it to come back");
    EXPECT_GE(gone, NODES);
    EXPECT_LE(gone, 2 * NODES);
    EXPECT_EQ(count_of(log, "COM1 back"), gone) << "logged once a node";
    for (pid_t script : scripts) EXPECT_LT(reap(script), 0) << "every node script still runs";
    const std::vector<USERRECORD> users = board.users();
    int saved = 0;
    for (const USERRECORD& u : users) saved += trim(u.NAME) == "ALICE ONE" || trim(u.NAME) == "BOB TWO";
    EXPECT_EQ(saved, 2);
}

// A node its script starts while the bank is down (after a door, or for the
// next call) finds the dead bank's socket, which refuses: it waits for the
// bank instead of ending with errorlevel 99, which would stop the script.
TEST(BankRestartAtStart, ANodeStartedWhileTheBankIsDownWaitsForIt) {
    InitBoard board;
    ASSERT_EQ(board.init_code, 0) << board.init_output();
    std::unique_ptr<ModemBank> bank = std::make_unique<BoardBank>(board, 1);
    ASSERT_TRUE(bank->ok()) << bank->log();
    kill(bank->pid(), SIGKILL);
    bank.reset();
    const pid_t script = start_node_script(board, 1, board.root + "/node1.out");
    ASSERT_GT(script, 0);
    EXPECT_TRUE(eventually([&] { return board.logged("COM1 gone; waiting for it to come back") == 1; }, 30))
        << board.log_text();
    bank = std::make_unique<ModemBank>(board.root + "/cvmodem-again.log", modem_sockets(board.work, 1));
    ASSERT_TRUE(bank->ok()) << bank->log();
    Call c(answered_caller(bank->addr(), 40));
    EXPECT_TRUE(c.ok()) << board.log_text() << bank->log();
    EXPECT_EQ(board.logged("COM1 back"), 1) << board.log_text();
    EXPECT_LT(reap(script), 0) << "the node script still runs";
    for (pid_t p : children_of(script)) kill(p, SIGTERM);
    EXPECT_EQ(finish(script, 20), 0) << slurp(board.root + "/node1.out");
}

}  // namespace
}  // namespace cvn::e2e
