// Private mail: the logon check, the mail menu, who may see a letter,
// return receipts and forwarding; network mail from a letter's reply.
#include <gtest/gtest.h>

#include "global/bitmap.h"
#include "host/messages/entry_support.h"
#include "host/messages/mail.h"
#include "host/messages/reader.h"
#include "tests/host/messages/mail_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class MailTest : public MailFixture {
protected:
    std::string check(const std::vector<std::string>& answers = {"N\r"}) {
        return answering(answers, [&] { MESSAGE_COMMAND(h, 'C'); });
    }
    std::string mail_menu(const std::vector<std::string>& answers) {
        return answering(answers, [&] { MESSAGE_COMMAND(h, 'M'); });
    }
};

TEST_F(MailTest, TheCheckFindsAnyLetterAddressedToTheCaller) {
    struct Case {
        const char* what;
        std::string to;
        std::uint8_t flags;
        std::string name, alias;
        bool sysop;
        bool mail;
    };
    h.config.SYSOP_NAME = "SYSOP";
    h.config.SYSOP_SYN = "Big Boss;Operator";
    for (const Case& c : {Case{"a letter to someone else", "Ann Baker", 0, "JOHN SMITH", "", false, false},
                          Case{"an unread letter", "John Smith", 0, "JOHN SMITH", "", false, true},
                          Case{"a letter already read", "John Smith", M_RECEIVED, "JOHN SMITH", "", false, true},
                          Case{"a letter to the alias", "Johnny", 0, "JOHN SMITH", "Jo;Johnny", false, true},
                          Case{"the sysop's synonym", "Operator", 0, "SYSOP", "", true, true},
                          Case{"a synonym of the sysop's, to a caller", "Operator", 0, "JOHN SMITH", "", false, false}}) {
        std::filesystem::remove(msg_file(0));
        std::filesystem::remove(idx_file(0));
        letter("Mary Jones", "ANN BAKER", "Other");
        letter(c.to, "MARY JONES", "Hello", {"Hi"}, c.flags);
        become(c.name);
        h.session.user.ALIAS = c.alias;
        const std::string out = check();
        EXPECT_NE(out.find("\r\nChecking Private Messages..."), std::string::npos) << c.what << out;
        if (c.mail) {
            EXPECT_NE(out.find("\r\nYou have mail!\r\nDo you want to read it? "), std::string::npos) << c.what << out;
        } else {
            EXPECT_NE(out.find("\r\nYou have no messages waiting\r\n\r\n"), std::string::npos) << c.what << out;
        }
    }
}

TEST_F(MailTest, AnEmptyOrMissingMailBaseSaysSo) {
    std::string out = check({});  // the base is created on the way
    EXPECT_NE(out.find("\r\nYou have no messages waiting\r\n\r\n"), std::string::npos) << out;
    out = check({});
    EXPECT_NE(out.find("\r\nChecking Private Messages...\r\nYou have no messages waiting\r\n\r\n"),
              std::string::npos)
        << out;
    const std::string menu = mail_menu({"R\r", "F\r", "Q\r"});
    EXPECT_EQ(count(menu, "Date: "), 0u) << menu;  // R on an empty base shows nothing
    EXPECT_EQ(menu.find("Your Mailbox is empty"), std::string::npos) << menu;
    EXPECT_NE(menu.find("F\r\n\r\nYou have no outgoing mail\r\n"), std::string::npos) << menu;
}

