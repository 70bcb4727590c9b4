// The full-screen editor, watched through a screen of the test's own that
// it keeps from the ANSI stream the caller receives.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "entry_fixture.h"
#include "host/messages/base.h"
#include "host/messages/fsedit.h"
#include "host/session/console.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

// 80 x 25 cells; understands what the editor sends: cursor placement
// (ESC [ r ; c f or H), one left (ESC [ D), clear to end of row (ESC [ K),
// clear screen (ESC [ 2 J), colours (ESC [ ... m, ignored), CR, LF and text.
class ScreenModel {
public:
    ScreenModel() { clear(); }

    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                std::string args;
                while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'))
                    args += bytes[j++];
                if (j >= bytes.size()) break;
                command(bytes[j], args);
                i = j;
            } else if (c == '\r') {
                col_ = 0;
            } else if (c == '\n') {
                row_ = std::min(row_ + 1, 24);
            } else if (static_cast<unsigned char>(c) >= 32) {
                if (col_ < 80) cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] = c;
                col_ = std::min(col_ + 1, 79);
            }
        }
    }

    // Row r (1-based) from column c (1-based), trailing blanks removed.
    std::string text(int r, int c = 1) const {
        std::string s(cells_[static_cast<std::size_t>(r - 1)].data() + (c - 1), static_cast<std::size_t>(81 - c));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    int row() const { return row_ + 1; }
    int col() const { return col_ + 1; }

private:
    void clear() {
        for (auto& r : cells_) r.fill(' ');
    }
    void command(char final, const std::string& args) {
        std::vector<int> n;
        std::size_t at = 0;
        while (at <= args.size()) {
            const std::size_t semi = args.find(';', at);
            const std::string part = args.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
            n.push_back(part.empty() ? 0 : std::stoi(part));
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
        switch (final) {
            case 'f':
            case 'H':
                row_ = std::clamp((n.size() > 0 && n[0] ? n[0] : 1) - 1, 0, 24);
                col_ = std::clamp((n.size() > 1 && n[1] ? n[1] : 1) - 1, 0, 79);
                break;
            case 'D': col_ = std::max(col_ - 1, 0); break;
            case 'K':
                for (int c = col_; c < 80; ++c) cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)] = ' ';
                break;
            case 'J': clear(); break;
            default: break;
        }
    }

    std::array<std::array<char, 80>, 25> cells_{};
    int row_ = 0, col_ = 0;
};

class FullScreenTest : public EntryFixture {
protected:
    FullScreenTest() { user_flag(U_FSEDIT); }

    // The header answers, the editor keys once the editor runs (its control
    // keys are line controls before), then a second apart each of `later`
    // (an ESC alone must be followed by silence).
    std::string compose(const std::string& keys, const std::vector<std::string>& later = {"\x1b", "S\r"}) {
        line.type("\rScreen test\r");
        line.type_after(clock, 0.5, keys);
        double t = 1.5;
        for (const auto& k : later) {
            line.type_after(clock, t, k);
            t += 1.0;
        }
        POST_COMMAND(h);
        return sent();
    }

