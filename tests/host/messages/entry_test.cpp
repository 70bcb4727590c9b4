// Writing messages: the header dialogue, text entry with its limits and
// terminator, saving (also when the line drops), editing, preset posts and
// the ~M display-file command.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/host/messages/entry_fixture.h"
#include "host/menus/display.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class EntryTest : public EntryFixture {};

TEST_F(EntryTest, PublicMessageToNobodyInParticularIsForAll) {
    const std::string out = post_public("Hello there", "First line\rSecond line\r\rS\r");
    EXPECT_NE(out.find("Area: [Conference 1]"), std::string::npos) << out;
    EXPECT_NE(out.find("To: (CR for all): "), std::string::npos);
    EXPECT_NE(out.find("Saving #1..."), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 1u);
    const RawMessage& m = r.messages[0];
    EXPECT_EQ(m.to, "All");
    EXPECT_EQ(m.from, "JOHN SMITH");
    EXPECT_EQ(m.real_name, "JOHN SMITH");
    EXPECT_EQ(m.subject, "Hello there");
    EXPECT_EQ(m.flag, 0xFF);
    EXPECT_EQ(m.board, 1);
    EXPECT_EQ(m.reply_to, 0);
    EXPECT_NE(m.datetime, 0);
    EXPECT_EQ(raw_lines(m), (std::vector<std::string>{"First line", "Second line"}));
}

TEST_F(EntryTest, AddresseeIsNameCasedAndEmptySubjectEndsTheEntry) {
    line.type("mary JONES\rA subject\rText\r\rS\r");
    POST_COMMAND(h);
    sent();
    ASSERT_EQ(raw(1).messages.size(), 1u);
    EXPECT_EQ(raw(1).messages[0].to, "Mary Jones");

    line.type("\r\r");  // To: All, then no subject
    POST_COMMAND(h);
    sent();
    EXPECT_EQ(raw(1).messages.size(), 1u);
    EXPECT_EQ(NAME_CASE("o'BRIEN de la CRUZ"), "O'brien De La Cruz");
}

TEST_F(EntryTest, AliasOnlyWhereBoardConferenceAndCallerAllowIt) {
    SETBIT(h.config.FLAGS, SYSTEM_ALIAS, true);
    SETBIT(h.session.user.FLAGS, U_ALIAS, true);
    h.session.user.ALIAS = "  Zorro ";
    post_public("Plain", "x\r\rS\r");  // the conference does not allow aliases
    set_conference_flags(1, 0x02);
    post_public("Masked", "x\r\rS\r");
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].from, "JOHN SMITH");
    EXPECT_EQ(r.messages[0].flags & M_ALIAS, 0);
    EXPECT_EQ(r.messages[1].from, "Zorro");
    EXPECT_NE(r.messages[1].flags & M_ALIAS, 0);
    EXPECT_EQ(r.messages[1].real_name, "JOHN SMITH");
}

