// The message base: its two files byte for byte, the index search, loading
// with its cuts, saving new and edited messages, killing, rewriting, the
// shared and exclusive opens, and damaged or full bases.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "global/bitmap.h"
#include "global/config.h"
#include "host/session/serial.h"
#include "tests/host/messages/msgbase_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class MsgbaseTest : public MessageFixture {};

TEST_F(MsgbaseTest, NewBaseHoldsOnlyTheControlBlockAndTakesMessageOne) {
    ASSERT_FALSE(platform::file_exists(msg_file(2)));
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 2));
    EXPECT_EQ(h.messages.block_count, 1u);
    EXPECT_EQ(h.messages.index_count, 0u);
    CLOSE_MESSAGE_BASE(h);
    EXPECT_NE(sent().find("ERROR: Creating message file: " + menu_dir(2) + "\\CONF2\r\n"), std::string::npos);
    const auto msg = bytes_of(msg_file(2));
    ASSERT_EQ(msg.size(), 128u);
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(msg[i], (i >= 84 && i <= 87) ? 0 : 0x20) << i;
    EXPECT_TRUE(bytes_of(idx_file(2)).empty());

    SELECT_CONFERENCE(h, 2);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("First"), {"Hi"}));
    EXPECT_NE(sent().find("Saving #1..."), std::string::npos);
    const RawBase r = raw(2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.control_seq, 1);
    EXPECT_TRUE(r.control_blank);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].seq, 1);
    EXPECT_EQ(r.messages[0].loc, 1);
    EXPECT_EQ(r.messages[0].header_seq, 1);
    EXPECT_EQ(r.messages[0].flag, 255);
}

// A node that found no .MSG may create the base just after another node
// created it and posted: what the other wrote stands.
TEST_F(MsgbaseTest, CreatingOverABaseAnotherNodeJustMadeKeepsIt) {
    post(1, 2);
    const auto msg = bytes_of(msg_file(1));
    const auto idx = bytes_of(idx_file(1));
    CREATE_MESSAGE_BASE(h, msg_file(1), idx_file(1));
    EXPECT_EQ(bytes_of(msg_file(1)), msg);
    EXPECT_EQ(bytes_of(idx_file(1)), idx);
    for (const auto& e : std::filesystem::directory_iterator(menu_dir(1)))
        EXPECT_EQ(e.path().filename().string().find(".$"), std::string::npos) << "left behind: " << e.path();
}

TEST_F(MsgbaseTest, MissingMessageFileEmptiesAStaleIndex) {
    write_base(1, {1, 2, 3});
    std::filesystem::remove(msg_file(1));
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    EXPECT_EQ(h.messages.index_count, 0u);
    EXPECT_EQ(h.messages.block_count, 1u);
    CLOSE_MESSAGE_BASE(h);
    EXPECT_TRUE(bytes_of(idx_file(1)).empty());
}

struct BlockCase {
    std::vector<std::string> lines;
    std::uint16_t blocks;
    std::size_t stream;  // bytes before the zero fill
};

class TextBlocks : public MsgbaseTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(TextBlocks, StreamIsLinesAndCarriageReturnsZeroFilled) {
    const BlockCase& c = GetParam();
    SELECT_CONFERENCE(h, 1);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Size"), c.lines));
    const RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 1u);
    const RawMessage& m = r.messages[0];
    EXPECT_EQ(m.length, c.blocks);
    ASSERT_EQ(m.text.size(), c.blocks * 128u);
    EXPECT_EQ(m.text[c.stream - 1], 13);
    for (std::size_t i = c.stream; i < m.text.size(); ++i) EXPECT_EQ(m.text[i], 0) << i;
    EXPECT_EQ(raw_lines(m), c.lines);
    EXPECT_EQ(r.msg.size(), 128u * (2 + c.blocks));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TextBlocks,
    ::testing::Values(BlockCase{{""}, 1, 1},                                         // one empty line
                      BlockCase{{std::string(63, 'a'), std::string(63, 'b')}, 1, 128},  // exactly one block
                      BlockCase{{std::string(63, 'a'), std::string(64, 'b')}, 2, 129},  // one byte more
                      BlockCase{std::vector<std::string>(99, std::string(72, 'x')), 57, 7227}));