    // The editor's part of the output: from the first clear screen to its
    // leaving the screen at row 24.
    static std::string editor_part(const std::string& out) {
        const auto from = out.find("\x1b[2J");
        const auto to = out.find("\x1b[24;01f\r\n", from);
        return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
};

// Something the caller types (line) or the sysop presses (scan) at a time
// after the editor has started.
struct Step {
    double at;
    std::string line;
    std::uint8_t scan = 0;
    std::function<void()> then = {};  // run at that time, after the key
};

class LocalKeysTest : public FullScreenTest {
protected:
    // The header answers, then the steps, then ESC alone and the save.
    std::string compose_steps(const std::vector<Step>& steps, double leave_at = 5.0) {
        line.type("\rScreen test\r");
        for (const Step& st : steps) {
            if (!st.line.empty()) line.type_after(clock, st.at, st.line);
            if (st.scan != 0 || st.then)
                clock.after(st.at, [this, st] {
                    if (st.scan != 0) keyboard.press(st.scan);
                    if (st.then) st.then();
                });
        }
        line.type_after(clock, leave_at, "\x1b");
        line.type_after(clock, leave_at + 1.0, "S\r");
        POST_COMMAND(h);
        return sent();
    }
    void write_text_file(const std::string& name, const std::string& text) {
        ASSERT_EQ(platform::write_file_bytes(board(name), std::vector<std::uint8_t>(text.begin(), text.end())), 0);
    }
    static std::size_t count(const std::string& s, const std::string& what) {
        std::size_t n = 0;
        for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
        return n;
    }
};

struct LocalKeyCase {
    const char* what;
    std::string before;  // the caller's keys first
    std::uint8_t scan;   // then the sysop's key
    std::string after;   // then the caller's again
    std::vector<std::string> stored;
};

TEST_F(LocalKeysTest, TheConsolesCursorKeysEditAsTheirControlKeys) {
    namespace k = platform::scan;
    const LocalKeyCase cases[] = {
        {"Home: start of the line", "abc", k::home, "X", {"Xabc"}},
        {"End: end of the line", "abc\x0c", k::end, "X", {"abcX"}},
        {"Left", "abc", k::left, "X", {"abXc"}},
        {"Right", "abc\x0c", k::right, "X", {"aXbc"}},
        {"Up", "one\rtwo", k::up, "X", {"oneX", "two"}},
        {"Down", "one\rtwo\x05\x0c", k::down, "X", {"one", "Xtwo"}},
        {"PgUp: 15 lines up, not above line 1", "a\rb\rc", k::page_up, "X", {"aX", "b", "c"}},
        {"PgDn: 15 lines down", "a\rb\rc\x05\x05", k::page_down, "X",
         {"a", "b", "c", "", "", "", "", "", "", "", "", "", "", "", "", "X"}},
        {"Ins: overtype", "abcd\x0c", k::insert, "XY", {"XYcd"}},
        {"Del: the character under the cursor", "abcd\x0c", k::del, "", {"bcd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        h.fsedit.insert = true;
        const std::size_t before = raw(1).messages.size();
        compose_steps({{0.5, c.before}, {1.0, "", c.scan}, {1.5, c.after}});
        EXPECT_EQ(stored_lines(1, before), c.stored);
        EXPECT_EQ(keyboard.unread(), 0u);
    }
}

TEST_F(LocalKeysTest, OtherConsoleKeysStillActOnTheCall) {
    h.session.sysop_next = false;
    h.session.user_chat = false;
    bool next_meanwhile = false;
    compose_steps({{0.5, "text", platform::scan::f(8)},
                   {1.0, "", platform::scan::f(2), [this, &next_meanwhile] { next_meanwhile = h.session.sysop_next; }}});
    EXPECT_TRUE(next_meanwhile);
    EXPECT_TRUE(h.session.sysop_next);
    EXPECT_TRUE(h.session.user_chat);
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"text"}));
}

TEST_F(LocalKeysTest, CtrlFunctionKeysPlayTheEditorsKeystrokeFiles) {
    for (int n = 1; n <= 5; ++n) {
        const std::string ns = std::to_string(n);
        write_text_file("CTL-" + ns + ".KEY", "file " + ns + "\r\nits second line\r\n");
        // The session's own files for these keys are not the editor's.
        write_text_file("CTL-F" + ns + ".KEY", "session file " + ns + "\r\n");
    }
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const std::size_t before = raw(1).messages.size();
        compose_steps({{0.5, "> "}, {1.0, "", platform::scan::ctrl_f(n)}});
        EXPECT_EQ(stored_lines(1, before),
                  (std::vector<std::string>{"> file " + std::to_string(n), "its second line"}));
        EXPECT_FALSE(h.in.import_on);
    }
    // The same key again while its file plays stops it: the file is long,
    // and the second press is read at the first key poll after the start.
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "line " + std::to_string(i) + "\r\n";
    write_text_file("CTL-1.KEY", long_text);
    const std::size_t before = raw(1).messages.size();
    compose_steps({{1.0, "", platform::scan::ctrl_f(1)}, {1.0, "", platform::scan::ctrl_f(1)}});
    EXPECT_FALSE(h.in.import_on);
    const auto lines = stored_lines(1, before);
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 40u);
    EXPECT_EQ(std::string("line 0").substr(0, lines[0].size()), lines[0]);
}

TEST_F(LocalKeysTest, F9SwitchesTheLocalScreenAndBringsTheEditorBack) {
    std::string while_off, back_row8, back_box;
    const std::string out = compose_steps({
        {0.5, "hello"},
        {1.0, "", platform::scan::f(9)},
        {1.5, " world", 0, [&] {}},
        {2.0, "", 0, [&] { while_off = screen.row_text(8) + screen.row_text(2); }},
        {2.5, "", platform::scan::f(9)},
        {3.0, "", 0, [&] {
             back_row8 = screen.row_text(8);
             back_box = screen.row_text(2, 61, 77);
         }},
    });
    EXPECT_TRUE(h.session.screen_on);
    EXPECT_EQ(while_off.find_first_not_of(' '), std::string::npos) << while_off;
    EXPECT_EQ(back_row8.substr(0, 15), "01: hello world") << back_row8;
    EXPECT_EQ(back_box, "|-=  FS-Edit  =-|");
    // The caller's screen was drawn once; the local redraw was not sent.
    EXPECT_EQ(count(editor_part(out), "|-=  FS-Edit  =-|"), 1u);
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"hello world"}));
}

