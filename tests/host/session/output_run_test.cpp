// The run path of OUT_TEXT and OUT_LINE (bulk writes, one full poll per
// run) against OUT_CHAR character by character, and send_run against
// SEND_BYTE byte by byte.
#include <gtest/gtest.h>

#include "tests/host/session/output_fixture.h"
#include "platform/text_run.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class OutputRunTest : public IoFixture {
protected:
    struct Result {
        std::string sent;
        std::vector<platform::Cell> cells;
        int x = 0, y = 0;
        std::uint8_t attr = 0;
        std::string current_line;
    };

    // Writes `text` with `write` on a fresh install, from the same screen.
    template <class Write>
    Result run(std::uint16_t ring, bool screen_on, const platform::Screen::Snapshot& start, Write write) {
        if (serial_installed(h)) COM_REMOVE(h);
        line.take_output();
        h.config.OUTPUT_BUF = ring;
        remote_caller();
        screen.restore(start);
        h.out.writer.reset();
        h.out.current_line.clear();
        h.session.screen_on = screen_on;
        h.session.user.SCRL_LINES = 0;
        write();
        Result r;
        r.sent = sent();
        r.cells.assign(screen.cells().begin(), screen.cells().end());
        r.x = screen.cursor_x();
        r.y = screen.cursor_y();
        r.attr = screen.text_attr();
        r.current_line = h.out.current_line;
        return r;
    }
};

TEST_F(OutputRunTest, TextGivesWhatCharacterByCharacterGives) {
    std::string long_text;
    for (int i = 0; long_text.size() < 9000; ++i)
        long_text += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\tend\r";
    std::string every_byte;
    for (int b = 1; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    const std::string texts[] = {
        "plain text that wraps past the right edge of the eighty-column window, and goes on further",
        "codes \x01\x01 left \x02 bare CR \x07 bell \x08 backspace \n feed \x0e clear \r end",
        "colour \x1b[1;33mbright\x1b[0m and a sequence split at the end \x1b[3",
        "tabs\tand\tmore\ttabs\tto\tthe\tedge\tof\tthe\tline",
        "\xb3\xc4\xda extended bytes \xff\xfe\x80 with \x1b stray escape",
        std::string(300, 'y') + "\r" + std::string(600, 'z'),
        long_text,
        every_byte,
    };
    platform::Screen::Snapshot start = screen.save();
    for (const std::string& text : texts) {
        for (std::uint16_t ring : {1, 3, 1024}) {
            for (bool screen_on : {true, false}) {
                SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, ring " + std::to_string(ring) +
                             (screen_on ? ", screen on" : ", screen off"));
                const Result bulk = run(ring, screen_on, start, [&] { OUT_TEXT(h, text); });
                const Result each = run(ring, screen_on, start, [&] {
                    for (char c : text) OUT_CHAR(h, static_cast<std::uint8_t>(c));
                });
                EXPECT_EQ(bulk.sent, each.sent);
                EXPECT_TRUE(bulk.cells == each.cells);
                EXPECT_EQ(bulk.x, each.x);
                EXPECT_EQ(bulk.y, each.y);
                EXPECT_EQ(bulk.attr, each.attr);
                EXPECT_EQ(bulk.current_line, each.current_line);
            }
        }
    }
}

TEST_F(OutputRunTest, LineGivesTextWithALineEnd) {
    platform::Screen::Snapshot start = screen.save();
    const std::string text = "\x1b[1;32mA line\x1b[0m of a listing\x08\x08 with \x01 codes";
    const Result line_path = run(1, true, start, [&] { OUT_LINE(h, text); });
    const Result text_path = run(1, true, start, [&] { OUT_TEXT(h, text + "\r"); });
    EXPECT_EQ(line_path.sent, text_path.sent);
    EXPECT_TRUE(line_path.cells == text_path.cells);
    EXPECT_EQ(line_path.current_line, "");
}

