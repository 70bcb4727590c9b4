// The example node script: what it runs for each errorlevel, and when it
// stops. A stand-in host replays a list of errorlevels and records how it
// was started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e_util.h"

namespace cvn::e2e {
namespace {

class NodeScript : public ::testing::Test {
protected:
    NodeScript() {
        // Each run appends its parameters to RUNS and ends with the next
        // level of LEVELS (0 once they are used up).
        const std::string fake = board.path("fakehost.sh");
        platform::write_file_text(fake,
                                  "#!/bin/sh\n"
                                  "echo \"$*\" >> \"$BOARD/RUNS\"\n"
                                  "n=$(wc -l < \"$BOARD/RUNS\")\n"
                                  "level=$(sed -n \"${n}p\" \"$BOARD/LEVELS\")\n"
                                  "exit ${level:-0}\n");
        ::chmod(fake.c_str(), 0755);
    }

    int run(const std::string& levels, std::vector<std::string> args) {
        platform::write_file_text(board.path("LEVELS"), levels);
        Spawn s;
        s.argv = {"/bin/sh", std::string(CVN_SOURCE_DIR) + "/tools/cvnode.sh", "-w", board.dir};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        s.env_set = {"CVPRO=" + board.path("fakehost.sh"), "BOARD=" + board.dir};
        s.out_file = board.path("script.out");
        s.cwd = board.dir;
        const pid_t pid = spawn(s);
        return finish(pid, 30);
    }
    std::string runs() const { return slurp(board.path("RUNS")); }
    std::string marks() const { return slurp(board.path("MARKS")); }

    Board board;
};

TEST_F(NodeScript, StopLevelsEndTheLoop) {
    for (int level : {0, 99, 255}) {
        SCOPED_TRACE(level);
        std::filesystem::remove(board.path("RUNS"));
        EXPECT_EQ(run("1\n1\n" + std::to_string(level) + "\n", {"3"}), level);
        EXPECT_EQ(runs(), "3\n3\n3\n");
    }
}

TEST_F(NodeScript, ExternalRunsOnceThenTheHostStartsAgain) {
    platform::write_file_text(board.path("EXTRN2.BAT"), "echo external >> \"$BOARD/MARKS\"\n");
    platform::write_file_text(board.path("EVENT7.BAT"), "echo event7 >> \"$BOARD/MARKS\"\n");
    EXPECT_EQ(run("7\n7\n0\n", {"2"}), 0);
    // The external's script first (and gone after), then the event's job.
    EXPECT_EQ(marks(), "external\nevent7\n");
    EXPECT_FALSE(std::filesystem::exists(board.path("EXTRN2.BAT")));
    EXPECT_EQ(runs(), "2\n2\n2\n");
}

TEST_F(NodeScript, LevelWithoutAJobJustRestarts) {
    EXPECT_EQ(run("12\n1\n0\n", {"1"}), 0);
    EXPECT_EQ(runs(), "1\n1\n1\n");
    EXPECT_EQ(marks(), "");
}

TEST_F(NodeScript, CallParametersGoToTheFirstRunOnly) {
    platform::write_file_text(board.path("EXTRN1.BAT"), "echo door >> \"$BOARD/MARKS\"\n");
    // The caller leaves for a door and comes back; once the call is over
    // (level 1) the node stops.
    EXPECT_EQ(run("20\n1\n0\n", {"1", "-B:19200", "-N", "JOHN", "SMITH"}), 1);
    EXPECT_EQ(runs(), "1 -B:19200 -N JOHN SMITH\n1\n");
    EXPECT_EQ(marks(), "door\n");
}

TEST_F(NodeScript, NoNodeIsAUsageError) {
    EXPECT_EQ(run("0\n", {}), 2);
    EXPECT_EQ(runs(), "");
}

}  // namespace
}  // namespace cvn::e2e
