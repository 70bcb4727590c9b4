// Reading a conference: where the read loop starts, what a message shows,
// and the read prompt's keys with the rights each needs.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/host/messages/entry_fixture.h"
#include "global/dates.h"
#include "host/messages/reader.h"
#include "host/session/output.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class ReaderTest : public EntryFixture {
protected:
    // Reads the current conference from the menu command. The prompt drops
    // keys typed ahead, so each answer arrives a second after the last.
    std::string read(const std::vector<std::string>& answers) {
        double t = 0;
        for (const std::string& a : answers) line.type_after(clock, t += 1, a);
        READ_COMMAND(h);
        return sent();
    }
    // Line-mode answers, one per carriage return.
    std::string read(const char* keys) {
        std::vector<std::string> answers;
        std::string cur;
        for (const char* p = keys; *p != 0; ++p) {
            cur.push_back(*p);
            if (*p == '\r') answers.push_back(std::move(cur)), cur.clear();
        }
        if (!cur.empty()) answers.push_back(cur);
        return read(answers);
    }
    std::int32_t& last_read(int k) { return h.session.user.LAST_READ[static_cast<std::size_t>(k)]; }
};

TEST_F(ReaderTest, TheLoopStartsAfterTheLastMessageRead) {
    post(1, 5);
    struct Case {
        std::int32_t last;
        std::string prompt;
        std::vector<std::string> shown;
    };
    // The second CR of each case reads one more, then Q.
    for (const Case& c : {Case{0, "1> Read 1-5+[1]: ", {"Message 1", "Message 2"}},
                          Case{2, "1> Read 1-5+[3]: ", {"Message 3", "Message 4"}},
                          Case{4, "1> Read 1-5+[5]: ", {"Message 5"}}}) {
        last_read(1) = c.last;
        const std::string out = read("\r\rQ\r");
        EXPECT_NE(out.find(c.prompt), std::string::npos) << c.last << "\n" << out;
        EXPECT_EQ(subjects(out), c.shown) << c.last << "\n" << out;
        EXPECT_EQ(last_read(1), c.last + static_cast<std::int32_t>(c.shown.size()));
    }
    // At the last message the default is past the end and CR ends reading.
    last_read(1) = 5;
    const std::string out = read("\r");
    EXPECT_NE(out.find("1> Read 1-5+[5+]: "), std::string::npos) << out;
    EXPECT_TRUE(subjects(out).empty()) << out;
    EXPECT_EQ(last_read(1), 5);
}

TEST_F(ReaderTest, LastReadBetweenSequenceNumbersStartsAtTheNextOne) {
    write_base(1, {1, 2, 3, 5, 6});
    SELECT_CONFERENCE(h, 1);
    for (std::int32_t last : {4, 5}) {
        last_read(1) = last;
        const std::string out = read("\rQ\r");
        EXPECT_NE(out.find("1> Read 1-5+[" + std::to_string(last == 4 ? 4 : 5) + "]: "), std::string::npos) << out;
        EXPECT_EQ(subjects(out), std::vector<std::string>{last == 4 ? "Seq 5" : "Seq 6"}) << out;
    }
}

TEST_F(ReaderTest, MessageShowsItsFourHeaderLinesAndIsMarkedReceived) {
    SELECT_CONFERENCE(h, 1);
    MESSAGE_RECORD_TYPE m = outgoing("For you", "John Smith");
    m.WHOFROM = "MARY JONES";
    m.DATETIME = pack_date_time({2026, 3, 10, 16, 7, 0});
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"Line one", "Line two"}));
    const std::string out = read("\rQ\r");
    const std::string head =
        "Date: " + std::string("March 10, 2026  4:07pm") + std::string(6, ' ') + " No: 1 [Conference 1]\r\n"
        "  To: John Smith                 Read: NO\r\n"
        "From: MARY JONES                  Ref: NONE\r\n"
        "Subj: For you\r\n"
        "Line one\r\nLine two\r\n\r\n";
    EXPECT_NE(out.find(head), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_TRUE(r.messages[0].flags & M_RECEIVED);
    // Seen again, it says so.
    last_read(1) = 0;
    EXPECT_NE(read("\rQ\r").find("Read: YES"), std::string::npos);

    EXPECT_EQ(long_message_date(pack_date_time({1992, 5, 3, 0, 5, 0})), "May 3, 1992  12:05am");
    EXPECT_EQ(long_message_date(pack_date_time({1992, 12, 31, 12, 0, 0})), "December 31, 1992  12:00pm");
}