TEST_F(MailTest, ReadingInTheMailMenuShowsOwnLettersWithTheMailPrompt) {
    letter("John Smith", "MARY JONES", "First");
    letter("Ann Baker", "MARY JONES", "Not yours");
    letter("John Smith", "ANN BAKER", "Second");
    letter("Mary Jones", "JOHN SMITH", "Outgoing");
    SELECT_CONFERENCE(h, 2);
    const std::string out = mail_menu({"R\r", "\r", "\r", "F\r", "\r", "Q\r"});
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"First", "Second", "Outgoing"})) << out;
    EXPECT_EQ(count(out, "Private Mail: "), 3u) << out;
    EXPECT_NE(out.find("[R]ead mail [F]rom you [S]end or [Q]uit mail: "), std::string::npos);
    EXPECT_EQ(out.find("Searching"), std::string::npos) << out;  // no banner in the mail conference
    // The caller is back where the menu was chosen, out of mail-reading mode.
    EXPECT_EQ(h.session.conference, 2);
    EXPECT_FALSE(h.messages.mail_mode);
    // Reading marked the caller's letters, and only those.
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 4u);
    EXPECT_EQ(r.messages[0].flags & M_RECEIVED, M_RECEIVED);
    EXPECT_EQ(r.messages[1].flags & M_RECEIVED, 0);
    EXPECT_EQ(r.messages[2].flags & M_RECEIVED, M_RECEIVED);
    EXPECT_EQ(r.messages[3].flags & M_RECEIVED, 0);
}

TEST_F(MailTest, EmptyMailboxTexts) {
    letter("Ann Baker", "MARY JONES", "Not yours");
    const std::string out = mail_menu({"R\r", "F\r", "Q\r"});
    EXPECT_NE(out.find("\r\nYour Mailbox is empty\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nYou have no outgoing mail\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("No Messages Found"), std::string::npos) << out;
}

// A letter between Mary and Ann reaches nobody else, whatever John types.
TEST_F(MailTest, NobodyButAddresseeWriterAndSysopSeesALetter) {
    letter("Ann Baker", "MARY JONES", "Secret", {"the secret text"});
    letter("John Smith", "MARY JONES", "Yours", {"for John"});
    for (int k = 1; k <= 3; ++k) PUT_SET255(h.session.user.ZIP, k, true);
    post(1, 2);
    SELECT_CONFERENCE(h, 1);
    struct Try {
        const char* what;
        std::vector<std::string> answers;
        std::function<void()> run;
    };
    const std::vector<Try> tries = {
        {"mail check", {"Y\r", "1\r", "2\r", "/\r", "\r"}, [&] { MESSAGE_COMMAND(h, 'C'); }},
        {"mail menu", {"R\r", "1\r", "\r", "F\r", "Q\r"}, [&] { MESSAGE_COMMAND(h, 'M'); }},
        {"zip-read", {"\r", "\r"}, [&] { MESSAGE_COMMAND(h, 'Z'); }},
        {"search", {"secret\r", "1\r"}, [&] { MESSAGE_COMMAND(h, 'S'); }},
        {"quick scan", {"1\r"}, [&] { MESSAGE_COMMAND(h, 'Q'); }},
        {"your messages", {"1\r", "Y\r", "Q\r"}, [&] { READ_COMMAND(h); }},
        // The number of the letter shown at the mail conference directly.
        {"message number", {"Q\r"}, [&] {
             h.session.conference = 0;
             SELECT_CONFERENCE(h, 0);
             SHOW_MESSAGE(h, 1);
             READ_PROMPT(h, "Private Mail: ");
             SELECT_CONFERENCE(h, 1);
         }},
    };
    for (const Try& t : tries) {
        const std::string out = answering(t.answers, t.run);
        EXPECT_EQ(out.find("Secret"), std::string::npos) << t.what << "\n" << out;
        EXPECT_EQ(out.find("the secret text"), std::string::npos) << t.what << "\n" << out;
        EXPECT_EQ(h.session.conference, 1) << t.what;
        ASSERT_TRUE(ONLINE(h)) << t.what << "\n" << out;
    }
    EXPECT_EQ(raw(0).messages[0].flags & M_RECEIVED, 0);

    // Its writer and its addressee do see it, and so does the sysop level.
    for (const auto& [who, level, key] :
         {std::tuple{"MARY JONES", 20, 'F'}, std::tuple{"ANN BAKER", 20, 'R'}, std::tuple{"JOHN SMITH", 110, '-'}}) {
        become(who);
        h.session.access_level = static_cast<std::uint8_t>(level);
        std::string out;
        if (key == '-') {
            out = answering({"Q\r"}, [&] {
                SELECT_CONFERENCE(h, 0);
                SHOW_MESSAGE(h, 1);
                SELECT_CONFERENCE(h, 1);
            });
        } else {
            out = mail_menu({std::string(1, key) + "\r", "Q\r", "Q\r"});
        }
        EXPECT_NE(out.find("Subj: Secret"), std::string::npos) << who << "\n" << out << "|" << ONLINE(h);
    }
}

// A macro that names the reader, as an addressee, names nobody.
TEST_F(MailTest, AnAddresseeMacroDoesNotOpenALetterToEveryone) {
    letter("~UNW", "MARY JONES", "For whoever reads", {"secret"});
    h.logon.whole_name = "JOHN SMITH";
    const std::string out = mail_menu({"R\r", "Q\r"});
    EXPECT_NE(out.find("Your Mailbox is empty"), std::string::npos) << out;
    EXPECT_EQ(out.find("For whoever reads"), std::string::npos) << out;
    const std::string shown = answering({}, [&] {
        SELECT_CONFERENCE(h, 0);
        SHOW_MESSAGE(h, 1);
        SELECT_CONFERENCE(h, 1);
    });
    EXPECT_EQ(shown.find("For whoever reads"), std::string::npos) << shown;
    EXPECT_EQ(h.messages.number, 0);
}

TEST_F(MailTest, AReceiptGoesBackOnceWhenTheLetterIsFirstOpened) {
    letter("John Smith", "MARY JONES", "Answer me", {"Are you there?"}, M_ACK, 0);
    mail_menu({"R\r", "/\r", "\r", "R\r", "\r", "Q\r"});  // read, re-read, read again
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].flags, M_ACK | M_RECEIVED);  // the stored header keeps M_ACK
    const RawMessage& n = r.messages[1];
    EXPECT_EQ(n.from, "Mail Subsystem");
    EXPECT_EQ(n.to, "MARY JONES");
    EXPECT_EQ(n.subject, "Mail Notice");
    EXPECT_EQ(n.flags, 0);
    EXPECT_EQ(n.reply_to, 0);
    EXPECT_EQ(n.real_name, "");
    EXPECT_EQ(n.flag, 255);
    EXPECT_EQ(raw_lines(n), (std::vector<std::string>{"Your message to John Smith on " +
                                                      short_date_time(r.messages[0].datetime) + " has been opened."}));
    // Mary is told of mail, and the notice cannot be answered.
    become("MARY JONES");
    EXPECT_NE(check().find("You have mail!"), std::string::npos);
    const std::string out = mail_menu({"R\r", "R\r", "Q\r", "Q\r"});
    EXPECT_NE(out.find("You can't reply to a mail notice."), std::string::npos) << out;
}

