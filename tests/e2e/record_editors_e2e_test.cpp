// The four record editors and the launch keys in a real terminal (tmux):
// files created with their new-file records, one field changed at its
// offset, paging, quitting unchanged, and the setup and conference editors
// starting their siblings on the right directories and coming back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../editors/new_file_fixtures.h"
#include "../editors/record_bytes.h"
#include "e2e_util.h"
#include "global/new_records.h"
#include "tmux_pane.h"

namespace cvn::e2e {
namespace {

namespace fs = std::filesystem;
using editors::testing::bytes_of;
using editors::testing::read_bytes;
using editors::testing::record_file;
using editors::testing::write_bytes;

class RecordEditorsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Pane::available()) GTEST_SKIP() << "tmux is not installed";
        static int serial = 0;
        dir = fs::path("/tmp") / ("cvr" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        pane.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }
    void start(const std::string& program, const std::string& args) {
        fs::remove(dir / "rc");
        pane = std::make_unique<Pane>("records");
        ASSERT_TRUE(pane->start("cd " + dir.string() + " && " + bin(program) + " " + args + "; echo $? > " +
                                (dir / "rc").string() + "; sleep 30"));
    }
    bool shows(const std::string& text, double seconds = 10) {
        return eventually([&] { return pane->text().find(text) != std::string::npos; }, seconds);
    }
    int ended(double seconds = 10) {
        if (!eventually([&] { return fs::exists(dir / "rc") && fs::file_size(dir / "rc") > 0; }, seconds)) return -1;
        return std::stoi(slurp((dir / "rc").string()));
    }

    fs::path dir;
    std::unique_ptr<Pane> pane;
};

// One editor: its program and file, its new-file record, a two-record file
// to page through, how a record's screen is recognised, and one field
// changed through the form with the byte it must change.
struct EditorCase {
    const char* program;
    const char* file;
    std::vector<std::uint8_t> new_file;
    std::vector<std::uint8_t> two_records;
    std::string first_shows, second_shows;
    std::vector<std::string> to_field;  // keys from field 1
    std::string typed;
    std::size_t offset;  // in the first record
    std::uint8_t value;
};

std::vector<EditorCase> editor_cases() {
    CONFERENCE_TYPE c2 = new_file_conference();
    c2.NAME = "Second Board";
    MENU_RECORD_TYPE m2 = blank_menu();
    m2.CLINE = "Second menu: ";
    AREA_RECORD_TYPE a2 = new_file_area();
    a2.NAME = "Second Area";
    COMMAND_RECORD_TYPE p2 = new_file_protocol();
    p2.ID = "Second Protocol";
    const std::vector<std::string> down7(7, "Down");
    return {
        {"cvconf", "CONFRNCE.CVN", bytes_of(editors::testing::expected_new_conference()),
         record_file(std::vector<CONFERENCE_TYPE>{new_file_conference(), c2}), "Board name        : Mail",
         "Board name        : Second Board", down7, "2", 163, 2},
        {"cvmenu", "MENUS.CVN", bytes_of(editors::testing::expected_new_menu()),
         record_file(std::vector<MENU_RECORD_TYPE>{editors::testing::expected_new_menu(), m2}),
         "Cmd Line: Main [~SUB~]:", "Cmd Line: Second menu:",
         // Down to field 3 (entry 1's key, one column wide), Right at its
         // end to field 17 (entry 1's level).
         {"Down", "Down", "Right"}, "5", 0, 5},
        {"cvfile", "FILEAREA.CVN", bytes_of(editors::testing::expected_new_area()),
         record_file(std::vector<AREA_RECORD_TYPE>{new_file_area(), a2}), "Area Name         : Public",
         "Area Name         : Second Area", {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"}, "Y", 188,
         0x04},
        {"cvcomm", "FILECOMM.CVN", bytes_of(editors::testing::expected_new_protocol()),
         record_file(std::vector<COMMAND_RECORD_TYPE>{new_file_protocol(), p2}), "Protocol Name     : Zmodem Batch",
         "Protocol Name     : Second Protocol", {"Down", "Down", "Down", "Down"}, "50 ", 12, 50},
    };
}

TEST_F(RecordEditorsE2e, NewFileAnswerYesWritesTheNewFileRecord) {
    for (const EditorCase& c : editor_cases()) {
        SCOPED_TRACE(c.program);
        const fs::path sub = dir / c.program / "data";
        start(c.program, sub.string());
        ASSERT_TRUE(shows("Do you want to create it?")) << pane->text();
        EXPECT_NE(pane->text().find(sub.string() + "\\" + c.file + " does not exist"), std::string::npos);
        pane->type("y");
        pane->keys({"Enter"});
        ASSERT_TRUE(shows(c.first_shows)) << pane->text();
        pane->keys({"F3"});
        ASSERT_EQ(ended(), 0);
        EXPECT_EQ(read_bytes(sub / c.file), c.new_file);
    }
}

TEST_F(RecordEditorsE2e, PagingAndQuittingUnchangedKeepTheFile) {
    for (const EditorCase& c : editor_cases()) {
        SCOPED_TRACE(c.program);
        write_bytes(dir / c.file, c.two_records);
        start(c.program, dir.string());
        ASSERT_TRUE(shows(c.first_shows)) << pane->text();
        pane->keys({"PgDn"});
        ASSERT_TRUE(shows(c.second_shows)) << pane->text();
        pane->keys({"PgUp"});
        ASSERT_TRUE(shows(c.first_shows)) << pane->text();
        pane->keys({"PgUp"});  // from the first to the last
        ASSERT_TRUE(shows(c.second_shows)) << pane->text();
        pane->keys({"F3"});
        ASSERT_EQ(ended(), 0);
        EXPECT_EQ(read_bytes(dir / c.file), c.two_records);
    }
}

TEST_F(RecordEditorsE2e, OneFieldChangedLandsAtItsOffsetOnly) {
    for (const EditorCase& c : editor_cases()) {
        SCOPED_TRACE(c.program);
        write_bytes(dir / c.file, c.two_records);
        start(c.program, dir.string());
        ASSERT_TRUE(shows(c.first_shows)) << pane->text();
        pane->keys(c.to_field);
        pane->type(c.typed);
        pane->keys({"Enter"});
        pane->keys({"F3"});
        ASSERT_EQ(ended(), 0) << pane->text();
        const auto after = read_bytes(dir / c.file);
        ASSERT_EQ(after.size(), c.two_records.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i == c.offset)
                EXPECT_EQ(after[i], c.value) << "byte " << i;
            else
                EXPECT_EQ(after[i], c.two_records[i]) << "byte " << i;
        }
    }
}

