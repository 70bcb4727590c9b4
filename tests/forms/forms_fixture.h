// A form on the in-memory screen with scripted keys and the fake clock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/form.h"
#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace cvn::forms::testing {

// Keys typed by a test; once they are used up the keyboard counts as gone,
// so a form that wants more ends instead of waiting for ever.
class ScriptKeyboard : public platform::FakeKeyboard {
public:
    bool present() const override { return unread() > 0; }
    ScriptKeyboard& keys(std::string_view text) {
        type(text);
        return *this;
    }
    ScriptKeyboard& ext(std::uint8_t scan) {
        press(scan);
        return *this;
    }
    // Called before the n-th key byte (from 1) is handed out: what another
    // program does at that moment.
    std::function<void(std::size_t)> before_read;
    int read_key() override {
        ++reads_;
        if (before_read) before_read(reads_);
        return FakeKeyboard::read_key();
    }
    std::size_t reads() const { return reads_; }

private:
    std::size_t reads_ = 0;
};

class RecordingLauncher : public Launcher {
public:
    std::string found;  // what find() answers
    Result result{true, 0};
    std::vector<std::string> looked_up;
    struct Call {
        std::string path;
        std::vector<std::string> args;
    };
    std::vector<Call> calls;

    std::string find(std::string_view name) override {
        looked_up.emplace_back(name);
        return found;
    }
    Result run(const std::string& path, const std::vector<std::string>& args) override {
        calls.push_back({path, args});
        return result;
    }
};

struct FormFixture {
    platform::Screen screen;
    platform::FakeClock clock;
    ScriptKeyboard keys;
    Form form{screen, keys, clock};

    FormFixture() { clear_form_window(form); }

    // The text of form row `row` (screen row row + 3), columns a..b.
    std::string form_row(int row, int from = 1, int to = 80) const {
        return screen.row_text(FORM_TOP + row - 1, from, to);
    }
    std::uint8_t attr_at(int column, int row) const { return screen.cell(column, FORM_TOP + row - 1).attr; }
};

}  // namespace cvn::forms::testing
