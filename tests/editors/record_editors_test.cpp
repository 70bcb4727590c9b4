// The four record editors on the fake form: creating their files, paging,
// appending, deleting, jumping by number, and what their fields store.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "editors/cvcomm/cvcomm.h"
#include "editors/cvconf/cvconf.h"
#include "editors/cvfile/cvfile.h"
#include "editors/cvmenu/cvmenu.h"
#include "forms/form.h"
#include "global/bitmap.h"
#include "global/new_records.h"
#include "global/text.h"
#include "new_file_fixtures.h"

namespace cvn::editors {
namespace {

namespace fs = std::filesystem;
namespace k = forms::key;
using testing::bytes_of;
using testing::read_bytes;
using testing::record_file;
using testing::write_bytes;

class RecordEditorsTest : public testing::EditorFixture {
protected:
    std::string screen_text() const {
        std::string s;
        for (int y = 1; y <= 25; ++y) s += fx.screen.row_text(y) + "\n";
        return s;
    }
    // What the screen showed one second into the run (start-up questions
    // and two-second messages stand then).
    std::string& snapshot_at(double seconds) {
        fx.clock.after(seconds, [this] { snap = screen_text(); });
        return snap;
    }
    std::string snap;
};

template <class R>
std::vector<R> records_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<R> out;
    for (std::size_t at = 0; at + R::SIZE <= bytes.size(); at += R::SIZE)
        out.push_back(R::from_bytes(Bytes(bytes).subspan(at, R::SIZE)));
    return out;
}

// ------------------------------------------------------- creating the files

TEST_F(RecordEditorsTest, EachEditorCreatesItsFileWithItsNewFileRecordAfterYes) {
    struct Case {
        const char* file;
        int (*main)(forms::Form&, int, char**);
        std::vector<std::uint8_t> expected;
        const char* creating;  // printed after the answer, or ""
    } cases[] = {
        {"CONFRNCE.CVN", cvconf_main, bytes_of(testing::expected_new_conference()), "Creating new conference file..."},
        {"MENUS.CVN", cvmenu_main, bytes_of(testing::expected_new_menu()), "Creating new file..."},
        {"FILEAREA.CVN", cvfile_main, bytes_of(testing::expected_new_area()), ""},
        {"FILECOMM.CVN", cvcomm_main, bytes_of(testing::expected_new_protocol()), "Creating new command file..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path where = dir / c.file;  // a directory named like the file, two levels down
        const std::string arg = (where / "sub").string() + "\\";
        // The directory is made when asked; "n" creates nothing.
        keys.keys("n\r");
        EXPECT_EQ(run(c.main, {arg}), 0);
        EXPECT_FALSE(fs::exists(where));
        EXPECT_NE(screen_text().find((where / "sub").string() + "\\" + c.file + " does not exist"), std::string::npos)
            << screen_text();
        EXPECT_NE(screen_text().find("Do you want to create it? n"), std::string::npos);

        keys.keys(" y\r").ext(k::f3);
        EXPECT_EQ(run(c.main, {arg}), 0);
        EXPECT_EQ(read_bytes(where / "sub" / c.file), c.expected);

        // A directory that cannot be made (a plain file is in the way):
        // the editor says so and creates nothing.
        write_bytes(dir / "plain", {});
        const std::string blocked = (dir / "plain" / "sub").string();
        std::string& seen = snapshot_at(1.0);
        keys.keys("Y\r");
        EXPECT_EQ(run(c.main, {blocked}), 0);
        EXPECT_NE(seen.find(c.creating), std::string::npos) << seen;
        EXPECT_NE(seen.find("Error Creating: " + blocked), std::string::npos) << seen;
        EXPECT_EQ(fs::file_size(dir / "plain"), 0u);
    }
}

// ------------------------------------------------------------------ cvconf

class CvconfTest : public RecordEditorsTest {
protected:
    void SetUp() override {
        RecordEditorsTest::SetUp();
        CONFERENCE_TYPE mail = testing::expected_new_conference();
        CONFERENCE_TYPE general = mail;
        general.NAME = "General";
        general.FILE_NAME = "GENERAL";
        general.FILE_DIRECTORY.clear();
        confs = {mail, general};
        write_bytes(path(), record_file(confs));
    }
    fs::path path() const { return dir / "CONFRNCE.CVN"; }
    std::string shown_number() const { return trim(fx.form_row(4, 30, 33)); }
    std::vector<CONFERENCE_TYPE> confs;
};

TEST_F(CvconfTest, QuittingUnchangedAfterPagingKeepsTheFile) {
    keys.ext(k::page_down).ext(k::page_down).ext(k::page_up).ext(k::f3);
    EXPECT_EQ(run(cvconf_main, {dir.string()}), 0);
    EXPECT_EQ(read_bytes(path()), record_file(confs));
    EXPECT_EQ(shown_number(), "1") << "0 -> 1 -> 0 (wrapped) -> 1 (up from 0 to the last)";
}

TEST_F(CvconfTest, TypingANumberPastTheEndAppendsBlankConferences) {
    keys.keys("3\r").ext(k::f3);
    run(cvconf_main, {dir.string()});
    const auto bytes = read_bytes(path());
    ASSERT_EQ(bytes.size(), 4 * CONFERENCE_TYPE::SIZE);
    const auto blank = testing::expected_blank_conference();
    for (std::size_t n = 2; n <= 3; ++n)
        EXPECT_TRUE(std::equal(blank.begin(), blank.end(), bytes.begin() + static_cast<long>(n * CONFERENCE_TYPE::SIZE)))
            << n;
    EXPECT_EQ(shown_number(), "3");
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 2 * CONFERENCE_TYPE::SIZE), record_file(confs));
}

