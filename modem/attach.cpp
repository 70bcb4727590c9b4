#include "modem/attach.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/comport.h"
#include "platform/process.h"

namespace cvn::modem {

namespace {
// How long a freshly attached port may take to report the caller's carrier.
constexpr double CARRIER_WAIT = 5.0;
}  // namespace

int run_attached(const std::string& socket_path, const std::vector<std::string>& args, bool translate) {
    if (args.empty()) {
        std::fprintf(stderr, "cvmodem: --attach needs a program to run\n");
        return 1;
    }
    platform::ComOpen co = platform::open_unix_com_port(socket_path);
    if (!co.port) {
        std::fprintf(stderr, "cvmodem: cannot attach to %s: %s\n", socket_path.c_str(),
                     co.error.c_str());
        return 1;
    }
    platform::ComPort& port = *co.port;
    port.set_dtr(true);
    platform::RealClock clock;
    const double until = clock.monotonic() + CARRIER_WAIT;
    while (port.open() && !port.carrier()) {
        double left = until - clock.monotonic();
        if (left <= 0) break;
        clock.wait({&port}, left);
    }
    if (!port.open()) {
        // The bank lets one program at a time have a port.
        std::fprintf(stderr, "cvmodem: %s was closed by the modem bank (in use by another program?)\n",
                     socket_path.c_str());
        return 1;
    }
    if (!port.carrier()) {
        std::fprintf(stderr, "cvmodem: no caller on line at %s\n", socket_path.c_str());
        return 1;
    }
    platform::SystemProcessRunner runner;
    platform::PortRunOptions opt;
    opt.transparent = !translate;
    platform::RunResult r = runner.run_on_port(args, port, clock, opt);
    // The port is closed as it stands: DTR stays up and the call stays held.
    co.port.reset();
    if (!r.started) {
        std::fprintf(stderr, "cvmodem: cannot run %s (DOS error %d)\n", args[0].c_str(), r.error);
        return r.error == 2 ? 127 : 126;
    }
    if (r.exit_code >= platform::signal_exit_base)
        return 128 + (r.exit_code - platform::signal_exit_base);
    return r.exit_code < 0 ? 1 : r.exit_code;
}

}  // namespace cvn::modem
