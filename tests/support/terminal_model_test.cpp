// The terminal model the end-to-end tests read screens through.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/terminal_model.h"

namespace cvn::test {
namespace {

struct Case {
    const char* name;
    std::string bytes;
    int row;
    std::string expect;  // the start of that row
};

TEST(TerminalModel, DrawsWhatTheBytesSay) {
    const Case cases[] = {
        {"plain text", "hello", 1, "hello "},
        {"line ends", "one\r\ntwo", 2, "two "},
        {"cursor position", "\x1b[3;5Hx", 3, "    x "},
        {"cell redrawn in place", "Waiting\x1b[1;4Hx", 1, "Waixing "},
        {"colours change no text", "\x1b[0;1;33ma\x1b[0mb", 1, "ab "},
        {"private modes change no text", "\x1b[?25la\x1b[?25h", 1, "a "},
        {"clear", "gone\x1b[2J\x1b[1;1Hnew", 1, "new "},
        {"a UTF-8 glyph is one cell", "\xe2\x95\x94x", 1, "\xe2\x95\x94x "},
        {"forward and back", "ab\x1b[2Cc\x1b[3Dd", 1, "abd c"},
        {"up and down", "a\r\n\r\nb\x1b[2Ac\x1b[Bd", 2, "  d "},
        {"rest of the row cleared", "abcdef\x1b[1;3H\x1b[K", 1, "ab    "},
        {"row up to the cursor cleared", "abcdef\x1b[1;3H\x1b[1K", 1, "   def"},
        {"whole row cleared", "abcdef\x1b[2K", 1, "      "},
        {"screen cleared from the cursor", "abc\r\ndef\x1b[1;2H\x1b[J", 2, "    "},
        {"screen cleared up to the cursor", "abc\r\ndef\x1b[2;2H\x1b[1J", 2, "  f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalModel t;
        t.feed(c.bytes);
        EXPECT_EQ(t.row(c.row).substr(0, c.expect.size()), c.expect);
    }
}

TEST(TerminalModel, TextSplitByCursorMovesIsFoundWhole) {
    TerminalModel t;
    // A full draw, a change elsewhere, and a redraw that skips the cells
    // that did not change.
    t.feed("\x1b[14;10H+++ Waiting for Call +++");
    t.feed("\x1b[14;10HSession text here ......");
    EXPECT_FALSE(t.shows("Waiting for Call"));
    t.feed("\x1b[14;10H+++ Wa\x1b[14;17Hting for Call +++");
    EXPECT_FALSE(t.shows("Waiting for Call")) << "the unchanged cell was overwritten before";
    t.feed("\x1b[14;16Hi");
    EXPECT_TRUE(t.shows("Waiting for Call")) << t.text();
}

TEST(TerminalModel, FeedingInPiecesEqualsFeedingAtOnce) {
    const std::string bytes = "\x1b[2;3Hab\xe2\x95\x90\x1b[0mcd\r\nef";
    TerminalModel whole, pieces;
    whole.feed(bytes);
    for (char ch : bytes) pieces.feed(std::string(1, ch));
    EXPECT_EQ(whole.text(), pieces.text());
    EXPECT_EQ(whole.row(2).substr(0, 9), "  ab\xe2\x95\x90" "cd");
}

}  // namespace
}  // namespace cvn::test
