// The output path: what the caller and the local screen get, paging with
// "More: ", colours, export and abort.
#include <functional>

#include <gtest/gtest.h>

#include "tests/host/session/output_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class OutputTest : public IoFixture {
protected:
    // Writes `lines` numbered lines and returns the numbers of the lines
    // after which a "More: " prompt reached the caller.
    std::vector<int> prompts_after(int lines) {
        std::vector<int> at;
        for (int i = 1; i <= lines; ++i) {
            OUT_LINE(h, "line " + std::to_string(i));
            if (sent().find("More: ") != std::string::npos) at.push_back(i);
        }
        return at;
    }
};

TEST_F(OutputTest, MoreComesAfterAPageThenAfterEachFurtherPageLessOne) {
    remote_caller();
    line.type("\r\r\r\r");
    EXPECT_EQ(prompts_after(70), (std::vector<int>{23, 45, 67}));
}

TEST_F(OutputTest, PageLengthZeroNeverAsks) {
    remote_caller();
    h.session.user.SCRL_LINES = 0;
    line.type("\r");
    EXPECT_TRUE(prompts_after(600).empty());
    // The answer typed ahead is still there.
    ASSERT_TRUE(BYTE_READY(h));
    EXPECT_EQ(GET_BYTE(h), 13);
}

TEST_F(OutputTest, NonStopLastsUntilTheNextQuestion) {
    remote_caller();
    line.type("S\r");
    EXPECT_EQ(prompts_after(300), (std::vector<int>{23}));
    // A question starts the count again.
    line.type("X\r\r");
    EXPECT_EQ(INPUT_LINE(h, 10, h.core.input_chars, UCASE, ECHO_ON, false), "X");
    sent();
    EXPECT_EQ(prompts_after(23), (std::vector<int>{23}));
}

TEST_F(OutputTest, NoAbortsOnlyAbortableOutput) {
    remote_caller();
    line.type("N\r");
    prompts_after(23);
    OUT_LINE(h, "still here");
    EXPECT_EQ(sent(), "still here\r\n");
    EXPECT_FALSE(output_aborted(h));

    h.out.line_counter = 0;
    begin_abortable_output(h);
    line.type("N\r");
    EXPECT_EQ(prompts_after(23), (std::vector<int>{23}));
    EXPECT_TRUE(output_aborted(h));
    OUT_LINE(h, "not sent");
    EXPECT_EQ(sent(), "");
    end_abortable_output(h);
    OUT_LINE(h, "after the listing");
    EXPECT_EQ(sent(), "after the listing\r\n");
}

// Each form of the abort scope, entered with abort allowed and the abort
// flag set, whose inside then sets both one way or the other: what the
// state is right after entry, and what the outer output finds afterwards
// (a kept part as it was, any other as the inside left it, unless the
// scope ends abortable output on its way out).
TEST_F(OutputTest, AbortScopeGivesBackOnlyWhatItKept) {
    using S = host::OutputAbortScope;
    using Body = std::function<void()>;
    struct Case {
        const char* name;
        std::function<void(const Body&)> run;  // the body inside the scope
        bool inside_allowed, inside_abort;      // right after entry
        bool keeps_allowed, keeps_abort, ends;
    };
    const Case cases[] = {
        {"keeps abort-allowed", [&](const Body& b) { S s(h, S::ABORT_ALLOWED); b(); }, true, true, true, false, false},
        {"keeps the abort flag", [&](const Body& b) { S s(h, S::ABORTED); b(); }, true, true, false, true, false},
        {"keeps both", [&](const Body& b) { S s(h, S::ABORT_ALLOWED | S::ABORTED); b(); }, true, true, true, true,
         false},
        {"listing, outer state kept", [&](const Body& b) { auto s = S::listing(h, S::ABORT_ALLOWED); b(); }, true,
         false, true, false, true},
        {"listing, nothing kept", [&](const Body& b) { auto s = S::listing(h, 0); b(); }, true, false, false, false,
         true},
        {"quiet, outer state kept", [&](const Body& b) { auto s = S::quiet(h, S::ABORT_ALLOWED); b(); }, false,
         false, true, false, true},
    };
    for (const Case& c : cases) {
        for (const bool inner : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inner ? ", inside sets both" : ", inside clears both"));
            h.out.abort_allowed = true;
            h.out.abort = true;
            c.run([&] {
                EXPECT_EQ(h.out.abort_allowed, c.inside_allowed);
                EXPECT_EQ(h.out.abort, c.inside_abort);
                h.out.abort_allowed = inner;
                h.out.abort = inner;
            });
            EXPECT_EQ(h.out.abort_allowed, c.keeps_allowed || (!c.ends && inner));
            EXPECT_EQ(h.out.abort, c.keeps_abort || (!c.ends && inner));
        }
    }

    // A part noted later is noted as it is then; an early restore is the
    // only one, so what follows it inside the scope stays.
    h.out.abort_allowed = true;
    {
        S scope(h, S::ABORTED);
        h.out.abort_allowed = false;
        scope.keep(S::ABORT_ALLOWED);
        h.out.abort_allowed = true;
        scope.restore();
        EXPECT_FALSE(h.out.abort_allowed);
        h.out.abort_allowed = true;
    }
    EXPECT_TRUE(h.out.abort_allowed);
}