TEST_F(CvconfTest, DefaultAccessFiveIsRefused) {
    for (int i = 0; i < 7; ++i) keys.ext(k::down);
    keys.keys("5\r").ext(k::f3).ext(k::f3);
    run(cvconf_main, {dir.string()});
    EXPECT_EQ(fx.screen.bells(), 1u);
    EXPECT_EQ(read_bytes(path()), record_file(confs));
}

TEST_F(CvconfTest, FieldsStoreNormalisedAndAtTheirOffsets) {
    keys.ext(k::down);
    keys.ext(k::home);
    for (int i = 0; i < 30; ++i) keys.ext(k::del);
    keys.keys("  Chat  \r");                         // board name, trimmed
    keys.keys("chat    \r");                         // file name, upper-cased
    for (int i = 0; i < 40; ++i) keys.ext(k::del);
    keys.keys("c:cvn\\\\msgs\\\r");                  // message directory
    keys.ext(k::down).ext(k::down).keys("y\r");      // echo on
    keys.ext(k::down).keys("3\r");                   // validated access
    keys.ext(k::f3);
    run(cvconf_main, {dir.string()});
    const auto got = records_of<CONFERENCE_TYPE>(read_bytes(path()));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].NAME, "Chat");
    EXPECT_EQ(got[0].FILE_NAME, "CHAT");
    EXPECT_EQ(got[0].MESSAGE_DIRECTORY, "C:\\CVN\\MSGS");
    EXPECT_EQ(got[0].FLAGS, 1);
    EXPECT_EQ(got[0].VALIDATED_ACCESS, 3);
    EXPECT_EQ(got[1].bytes(), confs[1].bytes());
}

TEST_F(CvconfTest, DeleteNeedsASecondF2AndTheLastDeletedShowsTheNewLast) {
    keys.ext(k::f2).keys("x").ext(k::page_down);  // not confirmed
    keys.ext(k::page_down).ext(k::f2).ext(k::f2);  // conference 1 deleted
    keys.ext(k::f3);
    run(cvconf_main, {dir.string()});
    EXPECT_EQ(read_bytes(path()), record_file(std::vector<CONFERENCE_TYPE>{confs[0]}));
    EXPECT_EQ(shown_number(), "0");
}

