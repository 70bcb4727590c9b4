// SPECREQ.CVN: the five special-request entries and how their lines read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/users/logon_fixture.h"

namespace cvn::test {
namespace {

using host::SPECIAL_REQUEST;

struct LineCase {
    std::string line;
    bool used;
    std::string id;
    int start, end, level;
};

TEST(SpecreqLine, HowALineReads) {
    const std::string long_id = "ABCDEFGHIJKLMNOP";
    const std::string past_80 = "LATE " + std::string(70, '0') + " 0500 7";  // the errorlevel lies past column 80
    for (const LineCase& c : {
             LineCase{"FIDO 01:00 05:30 100", true, "FIDO", 60, 330, 100},
             LineCase{"FIDO 0100 0530 100", true, "FIDO", 60, 330, 100},
             LineCase{"   FIDO    01:00     05:30   100   ", true, "FIDO", 60, 330, 100},
             LineCase{"FIDO 1:5 23:59 9", true, "FIDO", 65, 1439, 9},
             LineCase{"FIDO 01:00 05:30 100 trailing words", true, "FIDO", 60, 330, 100},
             LineCase{"FIDO 01:00 05:30 1234", true, "FIDO", 60, 330, 123},
             LineCase{"FIDO 01:00 05:30 999", true, "FIDO", 60, 330, 0},
             LineCase{"FIDO 01:00 05:30 -5", true, "FIDO", 60, 330, 0},
             LineCase{"FIDO 01:00 05:30 abc", true, "FIDO", 60, 330, 0},
             LineCase{"FIDO xx:00 05:30 3", true, "FIDO", 0, 330, 3},
             LineCase{"FIDO +1:00 -5:30 3", true, "FIDO", 0, 0, 3},
             LineCase{"FIDO 01:00 100", true, "FIDO", 60, 0, 100},
             LineCase{"FIDO 01:00", true, "FIDO", 0, 0, 0},
             LineCase{"FIDO", false, "", 0, 0, 0},
             LineCase{"", false, "", 0, 0, 0},
             LineCase{"          ", false, "", 0, 0, 0},
             LineCase{long_id + " 01:00 02:00 5", true, "ABCDEFGHIJ", 60, 120, 5},
             LineCase{past_80, true, "LATE", 0, 0, 50},
             LineCase{std::string("\x01\xff\x7f junk\x80 \x1b[2J 3"), true, "\x01\xff\x7f", 0, 0, 3},
         }) {
        SPECIAL_REQUEST e;
        e.ID = "stale";
        EXPECT_EQ(host::parse_specreq_line(c.line, e), c.used) << c.line;
        EXPECT_EQ(e.ID, c.id) << c.line;
        EXPECT_EQ(e.START_TIME, c.start) << c.line;
        EXPECT_EQ(e.END_TIME, c.end) << c.line;
        EXPECT_EQ(e.ERRORLEVEL, c.level) << c.line;
    }
}

TEST(SpecreqLine, Times) {
    struct Case {
        std::string text;
        int minutes;
    };
    for (const Case& c : {Case{"00:00", 0}, Case{"0000", 0}, Case{"2359", 1439}, Case{"23:59", 1439},
                          Case{"100", 600}, Case{"7", 0}, Case{"7:", 0}, Case{":30", 0}, Case{"12:345", 754},
                          Case{"123:45", 765}, Case{"ab:cd", 0}, Case{"", 0}})
        EXPECT_EQ(host::parse_request_time(c.text), c.minutes) << c.text;
}

class SpecreqFile : public LogonFixture {};

TEST_F(SpecreqFile, FiveLinesAtMostAndTheSearchStopsAtAGap) {
    write_text("SPECREQ.CVN",
               "ONE 0 2359 1\r\nTWO 0 2359 2\r\nNOSPACE\r\nFOUR 0 2359 4\r\nFIVE 0 2359 5\r\nSIX 0 2359 6\r\n");
    host::READ_SPECREQ(h);
    const auto& t = h.logon.specreq.table;
    EXPECT_EQ(t[1].ID, "ONE");
    EXPECT_EQ(t[2].ID, "TWO");
    EXPECT_EQ(t[3].ID, "");
    EXPECT_EQ(t[4].ID, "FOUR");
    EXPECT_EQ(t[5].ID, "FIVE");
    EXPECT_EQ(host::find_special_request(h, "ONE"), 1);
    EXPECT_EQ(host::find_special_request(h, "TWO"), 2);
    // Entries after an empty one are never reached.
    EXPECT_EQ(host::find_special_request(h, "FOUR"), 0);
    EXPECT_EQ(host::find_special_request(h, "SIX"), 0);
}

TEST_F(SpecreqFile, ReadingAgainClearsTheTableAndAMissingFileIsEmpty) {
    write_text("SPECREQ.CVN", "ONE 0 2359 1\r\n");
    host::READ_SPECREQ(h);
    EXPECT_EQ(host::find_special_request(h, "ONE"), 1);
    std::filesystem::remove(board("SPECREQ.CVN"));
    host::LOAD_SPECIAL_REQUESTS(h);
    for (const auto& e : h.logon.specreq.table) EXPECT_EQ(e.ID, "");
    EXPECT_EQ(host::find_special_request(h, "ONE"), 0);
}

TEST_F(SpecreqFile, IdsMatchTheTypedNameInUpperCase) {
    write_text("SPECREQ.CVN", "fido 0 2359 7\r\n");
    host::READ_SPECREQ(h);
    EXPECT_EQ(host::find_special_request(h, "FIDO"), 1);
    EXPECT_EQ(host::find_special_request(h, "FIDO X"), 0);
}

TEST_F(SpecreqFile, JunkAndOverlongLinesEndNothing) {
    const std::string junk = "JUNK " + std::string(5000, 'x') + " 01:00 02:00 9";
    std::string binary;
    // Ctrl-Z would end the text file itself.
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n' && c != 26) binary.push_back(static_cast<char>(c));
    write_text("SPECREQ.CVN", junk + "\r\n" + binary + "\r\nMAILER 00:00 23:59 77\r\n");
    host::READ_SPECREQ(h);
    const auto& t = h.logon.specreq.table;
    EXPECT_EQ(t[1].ID, "JUNK");
    EXPECT_EQ(t[1].START_TIME, 0);  // the times lay past column 80
    EXPECT_EQ(t[1].ERRORLEVEL, 0);
    EXPECT_EQ(t[2].ID.size(), 10u);
    EXPECT_EQ(t[3].ID, "MAILER");
    EXPECT_EQ(t[3].ERRORLEVEL, 77);

    // The caller still logs on as usual, and the request still works.
    write_users({known("JOHN SMITH", "SECRET")});
    std::string out;
    EXPECT_TRUE(logon("JOHN SMITH\rSECRET\r", out)) << out;
    next_call();
    answer("MAILER\r");
    EXPECT_EQ(host::run_until_halt(h, [this] { host::LOGON(h); }), 77);
}

}  // namespace
}  // namespace cvn::test
