// A host for a benchmark: the real clock, a screen in memory, a keyboard
// nobody types on, and a local session with `dir` as its work directory.
#pragma once

#include <string>

#include "global/constants.h"
#include "host/core/host.h"
#include "platform/clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace cvn::bench {

struct LocalHost {
    explicit LocalHost(const std::string& dir) {
        h.os.clock = &clock;
        h.os.screen = &screen;
        h.os.keyboard = &keyboard;
        h.config.WORK_DIRECTORY = dir;
        h.config.NETWORK_DELAY = 15;
        h.session.mode = LOCAL;
    }
    LocalHost(const LocalHost&) = delete;
    LocalHost& operator=(const LocalHost&) = delete;

    platform::RealClock clock;
    platform::Screen screen;
    platform::FakeKeyboard keyboard;
    host::Host h;
};

}  // namespace cvn::bench
