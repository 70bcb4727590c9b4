// Two callers on two nodes of one board post to the same conference at the
// same time; the base ends up holding every message once, in order, and the
// files agree byte for byte with the layout read independently.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "board_util.h"
#include "global/constants.h"
#include "global/messages.h"
#include "tests/host/messages/raw_base.h"

namespace cvn::e2e {
namespace {

constexpr int EACH = 50;

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        // The conference starts empty: its base is made by whichever node
        // joins it first, while the other caller may be joining too.
        for (const char* f : {"/MESSAGES/GENERAL.MSG", "/MESSAGES/GENERAL.IDX"})
            ASSERT_TRUE(std::filesystem::remove(board.root + f)) << f;
        bank = std::make_unique<BoardBank>(board, 2);
        ASSERT_TRUE(bank->ok()) << bank->log();
        for (int node = 1; node <= 2; ++node) {
            Spawn s;
            s.argv = {bin("cvpro"), std::to_string(node)};
            s.env_set = {"CVNPATH=" + board.work};
            s.env_unset = {"CVNCOM1", "CVNCOM2", "CVNCOM3", "CVNCOM4", "CVNLOG", "DSZLOG"};
            s.out_file = board.root + "/cvpro" + std::to_string(node) + ".out";
            s.cwd = board.work;
            hosts[node - 1] = spawn(s);
            ASSERT_GT(hosts[node - 1], 0);
        }
        ASSERT_TRUE(eventually(
            [&] {
                const std::string l = bank->log();
                std::size_t n = 0;
                for (auto p = l.find("host attached"); p != std::string::npos; p = l.find("host attached", p + 1)) ++n;
                return n >= 2;
            },
            20));
    }
    void TearDown() override {
        for (pid_t& p : hosts)
            if (p > 0 && reap(p) < 0) {
                kill(p, SIGTERM);
                if (finish(p, 20) < 0) ADD_FAILURE() << "a node did not stop on SIGTERM";
            }
        if (HasFailure()) {
            for (const auto& e : std::filesystem::directory_iterator(board.root + "/MESSAGES"))
                std::fprintf(stderr, "%s: %lld bytes\n", e.path().c_str(),
                             static_cast<long long>(platform::file_size(e.path().string())));
            std::fprintf(stderr, "log:\n%s\ncvmodem:\n%s\n", board.log_text().c_str(), bank ? bank->log().c_str() : "");
            for (const auto& c : calls)
                if (c) std::fprintf(stderr, "a caller saw (last 3000):\n%s\n",
                                    c->seen().substr(c->seen().size() > 3000 ? c->seen().size() - 3000 : 0).c_str());
        }
    }

    // Calls until a node answers.
    Call* call(int slot) {
        auto line = answered_caller(bank->addr(), 40);
        if (!line) return nullptr;
        calls[slot] = std::make_unique<Call>(std::move(line), 60);
        // Later expects start after the banner, as on any answered call.
        if (!calls[slot]->expect("Corvane Professional", 0)) return nullptr;
        return calls[slot].get();
    }

    // Registration as a new caller, to the main menu, with the board's
    // welcome of conference 1 on joining it. The caller who made the base
    // was told so, and the longer greeting may have filled his page.
    static bool registers(Call& c, const std::string& name) {
        return register_caller(c, name).empty() && c.seen().find("Welcome to General, conference 1.") != std::string::npos;
    }

    // One public message to all, through POST and the line editor.
    static bool posts(Call& c, const std::string& subject, const std::string& body) {
        return post_message(c, subject, body);
    }

    InitBoard board{2};
    std::unique_ptr<BoardBank> bank;
    pid_t hosts[2] = {-1, -1};
    std::unique_ptr<Call> calls[2];
};

// Two digits, so no subject is the start of another.
std::string subject_of(const std::string& who, int i) {
    return who + " number " + (i < 10 ? "0" : "") + std::to_string(i);
}

