// A host in a box: the real host code against a fake clock, a fake line, a
// fake keyboard and the memory screen, in a scratch board directory.
//
// A test types as the caller (line.type("JOHN SMITH\r")) or as the sysop
// (keyboard.press(scan::f2)), runs a host operation and reads what the caller
// got (line.take_output()) and what the local screen shows (screen.row_text).
//
// A test fixture is this box plus the parts its tests need, each a small
// class template over the fixture (CallerIo<F>, MenuBoard<F>, ...) that
// reaches the box through the fixture; a fixture names its parts and runs
// their set-up steps in its constructor, so no fixture builds on another.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/core/host.h"
#include "platform/fake_clock.h"
#include "platform/fake_line.h"
#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "scratch_config.h"

namespace cvn::test {

// A Tuesday morning, far from midnight.
inline platform::LocalTime default_start() {
    platform::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 10;
    t.hour = 10;
    return t;
}

class HostFixture : public ::testing::Test {
public:
    explicit HostFixture(const platform::LocalTime& start = default_start())
        : clock(start), speaker(clock) {
        char tmpl[] = "/tmp/cvn-host-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (made == nullptr) std::abort();
        dir = made;
        // What the host writes in "the current directory" (the external's
        // data file, a door file named without a directory) stays in the
        // test's own board, never where the tests were started.
        std::error_code cwd_ec;
        old_cwd = std::filesystem::current_path(cwd_ec);
        std::filesystem::current_path(dir);

        h.os.clock = &clock;
        h.os.screen = &screen;
        h.os.keyboard = &keyboard;
        h.os.speaker = &speaker;
        h.os.headless = true;
        h.os.open_line = [this](int port) {
            platform::ComOpen r;
            if (port < 1 || port > 4) {
                r.result = port == 0 ? 0 : 1;
                return r;
            }
            if (!line_present) {
                r.result = 2;
                r.error = "no line in this test";
                return r;
            }
            r.port = std::make_unique<LineRef>(line);
            return r;
        };
        h.os.env = [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };

        // The setup program's usual values, pointed at the scratch board.
        auto& c = h.config;
        c = scratch_config(dir);
        c.NETWORK_DELAY = 15;
        c.INACTIVITY_REMIND = 30;
        c.SYSOP_AVAIL = 8 * 60;
        c.SYSOP_UNAVAIL = 22 * 60;
        c.SYSTEM_NAME = "Test Board";

        // A breach of the re-entry rule stops the test, whatever the build.
        h.in.reentry.fatal = true;
    }

    ~HostFixture() override {
        std::error_code ec;
        if (!old_cwd.empty()) std::filesystem::current_path(old_cwd, ec);
        std::filesystem::remove_all(dir, ec);
    }

    // Path of a file in the board directory.
    std::string board(const std::string& name) const { return dir + "/" + name; }

    // The host owns its line (it opens and drops it around children); the
    // test keeps the FakeLine and hands out a view of it.
    class LineRef : public platform::ComPort {
    public:
        explicit LineRef(platform::FakeLine& l) : l_(l), connection_(l.connection()) {}
        int wait_fd() const override { return l_.wait_fd(); }
        bool pending() const override { return live() && l_.pending(); }
        void on_readable() override { l_.on_readable(); }
        double wake_time() const override { return l_.wake_time(); }
        std::size_t read(std::uint8_t* b, std::size_t n) override { return live() ? l_.read(b, n) : 0; }
        std::size_t write(const std::uint8_t* b, std::size_t n) override { return live() ? l_.write(b, n) : n; }
        bool output_pending() const override { return live() && l_.output_pending(); }
        void pump_output() override {
            if (live()) l_.pump_output();
        }
        bool carrier() const override { return live() && l_.carrier(); }
        bool ring() const override { return live() && l_.ring(); }
        void set_dtr(bool on) override {
            if (live()) l_.set_dtr(on);
        }
        void set_speed(unsigned bps) override {
            if (live()) l_.set_speed(bps);
        }
        bool open() const override { return live() && l_.open(); }
        int write_fd() const override { return l_.write_fd(); }
        bool carrier_changes_wake() const override { return l_.carrier_changes_wake(); }
        platform::LineCharset caller_charset() const override {
            return live() ? l_.caller_charset() : platform::LineCharset::unknown;
        }
        bool choose_charset(platform::LineCharset c) override { return live() && l_.choose_charset(c); }
        void set_transparent(bool on) override {
            if (live()) l_.set_transparent(on);
        }

    private:
        // A view taken before the line was reconnected belongs to the
        // connection that went away.
        bool live() const { return connection_ == l_.connection(); }
        platform::FakeLine& l_;
        int connection_;
    };

    std::string dir;
    std::filesystem::path old_cwd;  // restored when the test ends
    platform::FakeClock clock;
    platform::FakeLine line;
    bool line_present = true;
    platform::Screen screen;
    platform::FakeKeyboard keyboard;
    platform::Speaker speaker;
    std::map<std::string, std::string> env;
    host::Host h;
};

}  // namespace cvn::test
