// Conference maintenance: levels for one user and for all, kill all, block
// kill, and recovery of killed messages, with the files read back
// independently of the record codecs.
#include <gtest/gtest.h>

#include "global/bitmap.h"
#include "host/messages/maintenance.h"
#include "host/users/userfile.h"
#include "tests/host/messages/mail_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class MaintenanceTest : public MailFixture {
protected:
    MaintenanceTest() {
        SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 3);
        SELECT_CONFERENCE(h, 1);
    }
    std::string maintain(std::vector<std::string> answers) {
        answers.push_back("Q\r");
        return answering(answers, [&] { CONFERENCE_MAINTENANCE(h); });
    }
    std::vector<std::string> subjects_in(int k) {
        std::vector<std::string> r;
        for (const RawMessage& m : raw(k).messages) r.push_back(m.subject);
        return r;
    }
    static std::vector<std::string> seq_subjects(const std::vector<int>& seqs) {
        std::vector<std::string> r;
        for (int s : seqs) r.push_back("Seq " + std::to_string(s));
        return r;
    }
    std::vector<std::uint8_t> users() { return bytes_of(board("USERFILE.CVN")); }
    static int level_in(const std::vector<std::uint8_t>& file, std::size_t record, int k) {
        MACTYPE m;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(record * 1300 + 1196), 64, m.BITS.begin());
        return GET_CONF_ACCESS(m, k);
    }
};

TEST_F(MaintenanceTest, TheMenu) {
    const std::string out = maintain({});
    EXPECT_NE(out.find("\r\nS)ingle user.\r\nA)ll users.\r\nQ)uit.\r\nK)ill all messages.\r\n"
                       "R)ecover killed messages.\r\nI)ndex reset.\r\n\r\nSelect: "),
              std::string::npos)
        << out;
}

TEST_F(MaintenanceTest, KillAllKeepsTheNumbering) {
    write_base(1, {50, 56, 57});
    const std::string out = maintain({"K\r", "Y\r"});
    EXPECT_NE(out.find(" You want to kill all messages on board #1? "), std::string::npos) << out;
    EXPECT_NE(out.find("O.K., The messages are a thing of the past."), std::string::npos) << out;
    RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.msg.size(), 128u);
    EXPECT_EQ(r.control_seq, 57);
    EXPECT_TRUE(r.idx.empty());
    EXPECT_TRUE(logged("Killed All Messages on Board #1"));
    post(1, 1);
    EXPECT_EQ(raw(1).messages.at(0).seq, 58);
}

TEST_F(MaintenanceTest, KillAllDeclinedOrNotAllowed) {
    write_base(1, {1, 2});
    const auto before = bytes_of(msg_file(1));
    EXPECT_NE(maintain({"K\r", "N\r"}).find("You can't do that here."), std::string::npos);
    EXPECT_TRUE(logged("Attempted to kill all messages on Board #1"));
    // A conference sysop by the global level only, with level 2 here: the
    // command does nothing at all without level 3 or the thresholds.
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 2);
    const std::string out = maintain({"K\r"});
    EXPECT_EQ(out.find("You want to kill"), std::string::npos) << out;
    EXPECT_EQ(bytes_of(msg_file(1)), before);
}

