// The fake line the host's scenario tests drive.

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_clock.h"
#include "platform/fake_line.h"

namespace cvn::platform {
namespace {

// Reads until read() returns 0, so the line is empty afterwards. Thirteen bytes come out as 3, 3,
// 3, 3 and 1.
std::string read_all(ComPort& line) {
    std::string s;
    std::uint8_t buf[3];  // small on purpose: reads must resume where they stopped
    while (std::size_t n = line.read(buf, sizeof buf)) s.append(reinterpret_cast<char*>(buf), n);
    return s;
}

// Returns how many bytes the line accepted, which can be fewer than s holds; the rest is not
// retried here.
std::size_t send(ComPort& line, const std::string& s) {
    return line.write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(FakeLine, TypedInputIsReadInOrderAndOutputIsCaptured) {
    FakeLine line;
    EXPECT_FALSE(line.pending());
    line.type("JOHN ");
    // The explicit length of 8 keeps the NUL and the 0xff. Built from the bare literal, the string
    // would end after the carriage return with 6 characters.
    line.type(std::string("SMITH\r\0\xff", 8));
    EXPECT_TRUE(line.pending());
    EXPECT_EQ(read_all(line), std::string("JOHN SMITH\r\0\xff", 13));
    EXPECT_FALSE(line.pending());
    EXPECT_EQ(send(line, "Password: "), 10u);
    EXPECT_FALSE(line.output_pending());
    // take_output() hands over the captured text and empties it, as the next line checks.
    EXPECT_EQ(line.take_output(), "Password: ");
    EXPECT_EQ(line.output(), "");
}

TEST(FakeLine, InputScheduledOnTheFakeClockEndsTheWaitThen) {
    FakeClock clock;
    FakeLine line;
    const double start = clock.monotonic();
    line.type_after(clock, 30, "Y");
    // The first wait uses up its 10 s of fake time. The second then ends after 20 more, when the
    // input falls due at 30, rather than running to its own limit at 70.
    EXPECT_FALSE(clock.wait({&line}, 10)) << "nothing before its time";
    EXPECT_TRUE(clock.wait({&line}, 60));
    EXPECT_DOUBLE_EQ(clock.monotonic() - start, 30.0);
    EXPECT_EQ(read_all(line), "Y");
}

TEST(FakeLine, CarrierLossEndsAWaitLikeOnARealLine) {
    FakeClock clock;
    FakeLine line;
    line.set_carrier(true);
    EXPECT_TRUE(line.carrier());
    EXPECT_FALSE(line.pending()) << "looking at the carrier takes the change note";
    const double start = clock.monotonic();
    clock.after(42, [&] { line.set_carrier(false); });
    EXPECT_TRUE(clock.wait({&line}, 600));
    EXPECT_DOUBLE_EQ(clock.monotonic() - start, 42.0);
    EXPECT_FALSE(line.carrier());
    EXPECT_FALSE(line.pending());
    line.set_carrier(false);  // no change, no wake-up
    EXPECT_FALSE(line.pending());
    line.set_ring(true);
    EXPECT_TRUE(line.pending());
    std::uint8_t b;
    EXPECT_EQ(line.read(&b, 1), 0u);
    EXPECT_FALSE(line.pending()) << "a read takes the note too";
    line.disconnect();
    EXPECT_TRUE(line.pending());
    EXPECT_FALSE(line.open());
    EXPECT_TRUE(line.pending()) << "the end of the transport waits for a read or a look at the carrier";
    EXPECT_FALSE(line.carrier());
    EXPECT_FALSE(line.pending());
    // Back as a new connection: open, no carrier, and a wait is told.
    const int before = line.connection();
    line.reconnect();
    EXPECT_TRUE(line.pending());
    EXPECT_TRUE(line.open());
    EXPECT_FALSE(line.carrier());
    EXPECT_EQ(line.connection(), before + 1);
}

TEST(FakeLine, SlowPeerTakesOnlyWhatFitsAndSendsWhenPumped) {
    FakeLine line;
    // The line holds at most 5 unsent bytes and sends 2 per pump. Of "abcdefg" it takes "abcde"; a
    // pump sends "ab" and frees two places, so "fgh" gives "fg". Further pumps send "cd", "ef" and
    // "g".
    line.set_output_limit(5, 2);
    EXPECT_EQ(send(line, "abcdefg"), 5u);
    EXPECT_TRUE(line.output_pending());
    EXPECT_EQ(send(line, "x"), 0u);
    line.pump_output();
    EXPECT_EQ(line.output(), "ab");
    EXPECT_EQ(send(line, "fgh"), 2u);
    FakeClock clock;
    // A wait on the line does not send by itself: the fake has no descriptor.
    clock.wait({&line}, 1);
    EXPECT_EQ(line.output(), "ab");
    while (line.output_pending()) line.pump_output();
    EXPECT_EQ(line.output(), "abcdefg");
}

TEST(FakeLine, ModemAnswersCommandLinesOnly) {
    FakeLine line;
    line.answer_commands();
    // The command and its carriage return arrive in separate writes, so the fake has to gather a
    // line across calls before it answers.
    send(line, "ATZ");
    EXPECT_FALSE(line.pending()) << "no answer before the carriage return";
    send(line, "\r");
    EXPECT_EQ(read_all(line), "OK\r\n");
    // The greeting ends in a carriage return but is not a command, so it gets no answer. The "+++"
    // has no carriage return and stays in front of the next command, which must still be answered
    // with one OK, in lower case too.
    send(line, "Hello caller\r+++");
    EXPECT_FALSE(line.pending());
    send(line, "ath0 s1=0\r");
    EXPECT_EQ(read_all(line), "OK\r\n");
    EXPECT_EQ(line.output(), "ATZ\rHello caller\r+++ath0 s1=0\r");
}

TEST(FakeLine, CarrierRingDtrAndSpeed) {
    FakeLine line;
    EXPECT_FALSE(line.carrier());
    line.set_ring(true);
    EXPECT_TRUE(line.ring());
    line.set_ring(false);
    line.set_carrier(true);
    EXPECT_TRUE(line.carrier());
    line.set_dtr(false);
    EXPECT_TRUE(line.carrier()) << "an ordinary modem setting ignores DTR";
    line.set_hang_up_on_dtr(true);
    // DTR was left low above. It has to go up first so that the next call really lowers it.
    line.set_dtr(true);
    line.set_carrier(true);
    line.set_dtr(false);
    EXPECT_FALSE(line.carrier());
    // Every set_dtr() call is recorded in order, including the first one, which had no effect on
    // the carrier.
    EXPECT_EQ(line.dtr_calls(), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(line.dtr());
    line.set_speed(2400);
    line.set_speed(19200);
    EXPECT_EQ(line.speed_calls(), (std::vector<unsigned>{2400, 19200}));
    EXPECT_EQ(line.speed(), 19200u);
}

TEST(FakeLine, DisconnectedLineDropsEverythingAndSwallowsWrites) {
    FakeLine line;
    line.set_carrier(true);
    line.set_ring(true);
    // With a limit set, "queued" stays in the line instead of going straight to output().
    // disconnect() then has something to drop, and output() stays empty to the end.
    line.set_output_limit(10);
    send(line, "queued");
    line.disconnect();
    EXPECT_FALSE(line.open());
    EXPECT_FALSE(line.carrier());
    EXPECT_FALSE(line.ring());
    EXPECT_FALSE(line.output_pending());
    EXPECT_EQ(send(line, "lost"), 4u) << "a sender never waits on a line that is gone";
    EXPECT_EQ(line.output(), "");
    // A line that is gone cannot get its carrier back.
    line.set_carrier(true);
    EXPECT_FALSE(line.carrier());
}

}  // namespace
}  // namespace cvn::platform
