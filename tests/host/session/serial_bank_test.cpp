// The driver on a real line: the modem bank answers the host's commands,
// rings it with a telnet caller and drops the call when DTR drops. Real
// time, but only a few seconds of it (the modem commands' own pauses).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "e2e/e2e_util.h"
#include "global/config.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/modem.h"
#include "host/session/serial.h"
#include "platform/comport.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class SerialBankTest : public ::testing::Test {
protected:
    SerialBankTest() : speaker(clock) {
        h.os.clock = &clock;
        h.os.screen = &screen;
        h.os.keyboard = &keyboard;
        h.os.speaker = &speaker;
        h.os.headless = true;
        h.os.open_line = [this](int port) {
            return platform::open_com_port(port, 1, board.dir, [](const std::string&) {
                return std::optional<std::string>();
            });
        };
        h.config = board.config;
    }

    e2e::Board board;
    platform::RealClock clock;
    platform::Screen screen;
    platform::HeadlessKeyboard keyboard;
    platform::Speaker speaker;
    Host h;
};

TEST_F(SerialBankTest, CallThroughTheModemBank) {
    e2e::ModemBank bank(board, 1);
    ASSERT_TRUE(bank.ok()) << bank.log();
    ASSERT_EQ(COM_INSTALL(h, 1), 0);

    // The bank answers "OK": no "Modem is not responding." and no exit.
    ASSERT_EQ(run_until_halt(h, [&] { RESET_MODEM(h); }), -1) << bank.log();

    // The caller dials as the host starts resetting its modem: the bank
    // lets the reset finish with its "OK" and rings once the host is
    // quiet; then it answers at once (S0=1).
    std::unique_ptr<e2e::Caller> caller;
    std::thread ring([&] { caller = std::make_unique<e2e::Caller>(bank.addr()); });
    const int waited = run_until_halt(h, [&] { WAIT_FOR_CALL(h); });
    ring.join();
    ASSERT_EQ(waited, -1) << bank.log();
    ASSERT_TRUE(caller && caller->ok());
    EXPECT_EQ(h.session.mode, REMOTE);
    EXPECT_EQ(h.session.connect_speed, 19200u);
    EXPECT_TRUE(CARRIER(h));

    // 10 KB through the one-byte ring arrive whole, in order.
    std::string text;
    for (int i = 0; text.size() < 10240; ++i) text += "Bulletin line " + std::to_string(i) + "\r\n";
    SEND_STRING(h, text);
    for (int i = 0; i < 100 && !OUTPUT_EMPTY(h); ++i) DELAY_SECONDS(h, 0.05);
    EXPECT_TRUE(caller->read_until(text.substr(text.size() - 40), 10));
    EXPECT_NE(caller->got().find(text), std::string::npos);

    // The caller's keys, with an abort in the middle.
    caller->send("abc");
    std::string got;
    for (int i = 0; i < 100 && got.size() < 3; ++i) {
        DELAY_SECONDS(h, 0.02);
        while (BYTE_READY(h)) got += static_cast<char>(GET_BYTE(h));
    }
    EXPECT_EQ(got, "abc");
    caller->send("xyz\x03");
    for (int i = 0; i < 100 && !h.out.abort_request; ++i) DELAY_SECONDS(h, 0.02);
    EXPECT_TRUE(h.out.abort_request);
    EXPECT_FALSE(BYTE_READY(h));

    // Dropping DTR hangs the bank's modem up: the caller is cut off.
    HANG_UP(h);
    EXPECT_FALSE(CARRIER(h));
    EXPECT_TRUE(caller->read_until_closed(10));
    DRAIN_AND_REMOVE(h);
    EXPECT_FALSE(serial_installed(h));
}

}  // namespace
}  // namespace cvn::test
