// Private mail through the modem bank: a letter with a return receipt, the
// addressee told of it at logon, the receipt back to the writer, a third
// caller who reaches the letter by no command; a zip-read over three
// conferences; a conference sysop's block kill and recovery.
#include <gtest/gtest.h>

#include "board_util.h"
#include "global/bitmap.h"
#include "global/messages.h"
#include "global/text.h"
#include "tests/host/messages/raw_base.h"

namespace cvn::e2e {
namespace {

const char* const EXTRA[] = {"Second", "Third"};

class Mail : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        // Conferences 2 and 3 beside General, two messages in each.
        std::vector<std::uint8_t> confs;
        ASSERT_EQ(platform::read_file_bytes(board.path("CONFRNCE.CVN"), confs), 0);
        CONFERENCE_TYPE general;
        general.decode(std::span<const std::uint8_t>(confs).subspan(CONFERENCE_TYPE::SIZE, CONFERENCE_TYPE::SIZE));
        for (std::size_t n = 0; n < 2; ++n) {
            const char* name = EXTRA[n];
            CONFERENCE_TYPE c = general;
            c.NAME = name;
            c.FILE_NAME = upper(name);
            const auto b = c.bytes();
            confs.insert(confs.end(), b.begin(), b.end());
            MessageBaseImage base = empty_message_base(2);
            for (int i = 1; i <= 2; ++i) {
                MESSAGE_RECORD_TYPE m;
                m.WHOFROM = m.REAL_NAME = "SYSOP";
                m.WHOTO = "All";
                m.SUBJECT = std::string(name) + " news " + std::to_string(i);
                m.SEQ_NO = i;
                m.BOARDNO = static_cast<std::uint8_t>(n + 2);
                base.append(m, {"Item " + std::to_string(i)});
            }
            ASSERT_EQ(platform::write_file_bytes(board.root + "/MESSAGES/" + upper(name) + ".MSG", base.msg), 0);
            ASSERT_EQ(platform::write_file_bytes(board.root + "/MESSAGES/" + upper(name) + ".IDX", base.idx), 0);
        }
        ASSERT_EQ(platform::write_file_bytes(board.path("CONFRNCE.CVN"), confs), 0);
        start();
    }

    // Waits for `text`, answering page prompts on the way.
    static bool until(Call& c, const std::string& text) {
        for (;;) {
            const int got = c.expect_any({text, "More: "});
            if (got != 1) return got == 0;
            c.type("Y");
        }
    }
    static bool goodbye(Call& c) {
        c.type("G");
        return c.expect("Thanks for calling, ") && c.hung_up();
    }
    Call& logon(const std::string& name) {
        Call& c = call();
        EXPECT_TRUE(c.expect("Enter your First and Last Name: "));
        c.type(name + "\r");
        EXPECT_TRUE(c.expect("Password: "));
        c.type("SECRET\r");
        return c;
    }
    std::string registered(const std::string& name) {
        Call& c = call();
        if (!c.ok()) return "no call";
        const std::string missing = register_caller(c, name);
        if (!missing.empty()) return missing;
        return goodbye(c) ? "" : "goodbye";
    }
    // Sets the level of `name` in conference k, as the user editor would.
    void set_level(const std::string& name, int k, int level) {
        std::vector<std::uint8_t> b;
        ASSERT_EQ(platform::read_file_bytes(board.path("USERFILE.CVN"), b), 0);
        for (std::size_t at = 0; at + USERRECORD::SIZE <= b.size(); at += USERRECORD::SIZE) {
            USERRECORD u;
            u.decode(std::span<const std::uint8_t>(b).subspan(at, USERRECORD::SIZE));
            if (trim(u.NAME) != name) continue;
            SET_CONF_ACCESS(u.M_ACCESS, k, level);
            const auto r = u.bytes();
            std::copy(r.begin(), r.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(platform::write_file_bytes(board.path("USERFILE.CVN"), b), 0);
    }
    // The node has written the caller's record back after the n-th call
    // (its "OFF LINE" line comes after that).
    bool calls_ended(int n) {
        return eventually([&] { return board.logged("OFF LINE") >= n; }, 20);
    }
    USERRECORD user(const std::string& name) const {
        for (const USERRECORD& u : board.users())
            if (trim(u.NAME) == name) return u;
        return {};
    }
};

TEST_F(Mail, ALetterWithAReceiptReachesOnlyItsAddresseeAndTheReceiptComesBack) {
    ASSERT_EQ(registered("BERT TWO"), "");
    ASSERT_EQ(registered("CARL THREE"), "");
    {
        Call& a = call();
        ASSERT_EQ(register_caller(a, "ANNA ONE"), "");
        a.type("M");
        ASSERT_TRUE(a.expect("[R]ead mail [F]rom you [S]end or [Q]uit mail: "));
        a.type("S");
        ASSERT_TRUE(a.expect("To: "));
        a.type("Bert Two\r");
        ASSERT_TRUE(a.expect("Subject: "));
        a.type("Lunch plans\r");
        ASSERT_TRUE(a.expect(" 1: "));
        a.type("Meet at noon?\r");
        ASSERT_TRUE(a.expect(" 2: "));
        a.type("\r");
        ASSERT_TRUE(a.expect("Edit (? for choices): "));
        a.type("RR\r");
        ASSERT_TRUE(a.expect("Acknowledgment attached"));
        ASSERT_TRUE(a.expect("Edit (? for choices): "));
        a.type("S\r");
        ASSERT_TRUE(a.expect("Saving private message..."));
        ASSERT_TRUE(a.expect("[Q]uit mail: "));
        a.type("Q");
        ASSERT_TRUE(until(a, MAIN_PROMPT));
        ASSERT_TRUE(goodbye(a));
    }
    const std::string mail = board.root + "/MESSAGES";
    test::RawBase r = test::read_raw_base(mail + "/MAIL.MSG", mail + "/MAIL.IDX");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].to, "Bert Two");
    EXPECT_EQ(r.messages[0].flags, M_ACK);

