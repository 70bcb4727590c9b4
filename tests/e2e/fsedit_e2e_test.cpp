// A telnet caller writes a message in the full-screen editor through the
// modem bank: cursor keys in both of the forms terminals send (some split
// over two writes), an insertion inside a line and a word wrap. The test
// keeps its own picture of the caller's screen from the raw bytes, and the
// message saved in the base holds exactly the rows that picture shows.
#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include "board_util.h"
#include "global/messages.h"
#include "tests/support/terminal_model.h"

namespace cvn::e2e {
namespace {

// The data bytes of a telnet stream: option negotiation and subnegotiation
// removed, a doubled 255 kept once. Fed as the bytes arrive.
class TelnetData {
public:
    std::string feed(std::string_view raw) {
        std::string out;
        for (const char ch : raw) {
            const auto c = static_cast<unsigned char>(ch);
            switch (state_) {
            case State::data:
                if (c == 255) state_ = State::iac;
                else out.push_back(ch);
                break;
            case State::iac:
                if (c == 255) {
                    out.push_back(ch);
                    state_ = State::data;
                } else if (c == 250) {
                    state_ = State::sub;
                } else {
                    state_ = c >= 251 && c <= 254 ? State::option : State::data;
                }
                break;
            case State::option: state_ = State::data; break;
            case State::sub: state_ = c == 255 ? State::sub_iac : State::sub; break;
            case State::sub_iac: state_ = c == 240 ? State::data : State::sub; break;
            }
        }
        return out;
    }

private:
    enum class State { data, iac, option, sub, sub_iac };
    State state_ = State::data;
};

// The text rows the screen shows from row 8 on: "NN: " then the line, down
// to the last row that holds text. Trailing blanks are not on a screen.
std::vector<std::string> text_rows(const test::TerminalModel& screen) {
    std::vector<std::string> rows;
    for (int y = 8; y <= 24; ++y) {
        std::string r = screen.row(y);
        r.erase(r.find_last_not_of(' ') + 1);
        rows.push_back(r);
    }
    while (!rows.empty() && rows.back().size() <= 4) rows.pop_back();
    return rows;
}

// The last message of a base, read with the record codecs: its header and
// the raw bytes of its text blocks.
struct Stored {
    bool ok = false;
    MESSAGE_RECORD_TYPE header;
    std::vector<std::uint8_t> text;
};

Stored last_message(const std::string& msg_file, const std::string& idx_file) {
    Stored s;
    std::vector<std::uint8_t> msg, idx;
    if (platform::read_file_bytes(msg_file, msg) != 0 || platform::read_file_bytes(idx_file, idx) != 0) return s;
    if (idx.size() < INDEX_RECORD_TYPE::SIZE) return s;
    INDEX_RECORD_TYPE e;
    e.decode(std::span<const std::uint8_t>(idx).subspan(idx.size() - INDEX_RECORD_TYPE::SIZE, INDEX_RECORD_TYPE::SIZE));
    const std::size_t at = static_cast<std::size_t>(e.HEADER_LOC) * MESSAGE_BLOCK;
    if (at + MESSAGE_BLOCK > msg.size()) return s;
    s.header.decode(std::span<const std::uint8_t>(msg).subspan(at, MESSAGE_BLOCK));
    const std::size_t n = static_cast<std::size_t>(s.header.LENGTH) * MESSAGE_BLOCK;
    if (at + MESSAGE_BLOCK + n > msg.size()) return s;
    s.text.assign(msg.begin() + static_cast<std::ptrdiff_t>(at + MESSAGE_BLOCK),
                  msg.begin() + static_cast<std::ptrdiff_t>(at + MESSAGE_BLOCK + n));
    s.ok = s.header.SEQ_NO == e.SEQ_NO;
    return s;
}

class FullScreen : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        start();
    }

    // Every byte sent as its own write, at once: no delay the editor could
    // take for the end of an escape sequence.
    static void send_pieces(Call& c, const std::vector<std::string>& pieces) {
        for (const auto& p : pieces) c.type(p);
    }
};

TEST_F(FullScreen, TheSavedMessageHoldsWhatTheCallersScreenShowed) {
    Call& c = call();
    ASSERT_TRUE(c.ok());
    // Small writes go out as they are made.
    const int one = 1;
    ASSERT_EQ(::setsockopt(c.caller().fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one), 0);
    ASSERT_EQ(register_caller(c, "FRED FULLER"), "");

    // A message to all; the empty first line ends line entry, "T" turns
    // full-screen editing on and "C" continues in it.
    c.type("P");
    ASSERT_TRUE(c.expect("(CR for all): "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Subject: "));
    c.type("On the screen\r");
    ASSERT_TRUE(c.expect(" 1: "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Edit (? for choices): "));
    c.type("T\r");
    ASSERT_TRUE(c.expect("Editor in Full-Screen mode."));
    ASSERT_TRUE(c.expect("Edit (? for choices): "));
    const std::size_t editor_from = c.caller().got().size();
    c.type("C\r");
    ASSERT_TRUE(c.expect("(Escape)=Exit"));

    const std::string tail = " and then some more words to fill this third line until the edge wraps it";
    send_pieces(c, {
        "Hello world\r", "second line\r",
        "\x1b", "[A",          // up, split after ESC
        "\x1bO", "H",          // start of the line, split before the letter
        "\x1b[C", "\x1b[", "C", "\x1b[C",  // three right
        "big ",                // inserted inside "second"
        "\x1bOB",              // down to line 3
        "third" + tail,
    });
    // ESC alone (nothing follows it) leaves the editor once every key
    // before it has been taken.
    c.type("\x1b");
    ASSERT_TRUE(c.expect("Edit (? for choices): ", 20));

    // The caller's screen, from the editor's first byte to the prompt after
    // it; a screen of 50 rows, so nothing drawn after the editor's row 24
    // scrolls its rows away.
    TelnetData telnet;
    test::TerminalModel screen(50, 80);
    screen.feed(telnet.feed(std::string_view(c.caller().got()).substr(editor_from)));
    const std::vector<std::string> rows = text_rows(screen);
    ASSERT_GE(rows.size(), 4u) << screen.text();
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string number = (i < 9 ? "0" : "") + std::to_string(i + 1) + ":";
        ASSERT_EQ(rows[i].substr(0, 3), number) << screen.text();
        shown.push_back(rows[i].size() > 4 ? rows[i].substr(4) : std::string());
    }
    // What the keys should have made: the insertion after "sec", the third
    // line broken at its last blank before column 73.
    EXPECT_EQ(shown[0], "Hello world");
    EXPECT_EQ(shown[1], "secbig ond line");
    const std::string third = "third" + tail;
    const std::size_t cut = third.rfind(' ', 71);
    EXPECT_EQ(shown[2], third.substr(0, cut)) << screen.text();
    EXPECT_EQ(shown[3], third.substr(cut + 1)) << screen.text();

    c.type("S\r");
    ASSERT_TRUE(c.expect("Saving #"));
    ASSERT_TRUE(c.expect(MAIN_PROMPT, 60));

    const Stored m = last_message(board.root + "/MESSAGES/GENERAL.MSG", board.root + "/MESSAGES/GENERAL.IDX");
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.header.SUBJECT, "On the screen");
    EXPECT_EQ(m.header.WHOFROM, "FRED FULLER");
    // The stored text, byte for byte, is the text of the rows on the screen.
    EXPECT_EQ(m.text, message_text_blocks(shown));

    c.type("G");
    EXPECT_TRUE(c.expect("Thanks for calling, "));
}

}  // namespace
}  // namespace cvn::e2e
