// Zmodem through the whole chain: a telnet caller of the board cvninit
// made, running the system's own rz and sz on the caller's side, while the
// node runs its protocol program (cvxfer with sz/rz) on the line behind
// cvmodem. The files must arrive byte for byte, the statistics and the log
// must say what happened, and an uploaded description must be listed as
// typed, never obeyed.
#include <gtest/gtest.h>

#include "board_util.h"
#include "zmodem_call.h"
#include "global/text.h"

namespace cvn::e2e {
namespace {

class FilesE2e : public NodeFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        char tmpl[] = "/tmp/cvn-caller-XXXXXX";
        caller_dir = ::mkdtemp(tmpl);
        start({path_with_programs()});
    }
    void TearDown() override {
        NodeFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(caller_dir, ec);
    }
    // A caller whose telnet sends and takes binary, as a transfer needs.
    Call& binary_call() {
        Call& c = call();
        const char ask[] = {char(IAC), char(WILL), char(BINARY), char(IAC), char(DO), char(BINARY)};
        c.type(std::string(ask, sizeof ask));
        return c;
    }
    std::string files() const { return board.root + "/FILES"; }
    std::string caller_dir;
};

TEST_F(FilesE2e, ZmodemDownloadAndUploadThenASecondCallerListsIt) {
    const std::string down = awkward_bytes(70 * 1024, 1);
    const std::string up = awkward_bytes(30 * 1024 + 17, 2);
    {
        std::ofstream(files() + "/BIG.BIN", std::ios::binary) << down;
        std::ofstream(files() + "/FILES", std::ios::binary | std::ios::app)
            << "BIG.BIN         71680  01/01/27  Seventy kilobytes of awkward bytes\r\n";
        std::ofstream(caller_dir + "/UP.BIN", std::ios::binary) << up;
    }

    Call& c = binary_call();
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(register_caller(c, "JOHN SMITH"), "");
    c.type("F");
    ASSERT_TRUE(c.expect("File Menu: "));

    // Download with the caller's own rz.
    c.type("D");
    ASSERT_TRUE(c.expect("Protocol (?=List) (Enter=None): "));
    c.type("Z\r");
    ASSERT_TRUE(c.expect("Filename #1: "));
    c.type("BIG.BIN\r");
    ASSERT_TRUE(c.expect("BIG.BIN 71680 bytes - "));
    ASSERT_TRUE(c.expect("Filename #2: "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Ready to send 1 file using Zmodem"));
    ASSERT_TRUE(c.expect("oodbye after transfer: "));
    c.type("\r");
    ASSERT_EQ(zmodem_on_call(c.caller(), caller_dir, "rz -b -q"), 0);
    ASSERT_TRUE(c.expect("(1 File Transfered 71680 bytes "));
    ASSERT_TRUE(c.expect("File Menu: "));
    EXPECT_EQ(slurp(caller_dir + "/BIG.BIN"), down);

    // Upload with the caller's own sz, described beforehand.
    c.type("U");
    ASSERT_TRUE(c.expect("Protocol (?=List) (Enter=Z): "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Filename #1: "));
    c.type("UP.BIN\r");
    ASSERT_TRUE(c.expect("Enter a description of UP.BIN"));
    ASSERT_TRUE(c.expect(":"));
    c.type("Mine ~UNW ~SH5 awkward\r");
    ASSERT_TRUE(c.expect(":"));
    c.type("\r");
    ASSERT_TRUE(c.expect("Filename #2: "));
    c.type("\r");
    ASSERT_TRUE(c.expect("Ready to receive 1 File using Zmodem"));
    ASSERT_TRUE(c.expect("oodbye after transfer: "));
    c.type("\r");
    ASSERT_EQ(zmodem_on_call(c.caller(), caller_dir, "sz -b -q UP.BIN"), 0);
    ASSERT_TRUE(c.expect("(1 File Transfered 30737 bytes "));
    ASSERT_TRUE(c.expect("Thanks for the upload!"));
    ASSERT_TRUE(c.expect("File Menu: "));
    EXPECT_EQ(slurp(files() + "/UP.BIN"), up);
    const std::string listing = slurp(files() + "/FILES");
    EXPECT_NE(listing.find("UP.BIN          30737  "), std::string::npos) << listing;
    EXPECT_NE(listing.find("  Mine  UNW  SH5 awkward\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("| Uploaded By: John Smith\r\n"), std::string::npos) << listing;
    c.type("G");
    ASSERT_TRUE(c.hung_up());
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 20)) << board.log_text();

    const auto users = board.users();
    ASSERT_FALSE(users.empty());
    const USERRECORD& u = users.back();
    EXPECT_EQ(u.NAME, "JOHN SMITH");
    EXPECT_EQ(u.DOWNLOADS, 1);
    EXPECT_EQ(u.K_DOWNLOADS, 70);
    EXPECT_EQ(u.K_DOWNLOADS_TODAY, 70);
    EXPECT_EQ(u.UPLOADS, 1);
    EXPECT_EQ(u.K_UPLOADS, 30);
    EXPECT_EQ(board.logged("File Transfer Started Using: Zmodem"), 2) << board.log_text();
    EXPECT_EQ(board.logged("TX: " + files() + "/BIG.BIN  71680 Bytes "), 1) << board.log_text();
    EXPECT_EQ(board.logged("RX: UP.BIN  30737 Bytes "), 1) << board.log_text();

    // A second caller lists the area: the description is shown as typed.
    Call& second = call();
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(register_caller(second, "MARY JONES"), "");
    second.type("F");
    ASSERT_TRUE(second.expect("File Menu: "));
    second.type("L");
    ASSERT_TRUE(second.expect("UP.BIN          30737  "));
    ASSERT_TRUE(second.expect("Mine  UNW  SH5 awkward"));
    ASSERT_TRUE(second.expect("File Menu: "));
    EXPECT_EQ(second.seen().find("Mine John Smith"), std::string::npos);
    second.type("G");
    EXPECT_TRUE(second.hung_up());
}

}  // namespace
}  // namespace cvn::e2e