TEST_F(Messages, TwoNodesPostFiftyEachAtOnceAndTheBaseHoldsAllHundred) {
    const std::string names[2] = {"ANNA ONE", "BERT TWO"};
    Call* c[2] = {call(0), call(1)};
    ASSERT_NE(c[0], nullptr);
    ASSERT_NE(c[1], nullptr);
    std::atomic<int> done[2] = {0, 0};
    std::atomic<bool> ok[2] = {false, false};
    std::thread t[2];
    for (int k = 0; k < 2; ++k)
        t[k] = std::thread([&, k] {
            if (!registers(*c[k], names[k])) return;
            for (int i = 1; i <= EACH; ++i) {
                if (!posts(*c[k], subject_of(names[k], i), "Body " + std::to_string(i) + " of " + names[k])) return;
                ++done[k];
            }
            ok[k] = true;
        });
    for (auto& th : t) th.join();
    ASSERT_TRUE(ok[0]) << "the first caller stopped after " << done[0] << " messages";
    ASSERT_TRUE(ok[1]) << "the second caller stopped after " << done[1] << " messages";

    // The base, read by the byte layout alone.
    const std::string dir = board.root + "/MESSAGES";
    const test::RawBase r = test::read_raw_base(dir + "/GENERAL.MSG", dir + "/GENERAL.IDX");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), static_cast<std::size_t>(2 * EACH));
    EXPECT_EQ(r.control_seq, 2 * EACH);
    int next[2] = {1, 1};
    for (std::size_t i = 0; i < r.messages.size(); ++i) {
        const test::RawMessage& m = r.messages[i];
        EXPECT_EQ(m.seq, static_cast<std::int32_t>(i + 1)) << "no gaps, no repeats";
        EXPECT_EQ(m.header_seq, m.seq);
        EXPECT_EQ(m.flag, 255);
        const int k = m.real_name == names[0] ? 0 : m.real_name == names[1] ? 1 : -1;
        ASSERT_GE(k, 0) << m.real_name;
        // Each caller's own messages in the order he wrote them.
        EXPECT_EQ(m.subject, subject_of(names[k], next[k]));
        EXPECT_EQ(m.to, "All");
        EXPECT_EQ(m.board, 1);
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(test::raw_lines(m), (std::vector<std::string>{"Body " + std::to_string(next[k]) + " of " + names[k]}));
        ++next[k];
    }
    EXPECT_EQ(next[0], EACH + 1);
    EXPECT_EQ(next[1], EACH + 1);

    // The same base written by the record codecs, from what each message
    // should be, reads back alike: every field (but the posting time) and
    // every byte of text, at the same blocks.
    {
        std::vector<std::uint8_t> msg, idx;
        const auto control = MESSAGE_RECORD_TYPE::control_block(static_cast<std::int32_t>(r.messages.size())).bytes();
        msg.insert(msg.end(), control.begin(), control.end());
        int n[2] = {1, 1};
        for (std::size_t i = 0; i < r.messages.size(); ++i) {
            const test::RawMessage& got = r.messages[i];
            const int k = got.real_name == names[0] ? 0 : 1;
            MESSAGE_RECORD_TYPE rec;
            rec.WHOFROM = rec.REAL_NAME = names[k];
            rec.SUBJECT = subject_of(names[k], n[k]);
            rec.DATETIME = got.datetime;
            const std::vector<std::string> lines = {"Body " + std::to_string(n[k]) + " of " + names[k]};
            ++n[k];
            rec.HEADER_FLAG = HEAD_FLAG;
            rec.WHOTO = "All";
            rec.SEQ_NO = static_cast<std::int32_t>(i + 1);
            rec.BOARDNO = 1;
            std::vector<std::uint8_t> text;
            for (const auto& l : lines) {
                text.insert(text.end(), l.begin(), l.end());
                text.push_back(13);
            }
            text.resize((text.size() + 127) / 128 * 128, 0);
            rec.LENGTH = static_cast<std::uint16_t>(text.size() / 128);
            INDEX_RECORD_TYPE e;
            e.SEQ_NO = rec.SEQ_NO;
            e.HEADER_LOC = static_cast<std::uint16_t>(msg.size() / 128);
            const auto hb = rec.bytes();
            msg.insert(msg.end(), hb.begin(), hb.end());
            msg.insert(msg.end(), text.begin(), text.end());
            const auto eb = e.bytes();
            idx.insert(idx.end(), eb.begin(), eb.end());
        }
        ASSERT_EQ(platform::write_file_bytes(board.root + "/CODEC.MSG", msg), 0);
        ASSERT_EQ(platform::write_file_bytes(board.root + "/CODEC.IDX", idx), 0);
        const test::RawBase c2 = test::read_raw_base(board.root + "/CODEC.MSG", board.root + "/CODEC.IDX");
        ASSERT_TRUE(c2.ok);
        ASSERT_EQ(c2.messages.size(), r.messages.size());
        EXPECT_EQ(c2.control_seq, r.control_seq);
        EXPECT_TRUE(r.control_blank);
        EXPECT_TRUE(c2.control_blank);
        for (std::size_t i = 0; i < r.messages.size(); ++i) {
            const test::RawMessage &x = r.messages[i], &y = c2.messages[i];
            SCOPED_TRACE("message " + std::to_string(i + 1));
            EXPECT_EQ(x.seq, y.seq);
            EXPECT_EQ(x.loc, y.loc);
            EXPECT_EQ(x.flag, y.flag);
            EXPECT_EQ(x.from, y.from);
            EXPECT_EQ(x.to, y.to);
            EXPECT_EQ(x.subject, y.subject);
            EXPECT_EQ(x.reply_to, y.reply_to);
            EXPECT_EQ(x.length, y.length);
            EXPECT_EQ(x.header_seq, y.header_seq);
            EXPECT_EQ(x.flags, y.flags);
            EXPECT_EQ(x.board, y.board);
            EXPECT_EQ(x.real_name, y.real_name);
            EXPECT_EQ(x.text, y.text);
        }
        EXPECT_EQ(r.msg.size(), msg.size());
    }

    // Each caller reads the conference non-stop and is shown every message
    // in the order of the base.
    std::vector<std::string> subjects;
    for (const auto& m : r.messages) subjects.push_back(m.subject);
    for (int k = 0; k < 2; ++k)
        t[k] = std::thread([&, k] {
            ok[k] = false;
            Call& call = *c[k];
            call.type("R");
            if (!call.expect("Read 1-" + std::to_string(subjects.size()))) return;
            if (!call.expect("]: ")) return;
            // Message 1, then the rest without stopping.
            call.type("1\r");
            if (!call.expect("Subj: " + subjects[0]) || !call.expect("]: ")) return;
            call.type("NS\r");
            if (!call.expect("Non Stop mode.")) return;
            for (std::size_t i = 1; i < subjects.size(); ++i)
                if (!call.expect("Subj: " + subjects[i])) return;
            if (!call.expect("]: ")) return;
            call.type("Q\r");
            ok[k] = call.expect(MAIN_PROMPT);
        });
    for (auto& th : t) th.join();
    EXPECT_TRUE(ok[0]) << "the first caller's reading";
    EXPECT_TRUE(ok[1]) << "the second caller's reading";

    for (int k = 0; k < 2; ++k) {
        c[k]->type("G");
        EXPECT_TRUE(c[k]->expect("Thanks for calling, "));
        EXPECT_TRUE(c[k]->hung_up());
    }
}

