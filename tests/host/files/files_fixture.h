// A caller in conference 1 of a board with file areas: FILEAREA.CVN and
// FILECOMM.CVN written with the record codecs, each area with a directory
// of its own, and a protocol runner that plays the transfer program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "global/files.h"
#include "host/files/files.h"
#include "tests/host/menus/menus_fixture.h"
#include "platform/fake_process.h"

namespace cvn::test {

class FilesFixture : public HostFixture, public CallerIo<FilesFixture>, public MenuBoard<FilesFixture> {
protected:
    FilesFixture() {
        caller_defaults();
        logged_on_caller();
        remote_caller();
        h.session.connect_speed = 2400;
        h.config.DEFAULT_EXT = "ZIP";
        h.os.runner = &runner;
        h.os.free_space = [](std::string_view) -> std::int64_t { return 50'000'000; };
        h.config.DISK_THRESHOLD = 1;
        write_conferences(1);
        write_menus(1, {menu({{'A', 0, "MENU1", "Alpha"}})});
        h.session.user.K_DOWNLOAD_LIMIT = 0;
        h.session.call_limit = 3600;
        h.session.time_checks = true;
        h.logon.whole_name = "John Smith";
        h.core.node = 1;
    }

    std::string area_dir(int n) const { return dir + "/Area" + std::to_string(n); }
    std::string upload_dir(int n) const { return dir + "/Up" + std::to_string(n); }
    std::string scratch() const { return dir + "/SCRATCH"; }

    // Area n as the file-area editor writes it: all blanks, then the fields.
    AREA_RECORD_TYPE area(int n, const std::string& name) {
        AREA_RECORD_TYPE a = AREA_RECORD_TYPE::blank();
        a.NAME = name;
        a.FILE_DIRECTORY = area_dir(n);
        a.UPLOAD_DIRECTORY = upload_dir(n);
        a.FILE_LIST_FILENAME = "FILES";
        a.UPLOAD_TIME_CREDIT = 1.0;
        a.FLAGS = 0;
        std::filesystem::create_directories(area_dir(n));
        std::filesystem::create_directories(upload_dir(n));
        return a;
    }

    void write_areas(const std::vector<AREA_RECORD_TYPE>& areas, std::size_t extra = 0) {
        std::vector<std::uint8_t> bytes;
        for (const auto& a : areas) {
            const auto b = a.bytes();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        bytes.resize(bytes.size() + extra, ' ');
        ASSERT_EQ(platform::write_file_bytes(menu_dir(1) + "/FILEAREA.CVN", bytes), 0);
    }

    static COMMAND_RECORD_TYPE protocol(const std::string& code, MODE_TYPE mode, int files, const std::string& command,
                                        const std::string& id = "Zmodem") {
        COMMAND_RECORD_TYPE p;
        p.CODE = code;
        p.MODE = mode;
        p.FILES = static_cast<std::uint8_t>(files);
        p.BLOCKSIZE = 1024;
        p.ID = id;
        p.COMMAND = command;
        return p;
    }

    void write_protocols(const std::vector<COMMAND_RECORD_TYPE>& ps) {
        std::vector<std::uint8_t> bytes;
        for (const auto& p : ps) {
            const auto b = p.bytes();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        ASSERT_EQ(platform::write_file_bytes(board("FILECOMM.CVN"), bytes), 0);
    }

    // Two areas, conference 1 joined, area 1 current.
    void two_areas() {
        write_areas({area(1, "Utilities"), area(2, "Games")});
        join();
    }

    void join() {
        host::SELECT_CONFERENCE(h, 1);
        sent();
    }

    void file(const std::string& path, std::size_t size, char fill = 'x') {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_text(path, std::string(size, fill));
    }

    // Runs a file command with the caller's keys typed ahead.
    std::string command(char letter, const std::string& keys) {
        line.type(keys);
        host::FILE_COMMAND(h, letter);
        return sent();
    }

    // One transfer-log line in the columns the host reads.
    static std::string log_line(char status, long bytes, int cps, const std::string& path) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%c%7ld %5u bps %4d cps %3u errors %5u %4u ", status, bytes, 19200u, cps, 0u, 0u,
                      1024u);
        return std::string(buf) + path + "\r\n";
    }

    // A listing entry line as the host writes it.
    static std::string entry(const std::string& name, long size, const std::string& date, const std::string& text) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%-13s%8ld  %s  %s\r\n", name.c_str(), size, date.c_str(), text.c_str());
        return buf;
    }
    static std::string more(const std::string& text) { return std::string(31, ' ') + "| " + text + "\r\n"; }

    std::string transfer_log() const { return board("STAT1.XFR"); }

    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    platform::FakeProcessRunner runner;
};

}  // namespace cvn::test
