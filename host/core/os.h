// The machine under the host: every interface a test replaces to run the
// real host code without the real one, gathered in Host::os.
//
// HostClock, the real host's clock: every wait first brings the terminal up to date
// with the memory screen, and a stop signal (TERM, HUP, INT) wakes it. The
// wait only reports the stop (stop_request()); the host ends the run in its
// own frames (act_on_stop), so the line is hung up and the terminal put back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/comport.h"

namespace cvn::platform {
class Keyboard;
class ProcessRunner;
class Screen;
class Speaker;
class SpellService;
class StopSignals;
}  // namespace cvn::platform

namespace cvn::host {

struct Host;

struct Os {
    platform::Clock* clock = nullptr;
    platform::Screen* screen = nullptr;
    platform::Keyboard* keyboard = nullptr;
    platform::Speaker* speaker = nullptr;
    // Opens the line for COM_INSTALL; the real host uses open_com_port with
    // the node and work directory, a test hands out its fake line.
    std::function<platform::ComOpen(int port)> open_line;
    platform::EnvLookup env = platform::process_env;
    // No terminal (a service, a test, a stdio line): the screen is memory
    // only and console questions get an empty answer at once.
    bool headless = true;
    // Where a host with no terminal sends the lines a sysop would read at
    // start-up or at a fatal end (standard error for the real host), so a
    // service manager's journal or a script sees why a node stopped.
    std::function<void(std::string_view)> report_line;
    // Runs other programs (the shell, a program on the caller's line); null
    // means the system's runner.
    platform::ProcessRunner* runner = nullptr;
    // Free bytes of the file system holding a path (-1: cannot tell); empty
    // means platform::free_disk_space.
    std::function<std::int64_t(std::string_view path)> free_space;
    // Hands the terminal to an interactive program and takes it back
    // (main.cpp fills these in when there is a terminal).
    std::function<void()> console_suspend;
    std::function<void()> console_resume;
    // Files may be mapped into memory (a user insertion moves its records
    // through a mapping); off, they are read and written a record at a time,
    // as on a file system without mappings.
    bool map_files = true;
    // Called after every user record written: where a test stops a node
    // dead in the middle of an insertion.
    std::function<void()> after_user_write;
    // The spelling dictionary; null means the host opens its own.
    platform::SpellService* speller = nullptr;
};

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
    bool wait_lock(int fd, bool exclusive, double seconds) override { return inner_.wait_lock(fd, exclusive, seconds); }

private:
    platform::Clock& inner_;
    std::function<void()> refresh_;
    double last_refresh_ = -1.0;
    Host* host_ = nullptr;
    std::unique_ptr<platform::StopSignals> signals_;
};

}  // namespace cvn::host
