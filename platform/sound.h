// The PC speaker. Linux gives a program no speaker of its own, so tones are
// silent (a terminal bell at most), but they still take their time through
// the clock: a page's sweep lasts as long as it did, and under the fake
// clock it moves fake time on.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

#include "platform/clock.h"

namespace cvn::platform {

class Speaker {
public:
    // `bell`, when given, is called each time the speaker starts sounding
    // after silence (a sweep of many pitches rings once); a console passes
    // its terminal bell here.
    explicit Speaker(Clock& clock, std::function<void()> bell = {})
        : clock_(clock), bell_(std::move(bell)) {}

    // Starts a tone (or changes its pitch) and returns at once, as the PC's
    // speaker service did; it sounds until no_sound().
    void sound(unsigned frequency);
    void no_sound();
    // A tone of `seconds`, then silence. `pump` (the line) is kept polled
    // meanwhile, as every pause does.
    void tone(unsigned frequency, double seconds, std::span<Waitable* const> pump = {});
    void tone(unsigned frequency, double seconds, std::initializer_list<Waitable*> pump) {
        tone(frequency, seconds, std::span<Waitable* const>(pump.begin(), pump.size()));
    }

    bool sounding() const { return sounding_; }
    unsigned frequency() const { return frequency_; }
    // How many times a tone started after silence.
    std::uint64_t starts() const { return starts_; }

private:
    Clock& clock_;
    std::function<void()> bell_;
    bool sounding_ = false;
    unsigned frequency_ = 0;
    std::uint64_t starts_ = 0;
};

}  // namespace cvn::platform
