// Quick scan, "Start #", text search, the nested your-messages and
// from-you scans, and zip-read over the caller's zip set.
#include <gtest/gtest.h>

#include "global/bitmap.h"
#include "host/messages/reader.h"
#include "host/messages/scans.h"
#include "tests/host/messages/mail_fixture.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class ScansTest : public MailFixture {
protected:
    std::int32_t& last_read(int k) { return h.session.user.LAST_READ[static_cast<std::size_t>(k)]; }
    std::string command(char letter, const std::vector<std::string>& answers) {
        return answering(answers, [&] { MESSAGE_COMMAND(h, letter); });
    }
    void save(int k, const std::string& subject, const std::string& to, const std::string& from,
              const std::vector<std::string>& lines, std::int32_t reply_to = 0) {
        SELECT_CONFERENCE(h, k);
        MESSAGE_RECORD_TYPE m = outgoing(subject, to);
        m.WHOFROM = from;
        m.REPLY_TO = reply_to;
        h.messages.quiet_save = true;
        ASSERT_TRUE(SAVE_MESSAGE(h, m, lines));
        h.messages.quiet_save = false;
    }
    // The rows of a quick scan listing after its two title lines.
    static std::vector<std::string> rows(const std::string& out) {
        std::vector<std::string> r;
        std::size_t p = out.find("----    ----");
        if (p == std::string::npos) return r;
        p = out.find("\r\n", p) + 2;
        for (std::size_t e = out.find("\r\n", p); e != std::string::npos && e != p; e = out.find("\r\n", p)) {
            r.push_back(out.substr(p, e - p));
            p = e + 2;
        }
        return r;
    }
};

TEST_F(ScansTest, QuickScanListsEveryIndexedMessageInItsColumns) {
    save(1, "Hello", "All", "JOHN SMITH", {"a"});
    save(1, "Private-ish", "A Very Long Addressee", "SOMEONE WITH A LONG NAME", {"b"});
    save(1, "Re: Hello", "John Smith", "MARY JONES", {"c"}, 1);
    save(1, "Lost parent", "All", "MARY JONES", {"d"}, 999);
    const std::string out = command('Q', {"1\r"});
    EXPECT_NE(out.find("Start #1-4 [1]: "), std::string::npos) << out;
    EXPECT_NE(out.find("< ^S to pause ^C to abort >\r\nMsg#    Ref#    To              From            Subject\r\n"
                       "----    ----    --              ----            -------\r\n"),
              std::string::npos)
        << out;
    // Number in 4 and 4 blanks, the parent's number in 4 and a blank (or 5
    // blanks), 3 blanks, then the names in 15 columns each and the subject.
    const std::string none(5, ' '), gap(3, ' ');
    EXPECT_EQ(rows(out), (std::vector<std::string>{
                             "   1    " + none + gap + "All             JOHN SMITH      Hello",
                             "   2    " + none + gap + "A Very Long Add SOMEONE WITH A  Private-ish",
                             "   3    " + std::string("   1 ") + gap + "John Smith      MARY JONES      Re: Hello",
                             "   4    " + none + gap + "All             MARY JONES      Lost parent",
                         }))
        << out;
}

TEST_F(ScansTest, StartNumberAnswers) {
    post(1, 3);
    struct Case {
        std::int32_t last;
        std::string answer;
        std::string ask;
        std::size_t rows;
        bool invalid;
    };
    for (const Case& c : {Case{0, "\r", "Start #1-3 [1]: ", 3, false}, Case{1, "\r", "Start #1-3 [2]: ", 2, false},
                          Case{3, "\r", "Start #1-3 [3+]: ", 0, false}, Case{3, "2\r", "[3+]: ", 2, false},
                          Case{0, "4\r", "[1]: ", 0, false}, Case{0, "0\r", "[1]: ", 0, true},
                          Case{0, "5\r", "[1]: ", 0, true}, Case{0, "x\r", "[1]: ", 0, true},
                          Case{0, "q\r", "[1]: ", 0, false}}) {
        last_read(1) = c.last;
        const std::string out = command('Q', {c.answer});
        EXPECT_NE(out.find(c.ask), std::string::npos) << c.answer << out;
        EXPECT_EQ(rows(out).size(), c.rows) << c.last << " " << c.answer << out;
        EXPECT_EQ(out.find("Message number invalid") != std::string::npos, c.invalid) << c.answer << out;
        // Listing reads nothing: LAST_READ stays.
        EXPECT_EQ(last_read(1), c.last);
    }
    // With everything read, an empty answer lists nothing at all.
    last_read(1) = 3;
    EXPECT_EQ(command('Q', {"\r"}).find("Msg#"), std::string::npos);
}