TEST_F(LocalKeysTest, TheEditorHasTheWholeLocalScreenAndTheStatusLinesComeBack) {
    SETBIT(h.config.FLAGS, WINDOWS, true);
    h.session.logged_on = true;
    STATUS_FRAME(h);
    ASSERT_EQ(screen.cell(1, 2).ch, 200);  // the frame under status line 1
    std::string row1_early, row1_late, row8, after_refresh;
    compose_steps({{0.5, "words"},
                   {1.0, "", 0, [&] { row1_early = screen.row_text(1); }},
                   // The console's redraw (F10) leaves the editor on the screen.
                   {2.0, "", platform::scan::f(10)},
                   {3.0, "", 0, [&] { after_refresh = screen.row_text(1) + "|" + screen.row_text(8); }},
                   // Long after status line 1 was due to be drawn again.
                   {30.0, "", 0, [&] {
                        row1_late = screen.row_text(1);
                        row8 = screen.row_text(8);
                    }}},
                  31.0);
    EXPECT_EQ(row1_early.substr(0, 6), "Date: ") << row1_early;
    EXPECT_EQ(row1_late.substr(0, 6), "Date: ") << row1_late;
    EXPECT_EQ(row8.substr(0, 9), "01: words") << row8;
    EXPECT_EQ(after_refresh.substr(0, 6), "Date: ") << after_refresh;
    EXPECT_NE(after_refresh.find("|01: words"), std::string::npos) << after_refresh;
    EXPECT_FALSE(h.console.editing);
    EXPECT_EQ(screen.cell(1, 2).ch, 200) << "the status frame is back";
    EXPECT_EQ(screen.cell(1, screen.rows() - 1).ch, 201);
}

TEST_F(LocalKeysTest, CtrlOInAReplyCutsFromTheParentAndDrawsTheEditorAgain) {
    MESSAGE_RECORD_TYPE m = outgoing("Original");
    m.WHOFROM = "MARY JONES";
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"l1", "l2", "l3", "l4"}));
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, false, 1));
    const int last = static_cast<int>(h.messages.index_count);
    ASSERT_TRUE(LOAD_MESSAGE(h, last));
    CLOSE_MESSAGE_BASE(h);
    sent();
    ReplyContext p;
    p.parent_number = last;
    p.reply_to = h.messages.header.WHOFROM;
    p.subject = h.messages.header.SUBJECT;
    p.parent_seq = static_cast<std::uint16_t>(h.messages.header.SEQ_NO);
    p.parent_board = h.messages.header.BOARDNO;

    line.type("N\r\r");  // public, the same subject
    line.type_after(clock, 0.5, "My answer\x0f");
    line.type_after(clock, 1.0, "C\r2\r3\rR\r");
    line.type_after(clock, 1.5, "!");
    line.type_after(clock, 2.5, "\x1b");
    line.type_after(clock, 3.5, "S\r");
    ASSERT_TRUE(ENTER_REPLY(h, p));
    const std::string out = sent();
    EXPECT_NE(out.find("Cut/Paste Option: "), std::string::npos) << out;
    EXPECT_EQ(count(out, "|-=  FS-Edit  =-|"), 2u);
    EXPECT_EQ(stored_lines(1, 1), (std::vector<std::string>{"My answer!", ">l2", ">l3"}));
}

TEST_F(FullScreenTest, TheSavedMessageIsWhatTheScreenShowed) {
    // Two lines, up (ESC [ A), start of line (ESC O H), three right, an
    // insertion; down, end, and enough words to wrap line 2.
    const std::string keys = "Hello world\rsecond line\r" "\x1b[A" "\x1bOH" "\x1b[C\x1b[C\x1b[C" "big " "\x1b[B\x1b[F" +
                             std::string(" and more words") + " to fill the line until it has to wrap at the edge ok";
    const std::string out = compose(keys);
    ScreenModel screen;
    screen.feed(editor_part(out));
    const auto lines = stored_lines(1, 0);
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], "Hello world");
    EXPECT_EQ(lines[1].substr(0, 15), "secbig ond line");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int row = 8 + static_cast<int>(i);
        EXPECT_EQ(screen.text(row, 1).substr(0, 3), (i < 9 ? "0" : "") + std::to_string(i + 1) + ":");
        EXPECT_EQ(screen.text(row, 5), lines[i]) << "row " << row;
    }
    for (const auto& l : lines) EXPECT_LE(l.size(), 72u);
    EXPECT_EQ(screen.text(8 + static_cast<int>(lines.size()), 5), "");
}