// A ^C that reaches the line while a long text is going out stops it within
// a few characters of the moment the poll can see it.
TEST_F(OutputRunTest, ControlCStopsALongTextPromptly) {
    for (bool from_caller : {true, false}) {
        SCOPED_TRACE(from_caller ? "caller" : "sysop");
        if (serial_installed(h)) COM_REMOVE(h);
        line.take_output();
        remote_caller();
        h.session.user.SCRL_LINES = 0;
        std::size_t seen = 0;
        bool pressed = false;
        line.on_write = [&](platform::FakeLine& l, std::string_view bytes) {
            if (pressed) return;
            pressed = true;
            seen = l.output().size();  // `bytes` included
            (void)bytes;
            if (from_caller)
                l.type("\x03");
            else
                keyboard.type("\x03");
        };
        begin_abortable_output(h);
        OUT_TEXT(h, std::string(50000, 'x'));
        line.on_write = nullptr;
        const std::string got = sent();
        end_abortable_output(h);
        ASSERT_TRUE(pressed);
        const std::size_t xs = got.find("^c\r\n");
        ASSERT_NE(xs, std::string::npos);
        EXPECT_EQ(got.size(), xs + 4);  // nothing after the ^c
        EXPECT_GE(xs, seen);
        EXPECT_LE(xs, seen + 4) << "the ^C came after " << seen << " bytes, output stopped after " << xs;
    }
}

// send_run leaves the ring, its positions, the batch and the line exactly as
// SEND_BYTE for each byte does, whatever the ring size and the run lengths.
TEST_F(OutputRunTest, SendRunIsSendByteByteForByte) {
    struct State {
        std::size_t head, tail, count;
        std::string ring_bytes, batch, written;
        bool operator==(const State&) const = default;
    };
    auto state = [&] {
        const ByteRing& r = h.serial.transmit;
        State s{r.head, r.tail, r.count, {}, h.serial.batch, line.output()};
        for (std::size_t i = 0, p = r.tail; i < r.count; ++i, p = p == r.size ? 1 : p + 1)
            s.ring_bytes.push_back(static_cast<char>(r.buf[p - 1]));
        return s;
    };
    std::string data;
    for (int i = 0; data.size() < 30000; ++i) data += "Bulletin line " + std::to_string(i) + "\r\n";
    const std::size_t runs[] = {1, 2, 7, 79, 300, 5000, 9000, 1, 1, 64, 20000};
    for (std::uint16_t ring : {1, 2, 5, 64, 1000, 4096}) {
        SCOPED_TRACE("ring of " + std::to_string(ring));
        std::vector<State> bulk, each;
        for (bool by_run : {true, false}) {
            if (serial_installed(h)) COM_REMOVE(h);
            line.take_output();
            h.config.OUTPUT_BUF = ring;
            remote_caller();
            std::vector<State>& states = by_run ? bulk : each;
            std::size_t at = 0;
            for (std::size_t n : runs) {
                n = std::min(n, data.size() - at);
                const auto* p = reinterpret_cast<const std::uint8_t*>(data.data() + at);
                if (by_run) {
                    for (std::size_t done = 0; done < n;) {
                        bool slow = false;
                        const std::size_t k = send_run(h, p + done, n - done, slow);
                        ASSERT_GT(k, 0u);
                        EXPECT_TRUE(slow || done + k == n);
                        done += k;
                    }
                } else {
                    for (std::size_t i = 0; i < n; ++i) SEND_BYTE(h, p[i]);
                }
                at += n;
                states.push_back(state());
            }
        }
        ASSERT_EQ(bulk.size(), each.size());
        for (std::size_t i = 0; i < bulk.size(); ++i) EXPECT_TRUE(bulk[i] == each[i]) << "after run " << i;
    }
}

TEST(TextRun, FindsTheFirstControlByte) {
    std::string s(40, 'a');
    EXPECT_EQ(platform::run_without_controls(s.data(), s.size()), 40u);
    for (std::size_t pos = 0; pos < 20; ++pos) {
        for (int b : {0, 1, 9, 27, 31}) {
            std::string t(20, '\x80');
            t[pos] = static_cast<char>(b);
            EXPECT_EQ(platform::run_without_controls(t.data(), t.size()), pos) << pos << " " << b;
        }
        std::string t(20, 'q');
        t[pos] = ' ';  // 32 is not a control byte
        EXPECT_EQ(platform::run_without_controls(t.data(), t.size()), 20u);
    }
}

}  // namespace
}  // namespace cvn::test
