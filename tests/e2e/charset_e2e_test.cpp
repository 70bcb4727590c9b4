// Callers' character sets through the whole chain: a telnet client that
// says it is a UTF-8 xterm (TTYPE xterm-256color, NEW-ENVIRON LANG
// en_US.UTF-8) is shown the board's CP437 box drawing and accents as
// Unicode and types UTF-8 back, a client that says nothing gets the PC's
// bytes unchanged, and a Zmodem download through the UTF-8 caller's line
// arrives byte for byte.
#include <gtest/gtest.h>

#include "board_util.h"
#include "global/bitmap.h"
#include "global/config.h"
#include "zmodem_call.h"

namespace cvn::e2e {
namespace {

constexpr unsigned char TTYPE = 24, NEW_ENVIRON = 39;

std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

// A caller whose telnet client agrees to tell its terminal and answers the
// bank's questions as a UTF-8 xterm does; null when no node answered.
std::unique_ptr<Caller> utf8_caller(const std::string& addr, double seconds) {
    const std::string do_ttype = bytes({IAC, DO, TTYPE}), do_environ = bytes({IAC, DO, NEW_ENVIRON});
    const std::string send_ttype = bytes({IAC, SB, TTYPE, 1, IAC, SE});
    const std::string send_environ = bytes({IAC, SB, NEW_ENVIRON, 1});
    std::unique_ptr<Caller> answered;
    eventually(
        [&] {
            auto c = std::make_unique<Caller>(addr);
            bool agreed_ttype = false, agreed_environ = false, told_ttype = false, told_environ = false;
            const double until = wall_seconds() + 10;
            while (c->ok() && !c->closed() && wall_seconds() < until) {
                c->read_for(0.05);
                const std::string& got = c->got();
                if (!agreed_ttype && got.find(do_ttype) != std::string::npos) {
                    c->send(bytes({IAC, WILL, TTYPE}));
                    agreed_ttype = true;
                }
                if (!agreed_environ && got.find(do_environ) != std::string::npos) {
                    c->send(bytes({IAC, WILL, NEW_ENVIRON}));
                    agreed_environ = true;
                }
                if (!told_ttype && got.find(send_ttype) != std::string::npos) {
                    c->send(bytes({IAC, SB, TTYPE, 0}) + "xterm-256color" + bytes({IAC, SE}));
                    told_ttype = true;
                }
                if (!told_environ && got.find(send_environ) != std::string::npos) {
                    c->send(bytes({IAC, SB, NEW_ENVIRON, 0, 3}) + "LANG" + bytes({1}) + "en_US.UTF-8" +
                            bytes({IAC, SE}));
                    told_environ = true;
                }
                if (got.find("Corvane Professional") != std::string::npos) {
                    answered = std::move(c);
                    return true;
                }
            }
            return false;
        },
        seconds, 0.2);
    return answered;
}

// The welcome screen in a double-line box, and a file whose description
// has a box-drawing line in it.
const std::string BOX_TOP = "\xc9" + std::string(20, '\xcd') + "\xbb";
const std::string BOX_MID = "\xba Caf\x82 du Vall\x82" "e \xba";
const std::string BOX_BOTTOM = "\xc8" + std::string(20, '\xcd') + "\xbc";
std::string utf8_box_top() {
    std::string s = "╔";
    for (int i = 0; i < 20; ++i) s += "═";
    return s + "╗";
}

class CharsetE2e : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        std::ofstream(board.work + "/WELCOME", std::ios::binary)
            << "\r\n" << BOX_TOP << "\r\n" << BOX_MID << "\r\n" << BOX_BOTTOM << "\r\n";
        // Callers may type the PC's accented letters.
        std::vector<std::uint8_t> b;
        ASSERT_EQ(platform::read_file_bytes(board.path("CNFIG1.CVN"), b), 0);
        CONFIG_RECORD config = CONFIG_RECORD::from_bytes(b);
        SETBIT(config.FLAGS, EXTENDED_CHARS, true);
        ASSERT_EQ(platform::write_file_bytes(board.path("CNFIG1.CVN"), config.bytes()), 0);
        char tmpl[] = "/tmp/cvn-caller-XXXXXX";
        caller_dir = ::mkdtemp(tmpl);
        // The node finds the transfer adapter along PATH.
        start({path_with_programs()});
    }
    void TearDown() override {
        NodeFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(caller_dir, ec);
    }
    Call& utf8_call() {
        last = std::make_unique<Call>(utf8_caller(bank->addr(), 40));
        return *last;
    }
    // The number of the newest message, from the read prompt's range.
    static int newest(Call& c) {
        if (!c.expect("Read 1-")) return -1;
        return std::atoi(c.rest().c_str());
    }
    std::string files() const { return board.root + "/FILES"; }
    std::string caller_dir;
};

