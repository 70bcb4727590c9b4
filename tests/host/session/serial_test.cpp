// The serial driver on the fake line: install results, the rings and their
// receive rules, speed and format, batched sending, the midnight delay.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "global/config.h"
#include "host/session/ask.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "tests/host/host_fixture.h"
#include "platform/comport.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class SerialTest : public HostFixture {
protected:
    void install() { ASSERT_EQ(COM_INSTALL(h, 1), 0); }
    std::string drain_ring() {
        std::string got;
        while (BYTE_READY(h)) got += static_cast<char>(GET_BYTE(h));
        return got;
    }
};

TEST_F(SerialTest, InstallResults) {
    EXPECT_EQ(COM_INSTALL(h, 0), platform::com_result::ok);
    EXPECT_FALSE(serial_installed(h)) << "port 0 is a local-only node";
    EXPECT_EQ(COM_INSTALL(h, 7), platform::com_result::invalid_port);
    EXPECT_EQ(COM_INSTALL(h, 5), platform::com_result::invalid_port);
    line_present = false;
    EXPECT_EQ(COM_INSTALL(h, 2), platform::com_result::no_hardware);
    EXPECT_FALSE(serial_installed(h));
    line_present = true;
    EXPECT_EQ(COM_INSTALL(h, 1), platform::com_result::ok);
    EXPECT_TRUE(serial_installed(h));
    EXPECT_EQ(COM_INSTALL(h, 1), platform::com_result::already_installed);
    EXPECT_EQ(COM_INSTALL(h, 0), platform::com_result::ok) << "port 0 answers 0 even when installed";
    COM_REMOVE(h);
    EXPECT_FALSE(serial_installed(h));
    COM_REMOVE(h);  // nothing when not installed
    EXPECT_EQ(COM_INSTALL(h, 1), platform::com_result::ok) << "installation is repeatable";
}

TEST_F(SerialTest, NothingHappensWhenNotInstalled) {
    SEND_STRING(h, "lost");
    EXPECT_FALSE(BYTE_READY(h));
    EXPECT_EQ(GET_BYTE(h), 0);
    line.set_carrier(true);
    EXPECT_FALSE(CARRIER(h));
    EXPECT_TRUE(OUTPUT_EMPTY(h));
    SET_SPEED(h, 2400);
    EXPECT_TRUE(line.speed_calls().empty());
    EXPECT_EQ(line.output(), "");
}

TEST_F(SerialTest, FullReceiveRingLeavesTheRestOnTheLineInOrder) {
    h.config.INPUT_BUF = 1024;
    install();
    std::string sent;
    for (int i = 0; i < 1100; ++i) sent += static_cast<char>('A' + i % 26);
    line.type(sent);
    SERIAL_POLL(h);
    EXPECT_EQ(h.serial.receive.count, 1024u);
    EXPECT_EQ(line.unread(), sent.substr(1024)) << "what the ring cannot hold waits on the line";
    // As the ring is read, the rest follows in order, then new bytes.
    EXPECT_EQ(drain_ring(), sent);
    line.type("Z");
    EXPECT_EQ(drain_ring(), "Z");
}

// A caller pastes a 30-line message in one write: the 256-byte ring takes
// it a part at a time and every line reaches the line editor.
TEST_F(SerialTest, PasteLongerThanTheRingArrivesWhole) {
    h.config.INPUT_BUF = 256;
    install();
    std::string paste;
    for (int i = 1; i <= 30; ++i) paste += "Line " + std::to_string(i) + " of the pasted message, typed elsewhere.\r";
    ASSERT_GT(paste.size(), 1000u);
    line.type(paste);
    std::string got;
    for (int i = 0; i < 100 && got.size() < paste.size(); ++i) {
        SERIAL_POLL(h);
        got += drain_ring();
    }
    EXPECT_EQ(got, paste);
}