TEST_F(ScansTest, SearchFindsTheTextAnywhereInAnyCase) {
    save(1, "Gardening tips", "All", "MARY JONES", {"roses and tulips"});
    save(1, "Nothing here", "All", "ANN BAKER", {"plain"});
    save(1, "Cars", "All", "JOHN SMITH", {"first line", "The TULIP mania of old"});
    save(1, "Tulip", "All", "JOHN SMITH", {"in the subject only"});
    save(1, "Names", "Tulip Lover", "ANN BAKER", {"in the addressee only"});
    const std::string out = command('S', {"tulip\r", "1\r", "\r", "\r", "\r", "\r"});
    EXPECT_NE(out.find("String to search for: "), std::string::npos);
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Gardening tips", "Cars", "Tulip", "Names"})) << out;
    EXPECT_EQ(count(out, "1> Search 1-5+["), 4u) << out;
    EXPECT_NE(out.find("\r\nEnd of Messages\r\n"), std::string::npos) << out;
    EXPECT_FALSE(h.reader.nested_scan);
}

// A search finds what the reader shows: a macro in an addressee or the text
// is matched as typed, not as it would expand for the one searching.
TEST_F(ScansTest, SearchMatchesMacrosAsTyped) {
    h.logon.whole_name = "JOHN SMITH";
    save(1, "Plain", "~UNW", "MARY JONES", {"Dear ~UNF"});
    save(1, "Other", "All", "MARY JONES", {"x"});
    std::string out = command('S', {"john\r", "1\r"});
    EXPECT_TRUE(subjects(out).empty()) << out;
    out = command('S', {"~unw\r", "1\r", "\r"});
    EXPECT_EQ(subjects(out), std::vector<std::string>{"Plain"}) << out;
    out = command('S', {"dear ~unf\r", "1\r", "\r"});
    EXPECT_EQ(subjects(out), std::vector<std::string>{"Plain"}) << out;
}

TEST_F(ScansTest, SearchTextIsTakenAsTyped) {
    save(1, "50~ OFF sale", "All", "MARY JONES", {"x"});
    save(1, "Other", "All", "MARY JONES", {"x"});
    // The command character in the search text is a character like any other.
    std::string out = command('S', {"50~ off\r", "1\r", "\r"});
    EXPECT_EQ(subjects(out), std::vector<std::string>{"50~ OFF sale"}) << out;
    // 200 characters: no more than fit are taken, none of the rest becomes
    // an answer, and nothing is found.
    out = command('S', {std::string(200, '9') + "\r", "1\r"});
    EXPECT_EQ(out.find("Message number invalid"), std::string::npos) << out;
    EXPECT_TRUE(subjects(out).empty()) << out;
    EXPECT_NE(out.find("End of Messages"), std::string::npos) << out;
    // An empty text ends before asking where to start.
    out = command('S', {"   \r"});
    EXPECT_EQ(out.find("Start #"), std::string::npos) << out;
}

TEST_F(ScansTest, QuitAtTheSearchPromptEndsTheSearch) {
    for (int i = 0; i < 3; ++i) save(1, "Match " + std::to_string(i), "All", "ANN BAKER", {"needle"});
    const std::string out = command('S', {"needle\r", "1\r", "Q\r"});
    EXPECT_EQ(subjects(out), std::vector<std::string>{"Match 0"}) << out;
}

TEST_F(ScansTest, KillingInASearchStaysOnThePlace) {
    for (int i = 1; i <= 4; ++i) save(1, "Needle " + std::to_string(i), "All", "JOHN SMITH", {"x"});
    // Kill message 2, then the search goes on with the former 3.
    const std::string out = command('S', {"needle\r", "1\r", "\r", "K\r", "Y\r", "\r", "\r"});
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"Needle 1", "Needle 2", "Needle 3", "Needle 4"})) << out;
    EXPECT_EQ(raw(1).messages.size(), 3u);
}

TEST_F(ScansTest, NestedScansShowTheCallersMessagesAndTheReadingGoesOn) {
    save(1, "To me", "John Smith", "MARY JONES", {"x"});
    save(1, "To all", "All", "MARY JONES", {"x"});
    save(1, "By me", "All", "JOHN SMITH", {"x"});
    save(1, "To me too", "JOHN SMITH", "ANN BAKER", {"x"});
    last_read(1) = 0;
    const std::string out = answering({"2\r", "Y\r", "\r", "\r", "F\r", "\r", "Q\r"}, [&] { READ_COMMAND(h); });
    // 2 shown, then Y: messages 1 and 4, then F: message 3, then the prompt
    // is at message 2 again.
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"To all", "To me", "To me too", "By me"})) << out;
    EXPECT_EQ(count(out, "1> Your messages 1-4+["), 2u) << out;
    EXPECT_EQ(count(out, "1> From you 1-4+["), 1u) << out;
    EXPECT_EQ(count(out, "End of Messages\r\n"), 2u) << out;
    EXPECT_NE(out.find("Searching"), std::string::npos);
    // The read prompt after the scans defaults to message 3 again.
    EXPECT_EQ(count(out, "1> Read 1-4+[3]: "), 3u) << out;
    EXPECT_EQ(last_read(1), 2);
}