TEST_F(EntryTest, FullDiskRefusesTheEntry) {
    h.config.DISK_THRESHOLD = 5;
    h.os.free_space = [](std::string_view) -> std::int64_t { return 1000000; };
    line.type("\rSubject\rText\r\rS\r");
    POST_COMMAND(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Function Disabled.  Disk Full"), std::string::npos) << out;
    EXPECT_EQ(out.find("To: "), std::string::npos);
    EXPECT_FALSE(raw(1).ok);
}

TEST_F(EntryTest, FromTheMenuAndBackToIt) {
    write_menus(1, {menu({{'P', 0, "POST", "Post a message"}, {'C', 0, "COMM", "Comment"}})});
    SELECT_CONFERENCE(h, 1);
    sent();
    type_then_hang_up("P\r\rFrom the menu\rbody\r\rS\rC\rTo you\rhello\r\rS\r");
    MENU_LOOP(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Saving #1..."), std::string::npos) << out;
    EXPECT_GE(count(out, "Command? "), 3u);  // the menu came back after each
    ASSERT_EQ(raw(1).messages.size(), 1u);
    EXPECT_EQ(raw(1).messages[0].subject, "From the menu");
    ASSERT_EQ(raw(0).messages.size(), 1u);
    EXPECT_EQ(raw(0).messages[0].subject, "To you");
    EXPECT_EQ(raw(0).messages[0].to, "Sysop");
}

TEST_F(EntryTest, PostNeedsThePostingLevel) {
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 2, 1);
    SELECT_CONFERENCE(h, 2);
    sent();
    line.type("\rSubject\rText\r\rS\r");
    POST_COMMAND(h);
    EXPECT_EQ(sent(), "You can't post messages in this conference.\r\n");
    EXPECT_TRUE(raw(2).messages.empty());
}

TEST_F(EntryTest, PostLinesTenBannerWarningAndTheLastLineKept) {
    h.session.user.POST_LINES = 10;
    std::string keys = "\rTen lines\r";
    for (int i = 1; i <= 9; ++i) keys += "line " + std::to_string(i) + "\r";
    keys += "/S\r";  // line 10: entry stops by itself, and "/S" stays
    line.type(keys);
    POST_COMMAND(h);
    const std::string got = sent();
    EXPECT_NE(got.find("Enter message text. 10 lines maximum.\r\nBlank Line to end.\r\n"), std::string::npos)
        << got;
    // The warning comes right after line 8 is entered.
    const std::size_t after8 = got.find("line 8\r");
    const std::size_t warn = got.find(" Two lines left!\r\n");
    const std::size_t prompt9 = got.find(" 9: ");
    ASSERT_NE(warn, std::string::npos) << got;
    EXPECT_LT(after8, warn);
    EXPECT_LT(warn, prompt9);
    EXPECT_EQ(count(got, "Two lines left!"), 1u);
    EXPECT_NE(got.find("10: "), std::string::npos);
    EXPECT_EQ(got.find("11: "), std::string::npos);
    // The save request of "/S" saves at once, without an editor question.
    EXPECT_EQ(got.find("Edit (? for choices): "), std::string::npos) << got;
    const auto lines = stored_lines(1, 0);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], "line 9");
    EXPECT_EQ(lines[9], "/S");
}

TEST_F(EntryTest, TerminatorSlashSEndsAndSavesAtOnce) {
    h.session.user.TERMINATOR = "/S";
    const std::string out = post_public("Term", "one\r\rthree\r/S\r");
    EXPECT_NE(out.find("/S on a line to end."), std::string::npos) << out;
    EXPECT_EQ(out.find("Edit (? for choices): "), std::string::npos) << out;
    // An empty line is text when a terminator is set.
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{"one", "", "three"}));
}

TEST_F(EntryTest, EachTextInItsColour) {
    colours_on();
    const std::string out = post_public("Hello", "line one\r\rS\r");
    expect_painted(out, {{"Date: ", 1}, {"March 10, 2026", 2}, {"To: ", 1}, {"(CR for all): ", 5}, {"\r", 6},
                         {"Subject: ", 1}, {"Hello", 6}, {"Enter message text. ", 1}, {"50", 2},
                         {" lines maximum.", 1}, {"Blank Line ", 2}, {"to end.", 1}, {"1: ", 3}, {"line one", 6},
                         {"2: ", 3}, {"Edit (? for choices): ", 3}, {"S", 6}});
}

struct TerminatorCase {
    std::string terminator;
    std::string typed;
    bool aborts;   // "Abort the message? " follows
    bool ends;     // the line ended the entry
};

class TerminatorTest : public EntryFixture, public ::testing::WithParamInterface<TerminatorCase> {};

