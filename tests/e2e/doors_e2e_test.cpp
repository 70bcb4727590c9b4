// Doors end to end. The board's example door: a telnet caller picks it from
// the main menu, the host leaves with the door's level, the node script runs
// the batch file whose door reaches the caller through cvmodem --attach, and
// the host comes back with the caller at the menu, logged on once. And a
// program run with ~RI on the caller's line, every byte value both ways.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "board_util.h"
#include "global/text.h"
#include "global/user.h"
#include "platform/files.h"
#include "platform/telnet_link.h"

namespace cvn::e2e {
namespace {

TEST(DoorsE2E, ExampleDoorThroughTheNodeScriptAndBackToTheMenu) {
    InitBoard board;
    ASSERT_EQ(board.init_code, 0) << board.init_output();
    BoardBank bank(board, 1);
    ASSERT_TRUE(bank.ok()) << bank.log();
    const pid_t script = start_node_script(board, 1, board.root + "/node.out");
    ASSERT_GT(script, 0);
    ASSERT_TRUE(node_ready(bank)) << bank.log();

    {
        Call c(answered_caller(bank.addr(), 40));
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.expect("Enter your First and Last Name: "));
        c.type("JOHN SMITH\r");
        ASSERT_TRUE(c.expect("?: "));
        c.type("C\r");
        ASSERT_TRUE(c.expect("Enter password for future use: "));
        c.type("SECRET\r");
        ASSERT_TRUE(c.expect("Enter again for verification : "));
        c.type("SECRET\r");
        ASSERT_TRUE(c.expect("Where are you calling from [City State]: "));
        c.type("Springfield IL\r");
        ASSERT_TRUE(c.expect("Phone Number: "));
        c.type("555-123-4567\r");
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("\r");
        ASSERT_TRUE(c.expect(MAIN_PROMPT, 30));
        c.type("D");
        ASSERT_TRUE(c.expect("Hello JOHN, this is the example door.", 30)) << c.seen();
        ASSERT_TRUE(c.expect("Press any key"));
        c.type("x");
        // The host is back: the menu again, without a logon.
        ASSERT_TRUE(c.expect(MAIN_PROMPT, 40)) << c.seen();
        c.type("G");
        ASSERT_TRUE(c.expect("Thanks for calling, "));
        EXPECT_TRUE(c.hung_up());
    }
    EXPECT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 20)) << board.log_text();
    EXPECT_EQ(board.logged("ON LINE: JOHN SMITH"), 1) << board.log_text();
    EXPECT_EQ(board.logged("EXTERNAL: 10"), 1) << board.log_text();
    EXPECT_EQ(board.logged("JOHN SMITH returned from external"), 1) << board.log_text();
    EXPECT_EQ(board.logged("OFF LINE"), 1) << board.log_text();

    // One call in the caller's record, though it was saved at the door too.
    std::vector<std::uint8_t> users;
    ASSERT_EQ(platform::read_file_bytes(board.work + "/USERFILE.CVN", users), 0);
    int found = 0;
    for (std::size_t off = 0; off + USERRECORD::SIZE <= users.size(); off += USERRECORD::SIZE) {
        const USERRECORD u = USERRECORD::from_bytes(std::span<const std::uint8_t>(users).subspan(off, USERRECORD::SIZE));
        if (trim(u.NAME) != "JOHN SMITH") continue;
        ++found;
        EXPECT_EQ(u.TIMESON, 1);
    }
    EXPECT_EQ(found, 1);

    // The host under the script ends on SIGTERM with 0, and the script with it.
    for (pid_t p : children_of(script)) kill(p, SIGTERM);
    EXPECT_EQ(finish(script, 20), 0) << slurp(board.root + "/node.out");
}

// Every byte value once, in ascending order.
std::string every_byte() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

// The data in what a telnet peer sent: negotiations, subnegotiations and
// other commands left out, IAC IAC as the byte 255.
std::string telnet_data(std::string_view raw) {
    using namespace platform;
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(raw[i]);
        if (c != TN_IAC) {
            out.push_back(raw[i]);
            continue;
        }
        if (++i >= raw.size()) break;
        const auto cmd = static_cast<std::uint8_t>(raw[i]);
        if (cmd == TN_IAC) {
            out.push_back(raw[i]);
        } else if (cmd >= TN_WILL && cmd <= TN_DONT) {
            ++i;  // the option
        } else if (cmd == TN_SB) {
            while (i + 1 < raw.size() && !(static_cast<std::uint8_t>(raw[i]) == TN_IAC &&
                                           static_cast<std::uint8_t>(raw[i + 1]) == TN_SE))
                ++i;
            ++i;
        }
    }
    return out;
}

