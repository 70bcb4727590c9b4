// A caller on the line for the session I/O tests: the host fixture with a
// user record filled in, the serial driver installed on the fake line and
// the allowed input characters start-up would set.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "global/log.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "tests/host/host_fixture.h"
#include "platform/files.h"

namespace cvn::test {

// The caller's side of the line and the node's screen and log, for any
// fixture made of a HostFixture.
template <class F>
class CallerIo {
public:
    // JOHN SMITH on the line with the characters start-up allows.
    void caller_defaults() {
        auto& h = self().h;
        for (int c = 32; c <= 126; ++c) PUT_SET255(h.core.input_chars, c, true);
        auto& u = h.session.user;
        u.NAME = "JOHN SMITH";
        u.SCRL_LINES = 23;
        for (int i = 1; i <= 7; ++i) u.COLOR[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 7);
        h.config.INPUT_BUF = 1024;
        h.config.OUTPUT_BUF = 1;
    }

    // A caller connected through the modem.
    void remote_caller() {
        auto& f = self();
        f.line.set_carrier(true);
        ASSERT_EQ(host::COM_INSTALL(f.h, 1), 0);
        f.h.session.mode = REMOTE;
    }
    void local_caller() { self().h.session.mode = LOCAL; }

    void user_flag(int bit, bool on = true) { SETBIT(self().h.session.user.FLAGS, bit, on); }

    // What the caller has received so far (and forget it).
    std::string sent() {
        host::SERIAL_POLL(self().h);
        return self().line.take_output();
    }

    // Every row of the local screen, trailing blanks removed.
    std::string screen_text() const {
        const auto& screen = self().screen;
        std::string all;
        for (int y = 1; y <= screen.rows(); ++y) {
            std::string row = screen.row_text(y);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            all += row;
            all += '\n';
        }
        return all;
    }

    // The texts of the node's temporary log, oldest first.
    std::vector<std::string> temp_log_lines() {
        std::vector<std::string> out;
        std::vector<std::uint8_t> file;
        if (platform::read_file_bytes(host::temp_log_path(self().h), file) != 0) return out;
        for (size_t off = 0; off + LOGLINE::SIZE <= file.size(); off += LOGLINE::SIZE) {
            LOGLINE l;
            l.decode(Bytes(file.data() + off, LOGLINE::SIZE));
            out.push_back(l.LINE);
        }
        return out;
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
        return n;
    }

private:
    F& self() { return static_cast<F&>(*this); }
    const F& self() const { return static_cast<const F&>(*this); }
};

class IoFixture : public HostFixture, public CallerIo<IoFixture> {
protected:
    IoFixture() { caller_defaults(); }
};

}  // namespace cvn::test