TEST_F(MailTest, AReceiptKeepsTheBoardOfANetworkLetter) {
    letter("John Smith", "FAR AWAY", "Hi", {"x"}, M_ACK, 7);
    mail_menu({"R\r", "\r", "Q\r"});
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].board, 7);
    EXPECT_EQ(r.messages[1].to, "FAR AWAY");
}

TEST_F(MailTest, ForwardingCopiesTheLetterUnreadToAnotherUser) {
    letter("John Smith", "MARY JONES", "Plans", {"one", "two", "three"}, M_ACK | M_RECEIVED, 0);
    const std::string out = mail_menu({"R\r", "F\r", "nobody\r", "ann baker\r", "\r", "Q\r"});
    EXPECT_NE(out.find("Private Mail: F\r\n\r\nForward mail to whom: "), std::string::npos) << out;
    EXPECT_NE(out.find("NOBODY is not a user."), std::string::npos) << out;
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 2u);
    const RawMessage& o = r.messages[0];
    const RawMessage& f = r.messages[1];
    EXPECT_EQ(f.to, "ANN BAKER");
    EXPECT_EQ(f.from, o.from);
    EXPECT_EQ(f.subject, o.subject);
    EXPECT_EQ(f.datetime, o.datetime);
    EXPECT_EQ(f.board, o.board);
    EXPECT_EQ(f.reply_to, o.reply_to);
    EXPECT_EQ(f.real_name, o.real_name);
    // Unread for Ann, with the receipt still asked for.
    EXPECT_EQ(f.flags, M_ACK);
    EXPECT_GT(f.seq, o.seq);
    EXPECT_EQ(raw_lines(f), (std::vector<std::string>{"<Forwarded from JOHN SMITH on 03/10/26  10:00am>", "one",
                                                      "two", "three", ""}));

    // Ann opens it: it shows as unread the first time, and Mary gets the
    // receipt for Ann's copy.
    become("ANN BAKER");
    const std::string ann = mail_menu({"R\r", "\r", "Q\r"});
    EXPECT_NE(ann.find("Read: NO"), std::string::npos) << ann;
    r = raw(0);
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[2].from, "Mail Subsystem");
    EXPECT_EQ(raw_lines(r.messages[2])[0].rfind("Your message to ANN BAKER on ", 0), 0u);
}