TEST_F(CvconfTest, StatusTextAndTheLaunchKeys) {
    forms::testing::RecordingLauncher launcher;
    launcher.found = "/x/cvmenu";
    fx.form.launcher = &launcher;
    std::string& seen = snapshot_at(1.0);
    // F6 on conference 0; F7 on conference 1 (no file directory).
    keys.ext(k::f6).ext(k::page_down).ext(k::f7).ext(k::f3);
    run(cvconf_main, {dir.string(), std::string(forms::LAUNCH_TOKEN)});
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].args, (std::vector<std::string>{"C:\\CVN\\PUBLIC", std::string(forms::LAUNCH_TOKEN)}));
    EXPECT_NE(seen.find("File directory must be non-blank."), std::string::npos) << seen;
    EXPECT_EQ(trim(fx.form_row(21, 1, 69)), "F2=Delete  F3=Return  F6=Menus  F7=File Areas  PgUp=Prev  PgDn=Next");

    keys.ext(k::f3);
    run(cvconf_main, {dir.string(), "12345678"});
    EXPECT_EQ(trim(fx.form_row(21, 1, 69)), "F2=Delete  F3=Quit  F6=Menus  F7=File Areas  PgUp=Prev  PgDn=Next");
}

TEST_F(CvconfTest, AFileOfTheWrongSizeIsRefusedAndLeftAlone) {
    auto bad = record_file(confs);
    bad.push_back(0);
    write_bytes(path(), bad);
    keys.ext(k::f3);
    EXPECT_EQ(run(cvconf_main, {dir.string()}), 1);
    EXPECT_EQ(read_bytes(path()), bad);
    EXPECT_NE(screen_text().find("is not a whole number of 166-byte records"), std::string::npos);
}

// ------------------------------------------------------------------ cvmenu

class CvmenuTest : public RecordEditorsTest {
protected:
    fs::path path() const { return dir / "MENUS.CVN"; }
};

TEST_F(CvmenuTest, EntriesAreWrittenInKeyOrderAndAClearedKeyEmptiesItsEntry) {
    MENU_RECORD_TYPE m = blank_menu();
    const char keys3[3] = {'Z', 'A', 'M'};
    for (std::size_t i = 1; i <= 3; ++i) {
        m.MSEL[i] = keys3[i - 1];
        m.MSEC[i] = static_cast<std::uint8_t>(i);
        m.MFILE[i] = std::string("F") + keys3[i - 1];
        m.MPROMPT[i] = std::string("Prompt ") + keys3[i - 1];
    }
    write_bytes(path(), bytes_of(m));
    // Fields 3, 4, 5 are the keys of entries 1, 2, 3 (Z, A, M): M's is cleared.
    keys.ext(k::down).ext(k::down).ext(k::down).ext(k::down);  // 1 -> 2 -> 3 -> 4 -> 5
    keys.ext(k::del).keys("\r");                                   // M's key cleared
    keys.ext(k::f3);
    run(cvmenu_main, {dir.string()});
    const MENU_RECORD_TYPE got = MENU_RECORD_TYPE::from_bytes(read_bytes(path()));
    EXPECT_EQ(got.MSEL[1], 'A');
    EXPECT_EQ(got.MFILE[1], "FA");
    EXPECT_EQ(got.MSEC[1], 2);
    EXPECT_EQ(got.MSEL[2], 'Z');
    EXPECT_EQ(got.MPROMPT[2], "Prompt Z");
    EXPECT_EQ(got.MSEC[2], 1);
    // M went to the end with its level, file and prompt.
    std::size_t m_at = 0;
    for (std::size_t i = 1; i <= 64; ++i)
        if (got.MFILE[i] == "FM") m_at = i;
    ASSERT_GT(m_at, 2u);
    EXPECT_EQ(got.MSEL[m_at], MENU_END);
    EXPECT_EQ(got.MSEC[m_at], 3);
    EXPECT_EQ(got.MSEL[3], MENU_END);
}

TEST_F(CvmenuTest, DownScrollsAtTheBottomOfTheKeysAndWrapsFromTheLastPrompt) {
    MENU_RECORD_TYPE m = testing::expected_new_menu();
    write_bytes(path(), bytes_of(m));
    // From field 1 down to field 16 (14 keys below the two header fields),
    // then once more: the list scrolls by one.
    for (int i = 0; i < 15; ++i) keys.ext(k::down);
    keys.ext(k::down).ext(k::f3);
    run(cvmenu_main, {dir.string()});
    EXPECT_EQ(fx.form_row(5, 20, 20), "B") << "entry 2 on the top row";
    EXPECT_EQ(fx.form_row(18, 20, 20), "Z") << "entry 15 on the bottom row";
    EXPECT_EQ(read_bytes(path()), bytes_of(m));

    // Left from field 1 wraps to field 58, the last prompt; Down there goes
    // to field 1, where 2 jumps to a new menu 2.
    keys.ext(k::left).ext(k::down).keys("2\r").ext(k::f3);
    run(cvmenu_main, {dir.string()});
    EXPECT_EQ(read_bytes(path()).size(), 2 * MENU_RECORD_TYPE::SIZE);
    EXPECT_EQ(trim(fx.form_row(1, 17, 20)), "2");
}