TEST_F(SerialTest, RingPositionsWrapAfterTheSize) {
    h.config.INPUT_BUF = 4;
    install();
    line.type("abc");
    EXPECT_EQ(drain_ring(), "abc");
    line.type("defg");  // head wraps from 4 to 1
    SERIAL_POLL(h);
    EXPECT_EQ(h.serial.receive.head, 4u);
    EXPECT_EQ(h.serial.receive.tail, 4u);
    EXPECT_EQ(drain_ring(), "defg");
}

TEST_F(SerialTest, ControlBytesOfTheCaller) {
    struct Case {
        std::string bytes;
        bool enter_on_abort;
        bool user_chat;
        bool console_keys;
        std::string ring;
        bool pause, abort, chat;
    };
    const Case cases[] = {
        {"ab\x13" "c", false, false, true, "abc", true, false, false},
        {"ab\x10" "c", false, false, true, "abc", true, false, false},
        {"abc\x03", false, false, true, "", false, true, false},
        {"abc\x0b" "de", false, false, true, "de", false, true, false},
        {"abc\x03", true, false, true, "\r", false, true, false},
        {"\x1b", false, true, true, "\x1b", false, false, true},
        {"\x1b", false, false, true, "\x1b", false, false, false},
        {"\x1b", false, true, false, "\x1b", false, false, false},
    };
    for (const Case& c : cases) {
        HostFixture::h.out = OutputState{};
        h.console.chat_request = false;
        if (!serial_installed(h)) install();
        FLUSH_INPUT(h);
        h.out.enter_on_abort = c.enter_on_abort;
        h.session.user_chat = c.user_chat;
        h.in.console_keys = c.console_keys;
        line.type(c.bytes);
        SERIAL_POLL(h);
        const std::string shown = testing::PrintToString(c.bytes);
        EXPECT_EQ(drain_ring(), c.ring) << shown;
        EXPECT_EQ(h.out.pause, c.pause) << shown;
        EXPECT_EQ(h.out.abort_request, c.abort) << shown;
        EXPECT_EQ(h.console.chat_request, c.chat) << shown;
    }
}

TEST_F(SerialTest, AbortDuringMoreLeavesOneCarriageReturn) {
    install();
    line.set_carrier(true);
    h.session.mode = REMOTE;
    h.out.enter_on_abort = true;  // what "More: " sets while it waits
    line.type("yes");
    SERIAL_POLL(h);
    h.in.stacked = "typed ahead";
    line.type("\x03");
    SERIAL_POLL(h);
    EXPECT_EQ(h.serial.receive.count, 1u);
    EXPECT_EQ(h.in.stacked, "") << "the stacked input goes with the ring";
    EXPECT_EQ(drain_ring(), "\r");
    EXPECT_TRUE(h.out.abort_request);
}

TEST_F(SerialTest, AbortAtTheMorePromptAnswersItLikeEnter) {
    for (int c = 32; c <= 126; ++c) PUT_SET255(h.core.input_chars, c, true);
    h.session.user.SCRL_LINES = 3;
    install();
    line.set_carrier(true);
    h.session.mode = REMOTE;
    // The caller types while the question waits: a ^C at the end of the burst.
    line.on_write = [](platform::FakeLine& l, std::string_view bytes) {
        if (std::string_view(bytes).find("More") != std::string_view::npos) l.type("xy\x03");
    };
    for (int i = 0; i < 3; ++i) OUT_LINE(h, "line " + std::to_string(i));
    SERIAL_POLL(h);
    EXPECT_NE(line.output().find("More: "), std::string::npos);
    EXPECT_FALSE(BYTE_READY(h)) << "the carriage return answered the question; nothing else is left";
    EXPECT_EQ(line.unread(), "");
}

TEST_F(SerialTest, FloodOfRandomBytesWaitsOnTheLineAndControlKeysAreNotStored) {
    h.config.INPUT_BUF = 16;
    install();
    std::mt19937 rng(7);
    std::string junk(200000, '\0');
    for (char& c : junk) c = static_cast<char>(rng() & 0xFF);
    line.type(junk);
    for (int i = 0; i < 10; ++i) SERIAL_POLL(h);
    // The host read only what its ring holds; the flood waits on the line.
    EXPECT_GE(line.unread().size(), junk.size() - 10 * 16 - 1000);
    EXPECT_LE(h.serial.receive.count, 16u);
    const std::string kept = drain_ring();
    for (char c : kept) {
        EXPECT_NE(c, '\x13');
        EXPECT_NE(c, '\x03');
    }
}

