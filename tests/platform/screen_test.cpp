// The in-memory screen: window, cursor, writing, scrolling, modes, saving.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace cvn::platform {
namespace {

// A screen covered in '.' (attr 0x07) so every cell a test did not mean to
// touch shows up.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { fill_dots(); }
    void fill_dots() { s.fill(1, 1, screen_columns, s.rows(), attr_normal, '.'); }
    char ch(int x, int y) const { return static_cast<char>(s.cell(x, y).ch); }
    int attr(int x, int y) const { return s.cell(x, y).attr; }
    Screen s;
};

TEST_F(ScreenTest, WindowMakesCursorRelativeAndIgnoresPositionsOutsideIt) {
    // Both corners belong to the window, which makes it 11 columns by 4 rows. Window position 3,2
    // is therefore screen position 10+3-1, 5+2-1, that is 12,6.
    ASSERT_TRUE(s.window(10, 5, 20, 8));
    EXPECT_EQ(s.where_x(), 1);
    EXPECT_EQ(s.where_y(), 1);
    EXPECT_EQ(s.cursor_x(), 10);
    EXPECT_EQ(s.cursor_y(), 5);
    s.goto_xy(3, 2);
    EXPECT_EQ(s.cursor_x(), 12);
    EXPECT_EQ(s.cursor_y(), 6);
    // Each pair lies one step outside the 11 by 4 window. Such a move is dropped whole and not
    // clamped to the edge, so the cursor stays at 3,2.
    for (auto [x, y] : {std::pair{12, 1}, {1, 5}, {0, 1}, {1, 0}}) {
        s.goto_xy(x, y);
        EXPECT_EQ(s.where_x(), 3) << x << "," << y;
        EXPECT_EQ(s.where_y(), 2) << x << "," << y;
    }
    s.goto_xy(11, 4);  // the window's bottom-right corner is inside
    EXPECT_EQ(s.cursor_x(), 20);
    EXPECT_EQ(s.cursor_y(), 8);
}

TEST_F(ScreenTest, InvalidWindowsAreRefusedAndChangeNothing) {
    ASSERT_TRUE(s.window(2, 3, 40, 20));
    struct Bad { int x1, y1, x2, y2; };
    // The first four each break one limit of the 80 by 25 screen, the last two have the right or
    // bottom edge before its opposite. The old window must survive each refusal.
    for (Bad b : {Bad{0, 1, 80, 25}, Bad{1, 0, 80, 25}, Bad{1, 1, 81, 25}, Bad{1, 1, 80, 26},
                  Bad{5, 5, 4, 6}, Bad{5, 5, 6, 4}}) {
        EXPECT_FALSE(s.window(b.x1, b.y1, b.x2, b.y2)) << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2;
        EXPECT_EQ(s.current_window(), (Window{2, 3, 40, 20}));
    }
    EXPECT_TRUE(s.window(80, 25, 80, 25));  // one cell is a window
}

