// What the start-up, event and error tests share: the board's files made
// with the record codecs, and the activity log read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/handover.h"
#include "global/log.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/log.h"
#include "host/session/serial.h"
#include "host/users/logon.h"
#include "host/users/userfile.h"
#include "tests/host/host_fixture.h"
#include "platform/files.h"

namespace cvn::test {

// A LocalTime on a date (weekday computed by the fake clock).
inline platform::LocalTime at(int year, int month, int day, int hour, int minute) {
    platform::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    return t;
}

class CoreFixture : public HostFixture {
protected:
    CoreFixture() { env["CVNPATH"] = dir; }
    explicit CoreFixture(const platform::LocalTime& start) : HostFixture(start) { env["CVNPATH"] = dir; }

    // CNFIG<node>.CVN from the fixture's configuration.
    void write_config(int node = 1) {
        const auto bytes = h.config.bytes();
        ASSERT_EQ(platform::write_file_bytes(board("CNFIG" + std::to_string(node) + ".CVN"), bytes), 0);
    }

    void write_text(const std::string& name, const std::string& text) {
        ASSERT_EQ(platform::write_file_text(board(name), text), 0);
    }

    // Every line of LOGFILE.CVN after its filler record, and of the node's
    // temporary log when something was left there.
    std::vector<LOGLINE> log_records() {
        std::vector<LOGLINE> out;
        for (const std::string& name : {std::string("LOGFILE.CVN"), std::string("TEMPLOG.1")}) {
            std::vector<std::uint8_t> b;
            if (platform::read_file_bytes(board(name), b) != 0) continue;
            const std::size_t first = name == "LOGFILE.CVN" ? 1 : 0;
            for (std::size_t i = first; (i + 1) * LOGLINE::SIZE <= b.size(); ++i)
                out.push_back(LOGLINE::from_bytes(std::span<const std::uint8_t>(b).subspan(i * LOGLINE::SIZE, LOGLINE::SIZE)));
        }
        return out;
    }
    // The texts after the date and time stamp.
    std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        for (const auto& l : log_records()) {
            std::string s = l.LINE;
            while (!s.empty() && s.back() == ' ') s.pop_back();
            out.push_back(s.size() > 15 ? s.substr(15) : s);
        }
        return out;
    }
    bool logged(const std::string& text) {
        for (const auto& t : log_texts())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    // Everything on the local screen, row by row.
    std::string screen_text() const {
        std::string s;
        for (int y = 1; y <= screen.rows(); ++y) s += screen.row_text(y) + "\n";
        return s;
    }

    // The node as run_host sets it up, for tests of single operations.
    void as_node_1() {
        h.core.node = 1;
        h.core.handover_name = board("EXITDATA.1");
        h.core.temp_log_name = board("TEMPLOG.1");
    }

    // A remote caller on the installed fake line.
    void remote_caller() {
        ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
        line.set_carrier(true);
        h.session.mode = REMOTE;
        h.session.connect_speed = 19200;
    }

    int run(std::vector<std::string> args) { return host::run_host(h, args); }
};

}  // namespace cvn::test