TEST_F(SerialTest, SpeedFollowsTheLockedModemRule) {
    install();
    SET_SPEED(h, 2400);
    EXPECT_EQ(h.serial.divisor, 48u);
    EXPECT_EQ(line.speed(), 2400u);
    SETBIT(h.config.FLAGS, LOCKED_MODEM, true);
    h.config.BAUD_RATE = 64;
    SET_SPEED(h, 2400);
    EXPECT_EQ(h.serial.divisor, 6u);
    EXPECT_EQ(line.speed(), 19200u);
    SETBIT(h.config.FLAGS, LOCKED_MODEM, false);
    SET_SPEED(h, 1);
    EXPECT_EQ(h.serial.divisor, 57600u) << "below 2 bits per second counts as 2";
    SET_SPEED(h, 0);
    EXPECT_EQ(h.serial.divisor, 57600u);
}

TEST_F(SerialTest, FormatTable) {
    install();
    EXPECT_EQ(h.serial.line_control, 0x03);
    const std::pair<int, int> codes[] = {{0, 0x03}, {1, 0x1A}, {2, 0x0A}, {3, 0x3A}, {4, 0x2A}};
    for (auto [code, lcr] : codes) {
        SET_FORMAT(h, code, 1);
        EXPECT_EQ(h.serial.line_control, lcr) << code;
        SET_FORMAT(h, code, 2);
        EXPECT_EQ(h.serial.line_control, lcr + 4) << code;
    }
}

TEST_F(SerialTest, OneByteRingSendsInBatches) {
    h.config.OUTPUT_BUF = 1;
    install();
    int writes = 0;
    line.on_write = [&](platform::FakeLine&, std::string_view) { ++writes; };
    std::string text;
    for (int i = 0; text.size() < 10240; ++i) text += "Line " + std::to_string(i) + " of the bulletin\r\n";
    SEND_STRING(h, text);
    SERIAL_POLL(h);
    EXPECT_EQ(line.output(), text);
    EXPECT_LE(writes, 5) << "10 KB took " << writes << " writes";
    EXPECT_TRUE(OUTPUT_EMPTY(h));
}

TEST_F(SerialTest, PollingBetweenCharactersStillBatches) {
    h.config.OUTPUT_BUF = 1;
    install();
    int writes = 0;
    line.on_write = [&](platform::FakeLine&, std::string_view) { ++writes; };
    std::string text(10240, 'x');
    for (char c : text) {
        serial_service(h);  // what the output path's poll does before every character
        SEND_BYTE(h, static_cast<std::uint8_t>(c));
    }
    SERIAL_POLL(h);
    EXPECT_EQ(line.output(), text);
    EXPECT_LE(writes, 5);
}

TEST_F(SerialTest, OutputPathWithAOneByteRingWritesInBatches) {
    h.config.OUTPUT_BUF = 1;
    install();
    line.set_carrier(true);
    h.session.mode = REMOTE;
    h.session.user.SCRL_LINES = 0;  // no "More: " in the way
    int writes = 0;
    line.on_write = [&](platform::FakeLine&, std::string_view) { ++writes; };
    std::string text;
    for (int i = 0; text.size() < 10240; ++i) text += "Message text " + std::to_string(i) + " ";
    OUT_TEXT(h, text);
    SERIAL_POLL(h);
    EXPECT_EQ(line.output(), text);
    EXPECT_LE(writes, 5) << "every character polls, yet 10 KB took " << writes << " writes";
}

TEST_F(SerialTest, QueuedBytesReachTheLineAtTheNextWait) {
    install();
    SEND_STRING(h, "Password: ");
    platform::Waitable* w[1] = {serial_waitable(h)};
    clock.wait(std::span<platform::Waitable* const>(w, 1), 5.0);
    EXPECT_EQ(line.output(), "Password: ");
}

