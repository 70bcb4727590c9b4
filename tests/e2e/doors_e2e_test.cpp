// The board's example door end to end: a telnet caller picks it from the
// main menu, the host leaves with the door's level, the node script runs the
// batch file whose door reaches the caller through cvmodem --attach, and the
// host comes back with the caller at the menu, logged on once.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "board_util.h"
#include "global/text.h"
#include "global/user.h"
#include "platform/files.h"

namespace cvn::e2e {
namespace {

// The children of `parent` (by /proc), for stopping the host under the script.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t p = 0;
    while (in >> p) out.push_back(p);
    return out;
}

TEST(DoorsE2E, ExampleDoorThroughTheNodeScriptAndBackToTheMenu) {
    InitBoard board;
    ASSERT_EQ(board.init_code, 0) << board.init_output();
    BoardBank bank(board, 1);
    ASSERT_TRUE(bank.ok()) << bank.log();
    Spawn s;
    s.argv = {"/bin/sh", "-c",
              "cd '" + board.work + "' && exec sh '" + std::string(CVN_SOURCE_DIR) + "/tools/cvnode.sh' -w '" +
                  board.work + "' 1"};
    const char* path = std::getenv("PATH");
    s.env_set = {"CVPRO=" + bin("cvpro"), "CVNPATH=" + board.work,
                 "PATH=" + std::string(CVN_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin")};
    s.env_unset = {"CVNCOM1", "CVNLOG", "DSZLOG"};
    s.out_file = board.root + "/node.out";
    const pid_t script = spawn(s);
    ASSERT_GT(script, 0);
    ASSERT_TRUE(node_ready(bank)) << bank.log();

    {
        Call c(answered_caller(bank.addr(), 40));
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.expect("Enter your First and Last Name: "));
        c.type("JOHN SMITH\r");
        ASSERT_TRUE(c.expect("?: "));
        c.type("C\r");
        ASSERT_TRUE(c.expect("Enter password for future use: "));
        c.type("SECRET\r");
        ASSERT_TRUE(c.expect("Enter again for verification : "));
        c.type("SECRET\r");
        ASSERT_TRUE(c.expect("Where are you calling from [City State]: "));
        c.type("Springfield IL\r");
        ASSERT_TRUE(c.expect("Phone Number: "));
        c.type("555-123-4567\r");
        ASSERT_TRUE(c.expect("Select (?=List Blank=quit): "));
        c.type("\r");
        ASSERT_TRUE(c.expect(MAIN_PROMPT, 30));
        c.type("D");
        ASSERT_TRUE(c.expect("Hello JOHN, this is the example door.", 30)) << c.seen();
        ASSERT_TRUE(c.expect("Press any key"));
        c.type("x");
        // The host is back: the menu again, without a logon.
        ASSERT_TRUE(c.expect(MAIN_PROMPT, 40)) << c.seen();
        c.type("G");
        ASSERT_TRUE(c.expect("Thanks for calling, "));
        EXPECT_TRUE(c.hung_up());
    }
    EXPECT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 20)) << board.log_text();
    EXPECT_EQ(board.logged("ON LINE: JOHN SMITH"), 1) << board.log_text();
    EXPECT_EQ(board.logged("EXTERNAL: 10"), 1) << board.log_text();
    EXPECT_EQ(board.logged("JOHN SMITH returned from external"), 1) << board.log_text();
    EXPECT_EQ(board.logged("OFF LINE"), 1) << board.log_text();

    // One call in the caller's record, though it was saved at the door too.
    std::vector<std::uint8_t> users;
    ASSERT_EQ(platform::read_file_bytes(board.work + "/USERFILE.CVN", users), 0);
    int found = 0;
    for (std::size_t off = 0; off + USERRECORD::SIZE <= users.size(); off += USERRECORD::SIZE) {
        const USERRECORD u = USERRECORD::from_bytes(std::span<const std::uint8_t>(users).subspan(off, USERRECORD::SIZE));
        if (trim(u.NAME) != "JOHN SMITH") continue;
        ++found;
        EXPECT_EQ(u.TIMESON, 1);
    }
    EXPECT_EQ(found, 1);

    // The host under the script ends on SIGTERM with 0, and the script with it.
    for (pid_t p : children_of(script)) kill(p, SIGTERM);
    EXPECT_EQ(finish(script, 20), 0) << slurp(board.root + "/node.out");
}

}  // namespace
}  // namespace cvn::e2e
