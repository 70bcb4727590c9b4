// The user editor beside a running node: the sysop edits one user in a
// terminal while a new caller registers at the node, which moves that user
// one place up the file. Both changes must be in the file afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

#include "../editors/record_bytes.h"
#include "board_util.h"
#include "tmux_pane.h"

namespace cvn::e2e {
namespace {

USERRECORD known_user(const std::string& name, std::uint8_t level) {
    USERRECORD u = USERRECORD::filled(' ');
    u.NAME = name;
    u.PASSWORD = "SECRET";
    u.CALLING_FROM = "OLDTOWN";
    u.ACCESSLEVEL = level;
    u.TIME_ALLOWED = 60;
    u.FLAGS = BITMAP{};
    u.M_ACCESS = MACTYPE{};
    return u;
}

TEST(CvuserWithNode, SysopEditAndANewCallerAtTheNodeAreBothKept) {
    if (!Pane::available()) GTEST_SKIP() << "tmux is not installed";
    InitBoard board;
    ASSERT_EQ(board.init_code, 0) << board.init_output();
    const std::vector<USERRECORD> before = {known_user("MARY MAJOR", 20), known_user("TOM THUMB", 20)};
    editors::testing::write_bytes(board.path("USERFILE.CVN"), editors::testing::record_file(before));

    BoardBank bank(board, 1);
    ASSERT_TRUE(bank.ok()) << bank.log();
    const pid_t node = start_node(board);
    ASSERT_GT(node, 0);
    ASSERT_TRUE(node_ready(bank)) << bank.log();

    Pane pane("cvuser-node");
    ASSERT_TRUE(pane.start("cd " + board.root + " && " + bin("cvuser") + " " + board.path("CNFIG1.CVN") +
                           " TOM THUMB; sleep 30"));
    ASSERT_TRUE(eventually([&] { return pane.text().find("Name      : TOM THUMB") != std::string::npos; }, 10))
        << pane.text();
    // The sysop gives TOM level 99 and has not saved yet.
    for (int i = 0; i < 30; ++i) pane.keys({"Right"});
    pane.keys({"Home"});
    pane.type("99 ");
    pane.keys({"Enter"});
    ASSERT_TRUE(eventually([&] { return pane.text().find("Access Level: 99") != std::string::npos; }, 10));

    // Meanwhile a new caller registers at the node and lands in front of TOM.
    auto line = answered_caller(bank.addr(), 30);
    ASSERT_TRUE(line) << bank.log();
    Call call(std::move(line), 60);
    ASSERT_EQ(register_caller(call, "ANN ARBOR"), "") << call.seen();

    pane.keys({"F3"});
    ASSERT_TRUE(eventually([&] { return pane.text().find("Access Level") == std::string::npos; }, 10)) << pane.text();

    call.type("G");
    call.hung_up(30);
    ::kill(node, SIGTERM);
    finish(node, 20);

    const auto users = board.users();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].NAME, "ANN ARBOR");
    EXPECT_EQ(users[0].CALLING_FROM, "Springfield IL");
    EXPECT_EQ(users[1].NAME, "MARY MAJOR");
    EXPECT_EQ(users[1].ACCESSLEVEL, 20);
    EXPECT_EQ(users[2].NAME, "TOM THUMB");
    EXPECT_EQ(users[2].ACCESSLEVEL, 99);
    EXPECT_EQ(users[2].CALLING_FROM, "OLDTOWN");
}

}  // namespace
}  // namespace cvn::e2e