    {
        Call& b = logon("BERT TWO");
        ASSERT_TRUE(b.expect("Checking Private Messages..."));
        ASSERT_TRUE(b.expect("You have mail!"));
        ASSERT_TRUE(b.expect("Do you want to read it? "));
        b.type("Y");
        ASSERT_TRUE(b.expect("Subj: Lunch plans"));
        ASSERT_TRUE(b.expect("Meet at noon?"));
        ASSERT_TRUE(b.expect("Private Mail: "));
        b.type("\r");
        ASSERT_TRUE(until(b, MAIN_PROMPT));
        ASSERT_TRUE(goodbye(b));
    }
    r = test::read_raw_base(mail + "/MAIL.MSG", mail + "/MAIL.IDX");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].flags, M_ACK | M_RECEIVED);
    EXPECT_EQ(r.messages[1].from, "Mail Subsystem");
    EXPECT_EQ(r.messages[1].to, "ANNA ONE");

    {
        Call& a = logon("ANNA ONE");
        ASSERT_TRUE(a.expect("You have mail!"));
        a.type("Y");
        ASSERT_TRUE(a.expect("Subj: Mail Notice"));
        ASSERT_TRUE(a.expect("Your message to Bert Two on "));
        ASSERT_TRUE(a.expect(" has been opened."));
        ASSERT_TRUE(a.expect("Private Mail: "));
        a.type("\r");
        ASSERT_TRUE(until(a, MAIN_PROMPT));
        ASSERT_TRUE(goodbye(a));
    }

    // Carl tries every way there is.
    {
        Call& c = logon("CARL THREE");
        ASSERT_TRUE(c.expect("You have no messages waiting"));
        ASSERT_TRUE(until(c, MAIN_PROMPT));
        c.type("M");
        ASSERT_TRUE(c.expect("[Q]uit mail: "));
        c.type("R");
        ASSERT_TRUE(c.expect("Your Mailbox is empty"));
        ASSERT_TRUE(c.expect("[Q]uit mail: "));
        c.type("F");
        ASSERT_TRUE(c.expect("You have no outgoing mail"));
        ASSERT_TRUE(c.expect("[Q]uit mail: "));
        c.type("Q");
        ASSERT_TRUE(until(c, MAIN_PROMPT));
        // The mail conference cannot be joined.
        c.type("A");
        ASSERT_TRUE(c.expect("(?=List) ["));
        c.type("0\r");
        ASSERT_TRUE(c.expect("Invalid Conference Number"));
        c.type("\r");
        ASSERT_TRUE(until(c, MAIN_PROMPT));
        // Quick scan, reading by number, the your-messages scan.
        c.type("Q");
        ASSERT_TRUE(c.expect("Start #1-2 [1]: "));
        c.type("1\r");
        ASSERT_TRUE(c.expect("Msg#"));
        ASSERT_TRUE(until(c, MAIN_PROMPT));
        c.type("R");
        ASSERT_TRUE(c.expect("1> Read 1-2+[1]: "));
        c.type("1\r");
        ASSERT_TRUE(c.expect("Subj: Welcome to the board"));
        ASSERT_TRUE(c.expect("]: "));
        c.type("Y");
        ASSERT_TRUE(c.expect("End of Messages"));
        ASSERT_TRUE(c.expect("]: "));
        c.type("Q");
        ASSERT_TRUE(until(c, MAIN_PROMPT));
        // Zip-read over General, Second and Third: exactly the new ones.
        c.type("Z");
        const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
            {"General", {"Reading and posting"}},
            {"Second", {"Second news 1", "Second news 2"}},
            {"Third", {"Third news 1", "Third news 2"}}};
        // General was read up to 1 just now: its second message is new.
        for (std::size_t k = 0; k < expected.size(); ++k) {
            ASSERT_TRUE(until(c, "Changing to the " + expected[k].first + " conference")) << expected[k].first;
            for (const std::string& s : expected[k].second) {
                ASSERT_TRUE(until(c, "Subj: " + s)) << s;
                ASSERT_TRUE(c.expect("]: "));
                c.type("\r");
            }
        }
        ASSERT_TRUE(until(c, "Done with Zip-Read"));
        ASSERT_TRUE(until(c, MAIN_PROMPT));
        const std::string seen = c.seen();
        EXPECT_EQ(seen.find("Changing to the "), seen.rfind("Changing to the General conference"));
        EXPECT_EQ(seen.find("Lunch plans"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Meet at noon"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Mail Notice"), std::string::npos) << seen;
        ASSERT_TRUE(goodbye(c));
    }
    ASSERT_TRUE(calls_ended(6));
    const USERRECORD carl = user("CARL THREE");
    EXPECT_EQ(carl.LAST_READ[1], 2);
    EXPECT_EQ(carl.LAST_READ[2], 2);
    EXPECT_EQ(carl.LAST_READ[3], 2);
}