TEST_F(MsgbaseTest, NoLinesIsNotSaved) {
    post(1, 1);
    const auto before = bytes_of(msg_file(1));
    sent();
    EXPECT_FALSE(SAVE_MESSAGE(h, outgoing("Nothing"), {}));
    EXPECT_NE(sent().find("Empty message aborted..."), std::string::npos);
    EXPECT_EQ(bytes_of(msg_file(1)), before);
    EXPECT_EQ(raw(1).control_seq, 1);
}

TEST_F(MsgbaseTest, KillingMessageThreeOfFive) {
    post(1, 5);
    const auto size = bytes_of(msg_file(1)).size();
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 3));
    CLOSE_MESSAGE_BASE(h);
    EXPECT_EQ(h.messages.header.SUBJECT, "Message 3");
    const std::uint16_t killed_loc = h.messages.entry.HEADER_LOC;
    ASSERT_TRUE(KILL_MESSAGE(h));

    const RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 4u);
    EXPECT_EQ(r.messages[2].seq, 4);  // former message 4 is number 3
    EXPECT_EQ(r.messages[2].subject, "Message 4");
    EXPECT_EQ(r.msg.size(), size);
    EXPECT_EQ(r.control_seq, 5);
    EXPECT_EQ(r.msg[killed_loc * 128u + 88] & M_KILLED, M_KILLED);

    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 3));
    EXPECT_EQ(h.messages.header.SUBJECT, "Message 4");
    CLOSE_MESSAGE_BASE(h);

    // The same message again: gone already.
    h.messages.header.SEQ_NO = 3;
    sent();
    EXPECT_FALSE(KILL_MESSAGE(h));
    EXPECT_NE(sent().find("Message already killed"), std::string::npos);
    EXPECT_EQ(raw(1).messages.size(), 4u);
}

struct SeqCase {
    std::int32_t seq;
    int number;
    bool found;
};

class FindSeq : public MsgbaseTest, public ::testing::WithParamInterface<SeqCase> {};

TEST_P(FindSeq, OnOneTwoThreeFiveSix) {
    write_base(1, {1, 2, 3, 5, 6});
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    bool found = !GetParam().found;
    EXPECT_EQ(FIND_SEQ_NO(h, GetParam().seq, found), GetParam().number);
    EXPECT_EQ(found, GetParam().found);
    CLOSE_MESSAGE_BASE(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindSeq,
                         ::testing::Values(SeqCase{3, 3, true}, SeqCase{4, 4, false}, SeqCase{1, 1, true},
                                           SeqCase{6, 5, true}, SeqCase{5, 4, true}, SeqCase{0, 0, false},
                                           SeqCase{7, 6, false}));

TEST_F(MsgbaseTest, FindSeqOnAnEmptyBase) {
    write_base(1, {});
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    bool found = true;
    EXPECT_EQ(FIND_SEQ_NO(h, 1, found), 0);
    EXPECT_FALSE(found);
    EXPECT_FALSE(LOAD_MESSAGE(h, 1));
    EXPECT_TRUE(h.messages.text.empty());
    CLOSE_MESSAGE_BASE(h);
}

TEST_F(MsgbaseTest, EditingMessageTwo) {
    post(1, 3);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    CLOSE_MESSAGE_BASE(h);
    const std::uint16_t old_loc = h.messages.entry.HEADER_LOC;
    const auto old_size = bytes_of(msg_file(1)).size();
    MESSAGE_RECORD_TYPE edited = h.messages.header;
    edited.SUBJECT = "Message 2, again";
    sent();
    ASSERT_TRUE(SAVE_MESSAGE(h, edited, {"New text", "second line"}, true));
    EXPECT_NE(sent().find("Re-Saving #2..."), std::string::npos);

    const RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.control_seq, 3);
    const RawMessage& m = r.messages[1];
    EXPECT_EQ(m.seq, 2);
    EXPECT_EQ(m.header_seq, 2);
    EXPECT_EQ(m.loc, old_size / 128);  // appended
    EXPECT_EQ(m.flags & M_EDITED, M_EDITED);
    EXPECT_EQ(m.subject, "Message 2, again");
    EXPECT_EQ(raw_lines(m), (std::vector<std::string>{"New text", "second line"}));
    EXPECT_EQ(r.msg[old_loc * 128u + 88] & M_KILLED, M_KILLED);
    EXPECT_EQ(r.msg[old_loc * 128u], 255);
    EXPECT_EQ(r.messages[0].subject, "Message 1");
    EXPECT_EQ(r.messages[2].subject, "Message 3");
}

