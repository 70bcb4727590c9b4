/*
 * Tracks a sounding flag and pitch, producing no audio itself; tone() sets them through sound(),
 * waits on the clock, then clears them through no_sound().
 */
#include "platform/sound.h"

namespace cvn::platform {

void Speaker::sound(unsigned frequency) {
    if (!sounding_) {
        ++starts_;
        if (bell_) bell_();
    }
    sounding_ = true;
    frequency_ = frequency;
}

void Speaker::no_sound() {
    sounding_ = false;
    frequency_ = 0;
}

void Speaker::tone(unsigned frequency, double seconds, std::span<Waitable* const> pump) {
    sound(frequency);
    delay_seconds(clock_, seconds, pump);
    no_sound();
}

}  // namespace cvn::platform