TEST_F(ReaderTest, EachPartOfTheHeaderIsInItsOwnColour) {
    SELECT_CONFERENCE(h, 1);
    MESSAGE_RECORD_TYPE m = outgoing("Masked", "John Smith");
    m.FLAGS = M_ALIAS | M_LOCKED;
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"x"}));
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 3);
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    SETBIT(h.session.user.FLAGS, U_MESS_BEEP, true);
    for (std::size_t i = 1; i <= 7; ++i) h.session.user.COLOR[i] = static_cast<std::uint8_t>(i);
    std::vector<std::string> esc(8);
    for (int i = 1; i <= 7; ++i) {
        FORGET_LAST_COLOR(h);
        esc[static_cast<std::size_t>(i)] = CATEGORY_COLOUR(h, i);
    }
    FORGET_LAST_COLOR(h);
    const std::string out = read("\rQ\r");
    // Each text, found in turn, with the colour in force where it starts.
    struct Part {
        std::string text;
        int colour;
    };
    std::size_t at = out.find("Date: ");
    ASSERT_NE(at, std::string::npos) << out;
    for (const Part& p : {Part{"Date: ", 1}, Part{long_message_date(m.DATETIME), 2}, Part{" No: ", 1}, Part{"1", 2}, Part{" [", 1},
                          Part{"Conference 1", 2}, Part{"]", 1}, Part{"  To: ", 1}, Part{"John Smith", 5},
                          Part{" Read: ", 1}, Part{"NO", 2}, Part{"From: ", 1}, Part{"JOHN SMITH", 2},
                          Part{"  Ref: ", 1}, Part{"NONE", 2}, Part{"Subj: ", 1}, Part{"Masked", 2},
                          Part{"Status:", 1}, Part{" (", 5}, Part{"JOHN SMITH", 2}, Part{")", 5},
                          Part{" (P)", 5}}) {
        at = out.find(p.text, at);
        ASSERT_NE(at, std::string::npos) << p.text << "\n" << out;
        const std::size_t e = out.rfind('\x1b', at);
        ASSERT_NE(e, std::string::npos) << p.text;
        EXPECT_EQ(out.substr(e, out.find('m', e) + 1 - e), esc[static_cast<std::size_t>(p.colour)]) << p.text;
        at += p.text.size();
    }
}

TEST_F(ReaderTest, StatusLineOnlyForTheConferenceSysop) {
    SELECT_CONFERENCE(h, 1);
    MESSAGE_RECORD_TYPE m = outgoing("Masked");
    m.FLAGS = M_ALIAS | M_LOCKED;
    m.WHOFROM = "Zorro";
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"x"}));
    EXPECT_NE(read("\rQ\r").find("Subj: Masked\r\n"), std::string::npos);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 3);
    last_read(1) = 0;
    const std::string out = read("\rQ\r");
    EXPECT_NE(out.find("Subj: Masked                   Status: (JOHN SMITH) (P)\r\n"), std::string::npos) << out;
}