TEST_P(TerminatorTest, MatchedExactlyWhileSlashCommandsIgnoreCase) {
    const TerminatorCase& c = GetParam();
    h.session.user.TERMINATOR = c.terminator;
    // After the tested line: another text line only when entry goes on,
    // then Y to an abort question or S at the editor prompt.
    std::string keys = "\rCase\rtext\r" + c.typed + "\r";
    if (!c.aborts && !c.ends) keys += "more\r" + c.terminator + "\r";
    keys += c.aborts ? "Y\r" : "S\r";
    line.type(keys);
    POST_COMMAND(h);
    const std::string out = sent();
    EXPECT_EQ(out.find("Abort the message? ") != std::string::npos, c.aborts) << out;
    if (c.aborts) {
        EXPECT_TRUE(raw(1).messages.empty());
    } else {
        ASSERT_EQ(raw(1).messages.size(), 1u) << out;
        const auto lines = stored_lines(1, 0);
        EXPECT_EQ(lines.front(), "text");
        EXPECT_EQ(lines.size(), c.ends ? 1u : 3u) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entry, TerminatorTest,
    ::testing::Values(TerminatorCase{"\\S", "\\S", false, true},    // the terminator, and a save request
                      TerminatorCase{"\\S", "\\s", false, true},    // not the terminator, still a save request
                      TerminatorCase{"/A", "/A", true, true},       // the terminator, and an abort request
                      TerminatorCase{"/A", "/a", true, true},       // not the terminator, still abort
                      TerminatorCase{"END", "end", false, false},   // case matters for the terminator
                      TerminatorCase{"END", "END", false, true}));

TEST_F(EntryTest, LineOf72CharactersStaysAndTheNextWordWraps) {
    const std::string full = repeat('x', 72);
    // 72 x's fill line 1; "y" is the 73rd character and opens line 2. Then a
    // line of words whose last word crosses column 72 carries that word.
    const std::string words = repeat('a', 68) + " bcdefg";
    const std::string out = post_public("Wrap", full + "y\r" + words + "\r\rS\r");
    const auto lines = stored_lines(1, 0);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], full);
    EXPECT_EQ(lines[1], "y");
    EXPECT_EQ(lines[2], repeat('a', 68));
    EXPECT_EQ(lines[3], "bcdefg");
}

TEST_F(EntryTest, NinetyNineLinesAtMostWhateverPostLinesSays) {
    h.session.user.POST_LINES = 200;
    std::string text;
    for (int i = 1; i <= 100; ++i) text += "L" + std::to_string(i) + "\r";
    const std::string out = post_public("Long", text + "S\r");
    EXPECT_NE(out.find("99 lines maximum."), std::string::npos) << out.substr(0, 400);
    EXPECT_NE(out.find("99: "), std::string::npos);
    EXPECT_EQ(out.find("100: "), std::string::npos);
    const auto lines = stored_lines(1, 0);
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines[98], "L99");
}

TEST_F(EntryTest, DroppedLineSavesWhatWasTypedWithNoCarrier) {
    type_then_hang_up("\rCut off\rone\rtwo\r");
    POST_COMMAND(h);
    const auto lines = stored_lines(1, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "<NO CARRIER>"}));
}

TEST_F(EntryTest, DroppedLineAtNinetyNineLinesReplacesTheLast) {
    h.session.user.POST_LINES = 99;
    std::string keys = "\rFull\r";
    for (int i = 1; i <= 99; ++i) keys += "L" + std::to_string(i) + "\r";
    type_then_hang_up(keys);
    POST_COMMAND(h);
    const auto lines = stored_lines(1, 0);
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines[97], "L98");
    EXPECT_EQ(lines[98], "<NO CARRIER>");
}