TEST_F(RecordEditorsE2e, SetupStartsTheConferenceAndProtocolEditorsOnTheWorkDirectory) {
    CONFIG_RECORD cfg = new_file_config();
    cfg.WORK_DIRECTORY = dir.string();
    write_bytes(dir / "CNFIG1.CVN", bytes_of(cfg));
    write_bytes(dir / "CONFRNCE.CVN", bytes_of(new_file_conference()));
    write_bytes(dir / "FILECOMM.CVN", bytes_of(new_file_protocol()));
    start("cvsetup", "1");
    ASSERT_TRUE(shows("Page:  1"));
    pane->keys({"F4"});
    ASSERT_TRUE(shows("Corvane Professional Conference Setup")) << pane->text();
    EXPECT_TRUE(shows("F2=Delete  F3=Return  F6=Menus  F7=File Areas  PgUp=Prev  PgDn=Next")) << pane->text();
    EXPECT_NE(pane->text().find("Current File : " + dir.string() + "\\CONFRNCE.CVN"), std::string::npos);
    pane->keys({"F3"});
    ASSERT_TRUE(shows("Page:  1")) << pane->text();
    EXPECT_NE(pane->text().find("System Name              : Corvane Professional BBS System"), std::string::npos);
    pane->keys({"F5"});
    ASSERT_TRUE(shows("Corvane Professional File Transfer Protocol Setup")) << pane->text();
    EXPECT_TRUE(shows("F2=Delete  F3= Return  PgUp=Next  PgDn=Prev")) << pane->text();
    pane->keys({"F3"});
    ASSERT_TRUE(shows("Page:  1")) << pane->text();
    pane->keys({"F3"});
    EXPECT_EQ(ended(), 0);
}

TEST_F(RecordEditorsE2e, ConferenceEditorStartsMenuAndFileEditorsOnTheConferencesDirectories) {
    CONFERENCE_TYPE c = new_file_conference();
    c.MENU_DIRECTORY = (dir / "menus").string();
    c.FILE_DIRECTORY = (dir / "files").string();
    fs::create_directories(dir / "menus");
    fs::create_directories(dir / "files");
    write_bytes(dir / "menus" / "MENUS.CVN", bytes_of(new_file_menu()));
    write_bytes(dir / "files" / "FILEAREA.CVN", bytes_of(new_file_area()));
    write_bytes(dir / "CONFRNCE.CVN", bytes_of(c));
    start("cvconf", dir.string());
    ASSERT_TRUE(shows("Board name        : Mail"));
    EXPECT_NE(pane->text().find("F3=Quit"), std::string::npos);
    pane->keys({"F6"});
    ASSERT_TRUE(shows("Corvane Professional Menu Setup")) << pane->text();
    EXPECT_NE(pane->text().find("Current File: " + (dir / "menus").string() + "\\MENUS.CVN"), std::string::npos);
    EXPECT_TRUE(shows("F3=Return"));
    pane->keys({"F3"});
    ASSERT_TRUE(shows("Board name        : Mail")) << pane->text();
    pane->keys({"F7"});
    ASSERT_TRUE(shows("Corvane Professional File Area Setup")) << pane->text();
    EXPECT_NE(pane->text().find("Current File     : " + (dir / "files").string() + "\\FILEAREA.CVN"),
              std::string::npos);
    pane->keys({"F3"});
    ASSERT_TRUE(shows("Board name        : Mail")) << pane->text();
    pane->keys({"F3"});
    EXPECT_EQ(ended(), 0);
}

}  // namespace
}  // namespace cvn::e2e
