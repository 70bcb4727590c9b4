// The sysop's DOS shell and the command form the user editor runs through.
// The serial driver is out of the way while the child runs; the caller
// stays on line (DTR is held by the modem bank or the modem).
#include <string>
#include <string_view>
#include <vector>

#include "global/constants.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace cvn::host {

platform::RunResult run_on_line(Host& h, const std::vector<std::string>& argv) {
    platform::RunResult r;
    if (!h.serial.installed || !h.serial.line || h.os.clock == nullptr) {
        r.error = platform::dos_error::invalid_function;
        return r;
    }
    platform::SystemProcessRunner system_runner;
    platform::ProcessRunner& runner = h.os.runner ? *h.os.runner : system_runner;
    drain_output(h);
    platform::PortRunOptions options;
    if (h.session.connect_speed != 0) options.line_speed = h.session.connect_speed;
    options.mirror = [&h](const std::uint8_t* p, std::size_t n) {
        local_text(h, std::string_view(reinterpret_cast<const char*>(p), n));
    };
    r = runner.run_on_port(argv, *h.serial.line, *h.os.clock, options);
    act_on_stop(h);
    restart_ticks(h);
    reset_inactivity(h);
    return r;
}

void DOS_SHELL(Host& h, std::string_view command) {
    const bool interactive = trim(command).empty();
    // Headless there is no terminal to hand over, and a shell must never
    // be opened on a caller's line.
    if (interactive && h.os.headless) {
        LOG_LINE(h, NOHEAD, PRIVATE, "DOS shell refused: no local console");
        return;
    }
    platform::SystemProcessRunner system_runner;
    platform::ProcessRunner& runner = h.os.runner ? *h.os.runner : system_runner;
    auto& screen = *h.os.screen;

    DRAIN_AND_REMOVE(h);
    const std::string back = platform::current_directory();
    screen.text_color(platform::colour::white);
    const std::uint16_t mode_before = screen.text_mode();
    if (interactive) {
        local_text(h, "\r\n");
        screen.text_color(platform::colour::red);
        std::string banner = "Corvane ";
        banner += static_cast<char>(17);
        banner += static_cast<char>(205);
        banner += static_cast<char>(205);
        banner += static_cast<char>(16);
        banner += " DOS Shell.   Enter EXIT to return to BBS.";
        local_text(h, banner);
        screen.text_color(platform::colour::white);
        local_text(h, "\r\n");
    }
    SET_TEXT_MODE(h, h.core.start_text_mode);

    platform::RunOptions options;
    options.null_stdio = h.os.headless;
    platform::RunResult r;
    if (interactive) {
        platform::ConsoleHandOver console;
        console.headless = h.os.headless;
        console.suspend = h.os.console_suspend;
        console.resume = h.os.console_resume;
        r = runner.run_interactive_shell(console, options);
    } else {
        r = runner.run_shell("/c " + std::string(command), options);
    }
    if (!r.started) h.errors.search_error = r.error;

    SET_TEXT_MODE(h, mode_before);
    const int rc = COM_INSTALL(h, h.config.COMM_PORT);
    if (rc != 0) {
        local_line(h, "Unexpected com_install error " + int_to_text(rc));
        LOG_LINE(h, NOHEAD, PRIVATE, std::string(ERROR_ST) + "Unexpected com_install error " + int_to_text(rc));
        FLUSH_LOG(h);
        HALT_WITH(h, 99);
    }
    if (h.session.mode != WAITING && h.config.COMM_PORT != 0) {
        if (!GETBIT(h.config.FLAGS, LOCKED_MODEM)) SET_SPEED(h, h.session.connect_speed);
        SET_FORMAT(h, 0, 1);
    }
    reset_inactivity(h);
    if (!back.empty() && platform::change_directory(back) != 0) {
        screen.write(static_cast<std::uint8_t>(BEL));
        local_line(h, "Unable to restore previous directory");
    }
    if (ONLINE(h))
        STATUS_FRAME(h);
    else
        WAIT_SCREEN(h);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
}

}  // namespace cvn::host