TEST_F(ScreenTest, WritingWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
    s.window(10, 5, 14, 7);
    s.text_color(colour::yellow);
    // Five letters fill the window's first row and FG wraps to the second, leaving the cursor at
    // 3,2. The row checks read one column beyond either side, where the dots must remain.
    s.write("ABCDEFG");
    EXPECT_EQ(s.row_text(5, 9, 15), ".ABCDE.");
    EXPECT_EQ(s.row_text(6, 9, 15), ".FG....");
    EXPECT_EQ(attr(10, 5), 0x0E);
    EXPECT_EQ(s.where_x(), 3);
    EXPECT_EQ(s.where_y(), 2);

    s.text_background(colour::blue);
    // The first line feed reaches row 7, the window's last. The feeds before 2 and 3 each push the
    // window up one row, so 1 ends on row 5 with its old dots, while 2 and 3 stand on freshly
    // blanked rows.
    s.write("\r\n1\r\n2\r\n3");  // row 7 then one scroll
    EXPECT_EQ(s.row_text(4, 9, 15), ".......");
    EXPECT_EQ(s.row_text(5, 9, 15), ".1.....");
    EXPECT_EQ(s.row_text(6, 9, 15), ".2    .");
    EXPECT_EQ(s.row_text(7, 9, 15), ".3    .");
    EXPECT_EQ(s.row_text(8, 9, 15), ".......");
    EXPECT_EQ(attr(12, 7), 0x1E) << "the new row is blanked in the current attribute";
    EXPECT_EQ(attr(15, 7), attr_normal);
    EXPECT_EQ(s.where_y(), 3);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursorWithoutDrawing) {
    s.window(5, 2, 30, 10);
    s.write("abc\n");
    EXPECT_EQ(s.where_x(), 4) << "LF keeps the column";
    EXPECT_EQ(s.where_y(), 2);
    s.write("\r");
    EXPECT_EQ(s.where_x(), 1);
    s.write("\b\b");
    EXPECT_EQ(s.where_x(), 1) << "BS stops at the window's left edge";
    s.write("xy\b");
    EXPECT_EQ(s.where_x(), 2);
    EXPECT_EQ(s.row_text(3, 5, 7), "xy.") << "BS does not erase";

    int hooked = 0;
    s.set_bell_hook([&] { ++hooked; });
    s.write("\a\a");
    EXPECT_EQ(s.bells(), 2u);
    EXPECT_EQ(hooked, 2);
    EXPECT_EQ(s.where_x(), 2);
    EXPECT_EQ(s.row_text(3, 5, 7), "xy.");

    // The cursor is at window column 2, which is screen column 6, so the three glyphs land in
    // columns 6 to 8.
    s.write(std::string_view("\x01\x0c\x1b", 3));  // other controls are PC glyphs
    EXPECT_EQ(s.cell(6, 3).ch, 0x01);
    EXPECT_EQ(s.cell(7, 3).ch, 0x0C);
    EXPECT_EQ(s.cell(8, 3).ch, 0x1B);
}

TEST_F(ScreenTest, FullScreenBottomRightCharacterScrollsAsOnThePc) {
    s.goto_xy(80, 25);
    // Writing the last cell moves the cursor on at once, which scrolls the full screen and carries
    // the Z up to row 24. Text that must stay in the bottom row has to stop short of column 80 or
    // go through put_text.
    s.write("Z");
    EXPECT_EQ(ch(80, 24), 'Z');
    EXPECT_EQ(ch(80, 25), ' ');
    EXPECT_EQ(s.where_x(), 1);
    EXPECT_EQ(s.where_y(), 25);
}

TEST_F(ScreenTest, ClearingStaysInsideTheWindowAndUsesTheCurrentAttribute) {
    s.window(3, 3, 8, 5);
    s.set_text_attr(0x4F);
    // Window position 4,2 is screen position 6,4, so clearing to the end of the line blanks
    // columns 6 to 8 and stops at the window's edge.
    s.goto_xy(4, 2);
    s.clr_eol();
    EXPECT_EQ(s.row_text(4, 2, 9), "....   .");
    EXPECT_EQ(attr(6, 4), 0x4F);
    EXPECT_EQ(s.where_x(), 4) << "ClrEol leaves the cursor";

    s.clr_scr();
    for (int y = 2; y <= 6; ++y) {
        const bool inside = y >= 3 && y <= 5;
        EXPECT_EQ(s.row_text(y, 2, 9), inside ? ".      ." : "........") << y;
    }
    EXPECT_EQ(attr(3, 3), 0x4F);
    EXPECT_EQ(attr(9, 3), attr_normal);
    EXPECT_EQ(s.where_x(), 1);
    EXPECT_EQ(s.where_y(), 1);
}

TEST_F(ScreenTest, InsertAndDeleteLineMoveOnlyTheRowsBelowInsideTheWindow) {
    s.window(2, 2, 6, 5);
    // The window holds 20 cells and the text has 19 characters. One more would fill the last cell
    // and scroll the window before the test begins.
    s.write("1111122222333334444");
    s.goto_xy(3, 2);
    s.ins_line();
    EXPECT_EQ(s.row_text(2, 1, 7), ".11111.");
    EXPECT_EQ(s.row_text(3, 1, 7), ".     .");
    EXPECT_EQ(s.row_text(4, 1, 7), ".22222.");
    EXPECT_EQ(s.row_text(5, 1, 7), ".33333.");
    EXPECT_EQ(s.row_text(6, 1, 7), ".......");
    EXPECT_EQ(s.where_x(), 3);

    // Deleting twice at the top removes the 1s and the blank line inserted above. The rows below
    // move up, and two blank rows come in at the bottom.
    s.goto_xy(1, 1);
    s.del_line();
    s.del_line();
    EXPECT_EQ(s.row_text(2, 1, 7), ".22222.");
    EXPECT_EQ(s.row_text(3, 1, 7), ".33333.");
    EXPECT_EQ(s.row_text(4, 1, 7), ".     .");
    EXPECT_EQ(s.row_text(5, 1, 7), ".     .");
}