TEST_F(MsgbaseTest, NetmailBaseUsesConferenceZerosDirectory) {
    std::string msg, idx;
    ASSERT_TRUE(message_base_paths(h, -1, msg, idx));
    EXPECT_EQ(msg, menu_dir(0) + "\\NETMAIL.MSG");
    EXPECT_EQ(idx, menu_dir(0) + "\\NETMAIL.IDX");
    SELECT_CONFERENCE(h, 2);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Out", "SOMEONE ELSE"), {"Far away"}, false, -1));
    EXPECT_NE(sent().find("Saving private message..."), std::string::npos);
    EXPECT_EQ(h.session.conference, 2);  // reselected
    const RawBase r = read_raw_base(menu_dir(0) + "/NETMAIL.MSG", menu_dir(0) + "/NETMAIL.IDX");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].to, "SOMEONE ELSE");
    EXPECT_FALSE(platform::file_exists(menu_dir(0) + "/CONF0.MSG"));
}

// A save into another base (network mail, the sysop's mail) hands the
// session back to the conference it came from: the message being read is
// still the one a kill or a header rewrite reaches.
TEST_F(MsgbaseTest, SavingElsewhereLeavesKillAndRewriteInTheConference) {
    SELECT_CONFERENCE(h, 0);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Mail 1", "SOMEONE"), {"a"}, false, -1));
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Mail 2", "SOMEONE"), {"b"}, false, -1));
    post(2, 3);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 2));
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    CLOSE_MESSAGE_BASE(h);
    // A comment to the sysop, then a reply echoed to network mail.
    h.messages.comment_mode = true;
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Comment", "SYSOP"), {"d"}));
    h.messages.comment_mode = false;
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Echoed", "SOMEONE"), {"c"}, false, -1));
    EXPECT_EQ(h.session.conference, 2);
    const std::string net_msg = menu_dir(0) + "/NETMAIL.MSG", net_idx = menu_dir(0) + "/NETMAIL.IDX";
    const auto netmail = bytes_of(net_msg);
    const auto netindex = bytes_of(net_idx);

    h.messages.header.FLAGS |= M_RECEIVED;
    ASSERT_TRUE(REWRITE_HEADER(h));
    const RawBase r = raw(2);
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[1].flags & M_RECEIVED, M_RECEIVED);
    ASSERT_TRUE(KILL_MESSAGE(h));
    const RawBase after = raw(2);
    ASSERT_EQ(after.messages.size(), 2u);
    EXPECT_EQ(after.messages[1].subject, "Message 3");
    EXPECT_EQ(bytes_of(net_msg), netmail);
    EXPECT_EQ(bytes_of(net_idx), netindex);
}

// A save whose base cannot be opened still leaves the caller where he was.
TEST_F(MsgbaseTest, FailedOpenOfAnotherBaseKeepsTheConference) {
    post(0, 1);
    SETBIT(h.config.FLAGS, UNDER_NETWORK, false);
    for (const int target : {0, -1}) {
        SCOPED_TRACE(target);
        std::string msg_path, idx_path;
        ASSERT_TRUE(message_base_paths(h, target, msg_path, idx_path));
        if (target < 0) {
            SELECT_CONFERENCE(h, 1);
            ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Net", "SOMEONE"), {"x"}, false, -1));
        }
        platform::File other = platform::open_file(msg_path, platform::OpenMode::read_write);
        ASSERT_TRUE(other);
        SELECT_CONFERENCE(h, 3);
        sent();
        h.messages.comment_mode = target == 0;
        EXPECT_FALSE(SAVE_MESSAGE(h, outgoing("Blocked", "SYSOP"), {"x"}, false, target == 0 ? -2 : -1));
        h.messages.comment_mode = false;
        EXPECT_NE(sent().find("Message System Error.  Message aborted."), std::string::npos);
        EXPECT_EQ(h.session.conference, 3);
        EXPECT_EQ(h.conferences.current.NAME, "Conference 3");
        post(3, 1);
        EXPECT_EQ(raw(3).messages.size(), static_cast<std::size_t>(target == 0 ? 1 : 2));
    }
}

