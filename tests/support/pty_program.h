// A program on a pseudo-terminal of its own (80 x 25, its own session), for
// tests that drive a whole program the way a person at a terminal would.
// What it writes is collected by a thread, so it never blocks on a full
// terminal; a model of the screen reads the same bytes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/terminal_model.h"

namespace cvn::test {

class PtyProgram {
public:
    // Runs argv[0] (looked up along PATH) with `env` (NAME=VALUE) added.
    PtyProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Typed at the terminal, as one write.
    void type(const std::string& s);
    // Everything the program wrote so far.
    std::string got();
    bool wait_for(const std::string& text, double seconds);
    // What the terminal shows now: a program that redraws only the cells
    // that changed shows a text whole only on the screen.
    const TerminalModel& screen();
    bool screen_shows(const std::string& text, double seconds);
    // Exit code once the program ended, -1 while it runs. What it wrote last
    // may still be in the terminal when it ends: that is read first, up to
    // the end of the terminal (every holder gone).
    int exit_code(double seconds);
    // Every process of the session: the program and what it started.
    void kill_all();

private:
    void pump();
    pid_t pid_ = -1;
    int fd_ = -1;
    int code_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<bool> drained_{false};
    std::thread reader_;
    std::mutex m_;
    std::string got_;
    TerminalModel screen_;
    std::size_t fed_ = 0;
};

}  // namespace cvn::test
