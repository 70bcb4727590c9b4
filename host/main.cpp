// cvpro: one node of the board. Usage: cvpro node [-B:speed [-N name]] [-O [seconds]]
//
// The host itself is run_host() over a Host; this file only wires the real
// machine into it: the clock, the terminal when there is one, the keyboard,
// the speaker and the COM port named by CVNCOM<port>.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "global/text.h"
#include "host/core/host.h"
#include "host/core/os.h"
#include "host/core/startup.h"
#include "platform/comport.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "platform/terminal.h"

namespace {

// A stdio line means standard output is the caller's: nothing local may go
// there. The port is not known before the configuration is read, so any
// node port set to stdio counts.
bool stdio_line() {
    for (int port = 1; port <= 4; ++port) {
        const auto v = cvn::platform::process_env("CVNCOM" + std::to_string(port));
        if (v && cvn::upper(cvn::trim(*v)) == "STDIO") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace cvn;
    std::vector<std::string> args(argv + 1, argv + argc);

    platform::RealClock real_clock;
    std::unique_ptr<platform::Display> display = platform::Display::open(stdio_line());
    const bool headless = display->headless();
    platform::Screen screen;
    host::HostClock clock(real_clock, [&] { display->refresh(screen); });

    std::unique_ptr<platform::Keyboard> keyboard;
    if (headless)
        keyboard = std::make_unique<platform::HeadlessKeyboard>();
    else
        keyboard = std::make_unique<platform::TerminalKeyboard>(display->terminal()->input_fd(), clock);
    platform::Speaker speaker(clock, [&] {
        if (!headless) screen.write(static_cast<std::uint8_t>(7));
    });

    int level = 0;
    {
        host::Host h;
        h.os.clock = &clock;
        h.os.screen = &screen;
        h.os.keyboard = keyboard.get();
        h.os.speaker = &speaker;
        h.os.headless = headless;
        // With no terminal the sysop's start-up and fatal lines also go to
        // standard error, unless that is the caller's connection too.
        if (headless && !(stdio_line() && platform::standard_error_is_output()))
            h.os.report_line = [](std::string_view text) {
                std::fprintf(stderr, "cvpro: %.*s\n", static_cast<int>(text.size()), text.data());
                std::fflush(stderr);
            };
        h.os.env = platform::process_env;
        h.os.open_line = [&h](int port) {
            return platform::open_com_port(port, h.core.node, platform::host_path(h.config.WORK_DIRECTORY),
                                           h.os.env);
        };
        if (!headless) {
            h.os.console_suspend = [&] { display->suspend(); };
            h.os.console_resume = [&] { display->resume(); };
        }
        if (!headless)
            screen.set_bell_hook([&] { display->terminal()->bell(); });
        clock.catch_stop_signals(h);
        level = host::run_host(h, args);
        display->refresh(screen);
    }
    const bool had_terminal = !headless;
    display.reset();
    // The alternate screen is gone with the terminal: say how we ended on
    // the terminal the sysop is left with.
    if (had_terminal) std::printf("ERRORLEVEL %d\n", level);
    return level;
}