TEST_F(Mail, AConferenceSysopKillsABlockAndRecoversIt) {
    ASSERT_EQ(registered("ANNA ONE"), "");
    ASSERT_TRUE(calls_ended(1));
    set_level("ANNA ONE", 1, 3);
    const std::string dir = board.root + "/MESSAGES";
    const test::RawBase before = test::read_raw_base(dir + "/GENERAL.MSG", dir + "/GENERAL.IDX");
    ASSERT_TRUE(before.ok);
    ASSERT_EQ(before.messages.size(), 2u);

    Call& a = logon("ANNA ONE");
    ASSERT_TRUE(until(a, MAIN_PROMPT));
    a.type("!");
    ASSERT_TRUE(a.expect("Select: "));
    a.type("B");
    ASSERT_TRUE(a.expect("Starting with message #"));
    a.type("1\r");
    ASSERT_TRUE(a.expect("Ending with message #"));
    a.type("2\r");
    ASSERT_TRUE(a.expect("#2#1"));
    ASSERT_TRUE(a.expect("Select: "));
    const test::RawBase killed = test::read_raw_base(dir + "/GENERAL.MSG", dir + "/GENERAL.IDX");
    ASSERT_TRUE(killed.ok);
    EXPECT_TRUE(killed.messages.empty());
    a.type("R");
    for (const char* subject : {"Welcome to the board", "Reading and posting"}) {
        ASSERT_TRUE(a.expect(std::string("Subject: ") + subject));
        ASSERT_TRUE(a.expect("Recover this message? "));
        a.type("Y\r");
        ASSERT_TRUE(a.expect("Message recovered."));
        ASSERT_TRUE(a.expect("Continue with more messages? "));
        a.type("Y\r");
    }
    ASSERT_TRUE(a.expect("Select: "));
    a.type("Q");
    ASSERT_TRUE(until(a, MAIN_PROMPT));
    ASSERT_TRUE(goodbye(a));

    const test::RawBase after = test::read_raw_base(dir + "/GENERAL.MSG", dir + "/GENERAL.IDX");
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.idx, before.idx);
    EXPECT_EQ(after.msg, before.msg);
}

}  // namespace
}  // namespace cvn::e2e