TEST_F(ScreenTest, TextColourAndBackgroundKeepTheOtherHalf) {
    s.set_text_attr(0x00);
    // The low four bits hold the text colour, the next three the background and the top bit blink.
    // Blue gives 0x10 and yellow adds 0x0E, then blinking red makes 0x94. Background 9 is cut to
    // three bits, which is blue again.
    s.text_background(colour::blue);
    s.text_color(colour::yellow);
    EXPECT_EQ(s.text_attr(), 0x1E);
    s.text_color(colour::red + colour::blink);
    EXPECT_EQ(s.text_attr(), 0x94);
    s.text_background(9);  // only eight backgrounds
    EXPECT_EQ(s.text_attr(), 0x94);
    s.text_color(colour::light_grey);
    EXPECT_EQ(s.text_attr(), 0x17) << "a colour without blink clears blink";
    s.high_video();
    EXPECT_EQ(s.text_attr(), 0x1F);
    s.low_video();
    EXPECT_EQ(s.text_attr(), 0x17);
    s.norm_video();
    EXPECT_EQ(s.text_attr(), attr_normal);
}

TEST_F(ScreenTest, DirectCellWritesIgnoreTheWindowAndLeaveTheCursor) {
    s.window(1, 3, 80, 23);
    s.goto_xy(5, 5);
    // Only six of the eleven characters fit in columns 75 to 80. The rest is cut off, without
    // wrapping or scrolling.
    s.put_text(75, 25, "STATUS-LINE", 0x1F);
    s.put_cell(1, 1, Cell{186, 0x0F});
    EXPECT_EQ(s.row_text(25, 74, 80), ".STATUS");
    EXPECT_EQ(attr(80, 25), 0x1F);
    EXPECT_EQ(s.cell(1, 1), (Cell{186, 0x0F}));
    EXPECT_EQ(s.where_x(), 5);
    EXPECT_EQ(s.where_y(), 5);
    s.put_cell(81, 1, Cell{'X', 7});  // off the screen: nothing
    s.put_text(1, 26, "X", 7);
    EXPECT_EQ(s.cell(81, 1), Cell{});
}

TEST_F(ScreenTest, TextModeSwitchChangesRowsAndResetsTheScreen) {
    s.window(5, 5, 20, 10);
    s.set_text_attr(0x1E);
    s.set_cursor_shape(CursorShape::block);
    ASSERT_TRUE(s.set_text_mode(text_mode_co80_compressed));
    EXPECT_EQ(s.rows(), 50);
    EXPECT_TRUE(s.compressed());
    EXPECT_EQ(s.current_window(), (Window{1, 1, 80, 50}));
    EXPECT_EQ(s.text_attr(), attr_normal);
    EXPECT_EQ(s.cursor_shape(), CursorShape::underline);
    EXPECT_EQ(s.cursor_y(), 1);
    EXPECT_EQ(s.cell(1, 1), Cell{});
    EXPECT_EQ(s.cell(80, 50), Cell{});
    EXPECT_TRUE(s.window(1, 3, 80, 48));

    s.write("keep");
    // A refused switch to the mode already set must not even move the version, or it would look
    // like a visible change.
    const auto v = s.version();
    EXPECT_FALSE(s.set_text_mode(text_mode_co80_compressed)) << "same mode again";
    EXPECT_EQ(s.row_text(3, 1, 4), "keep");
    EXPECT_EQ(s.version(), v);

    ASSERT_TRUE(s.set_text_mode(text_mode_co80));
    EXPECT_EQ(s.rows(), 25);
    EXPECT_EQ(s.cells().size(), 80u * 25u);
    EXPECT_FALSE(s.window(1, 1, 80, 26));

    Screen ega(text_mode_co80_compressed, 43);
    EXPECT_EQ(ega.rows(), 43);
}