// `data` as a telnet client sends it: 255 doubled, and in normal mode a CR
// as CR NUL (the bank hands the host a lone CR either way).
std::string telnet_escaped(const std::string& data, bool binary) {
    std::string out;
    for (char ch : data) {
        out.push_back(ch);
        if (static_cast<std::uint8_t>(ch) == platform::TN_IAC) out.push_back(ch);
        if (ch == '\r' && !binary) out.push_back('\0');
    }
    return out;
}

// A caller of node 1 takes a menu entry whose display file runs a small
// shell door with ~RI and tests its exit code with ~IE.
class RunChildE2e : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        ASSERT_EQ(platform::write_file_text(board.root + "/EVERY.BIN", every_byte()), 0);
        const std::string door = board.root + "/ECHODOOR.SH";
        // Says it is ready, takes 256 bytes, gives them back, then sends
        // every byte value, and ends with the code it was given.
        const std::string script = "#!/bin/sh\n"
                                   "printf 'DOOR READY\\r\\n'\n"
                                   "head -c 256 > '" + board.root + "/GOT.BIN'\n"
                                   "cat '" + board.root + "/GOT.BIN' '" + board.root + "/EVERY.BIN'\n"
                                   "exit \"$1\"\n";
        ASSERT_EQ(platform::write_file_text(door, script), 0);
        ASSERT_EQ(::chmod(door.c_str(), 0755), 0);
        start();
    }
    // The main menu's door entry runs this display file.
    void door_file_runs(const std::string& arguments) {
        const std::vector<std::string> lines = {
            "~RI " + board.root + "/echodoor.sh " + arguments,
            "~IE= 7", "The door ended with seven.",
            "~IE= 3", "The door ended with three.",
            "~IE< 3", "The door ended below three.",
            "Back from the door."};
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        ASSERT_EQ(platform::write_file_text(board.root + "/PUBLIC/DOOR.CMD", text), 0);
    }
};

TEST_F(RunChildE2e, EveryByteBothWaysThroughThePtyAndTelnetAndTheExitCodeDrivesIE) {
    struct Case {
        bool binary;  // the caller sends in telnet binary mode
        int code;
        const char* shown;
        const char* name;
    };
    const Case cases[] = {
        {true, 7, "The door ended with seven.", "JOHN SMITH"},
        {false, 3, "The door ended with three.", "MARY JONES"},
    };
    const std::string all = every_byte();
    // What the caller sends: every value backwards, but with CR LF together,
    // which a client not in binary mode must send as CR NUL LF.
    std::string sent(all.rbegin(), all.rend());
    sent.erase(sent.find('\n'), 1);
    sent.insert(sent.find('\r') + 1, "\n");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        door_file_runs(std::to_string(k.code));
        Call& c = call();
        ASSERT_TRUE(c.ok()) << "no answer";
        if (k.binary) {
            // Takes up the bank's offer of binary both ways.
            using namespace platform;
            c.type({char(TN_IAC), char(TN_WILL), char(OPT_BINARY), char(TN_IAC), char(TN_DO), char(OPT_BINARY)});
        }
        ASSERT_EQ(register_caller(c, k.name), "") << "did not come";
        std::remove((board.root + "/GOT.BIN").c_str());
        c.type("D");
        ASSERT_TRUE(c.expect("DOOR READY", 30));
        c.type(telnet_escaped(sent, k.binary));

        // What the door sent after its greeting: the caller's bytes back,
        // then every byte value, each exactly once.
        const std::string mark = "DOOR READY\r\n";
        auto door_output = [&] {
            const std::string d = telnet_data(c.caller().got());
            const auto at = d.rfind(mark);
            return at == std::string::npos ? std::string() : d.substr(at + mark.size());
        };
        ASSERT_TRUE(eventually([&] { c.caller().read_for(0.05); return door_output().size() >= 512; }, 20))
            << door_output().size();
        EXPECT_EQ(door_output().substr(0, 512), sent + all);
        EXPECT_EQ(slurp(board.root + "/GOT.BIN"), sent);

        ASSERT_TRUE(c.expect("Back from the door.", 20));
        const std::string seen = c.seen();
        for (const char* line : {"The door ended with seven.", "The door ended with three.",
                                 "The door ended below three."})
            EXPECT_EQ(seen.find(line) != std::string::npos, std::string(line) == k.shown) << line;
        ASSERT_TRUE(c.expect(MAIN_PROMPT, 20));
        c.type("G");
        ASSERT_TRUE(c.expect("Thanks for calling, "));
        EXPECT_TRUE(c.hung_up());
        EXPECT_TRUE(eventually([&] {
            return board.logged("EXEC: " + board.root + "/ECHODOOR.SH " + std::to_string(k.code)) == 1;
        }, 10)) << board.log_text();
    }
}

}  // namespace
}  // namespace cvn::e2e
