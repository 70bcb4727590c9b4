// A connection flood from one loopback address against the modem bank of a
// four-node board, with the throttle as shipped, while a caller from another
// address registers and reaches the main menu. The flood's calls are turned
// away at the door and never reach a node beyond what the limits allow, and
// the bank holds the same descriptors afterwards as before.
#include <gtest/gtest.h>

#include "board_util.h"
#include "flood_util.h"

namespace cvn::e2e {
namespace {

constexpr int NODES = 4;
// A steady flood for as long as the other caller takes, bounded.
constexpr long MOST_ATTEMPTS = 20000;
constexpr double PER_SECOND = 250;
constexpr long BURST = 10000;
// Four pages: what the heap may settle differently between two runs.
constexpr long MEMORY_SLACK_KB = 16;
// The limits cvmodem starts with.
constexpr long PER_MINUTE = 10;

class FloodE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        bank = std::make_unique<BoardBank>(board, NODES);
        ASSERT_TRUE(bank->ok()) << bank->log();
        for (int node = 1; node <= NODES; ++node) {
            nodes.push_back(spawn(node_spawn(board.work, {std::to_string(node)},
                                             board.root + "/cvpro" + std::to_string(node) + ".out")));
            ASSERT_GT(nodes.back(), 0);
        }
        ASSERT_TRUE(eventually([&] { return count_of(bank->log(), "host attached") >= NODES; }, 20)) << bank->log();
    }
    void TearDown() override {
        for (pid_t p : nodes)
            if (!stop_node(p)) ADD_FAILURE() << "a node did not stop on SIGTERM";
        if (HasFailure()) {
            std::fprintf(stderr, "log:\n%s\ncvmodem:\n%s\n", board.log_text().c_str(), bank ? bank->log().c_str() : "");
            if (caller) std::fprintf(stderr, "the caller saw:\n%s\n", caller->seen().c_str());
        }
    }

    InitBoard board{NODES};
    std::unique_ptr<BoardBank> bank;
    std::vector<pid_t> nodes;
    std::unique_ptr<Call> caller;
};

TEST_F(FloodE2e, AFloodFromOneAddressIsTurnedAwayWhileAnotherCallerLogsOn) {
    const ProcessFigures before = figures_of(bank->pid());
    ASSERT_GT(before.fds, 0);
    const double started = wall_seconds();

    Flood flood(bank->addr(), "127.0.0.2", MOST_ATTEMPTS, PER_SECOND);
    flood.start();
    // Under way (and the throttle refusing) before the other caller dials.
    ASSERT_TRUE(eventually([&] { return bank->log().find("throttled: 127.0.0.2") != std::string::npos; }, 20));

    auto line = answered_caller(bank->addr(), 60, "127.0.0.3");
    ASSERT_TRUE(line) << "no node answered the caller from 127.0.0.3";
    caller = std::make_unique<Call>(std::move(line), 60);
    ASSERT_EQ(register_caller(*caller, "OTHER ADDRESS"), "");
    caller->type("G");
    EXPECT_TRUE(caller->expect("Thanks for calling, "));
    EXPECT_TRUE(caller->hung_up());
    // Still flooding when the caller left.
    EXPECT_FALSE(flood.done());
    const Flood::Result r = flood.finish();
    const double minutes = (wall_seconds() - started) / 60;
    const ProcessFigures flooded = figures_of(bank->pid());
    std::fprintf(stderr, "flood: %ld calls in %.1f s: %ld refused, %ld admitted, %ld admitted and told busy, %ld hung "
                         "up unread, %ld connect() failures\n",
                 r.attempts, minutes * 60, r.refused, r.admitted, r.busy, r.unread, r.connect_failed);

    // Every call the flood read an answer on was refused at the door, or
    // admitted and then rung or told busy.
    EXPECT_EQ(r.odd, 0) << "e.g. " << r.odd_sample;
    EXPECT_EQ(r.connect_failed, 0);

    // Only calls within the limits became callers; the nodes were rung for
    // no others.
    const std::string log = bank->log();
    const long whole_minutes = static_cast<long>(minutes) + 1;
    const int from_flood = count_of(log, "connect from 127.0.0.2:");
    EXPECT_GE(from_flood, r.admitted + r.busy);
    // A busy call was one the bank took as a caller and found no line for,
    // never one over the limits.
    for (const std::string& call : r.busy_calls) {
        EXPECT_EQ(count_of(log, "connect from " + call + "\n"), 1) << call;
        EXPECT_EQ(count_of(log, "busy: " + call + " turned away"), 1) << call;
    }
    EXPECT_LE(from_flood, PER_MINUTE * whole_minutes);
    EXPECT_EQ(count_of(log, "connect from ?"), 0);
    EXPECT_LE(board.logged("Connected at"), from_flood + count_of(log, "connect from 127.0.0.3:"));
    // The refusal is logged once per address per minute; the other address
    // was never refused.
    EXPECT_GE(count_of(log, "throttled: 127.0.0.2 "), 1);
    EXPECT_LE(count_of(log, "throttled: 127.0.0.2 "), whole_minutes);
    EXPECT_EQ(count_of(log, "throttled: 127.0.0.3"), 0);
    bool registered = false;
    for (const auto& u : board.users()) registered = registered || std::string(u.NAME) == "OTHER ADDRESS";
    EXPECT_TRUE(registered);

    // Every connection of the flood and of the caller is closed by now, and
    // the bank's descriptors are its listener, modems and hosts again.
    ProcessFigures after;
    EXPECT_TRUE(eventually([&] { return (after = figures_of(bank->pid())).fds == before.fds; }, 30))
        << "before: " << describe(before) << "; after: " << describe(after);
    std::fprintf(stderr, "cvmodem before: %s\n        flooded: %s\n        after: %s\n", describe(before).c_str(),
                 describe(flooded).c_str(), describe(after).c_str());

    // Then 10,000 calls as fast as they go, all within the minute. Memory
    // is compared with the settled figure after the first flood, which
    // already holds whatever the heap keeps from its busiest moment; a leak
    // of even one small allocation (32 bytes) per call would add 300 kB.
    const ProcessFigures settled = after;
    Flood burst(bank->addr(), "127.0.0.2", BURST);
    burst.start();
    ASSERT_TRUE(eventually([&] { return burst.done(); }, 120)) << burst.attempts_so_far() << " attempts made";
    const Flood::Result b = burst.finish();
    EXPECT_EQ(b.odd, 0) << "e.g. " << b.odd_sample;
    EXPECT_EQ(b.connect_failed, 0);
    EXPECT_EQ(b.attempts, BURST);
    const double total_minutes = (wall_seconds() - started) / 60;
    EXPECT_LE(count_of(bank->log(), "connect from 127.0.0.2:"), PER_MINUTE * (static_cast<long>(total_minutes) + 1));
    EXPECT_TRUE(eventually([&] { return (after = figures_of(bank->pid())).fds == before.fds; }, 30))
        << "before: " << describe(before) << "; after: " << describe(after);
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer freed memory is held back on purpose (its
    // quarantine), so the heap's size says nothing about a leak there; the
    // sanitizer's own leak check stands in for this one.
    EXPECT_LE(after.anon_kb, settled.anon_kb + MEMORY_SLACK_KB)
        << "settled: " << describe(settled) << "; after " << BURST << " more calls: " << describe(after);
#endif
    std::fprintf(stderr, "burst: %ld calls: %ld refused, %ld admitted, %ld hung up unread\n"
                         "cvmodem after it: %s\n",
                 b.attempts, b.refused, b.admitted, b.unread, describe(after).c_str());
}

}  // namespace
}  // namespace cvn::e2e
