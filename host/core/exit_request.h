// How HALT_WITH ends a host run: it unwinds to run_host() with this, which
// never leaves the host library (run_host and run_until_halt catch it).
#pragma once

namespace cvn::host {

struct HostExit {
    int level = 0;
};

}  // namespace cvn::host

namespace cvn::host {

struct Host;

// Ends the run after a stop signal: not orderly, so the exit handler hangs
// the line up. Does not return.
[[noreturn]] void end_by_signal(Host& h, int sig);

}  // namespace cvn::host
