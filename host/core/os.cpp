#include "host/core/os.h"

#include <vector>

#include "host/core/exit_request.h"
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

void HostClock::check_stop() {
    if (signals_ && signals_->signal() != 0 && host_ != nullptr && !host_->core.ending)
        end_by_signal(*host_, signals_->signal());
}

bool HostClock::wait(std::span<platform::Waitable* const> what, double seconds) {
    check_stop();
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
            if (inner_.wait(all, first)) {
                check_stop();
                return true;
            }
            refresh_();
            last_refresh_ = inner_.monotonic();
            if (seconds >= 0) seconds -= first;
        }
    }
    const bool ready = inner_.wait(all, seconds);
    check_stop();
    return ready;
}

}  // namespace cvn::host