TEST_F(ScansTest, ANestedScanCannotStartAnother) {
    save(1, "To me", "John Smith", "MARY JONES", {"x"});
    const std::string out = answering({"1\r", "Y\r", "Y\r", "\r", "Q\r"}, [&] { READ_COMMAND(h); });
    EXPECT_NE(out.find("You can't do that here."), std::string::npos) << out;
}

TEST_F(ScansTest, YourMessagesWithNoneFound) {
    save(1, "To all", "All", "MARY JONES", {"x"});
    const std::string out = answering({"1\r", "Y\r", "Q\r"}, [&] { READ_COMMAND(h); });
    EXPECT_NE(out.find("No Messages Found\r\n\r\n"), std::string::npos) << out;
}

class ZipTest : public ScansTest {
protected:
    ZipTest() {
        for (int k = 1; k <= 3; ++k) PUT_SET255(h.session.user.ZIP, k, true);
    }
};

TEST_F(ZipTest, ShowsExactlyTheNewMessagesOfEachConference) {
    for (int i = 1; i <= 3; ++i) save(1, "One " + std::to_string(i), "All", "ANN BAKER", {"x"});
    for (int i = 1; i <= 2; ++i) save(2, "Two " + std::to_string(i), "All", "ANN BAKER", {"x"});
    for (int i = 1; i <= 4; ++i) save(3, "Three " + std::to_string(i), "All", "ANN BAKER", {"x"});
    SELECT_CONFERENCE(h, 2);
    last_read(1) = 1;
    last_read(2) = 2;  // all read
    last_read(3) = 2;
    const std::string out = command('Z', {"\r", "\r", "\r", "\r"});
    EXPECT_EQ(subjects(out), (std::vector<std::string>{"One 2", "One 3", "Three 3", "Three 4"})) << out;
    EXPECT_EQ(count(out, "Changing to the "), 2u) << out;
    EXPECT_NE(out.find("Changing to the Conference 1 conference"), std::string::npos) << out;
    EXPECT_NE(out.find("Changing to the Conference 3 conference"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nDone with Zip-Read\r\n\r\n"), std::string::npos) << out;
    EXPECT_EQ(last_read(1), 3);
    EXPECT_EQ(last_read(2), 2);
    EXPECT_EQ(last_read(3), 4);
    EXPECT_EQ(h.session.conference, 2);
    EXPECT_FALSE(h.reader.zip_read);
}

TEST_F(ZipTest, OnlyTheSecondHasNewMessages) {
    save(1, "Old", "All", "ANN BAKER", {"x"});
    save(2, "New", "All", "ANN BAKER", {"x"});
    save(3, "Old", "All", "ANN BAKER", {"x"});
    last_read(1) = 1;
    last_read(3) = 1;
    const std::string out = command('Z', {"\r"});
    EXPECT_EQ(count(out, "Changing to the "), 1u) << out;
    EXPECT_NE(out.find("Done with Zip-Read"), std::string::npos) << out;
    EXPECT_NE(command('Z', {}).find("\r\nThere are no new messages\r\n"), std::string::npos);
}

TEST_F(ZipTest, AbortingAtTheReadPrompt) {
    for (int i = 1; i <= 2; ++i) save(1, "One " + std::to_string(i), "All", "ANN BAKER", {"x"});
    save(2, "Two", "All", "ANN BAKER", {"x"});
    const std::string out = command('Z', {"Q\r", "Y\r"});
    EXPECT_NE(out.find("Abort the Zip Read? "), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nZip-Read Aborted.\r\n\r\n"), std::string::npos) << out;
    EXPECT_EQ(subjects(out), std::vector<std::string>{"One 1"}) << out;
    EXPECT_FALSE(h.reader.zip_read);
}

TEST_F(ZipTest, ASetOfConferencesNoLongerEnterableIsCleaned) {
    USERRECORD& u = h.session.user;
    u.ZIP = ZIPTYPE{};
    PUT_SET255(u.ZIP, 2, true);
    PUT_SET255(u.ZIP, 200, true);  // no such conference
    SET_CONF_ACCESS(u.M_ACCESS, 2, 0);
    const std::string out = command('Z', {});
    EXPECT_EQ(out, "Your Zip is not configured.\r\n");
    EXPECT_FALSE(IN_SET255(u.ZIP, 2));
    // One enterable conference among them is enough; the ones before it go.
    PUT_SET255(u.ZIP, 2, true);
    PUT_SET255(u.ZIP, 3, true);
    EXPECT_NE(command('Z', {}).find("There are no new messages"), std::string::npos);
    EXPECT_FALSE(IN_SET255(u.ZIP, 2));
    EXPECT_TRUE(IN_SET255(u.ZIP, 3));
}

TEST_F(ScansTest, ProgressMarksGrowToFiveDotsAndAreRubbedOut) {
    ProgressMarks m;
    for (long i = 0; i < 60; ++i) m.mark(h, i, 5);
    // The output path sends a backspace as one that rubs out.
    std::string rub;
    for (int i = 0; i < 5; ++i) rub += "\b \b";
    EXPECT_EQ(sent(), "....." + rub + "..");
}

}  // namespace
}  // namespace cvn::test
