#include <gtest/gtest.h>

#include "forms/form.h"
#include "forms_fixture.h"
#include "global/text.h"

namespace cvn::forms {
namespace {

using testing::FormFixture;
namespace k = key;

// One field edit: the starting text and mode, the keys, what comes back.
struct FieldCase {
    const char* name;
    std::string start;
    int width;
    bool insert;
    std::vector<int> keys;  // >= 0 a character, < 0 an extended key (-scan)
    std::string result;
    std::uint8_t exit;
    unsigned beeps;
};

class EditFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EditFieldTest, EditsAndEnds) {
    const FieldCase& c = GetParam();
    FormFixture fx;
    fx.form.insert = c.insert;
    for (int key : c.keys) {
        if (key < 0)
            fx.keys.ext(static_cast<std::uint8_t>(-key));
        else
            fx.keys.keys(std::string(1, static_cast<char>(key)));
    }
    const std::string got = EDIT_FIELD(fx.form, c.start, 5, 10, c.width);
    EXPECT_EQ(got, c.result);
    EXPECT_TRUE(fx.form.extended);
    EXPECT_EQ(fx.form.exit_key, c.exit);
    EXPECT_EQ(fx.screen.bells(), c.beeps);
    EXPECT_FALSE(fx.form.gone) << "the field must end on its own key";
    EXPECT_EQ(fx.keys.unread(), 0u);
    // Afterwards the field stands in the value colours, width spaces then text.
    EXPECT_EQ(fx.form_row(5, 10, 10 + c.width - 1), pad_right(c.result, static_cast<std::size_t>(c.width)));
    EXPECT_EQ(fx.attr_at(10, 5), VALUE_ATTR);
}

std::vector<int> text(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<int> enter{13};

INSTANTIATE_TEST_SUITE_P(
    Cases, EditFieldTest,
    ::testing::Values(
        FieldCase{"overwrite_replaces", "ABC", 5, false, text("XY") + enter, "XYC", k::down, 0},
        FieldCase{"insert_inserts", "ABC", 5, true, text("XY") + enter, "XYABC", k::down, 0},
        FieldCase{"insert_into_full_field_beeps", "ABCDE", 5, true, text("X") + enter, "ABCDE", k::down, 1},
        FieldCase{"overwrite_at_last_column_replaces_last", "ABCDE", 5, false, std::vector<int>{-k::end} + text("XY") + enter,
                  "ABCDY", k::down, 0},
        FieldCase{"left_at_start_leaves_as_left", "ABC", 5, false, {-k::left}, "ABC", k::left, 0},
        FieldCase{"right_at_last_column_leaves_as_right", "AB", 3, false, {-k::right, -k::right, -k::right}, "AB",
                  k::right, 0},
        FieldCase{"right_inside_moves", "ABC", 5, false, std::vector<int>{-k::right} + text("Z") + enter, "AZC", k::down, 0},
        FieldCase{"backspace_deletes_left", "ABC", 5, false, std::vector<int>{-k::end, 8} + enter, "AB", k::down, 0},
        FieldCase{"backspace_at_start_does_nothing", "ABC", 5, false, std::vector<int>{8} + enter, "ABC", k::down, 0},
        FieldCase{"del_deletes_under_cursor", "ABC", 5, false, std::vector<int>{-k::del} + enter, "BC", k::down, 0},
        FieldCase{"home_goes_to_start", "ABC", 5, false, std::vector<int>{-k::end, -k::home} + text("Q") + enter, "QBC",
                  k::down, 0},
        FieldCase{"typing_past_the_text_pads", "AB", 6, false,
                  std::vector<int>{-k::right, -k::right, -k::right, -k::right} + text("Z") + enter, "AB  Z", k::down, 0},
        FieldCase{"tab_ends_as_right", "AB", 5, false, {9}, "AB", k::right, 0},
        FieldCase{"shift_tab_ends_as_left", "AB", 5, false, {-k::shift_tab}, "AB", k::left, 0},
        FieldCase{"page_down_ends", "AB", 5, false, {-k::page_down}, "AB", k::page_down, 0},
        FieldCase{"f3_ends", "AB", 5, false, {-k::f3}, "AB", k::f3, 0},
        FieldCase{"up_ends", "AB", 5, false, {-k::up}, "AB", k::up, 0},
        FieldCase{"escape_is_ignored", "ABC", 5, false, std::vector<int>{27} + text("Q") + enter, "QBC", k::down, 0},
        FieldCase{"unknown_extended_key_is_ignored", "ABC", 5, false, std::vector<int>{-68, -133} + enter, "ABC", k::down, 0},
        FieldCase{"f4_without_launch_keys_is_ignored", "ABC", 5, false, std::vector<int>{-k::f4} + enter, "ABC", k::down,
                  0},
        FieldCase{"long_paste_overwrite_stays_in_width", "", 30, false, text(std::string(299, 'a') + "Z") + enter,
                  std::string(29, 'a') + "Z", k::down, 0},
        FieldCase{"long_paste_insert_beeps_once_full", "", 30, true, text(std::string(300, 'b')) + enter,
                  std::string(30, 'b'), k::down, 270}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InsertMode, InsTogglesStatusAndCursorAtOnceAndIsShared) {
    FormFixture fx;
    fx.form.status = "F3=Quit";
    SHOW_STATUS_LINE(fx.form);
    EXPECT_EQ(fx.form_row(STATUS_ROW, 1, 7), "F3=Quit");
    EXPECT_EQ(fx.form_row(STATUS_ROW, 70, 72), "OVR");
    EXPECT_EQ(fx.attr_at(1, STATUS_ROW), STATUS_ATTR);
    EXPECT_EQ(fx.attr_at(70, STATUS_ROW), FIELD_ATTR);

    // Ins in the first field; the second field is then in insert mode too.
    fx.keys.ext(k::ins);
    fx.keys.keys("X");
    EXPECT_EQ(EDIT_FIELD(fx.form, "AB", 1, 10, 5), "XAB");
    EXPECT_EQ(fx.form_row(STATUS_ROW, 70, 72), "INS");
    EXPECT_EQ(fx.screen.cursor_shape(), platform::CursorShape::block);
    EXPECT_TRUE(fx.form.gone);  // keys ran out: the field ended as F3

    FormFixture fy;
    fy.form.insert = true;
    fy.keys.keys("X\r");
    EXPECT_EQ(EDIT_FIELD(fy.form, "AB", 1, 10, 5), "XAB");
    fy.keys.ext(k::ins).keys("Y\r");
    EXPECT_EQ(EDIT_FIELD(fy.form, "AB", 2, 10, 5), "YB");
    EXPECT_FALSE(fy.form.insert);
    EXPECT_EQ(fy.screen.cursor_shape(), platform::CursorShape::underline);
}

TEST(EditNumber, RefusesOutOfRangeAndNonNumbersKeepingTheOldValue) {
    struct Case {
        const char* typed;
        std::int32_t start, lowest, highest;
        std::int32_t result;
        bool accepted;
    } cases[] = {
        {"42", 7, 0, 255, 42, true},   {"300", 7, 0, 255, 7, false}, {"abc", 7, 0, 255, 7, false},
        {"", 7, 0, 255, 7, false},     {"-1", 7, 0, 255, 7, false},  {"65534", 0, 0, 65534, 65534, true},
        {"65535", 0, 0, 65534, 0, false}, {"5", 0, 0, 3, 0, false},  {" 12 ", 0, 0, 99, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FormFixture fx;
        fx.keys.ext(k::home);
        for (int i = 0; i < 6; ++i) fx.keys.ext(k::del);
        fx.keys.keys(c.typed).keys("\r");
        const std::int32_t got = EDIT_NUMBER(fx.form, c.start, 6, 3, 20, c.lowest, c.highest);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(fx.form.extended, c.accepted) << "a refused entry stays in the field";
        EXPECT_EQ(fx.screen.bells(), c.accepted ? 0u : 1u);
        EXPECT_EQ(fx.form_row(3, 20, 25), pad_right(int_to_text(c.result), 6));
    }
}

TEST(EditYesNoOnOff, FirstLetterOrLettersDecide) {
    struct Case {
        bool on_off;
        bool start;
        const char* typed;
        bool result;
        const char* shown;
    } cases[] = {
        {false, false, "y", true, "YES"},  {false, true, "n", false, "NO "}, {false, true, "maybe", true, "YES"},
        {false, false, "", false, "NO "},  {false, false, " yes", true, "YES"},
        {true, false, "on", true, "ON "},  {true, true, "of", false, "OFF"}, {true, true, "x", true, "ON "},
        {true, false, "", false, "OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.on_off ? "on/off " : "yes/no ") + c.typed);
        FormFixture fx;
        fx.keys.ext(k::del).ext(k::del).ext(k::del).keys(c.typed).keys("\r");
        const bool got = c.on_off ? EDIT_ON_OFF(fx.form, c.start, 2, 30) : EDIT_YES_NO(fx.form, c.start, 2, 30);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(fx.form_row(2, 30, 32), c.shown);
    }
}

TEST(Launch, SiblingEditorsAndTheirFailureTexts) {
    struct Case {
        const char* name;
        std::uint8_t key;
        std::string found;
        Launcher::Result result;
        std::string work, menu, file;
        std::string message;       // empty: started without a message
        std::string directory;     // what the sibling was given
        const char* program;
    } cases[] = {
        {"f4_conf", k::f4, "/bin/cvconf", {true, 0}, "C:\\CVN\\WORK", "", "", "", "C:\\CVN\\WORK", "CVCONF.EXE"},
        {"f5_comm", k::f5, "/bin/cvcomm", {true, 0}, "C:\\W", "", "", "", "C:\\W", "CVCOMM.EXE"},
        {"f6_menu", k::f6, "/bin/cvmenu", {true, 0}, "", "C:\\M", "", "", "C:\\M", "CVMENU.EXE"},
        {"f7_file", k::f7, "/bin/cvfile", {true, 0}, "", "", "C:\\F", "", "C:\\F", "CVFILE.EXE"},
        {"missing", k::f4, "", {true, 0}, "C:\\W", "", "", "CVCONF.EXE not found in PATH", "", "CVCONF.EXE"},
        {"blank_work", k::f5, "/bin/cvcomm", {true, 0}, " ", "", "", "Work directory must be non-blank", "",
         "CVCOMM.EXE"},
        {"blank_menu", k::f6, "/bin/cvmenu", {true, 0}, "X", "", "X", "Menu directory must be non-blank.", "",
         "CVMENU.EXE"},
        {"blank_file", k::f7, "/bin/cvfile", {true, 0}, "X", "X", "", "File directory must be non-blank.", "",
         "CVFILE.EXE"},
        {"no_memory", k::f6, "/bin/cvmenu", {false, 8}, "", "C:\\M", "", "Insufficient memory to execute CVMENU.EXE",
         "C:\\M", "CVMENU.EXE"},
        {"other_error", k::f7, "/bin/cvfile", {false, 11}, "", "", "C:\\F",
         "Inknown error trying to execute CVFILE.EXE", "C:\\F", "CVFILE.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormFixture fx;
        testing::RecordingLauncher launcher;
        launcher.found = c.found;
        launcher.result = c.result;
        fx.form.launcher = &launcher;
        fx.form.launch_keys = {k::f4, k::f5, k::f6, k::f7};
        fx.form.work_directory = c.work;
        fx.form.menu_directory = c.menu;
        fx.form.file_directory = c.file;
        int redraws = 0;
        fx.form.redraw = [&] { ++redraws; };
        std::string shown;
        const double start = fx.clock.monotonic();
        fx.clock.after(1.0, [&] { shown = trim(fx.form_row(MESSAGE_ROW)); });
        fx.keys.ext(c.key).keys("Q");
        EXPECT_EQ(READ_KEY(fx.form), 0);
        EXPECT_FALSE(fx.form.extended);
        EXPECT_EQ(redraws, 1);
        ASSERT_EQ(launcher.looked_up.size(), 1u);
        EXPECT_EQ(launcher.looked_up[0], c.program);
        if (c.directory.empty()) {
            EXPECT_TRUE(launcher.calls.empty());
        } else {
            ASSERT_EQ(launcher.calls.size(), 1u);
            EXPECT_EQ(launcher.calls[0].path, c.found);
            EXPECT_EQ(launcher.calls[0].args, (std::vector<std::string>{c.directory, std::string(LAUNCH_TOKEN)}));
        }
        if (c.message.empty()) {
            EXPECT_EQ(shown, "");
            EXPECT_LT(fx.clock.monotonic() - start, 1.0);
        } else {
            EXPECT_EQ(shown, c.message);
            EXPECT_DOUBLE_EQ(fx.clock.monotonic() - start, 2.0) << "the message stays two seconds";
            EXPECT_EQ(trim(fx.form_row(MESSAGE_ROW)), "") << "and goes again";
        }
        EXPECT_EQ(READ_KEY(fx.form), 'Q');
    }
}

TEST(Launch, OnlyTheProgramsOwnKeysLaunch) {
    FormFixture fx;
    testing::RecordingLauncher launcher;
    launcher.found = "/bin/x";
    fx.form.launcher = &launcher;
    fx.form.launch_keys = {k::f6, k::f7};
    fx.form.work_directory = fx.form.menu_directory = "C:\\M";
    fx.keys.ext(k::f4).ext(k::f5).ext(k::f6).keys("Z");
    EXPECT_EQ(READ_KEY(fx.form), 0);
    EXPECT_EQ(READ_KEY(fx.form), 'Z');
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.looked_up, std::vector<std::string>{"CVMENU.EXE"});
}

TEST(ReadKey, ExitKeysComeBackAndGoneKeyboardEndsAsF3) {
    FormFixture fx;
    const std::uint8_t exits[] = {k::shift_tab, k::f2, k::f3, k::home, k::up, k::page_up, k::left,
                                  k::right, k::end, k::down, k::page_down, k::del};
    for (std::uint8_t s : exits) fx.keys.ext(s);
    for (std::uint8_t s : exits) {
        EXPECT_EQ(READ_KEY(fx.form), s);
        EXPECT_TRUE(fx.form.extended);
    }
    fx.keys.keys("a");
    EXPECT_EQ(READ_KEY(fx.form), 'a');
    EXPECT_FALSE(fx.form.extended);
    EXPECT_EQ(READ_KEY(fx.form), k::f3);
    EXPECT_TRUE(fx.form.gone);
}

TEST(Title, FrameTitleAndPageNumber) {
    FormFixture fx;
    SHOW_TITLE(fx.form, "Corvane Professional Conference Setup", 3);
    const std::string title = "Corvane Professional Conference Setup";  // 37 characters
    EXPECT_EQ(fx.screen.cell(1, 1).ch, 201);
    EXPECT_EQ(fx.screen.cell(2, 1).ch, 205);
    EXPECT_EQ(fx.screen.cell(80, 1).ch, 187);
    EXPECT_EQ(fx.screen.cell(1, 2).ch, 186);
    EXPECT_EQ(fx.screen.cell(80, 2).ch, 186);
    EXPECT_EQ(fx.screen.cell(1, 3).ch, 200);
    EXPECT_EQ(fx.screen.cell(80, 3).ch, 188);
    EXPECT_EQ(fx.screen.cell(1, 1).attr, FRAME_ATTR);
    // 36 - 37 div 2 = 18 spaces from column 3, then the title.
    EXPECT_EQ(fx.screen.row_text(2, 3, 20), std::string(18, ' '));
    EXPECT_EQ(fx.screen.row_text(2, 21, 21 + 36), title);
    EXPECT_EQ(fx.screen.cell(21, 2).attr, VALUE_ATTR);
    EXPECT_EQ(fx.screen.row_text(2, 71, 78), "Page:  3");
    EXPECT_EQ(fx.screen.row_text(3, 36, 41), " 1.3b ");
    EXPECT_EQ(fx.screen.current_window(), (platform::Window{1, 4, 80, 24}));

    FormFixture fy;
    SHOW_TITLE(fy.form, "Corvane Professional File Transfer Protocol Setup");
    EXPECT_EQ(fy.screen.row_text(2, 71, 78).find("Page"), std::string::npos);
    EXPECT_EQ(fy.screen.cell(80, 2).ch, 186) << "a long title leaves the border alone";
}

TEST(Directories, NormaliseKeepsDrivesAndHostPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:BBS", "C:\\BBS"},          {"C:\\", "C:"},
        {"  C:\\BBS\\\\FILES\\ ", "C:\\BBS\\FILES"}, {"C:BBS\\WORK", "C:\\BBS\\WORK"},
        {"", ""},                      {"   ", ""},
        {"WORK", "WORK"},              {"/srv/bbs/work", "/srv/bbs/work"},
        {"D:\\A\\\\\\\\B", "D:\\A\\B"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NORMALIZE_DIRECTORY(in), out) << in;
}

TEST(Text, TimesReplaceAndDirectoryArguments) {
    EXPECT_EQ(minutes_to_time(510), "08:30");
    EXPECT_EQ(minutes_to_time(0), "00:00");
    const std::pair<const char*, int> times[] = {{"0830", 510}, {"08:30", 510}, {" 8:30", 510}, {"23:59", 1439},
                                                 {"ab:cd", 0},  {"12", 0},      {"", 0},        {"1 2:3 0", 750}};
    for (const auto& [t, m] : times) EXPECT_EQ(time_to_minutes(t), m) << t;
    EXPECT_EQ(replace_text("aXXbXX", "XX", "X"), "aXbX");
    EXPECT_EQ(replace_text(std::string(30, 'a'), "a", "b"), std::string(10, 'b') + std::string(20, 'a'));
    EXPECT_EQ(directory_argument("  C:\\CVN\\WORK\\\\ "), "C:\\CVN\\WORK");
    EXPECT_EQ(directory_argument(""), "");
    EXPECT_EQ(directory_argument("/srv/bbs/"), "/srv/bbs");
}

}  // namespace
}  // namespace cvn::forms