TEST_F(ReaderTest, KillWhileReadingForwardShowsTheFormerNextAtTheSamePlace) {
    post(1, 5);
    // The kill ends the prompt and the new message 3 follows at once.
    const std::string out = read("3\rK\rY\rQ\r");
    EXPECT_NE(out.find("Are you sure? "), std::string::npos) << out;
    EXPECT_NE(out.find("Message Killed"), std::string::npos) << out;
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Message 3", "Message 4"})) << out;
    EXPECT_NE(out.find("1> Read 1-4+[4]: "), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    std::vector<std::int32_t> seqs;
    for (const auto& m : r.messages) seqs.push_back(m.seq);
    EXPECT_EQ(seqs, (std::vector<std::int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(last_read(1), 4);
}

TEST_F(ReaderTest, KillNeedsOwnerRightsAndAnUnlockedMessage) {
    post(1, 3);
    become("MARY JONES");  // neither author, addressee nor conference sysop
    std::string out = read("1\rK\rQ\r");
    EXPECT_EQ(out.find("Are you sure?"), std::string::npos) << out;
    // K only ended the prompt, so reading went on to message 2.
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Message 1", "Message 2"})) << out;
    EXPECT_EQ(raw(1).messages.size(), 3u);

    // Declined, nothing happens; a locked message stays even for its author.
    become("JOHN SMITH");
    last_read(1) = 0;
    out = read("1\rK\rN\rQ\r");
    EXPECT_EQ(raw(1).messages.size(), 3u);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 3);
    last_read(1) = 0;
    out = read("1\rL\rK\rQ\r");
    EXPECT_NE(out.find("Message Locked"), std::string::npos) << out;
    EXPECT_NE(out.find("This Message is Locked"), std::string::npos) << out;
    EXPECT_TRUE(raw(1).messages[0].flags & M_LOCKED);
    EXPECT_EQ(raw(1).messages.size(), 3u);
}

TEST_F(ReaderTest, SysopKeysRefusedWithoutTheRights) {
    post(1, 2);
    post(2, 0);
    SELECT_CONFERENCE(h, 1);
    // Level 2: L and T are the conference sysop's, # and V the sysop's,
    // E the author's.
    become("MARY JONES");
    const std::string out = read("1\rL\rT\r#\rV\rE\rQ\r");
    for (const char* s : {"Message Locked", "Transfer to what board", "Validate ", "No active message",
                          "You can't edit"})
        EXPECT_EQ(out.find(s), std::string::npos) << s << "\n" << out;
    EXPECT_FALSE(raw(1).messages[0].flags & M_LOCKED);
    EXPECT_TRUE(raw(2).messages.empty());
}

TEST_F(ReaderTest, MailModeRefusesTheConferenceKeys) {
    post(1, 5);
    h.messages.mail_mode = true;
    // Line mode: a number, "+", "-", "N", "NS" and "P" do nothing.
    std::string out = read("\r3\r-\rN\rNS\rP\rY\rM\rQ\r");
    EXPECT_EQ(subjects(out), std::vector<std::string>{"Message 1"}) << out;
    EXPECT_EQ(count(out, "1> Read 1-5+[2]: "), 8u) << out;
    for (const char* s : {"Non Stop", "Area:", "There is no parent", "Message Number Invalid"})
        EXPECT_EQ(out.find(s), std::string::npos) << s << "\n" << out;
    // Hot keys: none of them is taken; the hint comes once.
    SETBIT(h.session.user.FLAGS, U_HOT_KEYS, true);
    last_read(1) = 1;
    out = read(std::vector<std::string>{"+-MNPY", "Q"});
    EXPECT_EQ(count(out, "(? for options): "), 1u) << out;
    EXPECT_NE(out.find("Quit"), std::string::npos) << out;
    for (const char* s : {"Post", "Mother Read", "Your Messages"}) EXPECT_EQ(out.find(s), std::string::npos) << s;
    EXPECT_TRUE(subjects(out).empty()) << out;
}

TEST_F(ReaderTest, NumbersJumpAndNonStopReadsToTheEnd) {
    post(1, 8);
    // "5 NS": the jump, then the stacked NS reads on without a prompt.
    std::string out = read("5 NS\rQ\r");
    EXPECT_NE(out.find("Non Stop mode."), std::string::npos) << out;
    // Output waits while an answer is stacked, so message 5 is passed over
    // unseen on the way.
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Message 6", "Message 7", "Message 8"})) << out;
    EXPECT_EQ(last_read(1), 8);
    EXPECT_NE(out.find("1> Read 1-8+[8+]: "), std::string::npos) << out;

    // Out of range numbers are refused; with hot keys a digit opens the line.
    last_read(1) = 0;
    out = read("9\r0\rQ\r");
    EXPECT_EQ(count(out, "Message Number Invalid."), 2u) << out;
    SETBIT(h.session.user.FLAGS, U_HOT_KEYS, true);
    last_read(1) = 0;
    out = read(std::vector<std::string>{"7\r", "Q"});
    EXPECT_NE(out.find("1> Read 1-8+[1]: 7"), std::string::npos) << out;
    EXPECT_EQ(subjects(out), std::vector<std::string>{"Message 7"}) << out;
    // The stacked NS is the next prompt's answer with hot keys too.
    last_read(1) = 0;
    out = read(std::vector<std::string>{"5 NS\r", "Q"});
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Message 6", "Message 7", "Message 8"})) << out;
    EXPECT_NE(out.find("1> Read 1-8+[8+]: Quit\r\n"), std::string::npos) << out;
    EXPECT_TRUE(h.in.stacked.empty());
}

TEST_F(ReaderTest, BackwardReadingStaysAtMessageOne) {
    post(1, 3);
    const std::string out = read("2\r-\r\r\rQ\r");
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Message 2", "Message 1", "Message 1", "Message 1"})) << out;
    EXPECT_NE(out.find("1> Read 1-3-[1-]: "), std::string::npos) << out;
}

TEST_F(ReaderTest, MotherReadFollowsTheParents) {
    SELECT_CONFERENCE(h, 1);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Root"), {"r"}));
    MESSAGE_RECORD_TYPE child = outgoing("Child");
    child.REPLY_TO = 1;
    ASSERT_TRUE(SAVE_MESSAGE(h, child, {"c"}));
    MESSAGE_RECORD_TYPE grandchild = outgoing("Grandchild");
    grandchild.REPLY_TO = 2;
    ASSERT_TRUE(SAVE_MESSAGE(h, grandchild, {"g"}));
    const std::string out = read("3\rM\rM\rM\rX\rQ\r");
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Grandchild", "Child", "Root", "Grandchild"})) << out;
    EXPECT_NE(out.find("There is no previous message."), std::string::npos) << out;
    EXPECT_NE(out.find("1> Mother Read: "), std::string::npos) << out;
    last_read(1) = 0;
    EXPECT_NE(read("1\rM\rQ\r").find("There is no parent to this message."), std::string::npos);
    // Before the first message of a new read command nothing has a parent,
    // whatever the last one read had.
    last_read(1) = 0;
    read("3\rQ\r");
    last_read(1) = 3;
    const std::string again = read("M\rQ\r");
    EXPECT_NE(again.find("There is no parent to this message."), std::string::npos) << again;
    EXPECT_TRUE(subjects(again).empty()) << again;
}

TEST_F(ReaderTest, TransferCopiesOnlyWherePostingIsAllowed) {
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 3);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 3, 1);
    SELECT_CONFERENCE(h, 1);
    MESSAGE_RECORD_TYPE m = outgoing("Moving");
    m.REPLY_TO = 7;
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"first", "", "third"}));
    const std::string out = read("1\rT\r1\rT\r3\rT\r2\rT\r\rQ\r");
    EXPECT_NE(out.find("Message already posted on board1"), std::string::npos) << out;
    EXPECT_NE(out.find("You can't post messages in this conference."), std::string::npos) << out;
    EXPECT_NE(out.find("Message Copied to board2"), std::string::npos) << out;
    EXPECT_TRUE(raw(3).messages.empty());
    RawBase r = raw(2);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].subject, "Moving");
    EXPECT_EQ(r.messages[0].reply_to, 0);
    EXPECT_EQ(raw_lines(r.messages[0]), (std::vector<std::string>{"first", "", "third"}));
    EXPECT_EQ(h.session.conference, 1);
    EXPECT_EQ(raw(1).messages.size(), 1u);
    // At the first prompt of a read nothing is shown yet: nothing to copy.
    last_read(1) = 1;
    const std::string first = read("T\r2\rQ\r");
    EXPECT_NE(first.find("No active message"), std::string::npos) << first;
    EXPECT_EQ(first.find("Transfer to what board"), std::string::npos) << first;
    EXPECT_EQ(raw(2).messages.size(), 1u);
}

