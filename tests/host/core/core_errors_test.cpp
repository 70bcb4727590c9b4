// Error texts, reports to caller, console and log, the file and directory
// operations, the free-space check and the shell.
#include "tests/host/core/core_support.h"

#include <unistd.h>

#include <filesystem>

#include "host/core/errors.h"
#include "host/core/startup.h"
#include "platform/process.h"

namespace cvn::test {
namespace {

namespace fs = std::filesystem;

struct TextCase {
    int code;
    const char* operation;
    const char* text;
};

TEST(ErrorText, ClassTextAndOperation) {
    const TextCase cases[] = {
        {5, "-Read/User", "DOS File access denied -Read/User"},
        {152, "X", "CRITICAL Drive not ready X"},
        {201, "", "FATAL Range check "},
        {42, "op", "DOS 42 op"},
        {18, "op", ""},
        {0, "op", ""},
        {8, "-Write/Index", "DOS Not enough memory  -Write/Index"},
        {100, "-Read/Message", "I/O Disk read error -Read/Message"},
        {106, "x", "I/O Bad numeric format x"},
        {150, "y", "CRITICAL Disk is write-protected y"},
        {162, "z", "CRITICAL Hardware failure z"},
        {209, "", "FATAL Overlay file "},
        {217, "", "FATAL 217 "},
        {250, "q", "UNKNOWN 250 q"},
        {-3, "q", "UNKNOWN -3 q"},
        {1000, "w", "UNKNOWN 1000 w"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::ERROR_TEXT(c.code, c.operation), c.text) << c.code;
}

TEST(ErrorText, HostErrorTable) {
    EXPECT_EQ(host::host_error_text(1), "Can't read the Index file");
    EXPECT_EQ(host::host_error_text(10), "Userfile dissapeared!");
    EXPECT_EQ(host::host_error_text(19), "Can't write the questionaire answer file");
    EXPECT_EQ(host::host_error_text(31), "Writing the EXIT file");
    EXPECT_EQ(host::host_error_text(0), "");
    EXPECT_EQ(host::host_error_text(32), "");
    EXPECT_EQ(host::host_error_text(-1), "");
}

TEST(VariantName, LetterReplacesOrExtends) {
    const std::pair<const char*, const char*> cases[] = {
        {"WELCOME", "WELCOME.C"},
        {"MENU1.TXT", "MENU1.TXC"},
        {"LIST.BB", "LIST.BBC"},
        {"A.B", "A.BC"},
        {"NEWS.", "NEWS.C"},
        {"C:\\BBS\\WELCOME", "C:\\BBS\\WELCOME.C"},
        {"C:\\BBS.1\\WELCOME", "C:\\BBS.1\\WELCOME.C"},  // a dot in a directory is no extension
        {"C:\\BBS\\BULL1.ANS", "C:\\BBS\\BULL1.ANC"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(host::VARIANT_NAME(in, 'C'), out) << in;
    EXPECT_EQ(host::VARIANT_NAME("MENU1.TXT", 'G'), "MENU1.TXG");
}

class Errors : public CoreFixture {
protected:
    Errors() { as_node_1(); }
};

TEST_F(Errors, SystemErrorGoesToTheCaller) {
    remote_caller();
    host::SYSTEM_ERROR(h, 31);
    host::SYSTEM_ERROR(h, 77);
    host::SERIAL_POLL(h);
    const std::string out = line.take_output();
    EXPECT_NE(out.find("System Error: Writing the EXIT file"), std::string::npos) << out;
    EXPECT_NE(out.find("System Error: \r"), std::string::npos) << out;
}

TEST_F(Errors, IoCheckReadsAndClearsTheLastResult) {
    remote_caller();
    std::vector<std::string> lines;
    EXPECT_TRUE(host::open_text_read_quiet(h, board("NOSUCH.TXT"), lines));
    EXPECT_TRUE(host::IO_CHECK(h, 7));
    EXPECT_FALSE(host::IO_CHECK(h, 7));  // cleared by the first check
    host::SERIAL_POLL(h);
    const std::string out = line.take_output();
    EXPECT_NE(out.find("System Error: Can't read input File"), std::string::npos) << out;
    // n = 0 only tests.
    EXPECT_TRUE(host::open_text_read_quiet(h, board("NOSUCH.TXT"), lines));
    EXPECT_TRUE(host::IO_CHECK(h, 0));
    host::SERIAL_POLL(h);
    EXPECT_EQ(line.take_output(), "");
}

TEST_F(Errors, ShowErrorToCallerConsoleAndLog) {
    remote_caller();
    h.in.stacked = "R;1;2";
    host::SHOW_ERROR(h, true, "DOS File access denied -Read/User");
    EXPECT_EQ(h.in.stacked, "");
    host::SERIAL_POLL(h);
    EXPECT_NE(line.take_output().find("ERROR: DOS File access denied -Read/User"), std::string::npos);

    host::SHOW_ERROR(h, false, "only the sysop sees this");
    host::SERIAL_POLL(h);
    EXPECT_EQ(line.take_output().find("only the sysop"), std::string::npos);
    EXPECT_NE(screen_text().find("only the sysop sees this"), std::string::npos);

    host::SHOW_ERROR(h, true, "   ");  // blanks: nothing at all
    host::FLUSH_LOG(h);
    int errors = 0;
    for (const auto& l : log_records()) {
        if (l.LINE.find("ERROR: ") == std::string::npos) continue;
        ++errors;
        EXPECT_TRUE(l.PRIVATE);
        EXPECT_FALSE(l.HEADER);
    }
    EXPECT_EQ(errors, 2);
}

TEST_F(Errors, CheckResultAndDosErrorReportOnlyFailures) {
    remote_caller();
    EXPECT_FALSE(host::CHECK_RESULT(h, 0, "-Read/User"));
    EXPECT_TRUE(host::CHECK_RESULT(h, 5, "-Write/User"));
    h.errors.search_error = 18;  // no more files: the end of every search
    EXPECT_FALSE(host::REPORT_DOS_ERROR(h, " - DOS SHELL"));
    h.errors.search_error = 3;
    EXPECT_TRUE(host::REPORT_DOS_ERROR(h, " - DOS SHELL"));
    EXPECT_FALSE(host::REPORT_DOS_ERROR(h, " - DOS SHELL"));  // reported once
    host::SERIAL_POLL(h);
    const std::string out = line.take_output();
    EXPECT_NE(out.find("ERROR: DOS File access denied -Write/User"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: DOS Path not found  - DOS SHELL"), std::string::npos) << out;
    EXPECT_EQ(out.find("-Read/User"), std::string::npos);
}

TEST_F(Errors, OpenFailureShowsTheFullNameLocallyAndTheBareNameToTheCaller) {
    remote_caller();
    std::vector<std::string> lines;
    const std::string name = board("BULLS") + "\\BULL9.TXT";
    EXPECT_TRUE(host::open_text_read(h, name, lines));
    EXPECT_FALSE(host::IO_CHECK(h, 0));  // reported already: nothing left pending
    host::SERIAL_POLL(h);
    const std::string out = line.take_output();
    EXPECT_NE(out.find("DOS Path not found BULL9.TXT"), std::string::npos) << out;
    EXPECT_EQ(out.find(dir), std::string::npos) << "the caller is not shown the board's directories";
    EXPECT_NE(screen_text().find("BULL9.TXT"), std::string::npos);
    host::FLUSH_LOG(h);
    EXPECT_TRUE(logged("ERROR: DOS Path not found " + name.substr(0, 20)));
}

TEST_F(Errors, FileOperationsReturnFailureFlags) {
    EXPECT_FALSE(host::create_text(h, board("A.TXT"), "one\r\ntwo\r\n"));
    std::vector<std::string> lines;
    EXPECT_FALSE(host::open_text_read(h, board("A.TXT"), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(host::append_text(h, board("B.TXT"), "new\r\n"));  // created when missing
    EXPECT_FALSE(host::append_text(h, board("B.TXT"), "more\r\n"));
    EXPECT_FALSE(host::open_text_read_quiet(h, board("B.TXT"), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"new", "more"}));
    EXPECT_TRUE(host::FILE_EXISTS(h, board("b.txt")));  // names compared without case
    EXPECT_FALSE(host::delete_file(h, board("B.TXT")));
    EXPECT_TRUE(host::delete_file(h, board("B.TXT")));
    EXPECT_FALSE(host::FILE_EXISTS(h, board("B.TXT")));
    EXPECT_FALSE(host::FILE_EXISTS(h, dir));  // a directory is no file
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_FALSE(host::create_bytes(h, board("C.DAT"), bytes));
    std::vector<std::uint8_t> back;
    EXPECT_FALSE(host::open_bytes_read(h, board("C.DAT"), back));
    EXPECT_EQ(back.size(), 3u);
}

TEST_F(Errors, DisplayFileVariantsFollowTheCallersTerminal) {
    write_text("WELCOME", "plain\r\n");
    write_text("WELCOME.G", "graphics\r\n");
    std::vector<std::string> lines;
    EXPECT_TRUE(host::DISPLAY_FILE_EXISTS(h, board("WELCOME")));
    EXPECT_FALSE(host::OPEN_DISPLAY_FILE(h, board("WELCOME"), lines));
    EXPECT_EQ(lines.at(0), "plain");

    SETBIT(h.session.user.FLAGS, U_GRAPHICS, true);
    EXPECT_FALSE(host::OPEN_DISPLAY_FILE(h, board("WELCOME"), lines));
    EXPECT_EQ(lines.at(0), "graphics");

    SETBIT(h.session.user.FLAGS, U_COLOR, true);  // no C variant: the G one
    EXPECT_FALSE(host::OPEN_DISPLAY_FILE(h, board("WELCOME"), lines));
    EXPECT_EQ(lines.at(0), "graphics");
    write_text("WELCOME.C", "colour\r\n");
    EXPECT_FALSE(host::OPEN_DISPLAY_FILE(h, board("WELCOME"), lines));
    EXPECT_EQ(lines.at(0), "colour");

    // Only a variant there: it counts for such a caller only.
    write_text("NEWS.C", "c\r\n");
    EXPECT_TRUE(host::DISPLAY_FILE_EXISTS(h, board("NEWS")));
    SETBIT(h.session.user.FLAGS, U_COLOR, false);
    EXPECT_FALSE(host::DISPLAY_FILE_EXISTS(h, board("NEWS")));
    EXPECT_TRUE(host::OPEN_DISPLAY_FILE(h, board("NEWS"), lines));
}

TEST_F(Errors, DiskSpaceBelowThresholdRefusesAndSaysSo) {
    remote_caller();
    h.config.DISK_THRESHOLD = 2;
    std::string asked;
    std::int64_t free = 1'500'000;
    h.os.free_space = [&](std::string_view p) {
        asked = std::string(p);
        return free;
    };
    const std::string path = "C:\\UP\\NEWFILE.ZIP";
    EXPECT_TRUE(host::CHECK_DISK_SPACE(h, path));
    EXPECT_EQ(asked, "C:\\UP\\");
    host::SERIAL_POLL(h);
    EXPECT_NE(line.take_output().find("Function Disabled.  Disk Full"), std::string::npos);
    host::FLUSH_LOG(h);
    bool found = false;
    for (const auto& l : log_records())
        if (l.LINE.find("ERROR: Disk C:\\UP\\ Full. 1M Free. 2M Minimum.") != std::string::npos) {
            found = true;
            EXPECT_TRUE(l.PRIVATE);
        }
    EXPECT_TRUE(found);
    EXPECT_NE(screen_text().find("Full. 1M Free. 2M Minimum."), std::string::npos);

    free = 2'000'000;
    EXPECT_FALSE(host::CHECK_DISK_SPACE(h, path));
    free = -1;  // the file system cannot tell: nothing to refuse on
    EXPECT_FALSE(host::CHECK_DISK_SPACE(h, path));
    free = 0;   // a full disk is refused
    EXPECT_TRUE(host::CHECK_DISK_SPACE(h, path));
    h.config.DISK_THRESHOLD = 0;
    EXPECT_FALSE(host::CHECK_DISK_SPACE(h, path));
}

TEST_F(Errors, DiskSpaceMessageNamesTheDirectory) {
    h.config.DISK_THRESHOLD = 5;
    h.os.free_space = [](std::string_view) { return std::int64_t{3'999'999}; };
    EXPECT_TRUE(host::CHECK_DISK_SPACE(h, "c:\\cvn\\upload\\x.zip"));
    host::FLUSH_LOG(h);
    EXPECT_TRUE(logged("ERROR: Disk C:\\CVN\\UPLOAD\\ Full. 3M Free. 5M Minimum."));
}

TEST_F(Errors, MakePathCreatesMissingLevels) {
    const std::string cwd = platform::current_directory();
    EXPECT_TRUE(host::MAKE_PATH(h, board("FILES") + "\\NEW\\DEEPER"));
    EXPECT_TRUE(fs::is_directory(board("FILES/NEW/DEEPER")));
    EXPECT_TRUE(host::MAKE_PATH(h, board("FILES/NEW/DEEPER")));  // already there
    EXPECT_EQ(platform::current_directory(), cwd);

    write_text("BLOCKER", "x");
    EXPECT_FALSE(host::MAKE_PATH(h, board("BLOCKER") + "\\SUB"));
    host::FLUSH_LOG(h);
    EXPECT_TRUE(logged("ERROR: Creating: "));
    EXPECT_EQ(platform::current_directory(), cwd);
}

TEST_F(Errors, EnsureAndEmptyDirectory) {
    const std::string cwd = platform::current_directory();
    EXPECT_FALSE(host::ENSURE_DIRECTORY(h, board("SCRATCH")));  // built, then entered
    EXPECT_EQ(fs::canonical(platform::current_directory()), fs::canonical(board("SCRATCH")));
    ASSERT_EQ(platform::change_directory(cwd), 0);

    write_text("SCRATCH/ONE.TXT", "1");
    write_text("SCRATCH/TWO", "2");
    fs::create_directory(board("SCRATCH/KEEP"));
    write_text("KEEPME.TXT", "outside");
    host::EMPTY_DIRECTORY(h, board("SCRATCH") + "\\");
    EXPECT_FALSE(fs::exists(board("SCRATCH/ONE.TXT")));
    EXPECT_FALSE(fs::exists(board("SCRATCH/TWO")));
    EXPECT_TRUE(fs::is_directory(board("SCRATCH/KEEP")));
    EXPECT_TRUE(fs::exists(board("KEEPME.TXT")));
    EXPECT_EQ(fs::canonical(platform::current_directory()), fs::canonical(cwd));

    host::EMPTY_DIRECTORY(h, "");  // nothing named, nothing deleted
    EXPECT_EQ(fs::canonical(platform::current_directory()), fs::canonical(cwd));
}

// Records what the shell was asked to run.
class RecordingRunner : public platform::ProcessRunner {
public:
    std::vector<std::string> shells;
    int interactive = 0;
    platform::RunResult run(const std::vector<std::string>&, const platform::RunOptions&) override {
        return {};
    }
    platform::RunResult run_shell(std::string_view args, const platform::RunOptions& o) override {
        shells.emplace_back(args);
        null_stdio = o.null_stdio;
        platform::RunResult r;
        r.started = true;
        r.exit_code = 0;
        return r;
    }
    platform::RunResult run_interactive_shell(const platform::ConsoleHandOver&,
                                              const platform::RunOptions&) override {
        ++interactive;
        return {};
    }
    platform::RunResult run_on_port(const std::vector<std::string>&, platform::ComPort&, platform::Clock&,
                                    const platform::PortRunOptions&) override {
        return {};
    }
    bool null_stdio = false;
};

TEST_F(Errors, ShellCommandRunsWithTheDriverRemovedAndBack) {
    RecordingRunner runner;
    h.os.runner = &runner;
    int opens = 0;
    auto real_open = h.os.open_line;
    h.os.open_line = [&](int port) {
        ++opens;
        return real_open(port);
    };
    remote_caller();
    ASSERT_EQ(opens, 1);
    host::DOS_SHELL(h, "CVUSER CNFIG1.CVN JOHN SMITH");
    ASSERT_EQ(runner.shells.size(), 1u);
    EXPECT_EQ(runner.shells[0], "/c CVUSER CNFIG1.CVN JOHN SMITH");
    EXPECT_TRUE(runner.null_stdio);  // headless: our standard streams are not the child's
    EXPECT_EQ(opens, 2);             // the driver was removed and installed again
    EXPECT_TRUE(host::serial_installed(h));
    EXPECT_EQ(line.speed(), 19200u);
}

TEST_F(Errors, InteractiveShellIsRefusedHeadless) {
    RecordingRunner runner;
    h.os.runner = &runner;
    remote_caller();
    host::DOS_SHELL(h, "");
    EXPECT_EQ(runner.interactive, 0);
    EXPECT_TRUE(host::serial_installed(h));
}

TEST_F(Errors, ShellReinstallFailureEndsWith99) {
    RecordingRunner runner;
    h.os.runner = &runner;
    remote_caller();
    line_present = false;  // the port is gone when the shell returns
    const int level = host::run_until_halt(h, [&] { host::DOS_SHELL(h, "DIR"); });
    EXPECT_EQ(level, 99);
    EXPECT_TRUE(logged("Unexpected com_install error 2"));
}

}  // namespace
}  // namespace cvn::test