TEST_F(EntryTest, CommentGoesToTheSysopInTheMailConference) {
    SELECT_CONFERENCE(h, 2);
    sent();
    line.type("Question\rHi sysop\r\rRR\rS\r");
    COMMENT_COMMAND(h);
    const std::string out = sent();
    EXPECT_NE(out.find("[Private Mail]\r\nTo: Sysop\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Acknowledgment attached"), std::string::npos);
    EXPECT_NE(out.find("Saving private message..."), std::string::npos) << out;
    EXPECT_TRUE(raw(2).messages.empty());
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].to, "Sysop");
    EXPECT_EQ(r.messages[0].board, 0);
    EXPECT_NE(r.messages[0].flags & M_ACK, 0);
    EXPECT_EQ(h.session.conference, 2);
    EXPECT_FALSE(h.messages.comment_mode);
    EXPECT_FALSE(h.messages.mail_mode);
}

TEST_F(EntryTest, TimeWarningsAreOffWhileWriting) {
    h.session.time_checks = true;
    bool seen_on = true;
    line.type("\rS\r");
    clock.after(1, [&] { seen_on = h.session.time_checks; });
    line.type_after(clock, 2, "t\r\rS\r");
    POST_COMMAND(h);
    EXPECT_FALSE(seen_on);
    EXPECT_TRUE(h.session.time_checks);
}

// ------------------------------------------------------------- replies

class ReplyTest : public EntryFixture {
protected:
    // A new last message of conference 1 (by MARY JONES unless told),
    // loaded as the read prompt leaves it.
    ReplyContext parent(const std::vector<std::string>& text = {"l1", "l2", "l3", "l4", "l5"},
                        const std::string& from = "MARY JONES") {
        MESSAGE_RECORD_TYPE m = outgoing("Original");
        m.WHOFROM = from;
        EXPECT_TRUE(SAVE_MESSAGE(h, m, text));
        EXPECT_FALSE(OPEN_MESSAGE_BASE(h, false, 1));
        const int last = static_cast<int>(h.messages.index_count);
        EXPECT_TRUE(LOAD_MESSAGE(h, last));
        CLOSE_MESSAGE_BASE(h);
        sent();
        ReplyContext r;
        r.parent_number = last;
        r.reply_to = h.messages.header.WHOFROM;
        r.subject = h.messages.header.SUBJECT;
        r.parent_seq = static_cast<std::uint16_t>(h.messages.header.SEQ_NO);
        r.parent_board = h.messages.header.BOARDNO;
        return r;
    }
};

TEST_F(ReplyTest, PublicReplyKeepsTheSubjectAndRefersToTheParent) {
    const ReplyContext p = parent();
    line.type("N\r\rThanks\r\rS\r");
    EXPECT_TRUE(ENTER_REPLY(h, p));
    const std::string out = sent();
    EXPECT_NE(out.find("Private (y/N/x)? "), std::string::npos);
    EXPECT_NE(out.find(" [Conference 1]"), std::string::npos) << out;
    EXPECT_NE(out.find("  To: Mary Jones"), std::string::npos) << out;
    EXPECT_NE(out.find("   Ref: 1\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Subject: Original\r\n(<CR> if same): "), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].to, "Mary Jones");
    EXPECT_EQ(r.messages[1].subject, "Original");
    EXPECT_EQ(r.messages[1].reply_to, 1);
    EXPECT_FALSE(h.entry.reply.active);
}

TEST_F(ReplyTest, EachTextInItsColour) {
    colours_on();
    const ReplyContext p = parent();
    line.type("N\r\rThanks\r\rO\rC\r2\r2\rR\rS\r");
    ENTER_REPLY(h, p);
    expect_painted(sent(), {{"Private (y/N/x)? ", 3}, {"N", 6}, {"Date: ", 1}, {"March 10, 2026", 2}, {" [", 1},
                            {"Conference 1", 2}, {"]", 1}, {"  To: ", 1}, {"Mary Jones", 2}, {"   Ref: ", 1},
                            {"1", 2}, {"Subject: ", 1}, {"Original", 2}, {"(<CR> if same): ", 3}, {"\r", 6},
                            // The parent's header at cut and paste.
                            {"03/11/25", 4}, {" [", 1}, {"Conference 1", 2}, {"]", 1}, {"To: ", 1}, {"All", 2},
                            {"    Reply to: ", 1}, {"#1", 2}, {"From: ", 1}, {"MARY JONES", 2}, {"Subject: ", 1},
                            {"Original", 2}, {"01: l1", 3}, {"Cut/Paste Option: ", 3}, {"C", 6},
                            {"Cut Text", 3}, {"Starting line: ", 3}, {"2", 6}, {"Thru Line: ", 3}, {"2", 6},
                            {"Cut/Paste Option: ", 3}, {"R", 6}});
}