TEST_F(ReaderTest, ReReadAndEmptyBases) {
    post(1, 2);
    std::string out = read("1\r/\rQ\r");
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Message 1", "Message 1"})) << out;
    SELECT_CONFERENCE(h, 2);
    out = read("");
    EXPECT_NE(out.find("There are no messages to read"), std::string::npos) << out;
    for (char c : {'Q', 'S'}) {
        MESSAGE_COMMAND(h, c);
        EXPECT_NE(sent().find("There are no messages to scan"), std::string::npos);
    }
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 2, 0);
    EXPECT_NE(read("").find("You can't read messages in this conference."), std::string::npos);
}

TEST_F(ReaderTest, PromptsAndEndTextsComeFromThePromptTable) {
    h.prompts.table[22] = "Reading %3 of %1: ";
    h.prompts.table[26] = "Parent shown: ";
    h.prompts.table[27] = "That was the last";
    h.prompts.table[59] = "Nothing here yet";
    h.prompts.table[60] = "Nothing to look through";
    SELECT_CONFERENCE(h, 1);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Root"), {"r"}));
    MESSAGE_RECORD_TYPE child = outgoing("Child");
    child.REPLY_TO = 1;
    ASSERT_TRUE(SAVE_MESSAGE(h, child, {"c"}));
    // Non-stop before any message is read has nowhere to go.
    const std::string out = read("NS\r2\rM\rX\rQ\r");
    EXPECT_NE(out.find("Reading 2+ of 2: "), std::string::npos) << out;
    EXPECT_NE(out.find("Parent shown: "), std::string::npos) << out;
    EXPECT_NE(out.find("That was the last"), std::string::npos) << out;
    EXPECT_EQ(out.find("> Read 1-"), std::string::npos);
    EXPECT_EQ(out.find("Mother Read: "), std::string::npos);
    SELECT_CONFERENCE(h, 2);
    EXPECT_NE(read("").find("Nothing here yet"), std::string::npos);
    MESSAGE_COMMAND(h, 'Q');
    EXPECT_NE(sent().find("Nothing to look through"), std::string::npos);
}

