// A caller on the line for the prompt, macro and display-file tests.
#pragma once

#include <string>
#include <vector>

#include "host/menus/display.h"
#include "host/menus/macros.h"
#include "host/menus/prompts.h"
#include "tests/host/session/output_fixture.h"
#include "platform/files.h"

namespace cvn::test {

class PromptsFixture : public HostFixture, public CallerIo<PromptsFixture> {
protected:
    PromptsFixture() {
        caller_defaults();
        h.session.logged_on = true;
        h.session.access_level = 50;
        h.session.user.ACCESSLEVEL = 60;
        // The display names the logon forms from JOHN SMITH.
        h.logon.whole_name = "John Smith";
        h.logon.first_name = "John";
        h.logon.last_name = "Smith";
    }

    static std::string esc(const std::string& attribute) { return "\x1b[" + attribute + "m"; }

    // A text file in the board directory, lines ended CR LF.
    void write_lines(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        ASSERT_EQ(platform::write_file_text(board(name), text), 0);
    }

    // What the node's temporary log holds, as raw text.
    std::string log_text() {
        std::vector<std::uint8_t> bytes;
        platform::read_file_bytes(host::temp_log_path(h), bytes);
        return std::string(bytes.begin(), bytes.end());
    }
};

}  // namespace cvn::test
