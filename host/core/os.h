// The real host's clock: every wait first brings the terminal up to date
// with the memory screen, and a stop signal (TERM, HUP, INT) wakes it. The
// wait only reports the stop (stop_request()); the host ends the run in its
// own frames (act_on_stop), so the line is hung up and the terminal put back.
#pragma once

#include <functional>
#include <memory>

#include "platform/clock.h"

namespace cvn::platform {
class StopSignals;
}

namespace cvn::host {

struct Host;

class HostClock : public platform::Clock {
public:
    // `inner` does the waiting; `refresh` (may be empty) draws the screen.
    HostClock(platform::Clock& inner, std::function<void()> refresh);
    ~HostClock() override;
    HostClock(const HostClock&) = delete;
    HostClock& operator=(const HostClock&) = delete;

    // From now on TERM, HUP and INT wake the waits of the host run `h` and
    // are its stop request until the run is ending.
    void catch_stop_signals(Host& h);
    // The signal that asked the host to stop, 0 for none.
    int stop_signal() const;

    platform::LocalTime now() const override { return inner_.now(); }
    double monotonic() const override { return inner_.monotonic(); }
    using Clock::wait;
    bool wait(std::span<platform::Waitable* const> what, double seconds) override;
    int stop_request() const override;

private:
    platform::Clock& inner_;
    std::function<void()> refresh_;
    double last_refresh_ = -1.0;
    Host* host_ = nullptr;
    std::unique_ptr<platform::StopSignals> signals_;
};

}  // namespace cvn::host