TEST_F(ReplyTest, XAbortsAndPrivateReplyToAStrangerEnds) {
    ReplyContext p = parent();
    line.type("X\r");
    EXPECT_FALSE(ENTER_REPLY(h, p));
    EXPECT_NE(sent().find("Aborted."), std::string::npos);

    p = parent({"x"}, "NOBODY HERE");
    line.type("Y\r");
    EXPECT_FALSE(ENTER_REPLY(h, p));
    EXPECT_NE(sent().find("NOBODY HERE is not on this system."), std::string::npos);
    EXPECT_TRUE(raw(0).messages.empty());
    EXPECT_EQ(raw(1).messages.size(), 2u);
}

TEST_F(ReplyTest, PrivateReplyGoesToTheMailConference) {
    const ReplyContext p = parent();
    line.type("Y\rNew subject\rJust you\r\rS\r");
    EXPECT_TRUE(ENTER_REPLY(h, p));
    const std::string out = sent();
    EXPECT_NE(out.find("[Private Mail]"), std::string::npos) << out;
    EXPECT_NE(out.find("   Ref: (N/A)"), std::string::npos) << out;
    EXPECT_TRUE(h.messages.mail_mode);  // the read prompt puts it back
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].to, "Mary Jones");
    EXPECT_EQ(r.messages[0].subject, "New subject");
    EXPECT_EQ(r.messages[0].board, 0);
    EXPECT_EQ(raw(1).messages.size(), 1u);
}

TEST_F(ReplyTest, EchoedPrivateReplyGoesToNetworkMailAndALocalCopy) {
    set_conference_flags(1, 0x01);
    const ReplyContext p = parent();
    line.type("Y\r\r\rOver the wire\r\rS\r");  // private, echo (CR = yes), same subject
    EXPECT_TRUE(ENTER_REPLY(h, p));
    const std::string out = sent();
    EXPECT_NE(out.find("Echo the message? (CR=yes): "), std::string::npos) << out;
    EXPECT_NE(out.find("[Private Network Mail]"), std::string::npos) << out;
    RawBase net = read_raw_base(menu_dir(0) + "/NETMAIL.MSG", menu_dir(0) + "/NETMAIL.IDX");
    ASSERT_TRUE(net.ok);
    ASSERT_EQ(net.messages.size(), 1u);
    EXPECT_EQ(net.messages[0].to, "Mary Jones");
    EXPECT_EQ(net.messages[0].board, 1);  // the parent's board
    EXPECT_EQ(raw_lines(net.messages[0]), (std::vector<std::string>{"Over the wire"}));
    // Mary calls here too: a quiet copy in the mail conference.
    RawBase local = raw(0);
    ASSERT_EQ(local.messages.size(), 1u);
    EXPECT_EQ(local.messages[0].to, "Mary Jones");
    EXPECT_EQ(count(out, "Saving private message..."), 1u) << out;
    EXPECT_EQ(raw(1).messages.size(), 1u);
}

TEST_F(ReplyTest, NotEchoedWhenDeclined) {
    set_conference_flags(1, 0x01);
    const ReplyContext p = parent();
    line.type("Y\rN\r\rLocal only\r\rS\r");
    EXPECT_TRUE(ENTER_REPLY(h, p));
    sent();
    EXPECT_FALSE(read_raw_base(menu_dir(0) + "/NETMAIL.MSG", menu_dir(0) + "/NETMAIL.IDX").ok);
    EXPECT_EQ(raw(0).messages.size(), 1u);
}