TEST_F(MailTest, ForwardWithAnEmptyNameIsAborted) {
    letter("John Smith", "MARY JONES", "Plans");
    const std::string out = mail_menu({"R\r", "F\r", "\r", "Q\r", "Q\r"});
    EXPECT_NE(out.find("Forward mail to whom: \r\nForward Aborted.\r\n"), std::string::npos) << out;
    EXPECT_EQ(raw(0).messages.size(), 1u);
}

TEST_F(MailTest, SendingALetterAsksForAKnownAddressee) {
    const std::string out =
        mail_menu({"S\r", "Nobody Known\r", "mary jones\r", "Lunch\r", "At noon?\r", "\r", "S\r", "Q\r"});
    EXPECT_NE(out.find("Nobody Known is not a user."), std::string::npos) << out;
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].to, "Mary Jones");
    EXPECT_EQ(r.messages[0].subject, "Lunch");
    EXPECT_EQ(r.messages[0].board, 0);
}

TEST_F(MailTest, ReplyToANetworkLetterMayGoBackOverTheNetwork) {
    letter("John Smith", "FAR AWAY", "From afar", {"hello"}, 0, 5);
    letter("John Smith", "MARY JONES", "Local", {"hi"}, 0, 0);
    // First letter: no kill, echo (CR = yes), same subject, text, save.
    // Second: no kill, no echo question, same subject, text, save.
    const std::string out = mail_menu({"R\r", "R\r", "N\r", "\r", "\r", "Back at you\r", "\r", "S\r", "\r", "R\r",
                                       "N\r", "\r", "Thanks\r", "\r", "S\r", "\r", "Q\r"});
    EXPECT_EQ(count(out, "Echo the message? (CR=yes): "), 1u) << out;
    EXPECT_NE(out.find("[Private Network Mail]"), std::string::npos) << out;
    RawBase net = read_raw_base(menu_dir(0) + "/NETMAIL.MSG", menu_dir(0) + "/NETMAIL.IDX");
    ASSERT_TRUE(net.ok);
    ASSERT_EQ(net.messages.size(), 1u);
    EXPECT_EQ(net.messages[0].to, "Far Away");
    EXPECT_EQ(net.messages[0].board, 5);
    // The local answer went into the mail conference with board 0; the
    // network letter's author is no user here, so no local copy of it.
    RawBase r = raw(0);
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[2].to, "Mary Jones");
    EXPECT_EQ(r.messages[2].board, 0);
    // The network base is never offered for reading: the menu's read goes
    // on in the caller's own conference.
    EXPECT_EQ(h.session.conference, 1);
    EXPECT_NE(h.messages.last_base, -1);
}

}  // namespace
}  // namespace cvn::test