TEST_F(SerialTest, SlowPeerIsWaitedForThroughTheClock) {
    install();
    line.set_output_limit(256, 128);
    std::string text(10000, 'y');
    SEND_STRING(h, text);
    for (int i = 0; i < 200 && !OUTPUT_EMPTY(h); ++i) DELAY_SECONDS(h, 0.1);
    EXPECT_EQ(line.output(), text);
}

TEST_F(SerialTest, GoneLineNeverHangsTheSender) {
    install();
    line.set_output_limit(16, 1);
    line.disconnect();
    SEND_STRING(h, std::string(50000, 'z'));
    EXPECT_TRUE(OUTPUT_EMPTY(h));
    DRAIN_AND_REMOVE(h);
    EXPECT_FALSE(serial_installed(h));
}

// A peer that has stopped reading: write() never takes a byte.
class StalledLine : public platform::ComPort {
public:
    int wait_fd() const override { return -1; }
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
    std::size_t write(const std::uint8_t*, std::size_t) override {
        ++writes;
        return 0;
    }
    bool output_pending() const override { return false; }
    void pump_output() override {}
    bool carrier() const override { return true; }
    bool ring() const override { return false; }
    void set_dtr(bool) override {}
    void set_speed(unsigned) override {}
    bool open() const override { return true; }
    int writes = 0;
};

TEST_F(SerialTest, PeerThatStopsReadingDoesNotHoldTheNodeForEver) {
    h.os.open_line = [](int) {
        platform::ComOpen r;
        r.port = std::make_unique<StalledLine>();
        return r;
    };
    install();
    const double start = clock.monotonic();
    SEND_STRING(h, std::string(3 * SERIAL_BATCH, 'q'));
    const double took = clock.monotonic() - start;
    EXPECT_GE(took, 10.0) << "the line was given its time";
    EXPECT_LT(took, 60.0);
    DRAIN_AND_REMOVE(h);
    EXPECT_FALSE(serial_installed(h));
}

TEST_F(SerialTest, CarrierAndDtr) {
    install();
    EXPECT_FALSE(CARRIER(h));
    line.set_carrier(true);
    EXPECT_TRUE(CARRIER(h));
    DTR_OFF(h);
    EXPECT_FALSE(line.dtr());
    DTR_ON(h);
    EXPECT_TRUE(line.dtr());
    DTR_OFF(h);
    SEND_STRING(h, "bye");
    DRAIN_AND_REMOVE(h);
    EXPECT_EQ(line.output(), "bye") << "queued output goes out before the port is released";
    EXPECT_TRUE(line.dtr()) << "removing the driver leaves DTR up for the next program";
    EXPECT_FALSE(CARRIER(h));
}

TEST_F(SerialTest, FlushBothWays) {
    install();
    line.type("junk");
    FLUSH_INPUT(h);
    EXPECT_FALSE(BYTE_READY(h));
    h.config.OUTPUT_BUF = 1;
    SEND_STRING(h, "abc");
    FLUSH_OUTPUT(h);
    SERIAL_POLL(h);
    EXPECT_EQ(line.output(), "");
}

class MidnightSerialTest : public HostFixture {
protected:
    static platform::LocalTime before_midnight() {
        platform::LocalTime t = default_start();
        t.hour = 23;
        t.minute = 59;
        t.second = 59;
        t.hundredths = 50;
        return t;
    }
    MidnightSerialTest() : HostFixture(before_midnight()) {}
};

TEST_F(MidnightSerialTest, DelayAcrossMidnight) {
    ASSERT_EQ(COM_INSTALL(h, 1), 0);
    const double start = clock.monotonic();
    DELAY_SECONDS(h, 1.0);
    const platform::LocalTime t = clock.now();
    EXPECT_EQ(t.hour, 0);
    EXPECT_GE(platform::seconds_of_day(t), 0.5 - 1e-9);
    EXPECT_LT(platform::seconds_of_day(t), 2.0);
    EXPECT_GE(clock.monotonic() - start, 1.0 - 1e-9);
}

}  // namespace
}  // namespace cvn::test
