// The ANSI console writer: colour, cursor, erase and scroll sequences inside
// a window, sequences split across writes, and hostile input.
#include "platform/ansi.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cvn::platform {
namespace {

// Every case runs in the window (11,6)-(30,15) of a screen covered in '.'
// (attr 0x07); positions below are window-relative.
constexpr Window case_window{11, 6, 30, 15};

// Coordinates start at 1. An attribute of 0 can still be checked because its "any" mark is
// negative, but a NUL character cannot, since 0 already means "any" there.
struct Expect {
    int x, y;      // window-relative
    char ch;       // 0: any
    int attr = -1; // -1: any
};

// Window coordinates start at 1, so 0 is free to mean that the cursor is not checked. Each axis is
// skipped on its own.
struct Case {
    const char* name;
    std::string input;
    std::vector<Expect> cells;
    int cursor_x = 0, cursor_y = 0;  // 0: not checked
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AnsiCase : public ::testing::TestWithParam<Case> {};

// The dots are laid before the window is narrowed and cover the whole screen. That makes an erased
// cell (a space) distinct from an untouched one, and makes stray output outside the window
// visible.
Screen dotted_screen() {
    Screen s;
    s.fill(1, 1, screen_columns, s.rows(), attr_normal, '.');
    s.window(case_window.x1, case_window.y1, case_window.x2, case_window.y2);
    return s;
}

TEST_P(AnsiCase, CellsAndCursor) {
    const Case& c = GetParam();
    Screen s = dotted_screen();
    AnsiWriter w(s);
    w.write(c.input);
    for (const Expect& e : c.cells) {
        // Cells are addressed on the whole screen, so the window's corner is added and 1 taken
        // off: (1,1) becomes (11,6) and (20,10) becomes (30,15).
        const Cell got = s.cell(case_window.x1 + e.x - 1, case_window.y1 + e.y - 1);
        if (e.ch) {
            EXPECT_EQ(static_cast<char>(got.ch), e.ch) << "char at " << e.x << "," << e.y;
        }
        if (e.attr >= 0) {
            EXPECT_EQ(got.attr, e.attr) << "attr at " << e.x << "," << e.y;
        }
    }
    if (c.cursor_x) {
        // where_x() and where_y() count from the window's corner, so they compare with the case's
        // numbers without conversion.
        EXPECT_EQ(s.where_x(), c.cursor_x);
    }
    if (c.cursor_y) {
        EXPECT_EQ(s.where_y(), c.cursor_y);
    }
    // Nothing ever leaks outside the window.
    for (int y = 1; y <= s.rows(); ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            const bool inside = x >= case_window.x1 && x <= case_window.x2 &&
                                y >= case_window.y1 && y <= case_window.y2;
            if (!inside) {
                // The assertion ends the case at the first leaked cell, so one bad scroll does not
                // produce a failure for every cell it moved.
                ASSERT_EQ(s.cell(x, y), (Cell{'.', attr_normal})) << x << "," << y;
            }
        }
}

// Kept apart from the text after it because a hex escape takes in every hex digit that follows:
// written in one literal, ESC 7 would become a single escape.
const std::string E = "\x1b";

// An attribute holds the foreground in bits 0-2, intensity in bit 3, the background in bits 4-6
// and blink in bit 7. For 1;31;44, ANSI red 1 becomes 4, plus 8 for bold, and blue 4 becomes 1 in
// the high half: 0x1C. Reverse swaps only the two three-bit colours and leaves intensity with the
// foreground, so 0x1E turns into 0x69 and 27 brings 0x1E back.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiCase,
    ::testing::Values(
        // ---- colours: ANSI red-green-blue order becomes the PC's blue-green-red
        Case{"BrightRedOnBlue", E + "[1;31;44mX", {{1, 1, 'X', 0x1C}}, 2, 1},
        Case{"ColourOrder",
             E + "[32mg" + E + "[33my" + E + "[34mb" + E + "[35mm" + E + "[36mc" + E + "[30;47mk",
             {{1, 1, 'g', 0x02}, {2, 1, 'y', 0x06}, {3, 1, 'b', 0x01}, {4, 1, 'm', 0x05},
              {5, 1, 'c', 0x03}, {6, 1, 'k', 0x70}}},
        Case{"BackgroundsKeepForeground", E + "[1;33m" + E + "[41mA" + E + "[46mB",
             {{1, 1, 'A', 0x4E}, {2, 1, 'B', 0x3E}}},
        Case{"ResetAndEmptyReset", E + "[1;5;37;41mA" + E + "[0mB" + E + "[1;32m" + E + "[mC",
             {{1, 1, 'A', 0xCF}, {2, 1, 'B', 0x07}, {3, 1, 'C', 0x07}}},
        Case{"Blink", E + "[5;36mB", {{1, 1, 'B', 0x83}}},
        Case{"Reverse", E + "[0;7mR" + E + "[1;33;44;7mS" + E + "[27mT",
             {{1, 1, 'R', 0x70}, {2, 1, 'S', 0x69}, {3, 1, 'T', 0x1E}}},
        Case{"OffSwitchesAndDefaults", E + "[1;5;31;42m" + E + "[22;25mA" + E + "[39;49mB",
             {{1, 1, 'A', 0x24}, {2, 1, 'B', 0x07}}},
        Case{"HostColourTable", E + "[0;36;40mc" + E + "[1;37;40mw",
             {{1, 1, 'c', 0x03}, {2, 1, 'w', 0x0F}}},

        // ---- cursor positioning relative to the window
        Case{"PositionInWindow", E + "[3;5HX", {{5, 3, 'X'}}, 6, 3},
        Case{"PositionDefaults", E + "[5;5H" + E + "[HA" + E + "[;7HB" + E + "[4fC",
             {{1, 1, 'A'}, {7, 1, 'B'}, {1, 4, 'C'}}, 2, 4},
        Case{"PositionZeroMeansOne", E + "[0;0HZ", {{1, 1, 'Z'}}},
        Case{"PositionClampsToWindow", E + "[99;99H", {}, 20, 10},
        Case{"HugeNumbersSaturate", E + "[99999999999999999999;3H", {}, 3, 10},
        Case{"RelativeMoves", E + "[5;5H" + E + "[2A" + E + "[3C" + E + "[BX" + E + "[4DY",
             {{8, 4, 'X'}, {5, 4, 'Y'}}, 6, 4},
        Case{"RelativeMovesDefaultOne", E + "[5;5H" + E + "[A" + E + "[D" + E + "[0BX",
             {{4, 5, 'X'}}},
        Case{"RelativeMovesStopAtEdges",
             E + "[3;3H" + E + "[50A" + E + "[50D" + "a" + E + "[50B" + E + "[50C",
             {{1, 1, 'a'}}, 20, 10},
        Case{"SaveRestoreCsi", E + "[3;4H" + E + "[s" + E + "[10;10Hq" + E + "[uX",
             {{4, 3, 'X'}, {10, 10, 'q'}}, 5, 3},
        Case{"SaveRestoreEsc78", E + "[2;9H" + E + "7" + E + "[8;1H" + E + "8X", {{9, 2, 'X'}}},

        // ---- erasing inside the window, in the current colour
        Case{"ClearWindowHomes", E + "[5;5H" + E + "[44m" + E + "[2JH",
             {{1, 1, 'H', 0x17}, {2, 1, ' ', 0x17}, {20, 10, ' ', 0x17}}, 2, 1},
        Case{"EraseToEndOfWindow", E + "[3;5H" + E + "[0J",
             {{4, 3, '.'}, {5, 3, ' '}, {20, 3, ' '}, {1, 4, ' '}, {20, 10, ' '}, {20, 2, '.'}},
             5, 3},
        Case{"EraseToEndOfWindowDefault", E + "[3;5H" + E + "[J", {{4, 3, '.'}, {5, 3, ' '}}},
        Case{"EraseFromStartOfWindow", E + "[3;5H" + E + "[1J",
             {{1, 1, ' '}, {20, 2, ' '}, {5, 3, ' '}, {6, 3, '.'}, {1, 4, '.'}}, 5, 3},
        Case{"EraseToEndOfLine", E + "[3;5H" + E + "[42m" + E + "[K",
             {{4, 3, '.'}, {5, 3, ' ', 0x27}, {20, 3, ' ', 0x27}, {5, 4, '.'}}, 5, 3},
        Case{"EraseFromStartOfLine", E + "[3;5H" + E + "[1K",
             {{1, 3, ' '}, {5, 3, ' '}, {6, 3, '.'}, {1, 2, '.'}}},
        Case{"EraseWholeLine", E + "[3;5H" + E + "[2K",
             {{1, 3, ' '}, {20, 3, ' '}, {1, 2, '.'}, {1, 4, '.'}}, 5, 3},

        // ---- scrolling stays in the window
        Case{"LineFeedScrollsWindow", E + "[10;1Htop\r\nnext",
             {{1, 9, 't'}, {1, 10, 'n'}, {1, 1, '.'}}, 5, 10},
        Case{"WrapAtWindowEdge", E + "[1;19HABCD", {{19, 1, 'A'}, {20, 1, 'B'}, {1, 2, 'C'}}, 3, 2},
        Case{"InsertLines", E + "[2;1Hrow2" + E + "[2;3H" + E + "[2L",
             {{1, 2, ' '}, {1, 3, ' '}, {1, 4, 'r'}}, 3, 2},
        Case{"DeleteLines", E + "[4;1Hrow4" + E + "[2;1H" + E + "[2M", {{1, 2, 'r'}, {1, 9, ' '}}},

        // ---- other bytes
        Case{"TabToNextEighthColumn", "A\tB\tC", {{1, 1, 'A'}, {9, 1, 'B'}, {17, 1, 'C'}}},
        Case{"BellIsNotDrawn", "a\x07" "b", {{1, 1, 'a'}, {2, 1, 'b'}}, 3, 1},

        // ---- swallowed and malformed
        Case{"UnknownSequencesSwallowed",
             "A" + E + "[?25lB" + E + "[=7hC" + E + "[6nD" + E + "[1;2;3zE" + E + "(BF" + E +
                 "]G" + E + "[2 qH" + E + "[38:5:1mI",
             {{1, 1, 'A'}, {2, 1, 'B'}, {3, 1, 'C'}, {4, 1, 'D'}, {5, 1, 'E'}, {6, 1, 'F'},
              {7, 1, 'G'}, {8, 1, 'H'}, {9, 1, 'I', 0x07}, {10, 1, '.'}}},
        Case{"ManyParametersAreBounded", E + "[" + [] {
                 // At 43 bytes the sequence stays under the 64-byte limit of the next case, so
                 // only the number of parameters is tested. The 31 comes as the 21st and must have
                 // no effect, which is why X keeps 0x07, yet the sequence is still consumed up to
                 // its m.
                 std::string p;
                 for (int i = 0; i < 20; ++i) p += "0;";  // 20 parameters, 43 bytes
                 return p;
             }() + "31mX",
             {{1, 1, 'X', 0x07}, {2, 1, '.'}}},
        Case{"OverlongSequenceIsDropped", E + "[" + [] {
                 // Of these 100 digits 64 are swallowed and 36 drawn, starting with the 65th, a 5.
                 // Twenty fill the first row and end on 4; the other sixteen run from 5 to 0 on
                 // the second row, so column 17 keeps its dot.
                 std::string d;
                 for (int i = 0; i < 10; ++i) d += "1234567890";
                 return d;
             }(),
             // the first 64 bytes after ESC [ are swallowed, the rest is text
             {{1, 1, '5'}, {20, 1, '4'}, {1, 2, '5'}, {16, 2, '0'}, {17, 2, '.'}}},
        Case{"ControlByteBreaksSequence", E + "[3;5\rX" + E + "[2\nY",
             {{1, 1, 'X'}, {2, 2, 'Y'}}},
        Case{"EscEscStartsAgain", E + E + "[3;3HX", {{3, 3, 'X'}}},
        Case{"EscBeforeControl", E + "\rZ", {{1, 1, 'Z'}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A stream exercising every kind of sequence, for the split and fuzz tests.
std::string mixed_stream() {
    std::string s;
    for (int i = 0; i < 30; ++i) {
        // The first parameter runs from 1 to 7 and so switches bold, blink and reverse on without
        // a reset, letting attributes build up from line to line. Thirty lines in a ten-row window
        // also force scrolling.
        s += E + "[" + std::to_string(i % 7 + 1) + ";" + std::to_string(31 + i % 7) + ";4" +
             std::to_string(i % 8) + "mline " + std::to_string(i) + "\t|" + E + "[K\r\n";
        if (i % 5 == 0) s += E + "[s" + E + "[3;10H*" + E + "[u";
        // Moving up two and down three near the bottom edge relies on the cursor stopping there,
        // so the following lines depend on clamping as well as on the erase.
        if (i % 9 == 0) s += E + "[2A" + E + "[1J" + E + "[3B";
        if (i % 11 == 0) s += E + "(B" + E + "[?7h" + E + "7" + E + "[H" + E + "8";
    }
    return s;
}

// The four-iterator std::equal also fails on different lengths. Cursor and current attribute are
// compared too, because equal cells can hide a difference that would show only with the next
// output.
bool same_screen(const Screen& a, const Screen& b) {
    return std::equal(a.cells().begin(), a.cells().end(), b.cells().begin(), b.cells().end()) &&
           a.cursor_x() == b.cursor_x() && a.cursor_y() == b.cursor_y() &&
           a.text_attr() == b.text_attr();
}

TEST(AnsiWriter, SequencesSplitAcrossWritesGiveTheSameScreen) {
    const std::string stream = mixed_stream();
    Screen whole = dotted_screen();
    AnsiWriter(whole).write(stream);

    Screen bytewise = dotted_screen();
    AnsiWriter w1(bytewise);
    // Feeding single bytes puts a write boundary at every possible place in every sequence.
    for (char c : stream) w1.write(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(same_screen(whole, bytewise));

    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        Screen chunked = dotted_screen();
        AnsiWriter w(chunked);
        std::size_t pos = 0;
        while (pos < stream.size()) {
            // The draw is 0 to 8, so empty writes occur as well and must not disturb a half-read
            // sequence. They do not advance pos; a later draw does.
            const std::size_t n = std::min<std::size_t>(rng() % 9, stream.size() - pos);
            w.write(std::string_view(stream).substr(pos, n));
            pos += n;
        }
        EXPECT_TRUE(same_screen(whole, chunked)) << "round " << round;
    }
}

TEST(AnsiWriter, ColoursSetDirectlyOnTheScreenAreTheBaseOfTheNextChange) {
    Screen s;
    AnsiWriter w(s);
    w.write(E + "[1;31m");
    // The writer's own change had left 0x0C. The next sequence must add blink to the value set
    // here, giving 0x1E + 0x80 = 0x9E; a writer working from its own remembered colours would give
    // 0x8C.
    s.set_text_attr(0x1E);  // a status line drew in its colour and put this back
    w.write(E + "[5mX");
    EXPECT_EQ(s.cell(1, 1).attr, 0x9E);
}

TEST(AnsiWriter, ResetDropsAHalfReadSequence) {
    Screen s;
    AnsiWriter w(s);
    w.write(E + "[3;");
    w.reset();
    // Had the start of the sequence survived the reset, 4H would complete it as a cursor move and
    // only X would be drawn.
    w.write("4HX");
    EXPECT_EQ(s.row_text(1, 1, 3), "4HX");
}

TEST(AnsiWriter, RandomBytesNeverLeaveTheWindow) {
    std::mt19937 rng(12345);
    Screen s;
    s.window(5, 4, 60, 20);
    AnsiWriter w(s);
    // ESC, [ and ; are repeated to make them likelier, so that random draws often form real
    // sequences.
    const char alphabet[] = "\x1b\x1b[[[;;0123456789ABCDHJKLMfhmsu78?=( \r\n\b\t\x07xyz\x90\xff";
    for (int i = 0; i < 200000; ++i) {
        // sizeof counts the closing NUL, so 1 is taken off to keep it from being drawn.
        w.write(static_cast<std::uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]));
        // cursor_x() and cursor_y() are screen positions, unlike where_x() and where_y(), so the
        // limits are the window's own corners.
        ASSERT_GE(s.cursor_x(), 5);
        ASSERT_LE(s.cursor_x(), 60);
        ASSERT_GE(s.cursor_y(), 4);
        ASSERT_LE(s.cursor_y(), 20);
    }
    // This screen was never filled, so untouched cells still equal Cell{}. The rows just above and
    // below the window and the column to its left are compared after all the bytes, which catches
    // a scroll or erase that went too far even when the cursor stayed inside.
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(s.cell(x, 3), Cell{}) << x;
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(s.cell(x, 21), Cell{}) << x;
    for (int y = 1; y <= 25; ++y) ASSERT_EQ(s.cell(4, y), Cell{}) << y;
}

}  // namespace
}  // namespace cvn::platform