TEST_F(ReaderTest, ReplyAndPostFromThePromptNeedPostingRights) {
    SELECT_CONFERENCE(h, 1);
    MESSAGE_RECORD_TYPE m = outgoing("Question");
    m.WHOFROM = "MARY JONES";
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"Why?"}));
    std::string out = read({"1\r", "R\r", "N\r", "\r", "Because\r", "\r", "S\r", "Q\r"});
    EXPECT_NE(out.find("  To: Mary Jones"), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].reply_to, r.messages[0].seq);
    EXPECT_EQ(r.messages[1].subject, "Question");
    EXPECT_EQ(raw_lines(r.messages[1]), std::vector<std::string>{"Because"});
    // Back at the prompt with the message it was at.
    EXPECT_NE(out.rfind("1> Read 1-2+[2]: "), std::string::npos) << out;
    EXPECT_EQ(h.messages.header.SUBJECT, "Question");

    // Read-only: neither a reply nor a new message.
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 1);
    last_read(1) = 0;
    out = read("1\rR\rP\rQ\r");
    EXPECT_NE(out.find("You can't post here."), std::string::npos) << out;
    EXPECT_NE(out.find("You can't post messages in this conference."), std::string::npos) << out;
    EXPECT_EQ(raw(1).messages.size(), 2u);

    // Nothing shown yet: nothing to reply to.
    h.reader.loaded = false;
    line.type_after(clock, 1, "R\r");
    line.type_after(clock, 2, "Q\r");
    READ_PROMPT(h, "Read: ");
    EXPECT_NE(sent().find("There is nothing to reply to."), std::string::npos);
}

TEST_F(ReaderTest, AReplySavedInAnotherBaseLeavesReadingWhereItWas) {
    // A private reply goes to the mail conference, an echoed one to network
    // mail (and a copy to the mail conference); reading goes on in
    // conference 1 with its own count.
    struct Case {
        std::uint8_t flags;
        std::vector<std::string> header;  // after "R": private, echo
    };
    for (const Case& c : {Case{0x00, {"Y\r"}}, Case{0x01, {"Y\r", "\r"}}}) {
        SCOPED_TRACE(int(c.flags));
        for (int k : {0, 1}) {
            std::remove(msg_file(k).c_str());
            std::remove(idx_file(k).c_str());
        }
        std::remove((menu_dir(0) + "/NETMAIL.MSG").c_str());
        std::remove((menu_dir(0) + "/NETMAIL.IDX").c_str());
        post(1, 3);
        set_conference_flags(1, c.flags);
        last_read(1) = 0;
        std::vector<std::string> keys{"1\r", "R\r"};
        keys.insert(keys.end(), c.header.begin(), c.header.end());
        for (const char* k : {"\r", "Because\r", "\r", "S\r", "\r", "Q\r"}) keys.push_back(k);
        const std::string out = read(keys);
        EXPECT_EQ(raw(0).messages.size(), 1u) << out;
        const std::size_t saved = out.find("Saving private message");
        ASSERT_NE(saved, std::string::npos) << out;
        EXPECT_NE(out.find("1> Read 1-3+[2]: ", saved), std::string::npos) << out.substr(saved);
        EXPECT_EQ(subjects(out.substr(saved)), std::vector<std::string>{"Message 2"}) << out.substr(saved);
        EXPECT_EQ(last_read(1), 2);
        EXPECT_EQ(h.session.conference, 1);
    }
}