TEST_F(ScreenTest, SaveAndRestoreBringBackCellsWindowCursorAttributeAndMode) {
    s.window(3, 4, 60, 20);
    s.goto_xy(7, 8);
    s.set_text_attr(0x2A);
    s.write("before");
    s.set_cursor_shape(CursorShape::hidden);
    const Screen::Snapshot snap = s.save();
    // The cells are copied out because the mode switch below replaces what s.cells() refers to;
    // the comparison needs values of its own.
    const std::vector<Cell> cells(s.cells().begin(), s.cells().end());

    s.set_text_mode(text_mode_co80_compressed);
    s.write("help screen");
    s.window(1, 1, 80, 50);

    s.restore(snap);
    EXPECT_EQ(s.rows(), 25);
    EXPECT_EQ(s.text_mode(), text_mode_co80);
    EXPECT_TRUE(std::equal(cells.begin(), cells.end(), s.cells().begin(), s.cells().end()));
    EXPECT_EQ(s.current_window(), (Window{3, 4, 60, 20}));
    EXPECT_EQ(s.where_x(), 13);
    EXPECT_EQ(s.where_y(), 8);
    EXPECT_EQ(s.text_attr(), 0x2A);
    EXPECT_EQ(s.cursor_shape(), CursorShape::hidden);
}

TEST_F(ScreenTest, StateFromAnotherModeFallsBackToTheFullScreen) {
    s.set_text_mode(text_mode_co80_compressed);
    s.window(1, 3, 80, 48);
    s.goto_xy(10, 40);
    // The cursor stands on screen row 3+40-1, which is 42. Neither that row nor the window down to
    // row 48 fits 25 rows, so the full window is used and the cursor stops at row 25 with its
    // column kept.
    const ScreenState st = s.state();
    s.set_text_mode(text_mode_co80);
    s.set_state(st);
    EXPECT_EQ(s.current_window(), (Window{1, 1, 80, 25}));
    EXPECT_EQ(s.cursor_x(), 10);
    EXPECT_EQ(s.cursor_y(), 25);
}

TEST_F(ScreenTest, StatusLineDrawnThroughTheFullScreenLeavesTheSessionAsItWas) {
    s.window(1, 3, 80, 23);
    s.goto_xy(12, 21);
    s.set_text_attr(0x0B);
    {
        // At the end of this block the guard puts back window, cursor and attribute, but not the
        // cells, so the drawn text stays. The x written afterwards goes to screen row 3+21-1,
        // which is 23.
        ScopedScreenState keep(s);
        s.full_window();
        s.goto_xy(5, 25);
        s.set_text_attr(0x1F);
        s.write("AVL BEL ");
    }
    EXPECT_EQ(s.row_text(25, 5, 12), "AVL BEL ");
    EXPECT_EQ(s.current_window(), (Window{1, 3, 80, 23}));
    EXPECT_EQ(s.where_x(), 12);
    EXPECT_EQ(s.where_y(), 21);
    EXPECT_EQ(s.text_attr(), 0x0B);
    s.write("x");
    EXPECT_EQ(ch(12, 23), 'x');
}

TEST_F(ScreenTest, VersionMovesWithEveryVisibleChange) {
    auto v = s.version();
    // Each call also takes over the current version, so it reports only what happened since the
    // previous call.
    auto changed = [&] {
        const bool c = s.version() != v;
        v = s.version();
        return c;
    };
    s.set_text_attr(0x1F);
    EXPECT_FALSE(changed()) << "an attribute alone shows nothing";
    s.write("x");
    EXPECT_TRUE(changed());
    s.goto_xy(5, 5);
    EXPECT_TRUE(changed());
    s.set_cursor_shape(CursorShape::block);
    EXPECT_TRUE(changed());
    s.set_cursor_shape(CursorShape::block);
    EXPECT_FALSE(changed());
    s.put_cell(3, 3, Cell{'q', 7});
    EXPECT_TRUE(changed());
}

}  // namespace
}  // namespace cvn::platform
