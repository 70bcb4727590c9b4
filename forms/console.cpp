#include "forms/console.h"

#include <cstdio>

namespace cvn::forms {

std::string TerminalLauncher::find(std::string_view name) {
    const std::string own = platform::own_program_directory();
    if (!own.empty())
        if (auto p = platform::find_program(name, own)) return *p;
    if (auto p = platform::find_program(name)) return *p;
    return {};
}

Launcher::Result TerminalLauncher::run(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    display_.suspend();
    const platform::RunResult r = runner_.run(argv, platform::RunOptions{});
    display_.resume();
    return Result{r.started, r.error};
}

Console::Console(std::unique_ptr<platform::Display> display)
    : display_(std::move(display)),
      keyboard_(std::make_unique<platform::TerminalKeyboard>(display_->terminal()->input_fd(), clock_)),
      launcher_(std::make_unique<TerminalLauncher>(*display_)),
      form_(screen_, *keyboard_, clock_) {
    form_.launcher = launcher_.get();
    form_.refresh = [this] { display_->refresh(screen_); };
    screen_.set_text_attr(MESSAGE_ATTR);
    screen_.clr_scr();
}

std::unique_ptr<Console> Console::open(std::string& error) {
    int rows = 0, columns = 0;
    if (!platform::terminal_size(0, rows, columns) || !platform::terminal_size(1, rows, columns)) {
        error = "This editor needs a terminal: standard input and output must be one.";
        return nullptr;
    }
    if (rows < 25 || columns < 80) {
        error = "This editor needs a terminal of at least 80 columns and 25 lines; this one has " +
                std::to_string(columns) + " columns and " + std::to_string(rows) + " lines.";
        return nullptr;
    }
    auto display = platform::Display::open(false);
    if (!display || display->headless()) {
        error = "This editor could not take over the terminal.";
        return nullptr;
    }
    return std::unique_ptr<Console>(new Console(std::move(display)));
}

Console::~Console() = default;

void Console::finish() {
    screen_.set_cursor_shape(platform::CursorShape::underline);
    screen_.full_window();
    screen_.set_text_attr(platform::attr_normal);
    screen_.clr_scr();
    display_->refresh(screen_);
}

int run_on_console(int (*body)(Form&, int, char**), int argc, char** argv) {
    std::string error;
    auto console = Console::open(error);
    if (!console) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int code = body(console->form(), argc, argv);
    console->finish();
    return code;
}

}  // namespace cvn::forms