TEST_F(OutputTest, QuestionMarkExplainsAndAsksAgain) {
    remote_caller();
    line.type("?\r\r");
    for (int i = 1; i <= 23; ++i) OUT_LINE(h, "x");
    const std::string got = sent();
    EXPECT_EQ(count(got, "More: "), 2u);
    EXPECT_NE(got.find("(Y=Yes, N=No, S=Non-Stop)\r\n"), std::string::npos);
    EXPECT_TRUE(line.unread().empty());
}

TEST_F(OutputTest, MorePromptInTextColourErasedForHotKeyCallers) {
    remote_caller();
    user_flag(U_COLOR);
    user_flag(U_HOT_KEYS);
    line.type(" ");
    for (int i = 1; i <= 23; ++i) OUT_LINE(h, "x");
    const std::string got = sent();
    // Category 7 holds colour 14 here.
    const std::string prompt = "\x1b[1;37;40mMore: ";
    const size_t at = got.find(prompt);
    ASSERT_NE(at, std::string::npos) << got;
    std::string erase;
    for (int i = 0; i < 6; ++i) erase += "\b \b";
    EXPECT_EQ(got.substr(at + prompt.size(), erase.size()), erase);
}

TEST_F(OutputTest, CharacterCodesToTheCallerAndTheLineBuffer) {
    remote_caller();
    struct Case {
        std::string before;
        std::uint8_t ch;
        std::string to_modem;
        std::string line_after;
    };
    const Case cases[] = {
        {"AB", 8, "\b \b", "A"},  {"AB", 1, "\b", "A"},     {"AB", 2, "\r", ""},
        {"AB", 13, "\r\n", ""},   {"AB", 14, "\x0e", ""},   {"AB", 10, "\n", "AB\n"},
        {"AB", 7, "\x07", "AB\x07"}, {"", 8, "\b \b", ""},   {"AB", 'C', "C", "ABC"},
    };
    for (const Case& c : cases) {
        h.out.current_line = c.before;
        OUT_CHAR(h, c.ch);
        EXPECT_EQ(sent(), c.to_modem) << int(c.ch);
        EXPECT_EQ(h.out.current_line, c.line_after) << int(c.ch);
    }
}

TEST_F(OutputTest, LocalWindowShowsTheSessionWithColours) {
    remote_caller();
    OUT_LINE(h, "HELLO");
    OUT_TEXT(h, "\x1b[1;31mR");
    OUT_CHAR(h, 8);
    OUT_TEXT(h, "AB");
    OUT_CHAR(h, 1);
    OUT_CHAR(h, 'C');
    EXPECT_EQ(screen.row_text(1).substr(0, 5), "HELLO");
    EXPECT_EQ(screen.row_text(2).substr(0, 3), "AC ");
    EXPECT_EQ(screen.cell(1, 2).attr, 0x0C);
    sent();

    h.session.screen_on = false;
    OUT_LINE(h, "hidden");
    EXPECT_EQ(screen_text().find("hidden"), std::string::npos);
    EXPECT_EQ(sent(), "hidden\r\n");
}