TEST_F(ReaderTest, ReReadAfterKillingItFromTheReplyEndsThePrompt) {
    // Mail-reading mode: the reply first asks "Kill it now? " in colour 3,
    // the answer following in the same colour.
    post(1, 3);
    h.messages.mail_mode = true;
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    h.session.user.COLOR[3] = 3;
    h.session.user.COLOR[6] = 6;
    const std::string out = read({"\r", "R\r", "Y\r", "\r", "Thanks\r", "\r", "S\r", "/\r", "Q\r"});
    EXPECT_NE(out.find("Kill it now? Y"), std::string::npos) << out;
    EXPECT_EQ(raw(1).messages.size(), 2u);
    ASSERT_EQ(raw(0).messages.size(), 1u);
    const std::size_t gone = out.find("Message no longer exists.");
    ASSERT_NE(gone, std::string::npos) << out;
    // The prompt ended, so reading went on to the next place: the former 3.
    const std::size_t next = out.find("Subj: ", gone);
    ASSERT_NE(next, std::string::npos) << out.substr(gone);
    EXPECT_EQ(out.find("Subj: ", next + 1), std::string::npos) << out.substr(gone);
    EXPECT_NE(out.find("Message 3", next), std::string::npos) << out.substr(gone);
}

TEST_F(ReaderTest, HelpFileAndHotKeyEchoes) {
    post(1, 2);
    write_text(board("READHELP"), "Read help here\r\n");
    write_text(board("MAILHELP"), "Mail help here\r\n");
    std::string out = read("1\r?\rQ\r");
    EXPECT_NE(out.find("Read help here"), std::string::npos) << out;
    h.messages.mail_mode = true;
    last_read(1) = 0;
    out = read("\rH\rQ\r");
    EXPECT_NE(out.find("Mail help here"), std::string::npos) << out;
    h.messages.mail_mode = false;

    SETBIT(h.session.user.FLAGS, U_HOT_KEYS, true);
    last_read(1) = 0;
    out = read(std::vector<std::string>{"1\r", "/", "-", "Q"});
    for (const char* s : {"Re-Read\r\n", "-\r\n", "Quit\r\n"}) EXPECT_NE(out.find(s), std::string::npos) << s << out;
    EXPECT_FALSE(h.reader.forward);
}

TEST_F(ReaderTest, TextIsExpandedAndColourStrippedForPlainCallers) {
    SELECT_CONFERENCE(h, 1);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Colours"), {"\x1b[1;31mRed\x1b[0m text"}));
    std::string out = read("\rQ\r");
    EXPECT_NE(out.find("\r\nRed text\r\n"), std::string::npos) << out;
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    last_read(1) = 0;
    out = read("\rQ\r");
    EXPECT_NE(out.find("\x1b[1;31mRed\x1b[0m text"), std::string::npos) << out;
}

// What another caller typed reaches the reader as typed: a macro or colour
// code in the addressee, author, subject or text is never run, while the
// board's own prompt around it still expands its macros.
TEST_F(ReaderTest, CallerTypedMacrosAreShownAsTyped) {
    SELECT_CONFERENCE(h, 1);
    h.logon.whole_name = "JOHN SMITH";
    SETBIT(h.session.user.FLAGS, U_COLOR, true);
    MESSAGE_RECORD_TYPE m = outgoing("Hi ~UNW ~C4", "~UNW");
    m.WHOFROM = "~!4MARY~UNF";
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"Dear ~UNW, ~!2pay ~CCN", "~C4~UTL"}));
    const std::string out = read("\rQ\r");
    EXPECT_NE(out.find("~UNW" + std::string(22, ' ')), std::string::npos) << out;
    EXPECT_NE(out.find("~!4MARY~UNF"), std::string::npos) << out;
    EXPECT_NE(out.find("Hi ~UNW ~C4"), std::string::npos) << out;
    EXPECT_NE(out.find("Dear ~UNW, ~!2pay ~CCN\r\n~C4~UTL\r\n"), std::string::npos) << out;
    // The reader's own name and the conference name appear only where the
    // board's prompt asks for them.
    EXPECT_EQ(out.find("JOHN SMITH"), std::string::npos) << out;
    EXPECT_EQ(count(out, "Conference 1"), 1u) << out;
    // The prompt's colour and value macros expanded: every command character
    // left is one of the ten typed ones.
    EXPECT_EQ(count(out, "> Read "), 2u) << out;
    EXPECT_EQ(count(out, "~"), 10u) << out;
    // Nothing stored was changed to show it.
    RawBase r = raw(1);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].to, "~UNW");
    EXPECT_EQ(r.messages[0].subject, "Hi ~UNW ~C4");
}

