// The editors in a real terminal: each runs in a tmux pane, the sysop's keys
// arrive as the terminal sends them, the screen is read back as shown, and
// the record files are compared byte for byte afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "../editors/record_bytes.h"
#include "../editors/new_file_fixtures.h"
#include "e2e_util.h"
#include "tmux_pane.h"

namespace cvn::e2e {
namespace {

namespace fs = std::filesystem;
using editors::testing::bytes_of;
using editors::testing::read_bytes;
using editors::testing::write_bytes;

class EditorsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Pane::available()) GTEST_SKIP() << "tmux is not installed";
        dir = fs::temp_directory_path() / ("cvn-editors-e2e-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        pane.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Starts `program args` in `cwd` (default: the scratch directory); its
    // exit code lands in rc.
    void start(const std::string& program, const std::string& args, const fs::path& cwd = {}) {
        pane = std::make_unique<Pane>("editors");
        const std::string where = (cwd.empty() ? dir : cwd).string();
        const std::string command = "cd " + where + " && " + bin(program) + " " + args + "; echo $? > " +
                                    (dir / "rc").string() + "; sleep 30";
        ASSERT_TRUE(pane->start(command));
    }
    bool shows(const std::string& text, double seconds = 10) {
        return eventually([&] { return pane->text().find(text) != std::string::npos; }, seconds);
    }
    // Waits for the program to end; its exit code.
    int ended(double seconds = 10) {
        if (!eventually([&] { return fs::exists(dir / "rc") && fs::file_size(dir / "rc") > 0; }, seconds)) return -1;
        return std::stoi(slurp((dir / "rc").string()));
    }

    fs::path dir;
    std::unique_ptr<Pane> pane;
};

// ------------------------------------------------------------------ cvsetup

TEST_F(EditorsE2e, SetupCreatesTheDefaultRecordAndRestoresTheTerminal) {
    start("cvsetup", "");
    ASSERT_TRUE(shows("Page:  1")) << pane->text();
    EXPECT_NE(pane->text().find("System Name              : Corvane Professional BBS System"), std::string::npos);
    EXPECT_NE(pane->row(24).find("F3=Quit  F4=Conf  F5=Procotols  PgUp=Next Page  PgDn=Prev Page"), std::string::npos);
    EXPECT_NE(pane->row(24).find("OVR"), std::string::npos);
    pane->keys({"F3"});
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(read_bytes(dir / "CNFIG1.CVN"), bytes_of(editors::testing::expected_new_config()));
    // Back on the main screen: the form is gone.
    EXPECT_TRUE(eventually([&] { return pane->text().find("Page:") == std::string::npos; }, 5)) << pane->text();
}

TEST_F(EditorsE2e, SetupFieldChangeLandsAtItsOffsetOnly) {
    CONFIG_RECORD c = editors::testing::expected_new_config();
    c.SYSTEM_NAME = "E2E Board";
    const auto before = bytes_of(c);
    write_bytes(dir / "CNFIG3.CVN", before);
    start("cvsetup", "3");
    ASSERT_TRUE(shows("E2E Board")) << pane->text();
    pane->keys({"Down", "Down", "Down"});
    pane->type("25");
    pane->keys({"Enter"});
    ASSERT_TRUE(shows("Length of Yell (secs)    : 25\n"));
    pane->keys({"F3"});
    ASSERT_EQ(ended(), 0);
    const auto after = read_bytes(dir / "CNFIG3.CVN");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i == 7)
            EXPECT_EQ(after[i], 25) << "YELL_LENGTH is byte 7";
        else
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
}

TEST_F(EditorsE2e, SetupPagesMoveAndQuittingUnchangedKeepsTheFile) {
    CONFIG_RECORD c = editors::testing::expected_new_config();
    auto before = bytes_of(c);
    before[402] = 0x5A;  // a reserved byte another version may use
    write_bytes(dir / "CNFIG1.CVN", before);
    start("cvsetup", "1");
    ASSERT_TRUE(shows("Page:  1"));
    pane->keys({"PgUp"});
    ASSERT_TRUE(shows("Page:  4")) << pane->text();
    EXPECT_NE(pane->text().find("Security Levels"), std::string::npos);
    EXPECT_NE(pane->text().find("SYSOP access          : 30"), std::string::npos);
    pane->keys({"PgDn"});
    ASSERT_TRUE(shows("Page:  1")) << pane->text();
    pane->keys({"PgDn"});
    ASSERT_TRUE(shows("Page:  2")) << pane->text();
    EXPECT_NE(pane->text().find("Work Directory name   : C:\\CVN\\WORK"), std::string::npos);
    pane->keys({"F3"});
    ASSERT_EQ(ended(), 0);
    EXPECT_EQ(read_bytes(dir / "CNFIG1.CVN"), before);
}

TEST_F(EditorsE2e, SetupIgnoresUnknownSequencesAndKeepsALongPasteToItsField) {
    write_bytes(dir / "CNFIG1.CVN", bytes_of(editors::testing::expected_new_config()));
    start("cvsetup", "1");
    ASSERT_TRUE(shows("Page:  1"));
    // Sequences no key sends, then 300 characters pasted over the system
    // name (40 wide, overwrite mode: the last column takes the last one).
    pane->send_bytes("\x1b[99~\x1b[?1;2c\x1b[200~\x1b[201~\x1b[9;9;9;9y");
    std::string paste(299, 'x');
    paste += 'Q';
    pane->type(paste);
    pane->keys({"Enter"});
    ASSERT_TRUE(shows("System Name              : " + std::string(39, 'x') + "Q")) << pane->text();
    pane->keys({"F3"});
    ASSERT_EQ(ended(), 0);
    const CONFIG_RECORD c = CONFIG_RECORD::from_bytes(read_bytes(dir / "CNFIG1.CVN"));
    EXPECT_EQ(c.SYSTEM_NAME, std::string(39, 'x') + "Q");
    EXPECT_EQ(c.SYSOP_NAME, "SysOp");
}

TEST_F(EditorsE2e, ASignalPutsTheTerminalBack) {
    pane = std::make_unique<Pane>("editors");
    const std::string d = dir.string();
    ASSERT_TRUE(pane->start("cd " + d + " && stty -a > " + d + "/before; sh -c \"echo \\$\\$ > " + d + "/pid; exec " +
                            bin("cvsetup") + "\"; stty -a > " + d + "/after; echo finished; sleep 30"));
    ASSERT_TRUE(shows("Page:  1")) << pane->text();
    const pid_t pid = std::stoi(slurp(d + "/pid"));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(shows("finished")) << pane->text();
    EXPECT_EQ(pane->text().find("Page:"), std::string::npos) << "the form's screen is left";
    EXPECT_EQ(slurp(d + "/after"), slurp(d + "/before")) << "the terminal modes are as they were";
    EXPECT_FALSE(fs::exists(dir / "CNFIG1.CVN")) << "nothing is written when the editor is stopped";
}

TEST_F(EditorsE2e, EditorRefusesATerminalSmallerThan80By25) {
    pane = std::make_unique<Pane>("editors");
    ASSERT_TRUE(pane->start("cd " + dir.string() + " && " + bin("cvsetup") + " 2> " + (dir / "err").string() +
                                "; echo $? > " + (dir / "rc").string() + "; sleep 30",
                            60, 20));
    EXPECT_EQ(ended(), 1);
    EXPECT_NE(slurp((dir / "err").string()).find("at least 80 columns and 25 lines"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "CNFIG1.CVN"));
}

}  // namespace
}  // namespace cvn::e2e
