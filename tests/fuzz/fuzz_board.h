// A node with a caller on line, for the targets that feed a file to the
// host: a scratch board of its own, the fake clock (a prompt's wait costs no
// time; a caller who has nothing more to type is logged off for inactivity),
// the fake line and keyboard, and a process runner that starts nothing.
//
// What the input names stays inside the scratch board: every path separator
// and drive colon becomes an underscore before the file is written, so a
// file the input shows, writes answers to or names for a door information
// file is always a plain name in the board's directory, never a file
// elsewhere on the machine. The board is emptied after every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "global/config.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/serial.h"
#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/fake_line.h"
#include "platform/fake_process.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace cvn::fuzz {

// The scratch board, made once and removed when the program ends.
inline const std::string& board_dir() {
    struct Board {
        std::string dir;
        Board() {
            namespace fs = std::filesystem;
            std::random_device rd;
            const fs::path p = fs::temp_directory_path() / ("cvn-fuzz-" + std::to_string(rd()));
            fs::create_directories(p);
            dir = p.string();
        }
        ~Board() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static const Board board;
    return board.dir;
}

// The board is the current directory while an input runs (relative names in
// it land there too); the fuzzer's own relative paths hold again after it.
class InBoard {
public:
    InBoard() : was_(std::filesystem::current_path()) { std::filesystem::current_path(board_dir()); }
    ~InBoard() {
        std::error_code ec;
        std::filesystem::current_path(was_, ec);
    }
    InBoard(const InBoard&) = delete;
    InBoard& operator=(const InBoard&) = delete;

private:
    std::filesystem::path was_;
};

// An input is a file and, after its first NUL byte, what the caller types.
struct FuzzInput {
    std::string_view file;
    std::string_view keys;
};
inline FuzzInput split_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const auto nul = all.find('\0');
    if (nul == std::string_view::npos) return {all, "YES\rY\r1\rQ\r"};
    return {all.substr(0, nul), all.substr(nul + 1)};
}

// The input's file as a file of the board, its names kept inside it.
inline std::string board_file(std::string_view file, const std::string& name) {
    std::string text(file);
    for (char& c : text)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    const std::string path = board_dir() + "/" + name;
    platform::write_file_text(path, text);
    return path;
}

// Everything an input left in the board goes.
inline void empty_board() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(board_dir(), ec)) std::filesystem::remove_all(e.path(), ec);
}

// A logged-on remote caller on node 1 who types nothing.
class FuzzNode {
    InBoard in_board_;

public:
    FuzzNode() {
        h.os.clock = &clock;
        h.os.screen = &screen;
        h.os.keyboard = &keyboard;
        h.os.runner = &runner;
        h.os.headless = true;
        h.os.env = [](const std::string&) { return std::optional<std::string>(); };
        h.os.open_line = [this](int) {
            platform::ComOpen r;
            r.port = std::move(line_owned);
            if (!r.port) r.result = platform::com_result::no_hardware;
            return r;
        };
        CONFIG_RECORD& c = h.config;
        c.COMM_PORT = 1;
        c.BAUD_RATE = 64;
        c.INACTIVITY_TIME = 180;
        c.SYSOP_NAME = "SYSOP";
        c.WORK_DIRECTORY = board_dir();
        c.SCRATCH_DIRECTORY = board_dir();
        c.INPUT_BUF = 256;
        c.OUTPUT_BUF = 256;
        c.COMMAND_CHAR = '~';
        for (int i = 1; i <= 11; ++i) c.SECURITY[i] = static_cast<std::uint8_t>(10 * i);
        h.core.node = 1;
        h.core.temp_log_name = board_dir() + "/TEMPLOG.1";
        h.core.user_file_name = board_dir() + "/USERFILE.CVN";
        for (int ch = 32; ch <= 126; ++ch) PUT_SET255(h.core.input_chars, ch, true);
        auto& u = h.session.user;
        u.NAME = "JOHN SMITH";
        u.SCRL_LINES = 23;
        u.ACCESSLEVEL = 20;
        u.TIME_ALLOWED = 60;
        h.session.access_level = 20;
        h.session.logged_on = true;
        line->set_carrier(true);
        host::COM_INSTALL(h, 1);
        h.session.mode = REMOTE;
        h.session.connect_speed = 19200;
        h.session.logon_time = clock.now();
    }

    // The caller types `keys` a line at a time (up to each CR), a line every
    // two seconds from the start, so questions asked on the way are answered.
    void caller_types(std::string_view keys) {
        double at = 2.0;
        for (int lines = 0; !keys.empty() && lines < 64; ++lines, at += 2.0) {
            const auto cr = keys.find('\r');
            const std::size_t n = cr == std::string_view::npos ? keys.size() : cr + 1;
            line->type_after(clock, at, std::string(keys.substr(0, n)));
            keys.remove_prefix(n);
        }
    }

    // Runs a host operation to its end or to the host's own end.
    void run(const std::function<void()>& fn) { host::run_until_halt(h, fn); }

    platform::FakeClock clock{start()};
    platform::Screen screen;
    platform::FakeKeyboard keyboard;
    platform::FakeProcessRunner runner;
    std::unique_ptr<platform::FakeLine> line_owned = std::make_unique<platform::FakeLine>();
    platform::FakeLine* line = line_owned.get();
    host::Host h;

private:
    static platform::LocalTime start() {
        platform::LocalTime t;
        t.year = 2026;
        t.month = 3;
        t.day = 10;
        t.hour = 10;
        return t;
    }
};

}  // namespace cvn::fuzz