// Thirty lines (a whole message) pasted into the line editor in one write go
// through the modem bank, the node's 256-byte receive ring and the editor: the stored message,
// read back with the record codecs, holds every line in order.
TEST_F(Messages, ThirtyLinesPastedInOneWriteAreAllStored) {
    Call* c = call(0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(registers(*c, "PAT PASTER"));
    std::vector<std::string> lines;
    std::string paste;
    for (int i = 1; i <= 30; ++i) {
        lines.push_back("Pasted line " + std::to_string(i) + " of thirty, with some words to make it long");
        paste += lines.back() + "\r";
    }
    c->type("P");
    ASSERT_TRUE(c->expect("(CR for all): "));
    c->type("\r");
    ASSERT_TRUE(c->expect("Subject: "));
    c->type("A long paste\r");
    ASSERT_TRUE(c->expect(" 1: "));
    c->type(paste);
    // Thirty lines are as many as a message holds: the editor ends by itself.
    ASSERT_TRUE(c->expect("30: ", 120)) << c->rest();
    ASSERT_TRUE(c->expect("Edit (? for choices): ")) << c->rest();
    c->type("S\r");
    ASSERT_TRUE(c->expect("Saving #") && c->expect(MAIN_PROMPT, 120));

    std::vector<std::uint8_t> msg, idx;
    ASSERT_EQ(platform::read_file_bytes(board.root + "/MESSAGES/GENERAL.MSG", msg), 0);
    ASSERT_EQ(platform::read_file_bytes(board.root + "/MESSAGES/GENERAL.IDX", idx), 0);
    ASSERT_EQ(idx.size(), INDEX_RECORD_TYPE::SIZE);
    const INDEX_RECORD_TYPE e = INDEX_RECORD_TYPE::from_bytes(std::span<const std::uint8_t>(idx));
    const std::size_t at = static_cast<std::size_t>(e.HEADER_LOC) * MESSAGE_BLOCK;
    ASSERT_LE(at + MESSAGE_BLOCK, msg.size());
    const MESSAGE_RECORD_TYPE head =
        MESSAGE_RECORD_TYPE::from_bytes(std::span<const std::uint8_t>(msg).subspan(at, MESSAGE_BLOCK));
    EXPECT_EQ(head.SUBJECT, "A long paste");
    const std::vector<std::uint8_t> want = message_text_blocks(lines);
    EXPECT_EQ(head.LENGTH * MESSAGE_BLOCK, want.size());
    ASSERT_LE(at + MESSAGE_BLOCK + want.size(), msg.size());
    const std::vector<std::uint8_t> got(msg.begin() + static_cast<std::ptrdiff_t>(at + MESSAGE_BLOCK),
                                        msg.begin() + static_cast<std::ptrdiff_t>(at + MESSAGE_BLOCK + want.size()));
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string(want.begin(), want.end()));
}

}  // namespace
}  // namespace cvn::e2e
