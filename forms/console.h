// The real terminal behind an editor's form: the PC text screen drawn on the
// terminal the sysop runs it in, its keys decoded to PC scan codes, and
// sibling editors started on the same terminal. The terminal is handed back
// in its own modes on every way out (the platform's Terminal guard sees to
// signals).
#pragma once

#include <memory>
#include <string>

#include "forms/form.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace cvn::forms {

class TerminalLauncher : public Launcher {
public:
    explicit TerminalLauncher(platform::Display& display) : display_(display) {}
    // Beside the running program first, then along PATH.
    std::string find(std::string_view name) override;
    Result run(const std::string& path, const std::vector<std::string>& args) override;

private:
    platform::Display& display_;
    platform::SystemProcessRunner runner_;
};

class Console {
public:
    // Null, with `error` saying why, when standard input and output are not
    // a terminal of at least 80 x 25 cells or it cannot be taken over.
    static std::unique_ptr<Console> open(std::string& error);
    ~Console();

    Form& form() { return form_; }
    platform::Screen& screen() { return screen_; }
    // The end every editor makes: underline cursor, full screen cleared.
    void finish();

private:
    explicit Console(std::unique_ptr<platform::Display> display);

    platform::Screen screen_;
    platform::RealClock clock_;
    std::unique_ptr<platform::Display> display_;
    std::unique_ptr<platform::TerminalKeyboard> keyboard_;
    std::unique_ptr<TerminalLauncher> launcher_;
    Form form_;
};

// Runs an editor's body on the terminal; when there is no usable terminal
// the reason goes to standard error and the result is 1.
int run_on_console(int (*body)(Form&, int, char**), int argc, char** argv);

}  // namespace cvn::forms