TEST_F(FullScreenTest, TheFrameAsDrawn) {
    h.session.user.POST_LINES = 20;
    const std::string out = compose("x");
    ScreenModel screen;
    screen.feed(editor_part(out));
    EXPECT_EQ(screen.text(2, 61), "|-=  FS-Edit  =-|");
    EXPECT_EQ(screen.text(3, 61), "|    Insert     |");
    EXPECT_EQ(screen.text(4, 61), "| (Ctrl-Z)=Help |");
    EXPECT_EQ(screen.text(5, 61), "|_(Escape)=Exit_|");
    EXPECT_EQ(screen.text(6), "    Enter your text. (ESC) to exit text entry. (72 chars/line, 20 lines max)");
    EXPECT_EQ(screen.text(7), "   (" + std::string(72, '-') + ")");
    EXPECT_EQ(screen.text(8), "01: x");
    EXPECT_EQ(screen.text(24), "17:");
}

struct KeyCase {
    const char* what;
    std::string keys;
    std::vector<std::string> stored;
};

TEST_F(FullScreenTest, EditingKeys) {
    const std::string l40(40, 'a'), l35(35, 'b');
    const std::vector<KeyCase> cases = {
        {"^J joins short lines with a blank", "one\rtwo\x05\x10\x0a", {"one two"}},
        {"^J on 40 + 35 does nothing", l40 + "\r" + l35 + "\x05\x10\x0a", {l40, l35}},
        {"^Y deletes the line", "one\rtwo\rthree\x05\x19", {"one", "three"}},
        {"^N splits, the cursor stays", "onetwo\x13\x13\x13\x0e", {"one", "two"}},
        {"BS in insert mode deletes left", "abcd\x08\x08x", {"abx"}},
        {"DEL deletes under the cursor", "abcd\x13\x13\x7f", {"abd"}},
        {"^T deletes a word and its blanks", "one two three\x01\x01\x14", {"one three"}},
        {"^V overtype writes over", "abcd\x0c\x16XY\x16", {"XYcd"}},
        {"^B reflows the paragraph", "one\rtwo\rthree\r\rfour\x05\x05\x05\x05\x02", {"one two three", "", "four"}},
        {"unknown escape sequences are typed, not lost", "a\x1b[Zb", {"aZb"}},
        {"^S ^D ^P move within and across lines", "ab\rcd\x13\x13\x13x\x04\x04\x10y", {"abx", "cdy"}},
        {"^O outside a reply does nothing", "ab\x0f" "c", {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        h.fsedit.insert = true;
        const std::size_t before = raw(1).messages.size();
        const std::string out = compose(c.keys);
        EXPECT_EQ(stored_lines(1, before), c.stored) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
    }
}

TEST_F(FullScreenTest, ASeventyThirdCharacterWraps) {
    const std::string words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oo";  // 72
    ASSERT_EQ(words.size(), 72u);
    compose(words + "p");
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{words.substr(0, 69), "oop"}));
    const std::string solid(72, 'z');
    compose(solid + "y");
    EXPECT_EQ(stored_lines(1, 1), (std::vector<std::string>{solid, "y"}));
}

TEST_F(FullScreenTest, ThePasteStaysInsideTheLineLimit) {
    h.session.user.POST_LINES = 10;
    std::string paste;
    for (int i = 0; paste.size() < 5000; ++i) paste += "word" + std::to_string(i % 10) + " ";
    compose(paste);
    const auto lines = stored_lines(1, 0);
    EXPECT_LE(lines.size(), 10u);
    for (const auto& l : lines) EXPECT_LE(l.size(), 72u);
}

TEST_F(FullScreenTest, TheCursorLineStaysOnScreen) {
    // 20 lines: going down past row 17 puts line 16 at the top.
    h.session.user.POST_LINES = 30;
    std::string keys;
    for (int i = 1; i <= 20; ++i) keys += "L" + std::to_string(i) + "\r";
    const std::string out = compose(keys);
    ScreenModel screen;
    screen.feed(editor_part(out));
    EXPECT_GE(screen.row(), 8);
    EXPECT_LE(screen.row(), 24);
    EXPECT_EQ(screen.text(8).substr(0, 2), "16") << screen.text(8);
}

TEST_F(FullScreenTest, OnlyChangedRowsAreDrawn) {
    h.session.user.POST_LINES = 20;
    std::string typed;
    for (int i = 0; typed.size() < 1000; ++i) typed += "word" + std::to_string(i % 7) + " ";
    typed.resize(1000);
    const std::string out = compose(typed);
    const std::string part = editor_part(out);
    // What follows the frame's first text row is the typing's cost.
    const auto row_one = part.find("01: ");
    ASSERT_NE(row_one, std::string::npos);
    const auto first_key = row_one + 4;
    EXPECT_LT(part.size() - first_key, 3 * typed.size()) << part.size() - first_key;
}

}  // namespace
}  // namespace cvn::test