TEST_F(ReplyTest, HotKeyCallerAnswersPrivateWithOneKey) {
    SETBIT(h.session.user.FLAGS, U_HOT_KEYS, true);
    const ReplyContext p = parent();
    line.type("q\rn\rHot\r\rS\r");  // q is refused with a hint, n is No
    EXPECT_TRUE(ENTER_REPLY(h, p));
    const std::string out = sent();
    EXPECT_NE(out.find("(? for options): "), std::string::npos) << out;
    EXPECT_EQ(raw(1).messages.size(), 2u);
}

TEST_F(ReplyTest, TheEditorsChoicesOfAReplyOfferCutAndPaste) {
    const ReplyContext p = parent();
    line.type("N\r\rMy answer\r\r?\rS\r");
    EXPECT_TRUE(ENTER_REPLY(h, p));
    const std::string out = sent();
    const auto choices = out.find("T) Toggle Full-Screen edit mode");
    ASSERT_NE(choices, std::string::npos) << out;
    EXPECT_NE(out.find("\r\nO) Cut-Paste from original\r\n", choices), std::string::npos) << out;
}

TEST_F(ReplyTest, CuttingLinesTwoToFourAppendsThemQuoted) {
    const ReplyContext p = parent();
    line.type("N\r\rMy answer\r\rO\rC\r2\r4\rR\rS\r");
    EXPECT_TRUE(ENTER_REPLY(h, p));
    const std::string out = sent();
    EXPECT_NE(out.find("Cut/Paste Option: "), std::string::npos);
    EXPECT_NE(out.find("02: l2"), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 1), (std::vector<std::string>{"My answer", ">l2", ">l3", ">l4"}));
}

TEST_F(ReplyTest, CutsComeInTheOrderTakenAndStopAtPostLines) {
    h.session.user.POST_LINES = 4;
    const ReplyContext p = parent();
    line.type("N\r\rMine\r\rO\rC\r5\r5\rC\r1\r3\rR\rS\r");
    EXPECT_TRUE(ENTER_REPLY(h, p));
    sent();
    // Line 5 first, then 1..3 of which only 1 and 2 still fit.
    EXPECT_EQ(stored_lines(1, 1), (std::vector<std::string>{"Mine", ">l5", ">l1", ">l2"}));
}

TEST_F(ReplyTest, NoOriginalOutsideAReply) {
    const std::string out = post_public("Plain", "t\r\rO\rS\r");
    EXPECT_NE(out.find("There is no original message."), std::string::npos);
}

// ------------------------------------------------------------- editing

TEST_F(EntryTest, EditingMessageTwoKeepsItsNumberAndSequence) {
    post(1, 3);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, false, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    CLOSE_MESSAGE_BASE(h);
    sent();
    line.type("R\r1\rChanged text\rS\r");
    EDIT_MESSAGE(h);
    const std::string out = sent();
    EXPECT_NE(out.find("Re-Saving #2..."), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[1].seq, 2);
    EXPECT_NE(r.messages[1].flags & M_EDITED, 0);
    EXPECT_EQ(r.messages[1].subject, "Message 2");
    // No extra empty line from the load: the text is just the one line.
    EXPECT_EQ(raw_lines(r.messages[1]), (std::vector<std::string>{"Changed text"}));
    EXPECT_FALSE(h.entry.editing);
}