// While the conference definitions cannot be read (the conference editor
// holding them), a base whose record did not load is not opened in its
// place under the record still held: a comment is not filed publicly.
TEST_F(MsgbaseTest, UnreadableConferenceRecordOpensNoOtherBase) {
    post(3, 1);
    platform::File editor = platform::open_file(board("CONFRNCE.CVN"), platform::OpenMode::read_write);
    ASSERT_TRUE(editor);
    SETBIT(h.config.FLAGS, UNDER_NETWORK, false);
    sent();
    h.messages.comment_mode = true;
    EXPECT_FALSE(SAVE_MESSAGE(h, outgoing("For the sysop", "SYSOP"), {"private"}));
    EXPECT_NE(sent().find("Message System Error.  Message aborted."), std::string::npos);
    EXPECT_TRUE(logged("Error reading the conference definition file"));
    EXPECT_EQ(raw(3).messages.size(), 1u);
    EXPECT_FALSE(platform::file_exists(msg_file(0)));
    EXPECT_EQ(h.session.conference, 3);

    editor.close();
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("For the sysop", "SYSOP"), {"private"}));
    h.messages.comment_mode = false;
    EXPECT_EQ(raw(0).messages.size(), 1u);
    EXPECT_EQ(raw(3).messages.size(), 1u);
    EXPECT_EQ(h.session.conference, 3);
}

// A transferred copy keeps the header as it was, an edited mark included.
TEST_F(MsgbaseTest, NewMessageKeepsTheFlagsItIsGiven) {
    MESSAGE_RECORD_TYPE copy = outgoing("Copied");
    copy.FLAGS = M_EDITED | M_ALIAS;
    copy.SEQ_NO = 40;
    SELECT_CONFERENCE(h, 2);
    ASSERT_TRUE(SAVE_MESSAGE(h, copy, {"as it was"}));
    const RawBase r = raw(2);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].flags, M_EDITED | M_ALIAS);
    EXPECT_EQ(r.messages[0].seq, 1);
}

TEST_F(MsgbaseTest, CommentModeSavesIntoMail) {
    SELECT_CONFERENCE(h, 3);
    h.messages.comment_mode = true;
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("For the sysop", "SYSOP"), {"Hello"}));
    EXPECT_NE(sent().find("Saving private message..."), std::string::npos);
    EXPECT_EQ(h.session.conference, 3);
    EXPECT_EQ(raw(0).messages.size(), 1u);
    EXPECT_FALSE(platform::file_exists(msg_file(3)));
}

TEST_F(MsgbaseTest, LoadCutsLongLinesAndLongTexts) {
    std::vector<std::string> lines(120, "line");
    lines[0] = std::string(200, 'w');
    // Written by the codecs past what saving allows: 120 lines, a 200-byte line.
    std::vector<std::uint8_t> stream;
    for (const auto& l : lines) {
        stream.insert(stream.end(), l.begin(), l.end());
        stream.push_back(13);
    }
    stream.resize((stream.size() + 127) / 128 * 128, 0);
    MESSAGE_RECORD_TYPE m = outgoing("Long");
    m.HEADER_FLAG = HEAD_FLAG;
    m.SEQ_NO = 1;
    m.LENGTH = static_cast<std::uint16_t>(stream.size() / 128);
    std::vector<std::uint8_t> msg;
    const auto c = MESSAGE_RECORD_TYPE::control_block(1).bytes();
    msg.insert(msg.end(), c.begin(), c.end());
    const auto hb = m.bytes();
    msg.insert(msg.end(), hb.begin(), hb.end());
    msg.insert(msg.end(), stream.begin(), stream.end());
    INDEX_RECORD_TYPE e;
    e.SEQ_NO = 1;
    e.HEADER_LOC = 1;
    const auto eb = e.bytes();
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
    ASSERT_EQ(platform::write_file_bytes(idx_file(1), std::vector<std::uint8_t>(eb.begin(), eb.end())), 0);

    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 1));
    CLOSE_MESSAGE_BASE(h);
    ASSERT_EQ(h.messages.text.size(), 99u);
    EXPECT_EQ(h.messages.text[0], std::string(72, 'w'));
    EXPECT_EQ(h.messages.text[98], "line");
}

TEST_F(MsgbaseTest, ZeroByteEndsABlocksTextAndAFinalReturnLeavesAnEmptyLine) {
    write_base(1, {1}, {"ab"});
    auto msg = bytes_of(msg_file(1));
    msg[2 * 128 + 1] = 0;  // "a", zero, "\r"...
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 1));
    CLOSE_MESSAGE_BASE(h);
    EXPECT_EQ(h.messages.text, (std::vector<std::string>{"a"}));

    post(1, 1);  // "Text of message 1" CR
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    CLOSE_MESSAGE_BASE(h);
    EXPECT_EQ(h.messages.text, (std::vector<std::string>{"Text of message 1", ""}));
}

