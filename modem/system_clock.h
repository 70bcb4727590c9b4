// The real clock for the bank: CLOCK_MONOTONIC for timers, local time for
// the log, poll() for waits.
#pragma once

#include "platform/clock.h"

namespace cvn::modem {

class SystemClock final : public platform::Clock {
public:
    platform::LocalTime now() const override;
    double monotonic() const override;
    bool wait(std::span<platform::Waitable* const> what, double seconds) override;
};

}  // namespace cvn::modem
