// The silent speaker keeps the time its tones took, on the clock.
#include <gtest/gtest.h>

#include "platform/fake_clock.h"
#include "platform/sound.h"

namespace cvn::platform {
namespace {

TEST(Speaker, ToneTakesItsTimeAndSoundsMeanwhile) {
    FakeClock clock;
    int bells = 0;
    Speaker speaker(clock, [&] { ++bells; });
    bool heard = false;
    unsigned pitch = 0;
    clock.after(0.05, [&] {
        heard = speaker.sounding();
        pitch = speaker.frequency();
    });
    const double start = clock.monotonic();
    speaker.tone(200, 0.1);  // the forms' beep
    EXPECT_NEAR(clock.monotonic() - start, 0.1, 1e-9);
    EXPECT_TRUE(heard);
    EXPECT_EQ(pitch, 200u);
    EXPECT_FALSE(speaker.sounding());
    EXPECT_EQ(bells, 1);
}

TEST(Speaker, SweepRingsOnceAndLastsOnlyItsPauses) {
    FakeClock clock;
    int bells = 0;
    Speaker speaker(clock, [&] { ++bells; });
    const double start = clock.monotonic();
    // A page's sweep: 200..5000 Hz in 1 Hz steps, a 0.01 s pause every
    // 1000 steps.
    int steps = 0;
    for (unsigned f = 200; f <= 5000; ++f) {
        speaker.sound(f);
        if (++steps % 1000 == 0) delay_seconds(clock, 0.01);
    }
    speaker.no_sound();
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(speaker.starts(), 1u);
    EXPECT_NEAR(clock.monotonic() - start, 0.04, 1e-9);

    speaker.sound(440);
    EXPECT_EQ(bells, 2);
}

TEST(Speaker, WithoutBellIsSilentButTimed) {
    FakeClock clock;
    Speaker speaker(clock);
    const double start = clock.monotonic();
    speaker.tone(1000, 0.5);
    EXPECT_NEAR(clock.monotonic() - start, 0.5, 1e-9);
    EXPECT_EQ(speaker.starts(), 1u);
}

}  // namespace
}  // namespace cvn::platform