TEST_F(MsgbaseTest, SavedTextNeverCarriesZerosReturnsOrMoreThan99Lines) {
    std::vector<std::string> lines(105, "x");
    lines[0] = std::string("a\0b\rc", 5) + std::string(100, 'd');
    SELECT_CONFERENCE(h, 1);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Odd"), lines));
    const RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    const auto got = raw_lines(r.messages[0]);
    ASSERT_EQ(got.size(), 99u);
    EXPECT_EQ(got[0], "abc" + std::string(69, 'd'));
}

TEST_F(MsgbaseTest, RefIsTheParentsNumberAtDisplayTime) {
    post(1, 3);
    MESSAGE_RECORD_TYPE reply = outgoing("Re: Message 3");
    reply.REPLY_TO = 3;
    ASSERT_TRUE(SAVE_MESSAGE(h, reply, {"Answer"}));
    MESSAGE_RECORD_TYPE orphan = outgoing("Re: nothing");
    orphan.REPLY_TO = 99;
    ASSERT_TRUE(SAVE_MESSAGE(h, orphan, {"Answer"}));
    // Message 1 goes: the parent (seq 3) is now number 2.
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 1));
    CLOSE_MESSAGE_BASE(h);
    ASSERT_TRUE(KILL_MESSAGE(h));

    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 3));
    EXPECT_EQ(h.messages.ref, "#2");
    EXPECT_EQ(h.messages.parent, 2);
    ASSERT_TRUE(LOAD_MESSAGE(h, 4));
    EXPECT_EQ(h.messages.ref, "NONE");
    EXPECT_EQ(h.messages.parent, 0);
    EXPECT_EQ(h.messages.header.REPLY_TO, 0);
    h.messages.mail_mode = true;
    ASSERT_TRUE(LOAD_MESSAGE(h, 3));
    EXPECT_EQ(h.messages.ref, "(N/A)");
    // Numbers out of range are clamped.
    h.messages.mail_mode = false;
    ASSERT_TRUE(LOAD_MESSAGE(h, 400));
    EXPECT_EQ(h.messages.number, 4);
    ASSERT_TRUE(LOAD_MESSAGE(h, -5));
    EXPECT_EQ(h.messages.number, 1);
    CLOSE_MESSAGE_BASE(h);
}

TEST_F(MsgbaseTest, RewriteHeaderWritesOverItsOwnBlock) {
    post(1, 2);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    CLOSE_MESSAGE_BASE(h);
    const auto before = bytes_of(msg_file(1));
    h.messages.header.FLAGS |= M_LOCKED;
    ASSERT_TRUE(REWRITE_HEADER(h));
    const auto after = bytes_of(msg_file(1));
    ASSERT_EQ(after.size(), before.size());
    const std::size_t at = h.messages.entry.HEADER_LOC * 128u;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i != at + 88) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    EXPECT_EQ(after[at + 88] & M_LOCKED, M_LOCKED);
}

// Damaged files: each load fails with its report and nothing is written.
TEST_F(MsgbaseTest, DamagedBasesAreReportedAndLeftAsTheyAre) {
    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint8_t>& msg, std::vector<std::uint8_t>& idx)> apply;
        const char* report;
    };
    const std::vector<Damage> cases = {
        {"entry past the end",
         [](auto&, auto& idx) { idx[6 + 4] = 40; },
         "System Error: Can't read the Message File"},
        {"no header flag", [](auto& msg, auto&) { msg[3 * 128] = 'X'; }, "-Read/Message"},
        {"length past the file",
         [](auto& msg, auto&) { msg[3 * 128 + 82] = 9; },
         "System Error: Can't read the Message File"},
        {"truncated message file", [](auto& msg, auto&) { msg.resize(4 * 128 + 28); },
         "-Read/Message"},
    };
    for (const auto& d : cases) {
        SCOPED_TRACE(d.what);
        write_base(1, {1, 2, 3});
        auto msg = bytes_of(msg_file(1));
        auto idx = bytes_of(idx_file(1));
        d.apply(msg, idx);
        ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
        ASSERT_EQ(platform::write_file_bytes(idx_file(1), idx), 0);
        sent();
        ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
        EXPECT_TRUE(LOAD_MESSAGE(h, 1));
        EXPECT_FALSE(LOAD_MESSAGE(h, 2));
        EXPECT_FALSE(h.messages.msg.is_open());  // the failure closed the base
        EXPECT_NE(sent().find(d.report), std::string::npos) << d.report;
        EXPECT_EQ(bytes_of(msg_file(1)), msg);
        EXPECT_EQ(bytes_of(idx_file(1)), idx);
    }
}

