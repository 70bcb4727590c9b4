// A logged-on caller in front of a board with conferences and menus: the
// CONFRNCE.CVN and MENUS.CVN files are written with the record codecs into
// the scratch board, each conference with its own menu directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "global/log.h"
#include "global/menus.h"
#include "global/messages.h"
#include "host/menus/menus.h"
#include "host/messages/conference.h"
#include "host/session/log.h"
#include "tests/host/session/output_fixture.h"
#include "platform/files.h"

namespace cvn::test {

struct Entry {
    char key;
    int level;
    std::string file;
    std::string text;
};

// Conferences and their menus, for a fixture made of a HostFixture and
// CallerIo.
template <class F>
class MenuBoard {
public:
    // A caller logged on at level 20 who was last in conference 1.
    void logged_on_caller() {
        auto& s = self().h.session;
        s.logged_on = true;
        s.user.ACCESSLEVEL = 20;
        s.access_level = 20;
        s.user.LASTBOARD = 1;
    }

    // Menu directory of conference k.
    std::string menu_dir(int k) const { return self().dir + "/CONF" + std::to_string(k); }

    // Records 0..highest; conference k's menus live in CONFk.
    void write_conferences(int highest) {
        std::vector<std::uint8_t> bytes;
        for (int k = 0; k <= highest; ++k) {
            CONFERENCE_TYPE c;
            c.NAME = k == 0 ? "Private Mail" : "Conference " + std::to_string(k);
            c.FILE_NAME = "CONF" + std::to_string(k);
            c.MESSAGE_DIRECTORY = menu_dir(k);
            c.MENU_DIRECTORY = menu_dir(k);
            c.FILE_DIRECTORY = menu_dir(k);
            const auto rec = c.bytes();
            bytes.insert(bytes.end(), rec.begin(), rec.end());
            std::filesystem::create_directories(menu_dir(k));
            // No file areas: an empty FILEAREA.CVN, so joining says nothing.
            std::ofstream(menu_dir(k) + "/FILEAREA.CVN", std::ios::binary);
        }
        ASSERT_EQ(platform::write_file_bytes(self().board("CONFRNCE.CVN"), bytes), 0);
    }

    // A menu as the menu editor leaves it: unused entries end the list.
    static MENU_RECORD_TYPE menu(const std::vector<Entry>& entries, const std::string& cline = "Command? ") {
        MENU_RECORD_TYPE m;
        for (size_t i = 1; i <= 64; ++i) {
            m.MSEL[i] = MENU_END;
            m.MFILE[i] = " ";
            m.MPROMPT[i] = " ";
        }
        size_t i = 1;
        for (const Entry& e : entries) {
            m.MSEL[i] = e.key;
            m.MSEC[i] = static_cast<std::uint8_t>(e.level);
            m.MFILE[i] = e.file;
            m.MPROMPT[i] = e.text;
            ++i;
        }
        m.CLINE = cline;
        return m;
    }

    void write_menus(int conference, const std::vector<MENU_RECORD_TYPE>& menus) {
        std::vector<std::uint8_t> bytes;
        for (const auto& m : menus) {
            const auto rec = m.bytes();
            bytes.insert(bytes.end(), rec.begin(), rec.end());
        }
        ASSERT_EQ(platform::write_file_bytes(menu_dir(conference) + "/MENUS.CVN", bytes), 0);
    }

    static void write_text(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    bool logged(const std::string& text) {
        for (const auto& l : self().temp_log_lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    // Types the keys, runs the menu loop until the call ends (the caller
    // falls silent and is logged off for inactivity, or the loop ends
    // itself) and returns what the caller was sent.
    std::string run(const std::string& keys) {
        self().line.type(keys);
        host::MENU_LOOP(self().h);
        return self().sent();
    }

    // The loop ended by itself, not by the inactivity logoff.
    bool ended_by_inactivity(const std::string& out) const {
        return out.find("logging off due to inactivity") != std::string::npos;
    }

private:
    F& self() { return static_cast<F&>(*this); }
    const F& self() const { return static_cast<const F&>(*this); }
};

class MenuFixture : public HostFixture, public CallerIo<MenuFixture>, public MenuBoard<MenuFixture> {
protected:
    MenuFixture() {
        caller_defaults();
        logged_on_caller();
    }
};

}  // namespace cvn::test