TEST_F(CvmenuTest, UpOnTheTopLevelRowScrollsBack) {
    write_bytes(path(), bytes_of(testing::expected_new_menu()));
    for (int i = 0; i < 15; ++i) keys.ext(k::down);  // to field 16, the bottom key
    keys.ext(k::down);                                 // scrolls: entry 2 on top
    keys.ext(k::right).ext(k::right).ext(k::right);    // 16 -> 30, the bottom level (Right at the end of 3 columns)
    for (int i = 0; i < 13; ++i) keys.ext(k::up);      // 30 -> 17
    keys.ext(k::up);                                   // on 17: scrolls back, entry 1 on top
    keys.ext(k::f3);
    run(cvmenu_main, {dir.string()});
    EXPECT_EQ(fx.form_row(5, 20, 20), "A");
    EXPECT_EQ(fx.form_row(18, 20, 20), "Y");
}

TEST_F(CvmenuTest, ABlankMenuIsAppendedPastTheEnd) {
    write_bytes(path(), bytes_of(testing::expected_new_menu()));
    keys.keys("2\r").ext(k::f3);
    run(cvmenu_main, {dir.string()});
    const auto bytes = read_bytes(path());
    ASSERT_EQ(bytes.size(), 2 * MENU_RECORD_TYPE::SIZE);
    const auto blank = testing::expected_blank_menu();
    EXPECT_TRUE(std::equal(blank.begin(), blank.end(), bytes.begin() + MENU_RECORD_TYPE::SIZE));
    EXPECT_EQ(trim(fx.form_row(21, 1, 69)), "F2=Delete  F3=Quit  PgUp=Prev Menu  PgDn=Next Menu");
}

// ------------------------------------------------------------------ cvfile

class CvfileTest : public RecordEditorsTest {
protected:
    void SetUp() override {
        RecordEditorsTest::SetUp();
        AREA_RECORD_TYPE b = testing::expected_new_area();
        b.NAME = "Second";
        areas = {testing::expected_new_area(), b};
        write_bytes(path(), record_file(areas));
    }
    fs::path path() const { return dir / "FILEAREA.CVN"; }
    std::vector<AREA_RECORD_TYPE> areas;
};

TEST_F(CvfileTest, AreaNumberFivePastTwoAppendsThreeBlanks) {
    keys.keys("5\r").ext(k::f3);
    run(cvfile_main, {dir.string()});
    const auto bytes = read_bytes(path());
    ASSERT_EQ(bytes.size(), 5 * AREA_RECORD_TYPE::SIZE);
    const auto blank = testing::expected_blank_area();
    for (std::size_t n = 2; n < 5; ++n)
        EXPECT_TRUE(std::equal(blank.begin(), blank.end(), bytes.begin() + static_cast<long>(n * AREA_RECORD_TYPE::SIZE)))
            << n;
    EXPECT_EQ(trim(fx.form_row(5, 33, 36)), "5");
}

TEST_F(CvfileTest, DeletingTheLastShowsTheNewLast) {
    keys.ext(k::page_down).ext(k::f2).ext(k::f2).ext(k::f3);
    run(cvfile_main, {dir.string()});
    EXPECT_EQ(read_bytes(path()), record_file(std::vector<AREA_RECORD_TYPE>{areas[0]}));
    EXPECT_EQ(trim(fx.form_row(5, 33, 36)), "1");
    EXPECT_EQ(trim(fx.form_row(7, 34, 70)), "Public");
}