// Bytes changed at random and files cut short anywhere: reading every
// message and searching leaves both files as they were, and a save only
// adds to them (the control block's number apart).
TEST_F(MsgbaseTest, RandomlyDamagedBasesAreReadUntouchedAndOnlyAddedTo) {
    std::mt19937 rng(20261220);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int saved = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        write_base(1, {1, 2, 3, 5, 6}, {"Hello", std::string(60, 'x'), "Third line"});
        auto msg = bytes_of(msg_file(1));
        auto idx = bytes_of(idx_file(1));
        for (std::size_t n = 1 + pick(6); n > 0; --n) {
            auto& f = pick(3) == 0 ? idx : msg;
            if (!f.empty()) f[pick(f.size())] = static_cast<std::uint8_t>(pick(256));
        }
        if (pick(4) == 0) {
            auto& f = pick(2) == 0 ? idx : msg;
            f.resize(pick(f.size() + 1));
        }
        ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
        ASSERT_EQ(platform::write_file_bytes(idx_file(1), idx), 0);

        if (!OPEN_MESSAGE_BASE(h, NOLOCK, 1)) {
            const int count = static_cast<int>(h.messages.index_count);
            for (int n = 1; n <= count && h.messages.msg.is_open(); ++n) LOAD_MESSAGE(h, n);
            CLOSE_MESSAGE_BASE(h);
        }
        if (!OPEN_MESSAGE_BASE(h, NOLOCK, 1)) {
            bool found = false;
            for (std::int32_t seq : {0, 1, 4, 6, 7, 65535})
                if (h.messages.idx.is_open()) FIND_SEQ_NO(h, seq, found);
            CLOSE_MESSAGE_BASE(h);
        }
        EXPECT_EQ(bytes_of(msg_file(1)), msg);
        EXPECT_EQ(bytes_of(idx_file(1)), idx);

        SELECT_CONFERENCE(h, 1);
        if (SAVE_MESSAGE(h, outgoing("After"), {"ok"})) ++saved;
        const auto msg2 = bytes_of(msg_file(1));
        const auto idx2 = bytes_of(idx_file(1));
        ASSERT_GE(msg2.size(), msg.size());
        for (std::size_t i = 0; i < msg.size(); ++i) {
            if (i >= 84 && i <= 87) continue;
            ASSERT_EQ(msg2[i], msg[i]) << "message file byte " << i;
        }
        const std::size_t whole = idx.size() / INDEX_RECORD_TYPE::SIZE * INDEX_RECORD_TYPE::SIZE;
        ASSERT_GE(idx2.size(), whole);
        EXPECT_TRUE(std::equal(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(whole), idx2.begin()));
        sent();
    }
    // Stray bytes seldom keep a base from taking a message.
    EXPECT_GT(saved, 200);
}

TEST_F(MsgbaseTest, TornIndexEntryAndTornBlockAreNeverBuiltOn) {
    write_base(1, {1, 2});
    auto msg = bytes_of(msg_file(1));
    auto idx = bytes_of(idx_file(1));
    idx.resize(idx.size() - 2);  // entry 2 cut short
    msg.resize(msg.size() - 50);  // the last text block cut short
    const std::size_t torn_msg = msg.size();
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
    ASSERT_EQ(platform::write_file_bytes(idx_file(1), idx), 0);
    SELECT_CONFERENCE(h, 1);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("After"), {"ok"}));
    const auto m2 = bytes_of(msg_file(1));
    ASSERT_GE(m2.size(), msg.size());
    // Nothing but the control block's number overwritten.
    EXPECT_TRUE(std::equal(msg.begin() + 128, msg.end(), m2.begin() + 128));
    const RawBase r = read_raw_base(msg_file(1), idx_file(1));
    // The torn entry is replaced by the new one; the new header starts at the
    // next whole block after the torn one.
    ASSERT_EQ(bytes_of(idx_file(1)).size(), 12u);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    EXPECT_EQ(h.messages.index_count, 2u);
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    EXPECT_EQ(h.messages.header.SUBJECT, "After");
    EXPECT_EQ(h.messages.header.SEQ_NO, 3);
    EXPECT_EQ(h.messages.entry.HEADER_LOC, (torn_msg + 127) / 128);
    CLOSE_MESSAGE_BASE(h);
    (void)r;
}