TEST_F(MaintenanceTest, BlockKill) {
    struct Case {
        std::vector<std::string> answers;
        std::vector<int> left;
    };
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const Case& c : {Case{{"3\r", "5\r"}, {1, 2, 6, 7, 8, 9, 10}}, Case{{"3\r", "3\r"}, all},
                          Case{{"5\r", "3\r"}, all}, Case{{"\r"}, all},
                          Case{{"11\r", "0\r", "\r"}, all},  // out of range: asked again
                          Case{{"1\r", "10\r"}, {}}}) {
        write_base(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        std::vector<std::string> answers = {"B\r"};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        const std::string out = maintain(answers);
        EXPECT_EQ(subjects_in(1), seq_subjects(c.left)) << c.answers[0] << out;
        RawBase r = raw(1);
        ASSERT_TRUE(r.ok);
        // Every killed one is still in the file, marked.
        std::size_t killed = 0;
        for (std::size_t b = 128; b < r.msg.size(); b += 256)
            if (r.msg[b] == 255 && (r.msg[b + 88] & M_KILLED) != 0) ++killed;
        EXPECT_EQ(killed, all.size() - c.left.size());
    }
    // Former message 6 is message 3 after killing 3..5.
    write_base(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const std::string out = maintain({"B\r", "3\r", "5\r"});
    EXPECT_NE(out.find("Kill messages.\r\nStarting with message #"), std::string::npos) << out;
    EXPECT_NE(out.find("#5#4#3"), std::string::npos) << out;
    EXPECT_EQ(raw(1).messages.at(2).seq, 6);
}

TEST_F(MaintenanceTest, BlockKillLeavesLockedMessagesAndIsRefusedUnderANetwork) {
    write_base(1, {1, 2, 3, 4});
    std::vector<std::uint8_t> msg = bytes_of(msg_file(1));
    msg[2 * 256 + 128 + 88] |= M_LOCKED;  // message 3 (header at block 5)
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
    std::string out = maintain({"B\r", "2\r", "4\r"});
    EXPECT_NE(out.find("#3 is locked.  Delete failed.\r\n"), std::string::npos) << out;
    EXPECT_EQ(subjects_in(1), seq_subjects({1, 3}));

    SETBIT(h.config.FLAGS, UNDER_NETWORK, true);
    const auto before = bytes_of(msg_file(1));
    out = maintain({"B\r"});
    EXPECT_NE(out.find("Block kill not available under active network"), std::string::npos) << out;
    EXPECT_EQ(bytes_of(msg_file(1)), before);
}

TEST_F(MaintenanceTest, RecoverPutsTheEntryBackInItsSortedPlace) {
    write_base(1, {3, 5, 8, 9});
    maintain({"B\r", "1\r", "3\r"});  // kills 3, 5 and 8
    EXPECT_EQ(subjects_in(1), seq_subjects({9}));
    // Offered in file order: 3 (yes), 5 (skip), 8 (yes, then stop).
    const std::string out = maintain({"R\r", "y\r", "Y\r", "n\r", "Y\r", "N\r"});
    EXPECT_NE(out.find("Subject: Seq 3\r\n\r\nRecover this message? "), std::string::npos) << out;
    EXPECT_NE(out.find("To: All\r\nFrom: JOHN SMITH\r\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "Message recovered."), 2u) << out;
    EXPECT_EQ(count(out, "Continue with more messages? "), 2u) << out;
    // 3 is below every remaining number: it becomes message 1.
    EXPECT_EQ(subjects_in(1), seq_subjects({3, 8, 9}));
    RawBase r = raw(1);
    ASSERT_TRUE(r.ok);
    for (const RawMessage& m : r.messages) {
        EXPECT_EQ(m.flags & M_KILLED, 0) << m.subject;
        EXPECT_EQ(m.header_seq, m.seq);
    }
    // Once more: only 5 is left to offer; Q ends.
    const std::string again = maintain({"R\r", "Q\r"});
    EXPECT_EQ(count(again, "Recover this message? "), 1u) << again;
    EXPECT_NE(again.find("Subject: Seq 5"), std::string::npos) << again;
}

TEST_F(MaintenanceTest, RecoveringAnEditedMessagesOldVersion) {
    write_base(1, {1, 2});
    SELECT_CONFERENCE(h, 1);
    MESSAGE_RECORD_TYPE m = outgoing("Seq 2 edited");
    m.SEQ_NO = 2;
    ASSERT_TRUE(SAVE_MESSAGE(h, m, {"new text"}, true));
    sent();
    const std::string out = maintain({"R\r", "Y\r", "N\r"});
    EXPECT_NE(out.find("Subject: Seq 2\r\n"), std::string::npos) << out;
    EXPECT_EQ(raw(1).messages.size(), 3u);
}

// Another node recovers the message while this one asks about it: the
// answer then changes nothing, and the message is in the index once.
TEST_F(MaintenanceTest, AMessageRecoveredMeanwhileIsNotIndexedTwice) {
    write_base(1, {1, 2, 3});
    const auto whole_idx = bytes_of(idx_file(1));
    const auto whole_msg = bytes_of(msg_file(1));
    maintain({"B\r", "2\r", "3\r"});
    ASSERT_EQ(subjects_in(1), seq_subjects({1}));
    // Answers come at 1 s (R) and 2 s (Y); the other node is done at 1.5 s.
    clock.after(1.5, [&] {
        ASSERT_EQ(platform::write_file_bytes(idx_file(1), whole_idx), 0);
        ASSERT_EQ(platform::write_file_bytes(msg_file(1), whole_msg), 0);
    });
    const std::string out = maintain({"R\r", "Y\r", "N\r"});
    EXPECT_EQ(out.find("Message recovered."), std::string::npos) << out;
    EXPECT_EQ(bytes_of(idx_file(1)), whole_idx);
}

TEST_F(MaintenanceTest, NothingToRecover) {
    write_base(1, {1, 2});
    EXPECT_NE(maintain({"R\r"}).find("No killed messages to recover."), std::string::npos);
}

// A text block that begins with 255 and has the killed bit where a header
// keeps its flags is text, not a killed header.
TEST_F(MaintenanceTest, RecoveryWalksByHeadersNotByBlocks) {
    std::vector<std::string> lines = {std::string(1, '\xff') + std::string(70, 'a'), std::string(20, '\x01')};
    write_base(1, {1}, lines);
    auto msg = bytes_of(msg_file(1));
    ASSERT_GE(msg.size(), 128u * 3);
    ASSERT_EQ(msg[256], 255);
    msg[256 + 88] = M_KILLED;  // inside the second line's bytes of block 2
    ASSERT_EQ(platform::write_file_bytes(msg_file(1), msg), 0);
    const std::string out = maintain({"R\r"});
    EXPECT_NE(out.find("No killed messages to recover."), std::string::npos) << out;
    EXPECT_EQ(bytes_of(msg_file(1)), msg);
}

TEST_F(MaintenanceTest, OneUsersLevel) {
    const auto before = users();
    const std::string out = maintain({"S\r", "nobody\r", "mary jones\r", "?\r", "x\r", "3\r"});
    EXPECT_NE(out.find("NOBODY is not in the userfile!"), std::string::npos) << out;
    EXPECT_NE(out.find("Current Access is: 0"), std::string::npos) << out;
    EXPECT_NE(out.find("0 -> None   \r\n1 -> Read   \r\n2 -> Normal \r\n3 -> SysOp  \r\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("New Access is: 3"), std::string::npos) << out;
    const auto after = users();
    ASSERT_EQ(after.size(), before.size());
    // MARY JONES is record 2 of ANN BAKER, JOHN SMITH, MARY JONES, SYSOP.
    EXPECT_EQ(level_in(after, 2, 1), 3);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) {
            ++differ;
            EXPECT_EQ(i, 2u * 1300 + 1196) << "byte " << i;
        }
    EXPECT_EQ(differ, 1u);
}

TEST_F(MaintenanceTest, TheCallersOwnLevelSurvivesTheLogoff) {
    // The caller's record, as logon found it.
    USERRECORD me;
    me.NAME = "JOHN SMITH";
    ASSERT_TRUE(FIND_USER(h, false, me));
    h.session.user = me;
    SET_CONF_ACCESS(h.session.user.M_ACCESS, 1, 3);
    maintain({"S\r", "john smith\r", "1\r"});
    EXPECT_EQ(GET_CONF_ACCESS(h.session.user.M_ACCESS, 1), 1);
    maintain({"A\r", "2\r"});
    EXPECT_EQ(GET_CONF_ACCESS(h.session.user.M_ACCESS, 1), 2);
    ASSERT_TRUE(SAVE_USER(h));
    EXPECT_EQ(level_in(users(), 1, 1), 2);
}

TEST_F(MaintenanceTest, AllUsersLevelChangesEveryRecordAndNothingElse) {
    auto before = users();
    // Bytes a codec would not keep: beyond a name's length.
    before[1300 * 0 + 30] = 0x5A;
    ASSERT_EQ(platform::write_file_bytes(board("USERFILE.CVN"), before), 0);
    const std::string out = maintain({"A\r", "7\r", "?\r", "2\r"});
    EXPECT_NE(out.find("Enter new access level for ALL USERS: "), std::string::npos) << out;
    EXPECT_NE(out.find("Access levels:\r\n0 -> None   "), std::string::npos) << out;
    const auto after = users();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(level_in(after, r, 1), 2) << r;
        EXPECT_EQ(level_in(after, r, 2), level_in(before, r, 2)) << r;
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::size_t in = i % 1300;
        if (in != 1196) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
}

TEST_F(MaintenanceTest, AllUsersRefusedOnATornUserFile) {
    auto file = users();
    file.resize(file.size() + 7, 0x20);
    ASSERT_EQ(platform::write_file_bytes(board("USERFILE.CVN"), file), 0);
    maintain({"A\r", "2\r"});
    EXPECT_EQ(users(), file);
}

}  // namespace
}  // namespace cvn::test