TEST_F(ReaderTest, SysopKeysOpenTheAuthorsRecordAndValidateThem) {
    post(1, 2);
    h.session.access_level = 110;  // the sysop level: # and V
    h.config.SECURITY[4] = 30;
    std::string out = read("1\r#\rQ\rV\rY\rQ\r");
    EXPECT_NE(out.find("Name : JOHN SMITH"), std::string::npos) << out;
    EXPECT_NE(out.find("Validate JOHN SMITH? "), std::string::npos) << out;
    EXPECT_EQ(count(out, "1> Read 1-2+[2]: "), 3u) << out;
    EXPECT_EQ(subjects(out), std::vector<std::string>{"Message 1"}) << out;
    std::vector<std::uint8_t> b;
    ASSERT_EQ(platform::read_file_bytes(board("USERFILE.CVN"), b), 0);
    const auto john = USERRECORD::from_bytes(std::span<const std::uint8_t>(b).subspan(0, USERRECORD::SIZE));
    EXPECT_EQ(john.NAME, "JOHN SMITH");
    EXPECT_EQ(john.ACCESSLEVEL, 30);
}

TEST_F(ReaderTest, AbortEndsNonStopReading) {
    // Messages long enough that the line is written while they are shown;
    // the caller's ^C comes as message 3 goes out.
    SELECT_CONFERENCE(h, 1);
    const std::vector<std::string> text(60, std::string(70, 'x'));
    for (int i = 1; i <= 6; ++i) ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Message " + std::to_string(i)), text));
    bool typed = false;
    line.on_write = [&typed](platform::FakeLine& l, std::string_view chunk) {
        if (!typed && chunk.find("Message 3") != std::string_view::npos) {
            typed = true;
            l.type("\x03");
        }
    };
    const std::string out = read("1\rNS\rQ\r");
    line.on_write = nullptr;
    ASSERT_TRUE(typed);
    const auto shown = subjects(out);
    ASSERT_GE(shown.size(), 3u) << out;
    EXPECT_LT(shown.size(), 6u) << out;
    EXPECT_FALSE(h.reader.non_stop);
    EXPECT_EQ(last_read(1), static_cast<std::int32_t>(shown.size()));
    EXPECT_NE(out.find("1> Read 1-6+[" + std::to_string(shown.size() + 1) + "]: "), std::string::npos) << out;
}

TEST_F(ReaderTest, ADamagedMessageIsPassedOverAndTheBaseLeftAsItWas) {
    write_base(1, {1, 2, 3});
    // Message 3's index entry points past the end of the cut .MSG.
    std::vector<std::uint8_t> msg = bytes_of(msg_file(1));
    msg.resize(msg.size() - 2 * 128);
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
    const std::vector<std::uint8_t> idx = bytes_of(idx_file(1));
    SELECT_CONFERENCE(h, 1);
    last_read(1) = 2;
    const std::string out = read("\r2\rQ\r");
    EXPECT_EQ(subjects(out), std::vector<std::string>{"Seq 2"}) << out;
    EXPECT_NE(out.find("System Error: Can't read the Message File"), std::string::npos) << out;
    EXPECT_EQ(last_read(1), 2);
    EXPECT_EQ(bytes_of(msg_file(1)), msg);
    EXPECT_EQ(bytes_of(idx_file(1)), idx);
}

}  // namespace
}  // namespace cvn::test