TEST_F(MsgbaseTest, EmptyMessageFileGetsItsControlBlockOnTheFirstSave) {
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), std::vector<std::uint8_t>{}), 0);
    ASSERT_EQ(platform::write_file_bytes(idx_file(1), std::vector<std::uint8_t>{}), 0);
    SELECT_CONFERENCE(h, 1);
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("First"), {"Hi"}));
    const RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.control_blank);
    EXPECT_EQ(r.control_seq, 1);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].loc, 1);
}

// An edited message whose index entry points past the .MSG: the save's own
// report, nothing written; with quiet save no report to the caller.
TEST_F(MsgbaseTest, PositioningFailureWhileSavingIsReportedAsTheSaves) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "shown");
        write_base(1, {1, 2});
        auto idx = bytes_of(idx_file(1));
        idx[6 + 4] = 200;  // entry 2 points far beyond the file
        ASSERT_EQ(platform::write_file_bytes(idx_file(1), idx), 0);
        const auto msg = bytes_of(msg_file(1));
        SELECT_CONFERENCE(h, 1);
        sent();
        h.messages.quiet_save = quiet;
        MESSAGE_RECORD_TYPE edited = outgoing("Again");
        edited.SEQ_NO = 2;
        EXPECT_FALSE(SAVE_MESSAGE(h, edited, {"new"}, true));
        const std::string out = sent();
        EXPECT_EQ(out.find("ERROR Reading the Message File while saving message") != std::string::npos, !quiet) << out;
        EXPECT_EQ(out.find("Message Aborted with errors") != std::string::npos, !quiet);
        EXPECT_EQ(out.find("System Error"), std::string::npos);
        EXPECT_EQ(bytes_of(msg_file(1)), msg);
        EXPECT_EQ(bytes_of(idx_file(1)), idx);
        EXPECT_FALSE(h.messages.saving);
        h.messages.quiet_save = false;
    }
    EXPECT_TRUE(logged(" ERROR Reading the Message File while saving message"));
}

TEST_F(MsgbaseTest, UsedUpSequenceNumbersTakeNoMoreMessages) {
    write_base(1, {65534, 65535});
    const auto msg = bytes_of(msg_file(1));
    const auto idx = bytes_of(idx_file(1));
    SELECT_CONFERENCE(h, 1);
    sent();
    EXPECT_FALSE(SAVE_MESSAGE(h, outgoing("One more"), {"no room"}));
    EXPECT_NE(sent().find("Message System Error.  Message aborted."), std::string::npos);
    EXPECT_TRUE(logged("Message Error on board #1"));
    EXPECT_EQ(bytes_of(msg_file(1)), msg);
    EXPECT_EQ(bytes_of(idx_file(1)), idx);
    EXPECT_EQ(h.session.conference, 1);
}

// Block numbers are 16-bit: a .MSG of 65535 blocks is full.
TEST_F(MsgbaseTest, MessageFileAtItsLastBlockTakesNoMore) {
    write_base(1, {1});
    auto msg = bytes_of(msg_file(1));
    msg.resize(65533u * 128u, 0);  // what killed messages left behind
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
    SELECT_CONFERENCE(h, 1);
    // A one-block message still fits (blocks 65533 and 65534), then nothing.
    ASSERT_TRUE(SAVE_MESSAGE(h, outgoing("Last"), {"fits"}));
    EXPECT_EQ(platform::file_size(msg_file(1)), 65535 * 128);
    const auto full = bytes_of(msg_file(1));
    const auto idx = bytes_of(idx_file(1));
    sent();
    EXPECT_FALSE(SAVE_MESSAGE(h, outgoing("Too many"), {"no room"}));
    EXPECT_NE(sent().find("Message System Error.  Message aborted."), std::string::npos);
    EXPECT_EQ(bytes_of(msg_file(1)), full);
    EXPECT_EQ(bytes_of(idx_file(1)), idx);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    ASSERT_TRUE(LOAD_MESSAGE(h, 2));
    EXPECT_EQ(h.messages.entry.HEADER_LOC, 65533);
    EXPECT_EQ(h.messages.text, (std::vector<std::string>{"fits", ""}));
    CLOSE_MESSAGE_BASE(h);
}