TEST_F(OutputTest, BellsLocallyOnlyForALocalCallerWithTheBellOn) {
    remote_caller();
    h.session.bell = true;
    OUT_CHAR(h, 7);
    EXPECT_EQ(screen.bells(), 0u);

    h.session.mode = LOCAL;
    OUT_CHAR(h, 7);
    EXPECT_EQ(screen.bells(), 1u);
    h.session.bell = false;
    OUT_CHAR(h, 7);
    EXPECT_EQ(screen.bells(), 1u);
    EXPECT_EQ(sent(), "\x07");  // only the remote caller's bell went out
}

TEST_F(OutputTest, NothingReachesStandardOutputWhenHeadless) {
    remote_caller();
    testing::internal::CaptureStdout();
    OUT_LINE(h, "\x1b[1;31mcoloured line");
    local_text(h, "console note\r");
    CLEAR_SCREEN(h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(OutputTest, ColoursRepeatOnlyAfterForgetting) {
    remote_caller();
    user_flag(U_COLOR);
    EXPECT_EQ(CATEGORY_COLOUR(h, 3), "\x1b[1;33;40m");
    EXPECT_EQ(bright_red(h), "\x1b[1;31m");
    EXPECT_EQ(reset_colour(h), "\x1b[0m");
    EXPECT_EQ(bright_white(h), "\x1b[1;37m");
    EXPECT_EQ(bright_yellow(h), "\x1b[1;33m");
    // What the caller is sent: a colour the terminal already shows is left
    // out, within one text and across texts, until it is forgotten.
    OUT_TEXT(h, CATEGORY_COLOUR(h, 3) + "a");
    EXPECT_EQ(sent(), "\x1b[1;33;40ma");
    OUT_TEXT(h, CATEGORY_COLOUR(h, 3) + "b" + COLOR_BY_NUMBER(h, 10) + "c");
    EXPECT_EQ(sent(), "bc");
    OUT_TEXT(h, bright_red(h) + "d" + bright_red(h));
    OUT_TEXT(h, bright_red(h) + "e");
    EXPECT_EQ(sent(), "\x1b[1;31mde");
    FORGET_LAST_COLOR(h);
    OUT_TEXT(h, bright_red(h) + "f");
    EXPECT_EQ(sent(), "\x1b[1;31mf");
    // Damaged colour numbers give nothing rather than reading past the table.
    h.session.user.COLOR[2] = 0;
    h.session.user.COLOR[4] = 15;
    EXPECT_EQ(CATEGORY_COLOUR(h, 2), "");
    EXPECT_EQ(CATEGORY_COLOUR(h, 4), "");
    EXPECT_EQ(CATEGORY_COLOUR(h, 8), "");
}

TEST_F(OutputTest, ColoursAreJudgedWhenSentNotWhenBuilt) {
    remote_caller();
    user_flag(U_COLOR);
    OUT_TEXT(h, CATEGORY_COLOUR(h, 7) + "x");
    sent();
    // Built in the opposite order to the text: each colour still goes out
    // where the text has it, the last one too, though it repeats the colour
    // the terminal showed before the text.
    const std::string back = CATEGORY_COLOUR(h, 7);
    const std::string other = CATEGORY_COLOUR(h, 3);
    OUT_TEXT(h, other + "a" + back + "b");
    EXPECT_EQ(sent(), "\x1b[1;33;40ma\x1b[1;37;40mb");
    // A colour built and thrown away was never sent.
    (void)CATEGORY_COLOUR(h, 3);
    OUT_TEXT(h, CATEGORY_COLOUR(h, 3) + "c");
    EXPECT_EQ(sent(), "\x1b[1;33;40mc");
    // A text's own sequence is a colour the terminal shows too.
    OUT_TEXT(h, "\x1b[1;31mRed ");
    OUT_TEXT(h, bright_red(h) + "again");
    EXPECT_EQ(sent(), "\x1b[1;31mRed again");
    // Other sequences are no colours and pass as they are.
    OUT_TEXT(h, "\x1b[K\x1b[2J" + bright_red(h) + "!");
    EXPECT_EQ(sent(), "\x1b[K\x1b[2J!");
}

TEST_F(OutputTest, NoEscapeForACallerWithoutColour) {
    remote_caller();
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(CATEGORY_COLOUR(h, c), "");
    EXPECT_EQ(bright_red(h), "");
    EXPECT_EQ(ANSI_COLOR(h, "0;32;40"), "");
    for (int i = 1; i <= 10; ++i) OUT_TEXT(h, CATEGORY_COLOUR(h, i % 7 + 1) + "t");
    EXPECT_EQ(sent(), "tttttttttt");
    // Sequences inside a text are the text's own business, repeats too.
    OUT_TEXT(h, "\x1b[1mX");
    EXPECT_EQ(sent(), "\x1b[1mX");
    OUT_TEXT(h, "\x1b[1mY");
    EXPECT_EQ(sent(), "\x1b[1mY");
}

TEST_F(OutputTest, StripColourRemovesWholeSequences) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[1;31mRed\x1b[0m", "Red"},
        {"plain", "plain"},
        {"\x1b[2J\x1b[K", ""},
        {"A\x1b[12", "A"},  // unfinished: to the end
        {"A\x1b", "A\x1b"}, // ESC as the last character is left
        {"\x1bXY", "\x1bXY"},
        {"\x1b[\x1b[1mB", "B"},
        {"a\x1b[0;37;40mb\x1b[1mc", "abc"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(STRIP_COLOUR(in), out) << in;
}

TEST_F(OutputTest, ColourChooserListsFourToALine) {
    remote_caller();
    SHOW_COLORS(h, 1);
    const std::string got = sent();
    const std::string first = " *1 Red            2 Green          3 Yellow         4 Blue      \r\n";
    const std::string last = " 13 Cyan          14 White        \r\n";
    EXPECT_EQ(got.substr(0, first.size()), first);
    ASSERT_GE(got.size(), last.size());
    EXPECT_EQ(got.substr(got.size() - last.size()), last);
    EXPECT_EQ(count(got, "\r\n"), 4u);
    EXPECT_NE(got.find("\r\n  9 Green         10 Yellow"), std::string::npos);

    user_flag(U_COLOR);
    FORGET_LAST_COLOR(h);
    SHOW_COLORS(h, 12);
    const std::string coloured = sent();
    EXPECT_NE(coloured.find("\x1b[1;37m  1\x1b[0;31;40m Red       \x1b[1;37m"), std::string::npos);
    EXPECT_NE(coloured.find("*12\x1b[1;35;40m Magenta   "), std::string::npos);
}

TEST_F(OutputTest, ExportCopiesPlainText) {
    remote_caller();
    user_flag(U_COLOR);
    h.out.export_on = true;
    h.out.export_path = board("EXPORT.TXT");
    OUT_LINE(h, "\x1b[1;31mHello");
    OUT_TEXT(h, "abc");
    OUT_LINE(h, "def");
    EXPECT_EQ(read_file(board("EXPORT.TXT")), "Hello\r\nabcdef\r\n");

    h.out.export_path = board("NO-SUCH-DIR/EXPORT.TXT");
    OUT_TEXT(h, "lost");
    EXPECT_FALSE(h.out.export_on);
    EXPECT_NE(screen_text().find("Export file Error"), std::string::npos);
    OUT_LINE(h, "goes on");
    EXPECT_NE(sent().find("goes on\r\n"), std::string::npos);
}

TEST_F(OutputTest, ClearScreenDropsStackedInputAndClearsBothSides) {
    remote_caller();
    OUT_LINE(h, "old text");
    sent();
    h.in.stacked = "12;N";
    CLEAR_SCREEN(h);
    EXPECT_EQ(h.in.stacked, "");
    EXPECT_EQ(sent(), "\x1b[2J");
    EXPECT_EQ(screen_text().find("old text"), std::string::npos);
    CLEAR_TO_EOL(h);
    EXPECT_EQ(sent(), "\x1b[K");
}

TEST_F(OutputTest, StackedInputOrLogoffSilencesText) {
    remote_caller();
    h.in.stacked = "N";
    OUT_TEXT(h, "Prompt? ");
    EXPECT_EQ(sent(), "");
    h.in.stacked.clear();
    h.session.logoff_request = true;
    OUT_LINE(h, "gone");
    EXPECT_EQ(sent(), "");
}

TEST_F(OutputTest, AColourNeverSentIsSentAgain) {
    // A prompt held back by type-ahead, or text after an abort, asked for
    // its colour; the next text asking for the same one must still send it,
    // since the caller's terminal is in the colour of the last text shown.
    const std::function<void()> hide[] = {
        [&] { h.in.stacked = "N"; },
        [&] {
            begin_abortable_output(h);
            line.type("\x03");
            OUT_LINE(h, "listing");
        },
    };
    const std::function<void()> show[] = {
        [&] { h.in.stacked.clear(); },
        [&] { end_abortable_output(h); },
    };
    remote_caller();
    user_flag(U_COLOR);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OUT_TEXT(h, CATEGORY_COLOUR(h, 7) + "Text ");
        hide[i]();
        sent();
        OUT_TEXT(h, CATEGORY_COLOUR(h, 3) + "Hidden? ");
        EXPECT_EQ(sent(), "");
        show[i]();
        OUT_TEXT(h, CATEGORY_COLOUR(h, 3) + "Shown? ");
        EXPECT_EQ(sent(), "\x1b[1;33;40mShown? ");
    }
}

TEST_F(OutputTest, LinesHeldBackByTypeAheadDoNotPage) {
    // "5 NS" at the read prompt: message 5 is not shown while "NS" waits,
    // so its lines are no page the caller reads, and no hidden "More: "
    // may take the stacked answer.
    remote_caller();
    begin_abortable_output(h);
    h.in.stacked = "NS";
    for (int i = 1; i <= 60; ++i) OUT_LINE(h, "hidden " + std::to_string(i));
    EXPECT_EQ(h.in.stacked, "NS");
    EXPECT_FALSE(output_aborted(h));
    EXPECT_EQ(h.out.line_counter, 0);
    EXPECT_EQ(sent(), "");
    end_abortable_output(h);
}

TEST_F(OutputTest, ControlCAbortsAbortableOutputFromEitherKeyboard) {
    for (bool from_caller : {false, true}) {
        SCOPED_TRACE(from_caller ? "caller" : "sysop");
        if (!serial_installed(h)) remote_caller();
        begin_abortable_output(h);
        OUT_LINE(h, "first");
        if (from_caller)
            line.type("\x03");
        else
            keyboard.type("\x03");
        OUT_LINE(h, "second");
        OUT_LINE(h, "third");
        const std::string got = sent();
        EXPECT_NE(got.find("first\r\n"), std::string::npos);
        EXPECT_NE(got.find("^c\r\n"), std::string::npos);
        EXPECT_EQ(got.find("third"), std::string::npos);
        EXPECT_TRUE(output_aborted(h));
        end_abortable_output(h);
        OUT_LINE(h, "next");
        EXPECT_EQ(sent(), "next\r\n");
    }
}

TEST_F(OutputTest, ControlCOutsideAListingDoesNotStopOutput) {
    remote_caller();
    line.type("\x03");
    OUT_LINE(h, "one");
    OUT_LINE(h, "two");
    EXPECT_EQ(sent(), "one\r\ntwo\r\n");
}

TEST_F(OutputTest, OutputAfterHangUpIsDropped) {
    remote_caller();
    line.set_carrier(false);
    OUT_LINE(h, "nobody");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(h.out.current_line, "");
    EXPECT_EQ(screen_text().find("nobody"), std::string::npos);
}

TEST_F(OutputTest, OneByteTransmitRingStillWritesInBatches) {
    h.config.OUTPUT_BUF = 1;
    remote_caller();
    int writes = 0;
    line.on_write = [&](platform::FakeLine&, std::string_view) { ++writes; };
    std::string text;
    for (int i = 0; i < 200; ++i) text += "a line of a long listing, number " + std::to_string(i) + "\r";
    OUT_TEXT(h, text);
    std::string expected = text;
    for (size_t p = expected.find('\r'); p != std::string::npos; p = expected.find('\r', p + 2))
        expected.insert(p + 1, "\n");
    EXPECT_EQ(sent(), expected);
    EXPECT_LT(writes, 10);
}

TEST_F(OutputTest, HotKeyEchoOnlyForHotKeyCallers) {
    remote_caller();
    OUT_IF_HOT_KEYS(h, "Read");
    EXPECT_EQ(sent(), "");
    user_flag(U_HOT_KEYS);
    OUT_IF_HOT_KEYS(h, "\x1b[1mRead");
    EXPECT_EQ(sent(), "Read\r\n");
}

}  // namespace
}  // namespace cvn::test
