#include "host/core/os.h"

#include <vector>

#include "host/core/host.h"
#include "platform/signals.h"

namespace cvn::host {

namespace {

// A screen refresh at most this often; waits are cut so none is missed.
constexpr double refresh_gap = 0.02;

}  // namespace

int HostClock::stop_signal() const { return signals_ ? signals_->signal() : 0; }

HostClock::HostClock(platform::Clock& inner, std::function<void()> refresh)
    : inner_(inner), refresh_(std::move(refresh)) {}

HostClock::~HostClock() = default;

void HostClock::catch_stop_signals(Host& h) {
    host_ = &h;
    if (signals_) {
        signals_->clear();
        return;
    }
    auto s = std::make_unique<platform::StopSignals>(platform::stop_on_term | platform::stop_on_hup |
                                                     platform::stop_on_int);
    if (!s->ok()) return;
    signals_ = std::move(s);
}

int HostClock::stop_request() const {
    // Once the run is ending, its last waits (the hang-up's pauses) run out.
    if (host_ == nullptr || host_->core.ending) return 0;
    return stop_signal();
}

bool HostClock::wait(std::span<platform::Waitable* const> what, double seconds) {
    std::vector<platform::Waitable*> all(what.begin(), what.end());
    if (signals_ && host_ != nullptr && !host_->core.ending) all.push_back(signals_.get());

    if (refresh_) {
        const double now = inner_.monotonic();
        const double since = last_refresh_ < 0 ? refresh_gap : now - last_refresh_;
        if (since >= refresh_gap) {
            refresh_();
            last_refresh_ = now;
        } else if (seconds < 0 || seconds > refresh_gap - since) {
            // Too soon to draw again: wait the rest of the gap first, then
            // draw what changed meanwhile and wait the remainder.
            const double first = refresh_gap - since;
            if (inner_.wait(all, first)) return true;
            refresh_();
            last_refresh_ = inner_.monotonic();
            if (seconds >= 0) seconds -= first;
        }
    }
    return inner_.wait(all, seconds);
}

}  // namespace cvn::host
