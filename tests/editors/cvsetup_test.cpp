#include <gtest/gtest.h>

#include <functional>

#include "editor_fixture.h"
#include "forms_fixture.h"
#include "editors/cvsetup/cvsetup.h"
#include "global/new_records.h"
#include "new_file_fixtures.h"

namespace cvn::editors {
namespace {

namespace fs = std::filesystem;
namespace k = forms::key;
using testing::read_bytes;
using testing::write_bytes;

class CvsetupTest : public testing::EditorFixture {
protected:
    CONFIG_RECORD stored(const char* name = "CNFIG1.CVN") {
        return CONFIG_RECORD::from_bytes(read_bytes(dir / name));
    }
    // A record on disk the editor starts from.
    CONFIG_RECORD start_with(const char* name = "CNFIG1.CVN") {
        CONFIG_RECORD c = new_file_config();
        c.SYSTEM_NAME = "Test Board";
        write_bytes(dir / name, testing::bytes_of(c));
        return c;
    }
};

TEST_F(CvsetupTest, MissingFileIsCreatedWithTheDefaultRecord) {
    keys.ext(k::f3);
    EXPECT_EQ(run(cvsetup_main, {}), 0);
    EXPECT_EQ(read_bytes(dir / "CNFIG1.CVN"), testing::bytes_of(testing::expected_new_config()));
}

TEST_F(CvsetupTest, NodeArgument) {
    keys.ext(k::f3);
    EXPECT_EQ(run(cvsetup_main, {" 7 "}), 0);
    EXPECT_TRUE(fs::exists(dir / "CNFIG7.CVN"));

    // Said before the one-second notice of the new file, which we look at.
    std::string said;
    fx.clock.after(0.5, [&] {
        for (int y = 1; y <= 25; ++y) said += fx.screen.row_text(y) + "\n";
    });
    keys.ext(k::f3);
    EXPECT_EQ(run(cvsetup_main, {"abc"}), 0);
    EXPECT_TRUE(fs::exists(dir / "CNFIG1.CVN"));
    EXPECT_NE(said.find("A valid entry is required"), std::string::npos) << said;
    EXPECT_NE(said.find("Config file not found.  Creating a new one."), std::string::npos) << said;

    EXPECT_EQ(run(cvsetup_main, {"0"}), 99);
}

TEST_F(CvsetupTest, WrongSizedFileIsRefusedAndLeftAlone) {
    const std::vector<std::uint8_t> short_file(100, 0x41);
    write_bytes(dir / "CNFIG1.CVN", short_file);
    keys.ext(k::f3);
    EXPECT_EQ(run(cvsetup_main, {"1"}), 1);
    EXPECT_EQ(read_bytes(dir / "CNFIG1.CVN"), short_file);
    std::string screen;
    for (int y = 1; y <= 25; ++y) screen += fx.screen.row_text(y) + "\n";
    EXPECT_NE(screen.find("Error in configuration file.  Probably an incorrect version."), std::string::npos);
    EXPECT_NE(screen.find("Refer to documentation for further details."), std::string::npos);
}

TEST_F(CvsetupTest, UnchangedRecordIsWrittenBackByteIdentical) {
    CONFIG_RECORD c = start_with();
    auto bytes = c.bytes();
    bytes[401] = 0xAB;  // reserved bytes survive
    bytes[409] = 0xCD;
    write_bytes(dir / "CNFIG1.CVN", testing::bytes_of(bytes));
    // Through all four pages and every field of the first.
    for (int i = 0; i < 19; ++i) keys.ext(k::down);
    keys.ext(k::page_down).ext(k::page_down).ext(k::page_down).ext(k::page_down).ext(k::f3);
    EXPECT_EQ(run(cvsetup_main, {}), 0);
    EXPECT_EQ(read_bytes(dir / "CNFIG1.CVN"), testing::bytes_of(bytes));
}

// A field reached by keys on a page (Right leaves a field only from its
// last column: three of them for a 3-wide number), a text typed over it, and what is stored.
struct FieldEdit {
    const char* name;
    int page_downs;
    std::vector<std::uint8_t> moves;
    std::string typed;
    std::function<void(const CONFIG_RECORD&)> check;
};

TEST_F(CvsetupTest, FieldsStoreWhatTheirEditorsMakeOfTheText) {
    const FieldEdit cases[] = {
        {"baud_2400", 2, {k::down}, "2400", [](auto& c) { EXPECT_EQ(c.BAUD_RATE, 8); }},
        {"baud_1000", 2, {k::down}, "1000", [](auto& c) { EXPECT_EQ(c.BAUD_RATE, 3); }},
        {"baud_too_low", 2, {k::down}, "200", [](auto& c) { EXPECT_EQ(c.BAUD_RATE, 32); }},
        {"sysop_available_0830", 2, std::vector<std::uint8_t>(11, k::down), "0830",
         [](auto& c) { EXPECT_EQ(c.SYSOP_AVAIL, 510); }},
        {"sysop_unavailable_bad", 2, std::vector<std::uint8_t>(12, k::down), "ab:cd",
         [](auto& c) { EXPECT_EQ(c.SYSOP_UNAVAIL, 0); }},
        {"work_directory", 1, {k::down}, "c:bbs\\work", [](auto& c) { EXPECT_EQ(c.WORK_DIRECTORY, "C:\\BBS\\WORK"); }},
        {"command_char_empty_keeps", 1, {}, "", [](auto& c) { EXPECT_EQ(c.COMMAND_CHAR, '~'); }},
        {"command_char", 1, {}, "!", [](auto& c) { EXPECT_EQ(c.COMMAND_CHAR, '!'); }},
        {"yell_out_of_range", 0, {k::down, k::down, k::down}, "300", [](auto& c) { EXPECT_EQ(c.YELL_LENGTH, 10); }},
        {"yell", 0, {k::down, k::down, k::down}, "25", [](auto& c) { EXPECT_EQ(c.YELL_LENGTH, 25); }},
        {"daily_limits_off", 0, std::vector<std::uint8_t>(4, k::down), "n",
         [](auto& c) { EXPECT_FALSE(GETBIT(c.FLAGS, DAILY_TIME_LIMIT)); }},
        {"compressed_on", 0, std::vector<std::uint8_t>(9, k::down), "on",
         [](auto& c) { EXPECT_TRUE(GETBIT(c.FLAGS, COMPRESSED)); }},
        {"print_device", 0, std::vector<std::uint8_t>(15, k::down), " prn",
         [](auto& c) { EXPECT_EQ(c.PRINT_DEVICE, "PRN"); }},
        {"extension_from_last_wraps_up", 0, {k::up}, "arc", [](auto& c) { EXPECT_EQ(c.DEFAULT_EXT, "ARC"); }},
        {"comm_port_5_refused", 2, {}, "5", [](auto& c) { EXPECT_EQ(c.COMM_PORT, 1); }},
        {"modem_init_upper", 2, {k::down, k::down, k::down}, "atz", [](auto& c) { EXPECT_EQ(c.MODEM_INIT_STRING, "ATZ"); }},
        {"security_right_from_1_is_conference_functions", 3, {k::right, k::right, k::right}, "77",
         [](auto& c) { EXPECT_EQ(c.SECURITY[8], 77); }},
        {"security_down_from_13_is_5", 3, {k::right, k::right, k::right, k::down, k::down, k::down, k::down}, "44",
         [](auto& c) { EXPECT_EQ(c.SECURITY[4], 44); }},
        {"security_left_from_10_is_1", 3, {k::right, k::right, k::right, k::left}, "9", [](auto& c) { EXPECT_EQ(c.SECURITY[1], 9); }},
        {"security_new_kbytes", 3, {k::down, k::down, k::down}, "10000",
         [](auto& c) { EXPECT_EQ(c.NEW_K_DOWNLOAD, 10000); }},
        {"security_kbytes_limit", 3, {k::down, k::down, k::down}, "10001",
         [](auto& c) { EXPECT_EQ(c.NEW_K_DOWNLOAD, 500); }},
    };
    for (const FieldEdit& c : cases) {
        SCOPED_TRACE(c.name);
        start_with();
        for (int i = 0; i < c.page_downs; ++i) keys.ext(k::page_down);
        for (std::uint8_t m : c.moves) keys.ext(m);
        // Clear the field, type, leave it; a refused number stays in its
        // field, so F3 comes twice.
        keys.ext(k::home);
        for (int i = 0; i < 40; ++i) keys.ext(k::del);
        keys.keys(c.typed).keys("\r").ext(k::f3).ext(k::f3);
        EXPECT_EQ(run(cvsetup_main, {}), 0);
        c.check(stored());
        keys.discard();
    }
}

TEST_F(CvsetupTest, F4AndF5GiveTheWorkDirectoryAsEdited) {
    start_with();
    forms::testing::RecordingLauncher launcher;
    launcher.found = "/bin/sibling";
    fx.form.launcher = &launcher;
    keys.ext(k::f4);  // the stored one
    keys.ext(k::page_down).ext(k::down).ext(k::home);
    for (int i = 0; i < 30; ++i) keys.ext(k::del);
    keys.keys("d:board\\work\r").ext(k::f5).ext(k::f6).ext(k::f3);
    run(cvsetup_main, {});
    ASSERT_EQ(launcher.calls.size(), 2u) << "F6 is not one of the setup editor's keys";
    EXPECT_EQ(launcher.looked_up, (std::vector<std::string>{"CVCONF.EXE", "CVCOMM.EXE"}));
    EXPECT_EQ(launcher.calls[0].args[0], "C:\\CVN\\WORK");
    EXPECT_EQ(launcher.calls[1].args[0], "D:\\BOARD\\WORK");
    EXPECT_EQ(stored().WORK_DIRECTORY, "D:\\BOARD\\WORK");
}

TEST_F(CvsetupTest, PagesWrapBothWays) {
    start_with();
    keys.ext(k::page_up).ext(k::f3);
    run(cvsetup_main, {});
    // The editor leaves its last page on the screen.
    const std::string title4 = fx.screen.row_text(2);
    EXPECT_NE(title4.find("Security Levels"), std::string::npos) << title4;
    EXPECT_NE(title4.find("Page:  4"), std::string::npos);

    keys.ext(k::page_up).ext(k::page_down).ext(k::page_down).ext(k::f3);
    run(cvsetup_main, {});
    EXPECT_NE(fx.screen.row_text(2).find("Page:  2"), std::string::npos) << fx.screen.row_text(2);
}

}  // namespace
}  // namespace cvn::editors
