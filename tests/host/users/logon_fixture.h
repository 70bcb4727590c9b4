// A caller on the line in front of the logon: a board with a user file made
// by the record codec, the display files the logon shows, and helpers to
// read back the user file and the node's log.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "global/dates.h"
#include "global/log.h"
#include "global/messages.h"
#include "host/core/startup.h"
#include "host/session/log.h"
#include "host/users/logon.h"
#include "host/users/settings.h"
#include "host/users/userfile.h"
#include "tests/host/session/output_fixture.h"
#include "platform/files.h"

namespace cvn::test {

inline std::int32_t packed(int year, int month, int day, int hour = 0, int minute = 0) {
    return pack_date_time(DateTimeFields{year, month, day, hour, minute, 0});
}

class LogonFixture : public HostFixture, public CallerIo<LogonFixture> {
protected:
    LogonFixture() {
        caller_defaults();
        // Every new caller may pass by default; tests that want TOOLOW raise it.
        h.config.SECURITY[7] = 10;
        h.session.user = USERRECORD{};
        line.set_hang_up_on_dtr(true);
        remote_caller();
        h.session.connect_speed = 19200;
        write_text("WELCOME", "Welcome to the test board\r\n");
    }

    static USERRECORD known(const std::string& name, const std::string& password, int level = 50) {
        USERRECORD u;
        u.NAME = name;
        u.PASSWORD = password;
        u.CALLING_FROM = "SOMEWHERE";
        u.PHONE_NUMBER = "555-0100";
        u.ACCESSLEVEL = static_cast<std::uint8_t>(level);
        u.TIME_ALLOWED = 60;
        u.SCRL_LINES = 23;
        for (std::size_t i = 1; i <= 7; ++i) u.COLOR[i] = 7;
        u.LAST_ON = packed(2026, 3, 9, 20, 0);  // yesterday evening
        return u;
    }

    std::string user_file() const { return board("USERFILE.CVN"); }

    void write_users(const std::vector<USERRECORD>& users) {
        std::vector<std::uint8_t> b;
        for (const auto& u : users) {
            const auto r = u.bytes();
            b.insert(b.end(), r.begin(), r.end());
        }
        ASSERT_EQ(platform::write_file_bytes(user_file(), b), 0);
    }
    std::vector<USERRECORD> read_users() const {
        std::vector<std::uint8_t> b;
        std::vector<USERRECORD> out;
        if (platform::read_file_bytes(user_file(), b) != 0) return out;
        for (std::size_t off = 0; off + USERRECORD::SIZE <= b.size(); off += USERRECORD::SIZE)
            out.push_back(USERRECORD::from_bytes(std::span<const std::uint8_t>(b).subspan(off, USERRECORD::SIZE)));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& u : read_users()) out.push_back(u.NAME);
        return out;
    }

    void write_text(const std::string& name, const std::string& text) {
        std::ofstream(board(name), std::ios::binary) << text;
    }

    std::vector<std::string> log_lines() {
        host::FLUSH_LOG(h);
        std::vector<std::string> out;
        std::vector<std::uint8_t> file;
        if (platform::read_file_bytes(host::log_file_path(h), file) != 0) return out;
        for (size_t off = 0; off + LOGLINE::SIZE <= file.size(); off += LOGLINE::SIZE) {
            LOGLINE l;
            l.decode(Bytes(file.data() + off, LOGLINE::SIZE));
            out.push_back(l.LINE);
        }
        return out;
    }
    std::string log_text() {
        std::string all;
        for (const auto& l : log_lines()) all += l + "\n";
        return all;
    }
    bool logged(const std::string& text) { return log_text().find(text) != std::string::npos; }

    // The caller types each line (up to its CR) a second after the last:
    // the logon flushes type-ahead before each name, as a real line would
    // see it arrive while the prompt waits.
    void answer(const std::string& keys) {
        double t = 0.5;
        for (std::size_t start = 0; start < keys.size();) {
            std::size_t end = keys.find('\r', start);
            if (end == std::string::npos) end = keys.size() - 1;
            line.type_after(clock, t, keys.substr(start, end - start + 1));
            t += 1.0;
            start = end + 1;
        }
    }

    // Types the keys and runs the logon; what the caller was sent goes to
    // `out`.
    bool logon(const std::string& keys, std::string& out) {
        answer(keys);
        const bool r = host::LOGON(h);
        out = sent();
        return r;
    }

    // The call was ended: the line dropped or the logoff requested.
    bool dropped() { return !host::ONLINE(h); }

    // The next caller on the same node.
    void next_call() {
        host::reset_call(h);
        line.set_carrier(true);
        h.session.mode = REMOTE;
        h.session.connect_speed = 19200;
    }

    void set_time(int hour, int minute) {
        platform::LocalTime t = default_start();
        t.hour = hour;
        t.minute = minute;
        clock.set_now(t);
    }
};

}  // namespace cvn::test