TEST_F(CharsetE2e, AUtf8CallerSeesBoxesAndAccentsAsUnicodeAndACp437CallerTheBytes) {
    const std::string body_utf8 = "Grüße aus München, señor";
    const std::string body_pc = "Gr\x81\xe1" "e aus M\x81nchen, se\xa4or";
    {
        Call& c = utf8_call();
        ASSERT_TRUE(c.ok()) << "no answer";
        ASSERT_TRUE(c.expect(utf8_box_top()));
        ASSERT_TRUE(c.expect("║ Café du Vallée ║"));
        EXPECT_EQ(c.seen().find("\xc9\xcd"), std::string::npos) << "CP437 bytes reached a UTF-8 terminal";
        ASSERT_EQ(register_caller(c, "JOHN SMITH"), "");
        // Typed in UTF-8, echoed in UTF-8, stored as the PC's characters.
        ASSERT_TRUE(post_message(c, "Accents", body_utf8));
        EXPECT_NE(c.seen().find(body_utf8), std::string::npos) << "the echo of the line";
        c.type("R");
        const int n = newest(c);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(c.expect("]: "));
        c.type(std::to_string(n) + "\r");
        ASSERT_TRUE(c.expect("Subj: Accents"));
        ASSERT_TRUE(c.expect(body_utf8));
        ASSERT_TRUE(c.expect("]: "));
        c.type("Q\r");
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
        // The caller asks for the PC's characters for the rest of the call.
        c.type("S");
        ASSERT_TRUE(c.expect(" 15) Character Set: UTF-8"));
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("15\r");
        ASSERT_TRUE(c.expect("Character Set now CP437"));
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("\r");
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
        c.type("R");
        ASSERT_GT(newest(c), 0);
        ASSERT_TRUE(c.expect("]: "));
        c.type(std::to_string(n) + "\r");
        ASSERT_TRUE(c.expect(body_pc));
        ASSERT_TRUE(c.expect("]: "));
        c.type("Q\r");
        ASSERT_TRUE(c.expect(MAIN_PROMPT));
        c.type("G");
        ASSERT_TRUE(c.hung_up());
    }
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 20)) << board.log_text();
    EXPECT_NE(bank->log().find("terminal \"xterm-256color\", locale \"en_US.UTF-8\", served in UTF-8"),
              std::string::npos)
        << bank->log();

    // A client that tells nothing is a CP437 terminal: the same screens come
    // as the board's own bytes, and the message as it was stored.
    Call& c = call();
    ASSERT_TRUE(c.ok()) << "no answer";
    ASSERT_TRUE(c.expect(BOX_TOP));
    ASSERT_TRUE(c.expect(BOX_MID));
    ASSERT_EQ(register_caller(c, "MARY JONES"), "");
    c.type("R");
    const int n = newest(c);
    ASSERT_GT(n, 0);
    ASSERT_TRUE(c.expect("]: "));
    c.type(std::to_string(n) + "\r");
    ASSERT_TRUE(c.expect("Subj: Accents"));
    ASSERT_TRUE(c.expect(body_pc));
    EXPECT_EQ(c.seen().find("╔"), std::string::npos);
    ASSERT_TRUE(c.expect("]: "));
    c.type("Q\r");
    ASSERT_TRUE(c.expect(MAIN_PROMPT));
}

TEST_F(CharsetE2e, ZmodemDownloadThroughAUtf8CallersLineIsByteIdentical) {
    const std::string down = awkward_bytes(70 * 1024, 3);
    {
        std::ofstream(files() + "/BIG.BIN", std::ios::binary) << down;
        std::ofstream(files() + "/FILES", std::ios::binary | std::ios::app)
            << "BIG.BIN         71680  01/01/27  Awkward bytes \xc4\xc4 all 256 of them\r\n";
    }
    Call& c = utf8_call();
    ASSERT_TRUE(c.ok()) << "no answer";
    c.type(bytes({IAC, WILL, BINARY, IAC, DO, BINARY}));
    ASSERT_EQ(register_caller(c, "JOHN SMITH"), "");
    c.type("F");
    ASSERT_TRUE(c.expect("File Menu: "));
    c.type("D");
    ASSERT_TRUE(c.expect("Protocol (?=List) (Enter=None): "));
    c.type("Z\r");
    ASSERT_TRUE(c.expect("Filename #1: "));
    c.type("BIG.BIN\r");
    ASSERT_TRUE(c.expect("BIG.BIN 71680 bytes - "));
    ASSERT_TRUE(c.expect("Filename #2: "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Ready to send 1 file using Zmodem"));
    ASSERT_TRUE(c.expect("oodbye after transfer: "));
    c.type("\r");
    ASSERT_EQ(zmodem_on_call(c.caller(), caller_dir, "rz -b -q"), 0);
    ASSERT_TRUE(c.expect("(1 File Transfered 71680 bytes "));
    ASSERT_TRUE(c.expect("File Menu: "));
    EXPECT_TRUE(slurp(caller_dir + "/BIG.BIN") == down) << "the file changed on the way";
    // Text is translated again after the transfer.
    c.type("L");
    ASSERT_TRUE(c.expect("Awkward bytes ── all 256 of them"));
    ASSERT_TRUE(c.expect("File Menu: "));
}

}  // namespace
}  // namespace cvn::e2e