TEST_F(MsgbaseTest, BusyBaseUnderNetworkAndNot) {
    post(1, 1);
    // Another node writing: its exclusive open.
    platform::File other = platform::open_file(msg_file(1), platform::OpenMode::read_write);
    ASSERT_TRUE(other);
    sent();

    SETBIT(h.config.FLAGS, UNDER_NETWORK, false);
    const double t0 = clock.monotonic();
    EXPECT_TRUE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));
    EXPECT_EQ(clock.monotonic(), t0);  // at once
    EXPECT_NE(sent().find("ERROR: Couldn't reset Conference 1 message base"), std::string::npos);

    SETBIT(h.config.FLAGS, UNDER_NETWORK, true);
    h.config.NETWORK_DELAY = 4;
    EXPECT_TRUE(OPEN_MESSAGE_BASE(h, LOCK, 1));
    const std::string out = sent();
    // The path as the conference record gives it.
    EXPECT_NE(out.find("ERROR: File time out on " + menu_dir(1) + "\\CONF1.MSG\r\n"), std::string::npos) << out;
    EXPECT_NEAR(clock.monotonic() - t0, 4.0, 1.01);

    // With no delay limit the node waits until the other lets go.
    h.config.NETWORK_DELAY = 0;
    clock.after(30.0, [&] { other.close(); });
    const double t1 = clock.monotonic();
    EXPECT_FALSE(OPEN_MESSAGE_BASE(h, LOCK, 1));
    EXPECT_GE(clock.monotonic() - t1, 30.0);
    CLOSE_MESSAGE_BASE(h);
    EXPECT_TRUE(SAVE_MESSAGE(h, outgoing("Later"), {"x"}));
    EXPECT_EQ(raw(1).messages.size(), 2u);
}

TEST_F(MsgbaseTest, ReadersShareAndExcludeAWriter) {
    post(1, 1);
    platform::File reader = platform::open_file(msg_file(1), platform::OpenMode::read);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 1));  // another reader: fine
    CLOSE_MESSAGE_BASE(h);
    SETBIT(h.config.FLAGS, UNDER_NETWORK, false);
    EXPECT_FALSE(SAVE_MESSAGE(h, outgoing("Blocked"), {"x"}));
    EXPECT_NE(sent().find("Message System Error.  Message aborted."), std::string::npos);
    reader.close();
    EXPECT_EQ(raw(1).messages.size(), 1u);
}

TEST_F(MsgbaseTest, ConferenceOutOfRangeOpensConferenceOne) {
    post(1, 2);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, 77));
    EXPECT_EQ(h.session.conference, 1);
    EXPECT_EQ(h.messages.index_count, 2u);
    CLOSE_MESSAGE_BASE(h);
    ASSERT_FALSE(OPEN_MESSAGE_BASE(h, NOLOCK, -9));
    EXPECT_EQ(h.session.conference, 1);
    CLOSE_MESSAGE_BASE(h);
}

struct NameCase {
    const char* name;
    const char* user;
    const char* alias;
    bool me;
};

class IsMe : public MsgbaseTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(IsMe, Names) {
    h.config.SYSOP_NAME = "SYSOP";
    h.config.SYSOP_SYN = "THE BOSS; Chief";
    h.session.user.NAME = GetParam().user;
    h.session.user.ALIAS = GetParam().alias;
    EXPECT_EQ(IS_ME(h, GetParam().name), GetParam().me);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsMe,
                         ::testing::Values(NameCase{"john smith", "JOHN SMITH", "", true},
                                           NameCase{"  JOHN SMITH ", "JOHN SMITH", "", true},
                                           NameCase{"JOHN", "JOHN SMITH", "", false},
                                           NameCase{"wizard", "JOHN SMITH", "Zed;Wizard", true},
                                           NameCase{"zed", "JOHN SMITH", "Zed;Wizard", true},
                                           NameCase{"", "JOHN SMITH", "Zed;;Wizard", false},
                                           NameCase{"the boss", "SYSOP", "", true},
                                           NameCase{"chief", "SYSOP", "", true},
                                           NameCase{"chief", "JOHN SMITH", "", false}));

}  // namespace
}  // namespace cvn::test