TEST_F(CvfileTest, DirectoriesAndCredits) {
    keys.ext(k::down).ext(k::down);
    for (int i = 0; i < 31; ++i) keys.ext(k::del);
    keys.keys("c:\\bbs\\\\files\\\r");
    for (int i = 0; i < 6; ++i) keys.ext(k::down);
    for (int i = 0; i < 5; ++i) keys.ext(k::del);
    keys.keys("1.5\r").ext(k::f3);
    run(cvfile_main, {dir.string()});
    const auto got = records_of<AREA_RECORD_TYPE>(read_bytes(path()));
    EXPECT_EQ(got[0].FILE_DIRECTORY, "C:\\BBS\\FILES");
    EXPECT_NEAR(got[0].UPLOAD_TIME_CREDIT, 1.05, 1e-9);  // as near as a 6-byte real holds it
}

TEST(CreditText, ShownAndRead) {
    const std::pair<double, const char*> shown[] = {{1.0, "1.0"}, {1.5, "1.50"}, {1.05, "1.5"}, {2.25, "2.25"}};
    for (const auto& [v, t] : shown) EXPECT_EQ(credit_text(v), t) << v;
    const std::pair<const char*, double> read[] = {{"2.25", 2.25}, {"2.5", 2.05}, {"3", 3.0}, {" 1 . 5 ", 1.05},
                                                   {"x.5", 0.05},  {"2.y", 2.0}};
    for (const auto& [t, v] : read) EXPECT_DOUBLE_EQ(credit_value(t), v) << t;
}

// ------------------------------------------------------------------ cvcomm

class CvcommTest : public RecordEditorsTest {
protected:
    void SetUp() override {
        RecordEditorsTest::SetUp();
        write_bytes(path(), bytes_of(testing::expected_new_protocol()));
    }
    fs::path path() const { return dir / "FILECOMM.CVN"; }
    COMMAND_RECORD_TYPE stored() { return COMMAND_RECORD_TYPE::from_bytes(read_bytes(path())); }
};

TEST_F(CvcommTest, TransmitOrReceiveByTheFirstLetter) {
    const std::pair<const char*, std::uint8_t> cases[] = {{"send", 1}, {"t", 0}, {"T", 0}, {"", 1}, {"receive", 1}};
    for (const auto& [typed, mode] : cases) {
        SCOPED_TRACE(typed);
        keys.ext(k::down).ext(k::down).ext(k::down).ext(k::home);
        for (int i = 0; i < 8; ++i) keys.ext(k::del);
        keys.keys(typed).keys("\r").ext(k::f3);
        run(cvcomm_main, {dir.string()});
        EXPECT_EQ(stored().MODE, mode);
    }
}

TEST_F(CvcommTest, SelectionCommandIsTrimmedAndUpperCased) {
    keys.ext(k::down).ext(k::down).ext(k::del).keys("z \r").ext(k::f3);
    run(cvcomm_main, {dir.string()});
    EXPECT_EQ(stored().CODE, "Z");
    // Only that field: the rest of the record is as it was (CODE was "Z"
    // already, typed as "z ").
    EXPECT_EQ(read_bytes(path()), bytes_of(testing::expected_new_protocol()));
}

TEST_F(CvcommTest, StatusTextsWithAndWithoutTheToken) {
    keys.ext(k::f3);
    run(cvcomm_main, {dir.string(), std::string(forms::LAUNCH_TOKEN)});
    EXPECT_EQ(fx.form_row(21, 1, 47), "F2=Delete  F3= Return  PgUp=Next  PgDn=Prev    ");
    keys.ext(k::f3);
    run(cvcomm_main, {dir.string()});
    EXPECT_EQ(trim(fx.form_row(21, 1, 69)), "F2=Delete  F3=Quit  PgUp=Prev Command  PgDn=Next Command");
    EXPECT_NE(screen_text().find("Execution Command : "), std::string::npos);
    EXPECT_EQ(trim(fx.form_row(13)), "C:\\CVN\\EXE\\DSZ.COM -sz *.*");
}

TEST_F(CvcommTest, PastTheEndABlankProtocol) {
    keys.keys("2\r").ext(k::f3);
    run(cvcomm_main, {dir.string()});
    const auto bytes = read_bytes(path());
    ASSERT_EQ(bytes.size(), 2 * COMMAND_RECORD_TYPE::SIZE);
    const auto blank = testing::expected_blank_protocol();
    EXPECT_TRUE(std::equal(blank.begin(), blank.end(), bytes.begin() + COMMAND_RECORD_TYPE::SIZE));
}

}  // namespace
}  // namespace cvn::editors