// A ^C while a message is written (output abort allowed by whatever came
// before: a display file, the logon) hides none of the later prompts.
TEST_F(EntryTest, ControlCWhileWritingSilencesNothing) {
    post(1, 3);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, false, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    CLOSE_MESSAGE_BASE(h);
    sent();
    line.type("\x03");  // at the editor's prompt, before any answer
    line.type_after(clock, 1, "?\rS\r");
    EDIT_MESSAGE(h);
    std::string out = sent();
    EXPECT_NE(out.find("S)ave, L)ist, R)eplace, I)nsert"), std::string::npos) << out;
    EXPECT_NE(out.find("Re-Saving #2..."), std::string::npos) << out;

    h.out.abort_allowed = true;
    line.type("\rNew\rbody\r");
    line.type_after(clock, 2, "\x03");  // while line 2 is typed
    line.type_after(clock, 3, "more\r\rS\r");
    POST_COMMAND(h);
    out = sent();
    EXPECT_NE(out.find(" 2: more"), std::string::npos) << out;
    EXPECT_NE(out.find("Saving #4..."), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 3), (std::vector<std::string>{"body", "more"}));
    EXPECT_TRUE(h.out.abort_allowed);  // given back as it was
    EXPECT_FALSE(h.out.abort);
}

// ------------------------------------------------------------ presets

TEST_F(EntryTest, PresetPostWithAFileSavesQuietly) {
    {
        std::ofstream f(board("BODY.TXT"), std::ios::binary);
        f << "Welcome aboard\r\nA zero" << '\0' << " byte\r\n" << repeat('z', 200) << "\r\n";
    }
    PRESET_POST(h, "  " + dos(board("BODY.TXT")) + "/TNew Caller/SWelcome!/FThe Sysop  ");
    const std::string out = sent();
    EXPECT_EQ(out.find("Saving"), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].to, "New Caller");
    EXPECT_EQ(r.messages[0].from, "The Sysop");
    EXPECT_EQ(r.messages[0].subject, "Welcome!");
    EXPECT_EQ(raw_lines(r.messages[0]),
              (std::vector<std::string>{"Welcome aboard", "A zero byte", repeat('z', 72)}));
}

TEST_F(EntryTest, PresetPostNeedsToAndSubject) {
    PRESET_POST(h, "/TSomebody");
    PRESET_POST(h, dos(board("MISSING.TXT")) + "/TSomebody/SHi");
    sent();
    EXPECT_TRUE(raw(1).messages.empty());
}

TEST_F(EntryTest, PresetPostWithoutAFileAsksForTheText) {
    line.type("Typed here\r\rS\r");
    PRESET_POST(h, "/TMary Jones/SAbout");
    sent();
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].from, "JOHN SMITH");
    EXPECT_EQ(r.messages[0].to, "Mary Jones");
    EXPECT_EQ(raw_lines(r.messages[0]), (std::vector<std::string>{"Typed here"}));
}

TEST_F(EntryTest, DisplayFileCommandPostsInItsConferenceAndComesBack) {
    {
        std::ofstream(board("BODY.TXT"), std::ios::binary) << "From a file\r\n";
        std::ofstream(board("SHOW"), std::ios::binary)
            << "before ~M 2 " << dos(board("BODY.TXT")) << "/TAll/SNotice\r\n"
            << "~M 9 " << dos(board("BODY.TXT")) << "/TAll/SBad number\r\n"
            << "~M x " << dos(board("BODY.TXT")) << "/TAll/SNot a number\r\nafter\r\n";
    }
    SHOW_FILE(h, false, false, true, board("SHOW"));
    const std::string out = sent();
    EXPECT_NE(out.find("after"), std::string::npos);
    EXPECT_EQ(out.find("Bad number"), std::string::npos) << out;
    EXPECT_EQ(h.session.conference, 1);
    ASSERT_EQ(raw(2).messages.size(), 1u);
    EXPECT_EQ(raw(2).messages[0].subject, "Notice");
    EXPECT_EQ(raw(2).messages[0].board, 2);
    EXPECT_TRUE(raw(1).messages.empty());
    EXPECT_TRUE(raw(3).messages.empty());
}

}  // namespace
}  // namespace cvn::test
