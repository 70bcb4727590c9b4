// A host for a benchmark: the real clock, a screen in memory, a keyboard
// nobody types on, and a local session with `dir` as its work directory.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "global/constants.h"
#include "global/messages.h"
#include "host/core/host.h"
#include "platform/clock.h"
#include "platform/files.h"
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

// Milliseconds of the steady clock, and the median of a run's timings.
inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CONFRNCE.CVN in `dir`: Mail (0) and General (1), both keeping their
// bases and menus in `dir`. False when it could not be written.
inline bool write_mail_and_general(const std::string& dir) {
    std::vector<std::uint8_t> conf;
    for (int k = 0; k <= 1; ++k) {
        CONFERENCE_TYPE c;
        c.NAME = k == 0 ? "Mail" : "General";
        c.FILE_NAME = k == 0 ? "MAIL" : "GENERAL";
        c.MESSAGE_DIRECTORY = dir;
        c.MENU_DIRECTORY = dir;
        c.FILE_DIRECTORY = dir;
        const auto b = c.bytes();
        conf.insert(conf.end(), b.begin(), b.end());
    }
    return platform::write_file_bytes(dir + "/CONFRNCE.CVN", conf) == 0;
}

}  // namespace cvn::bench
