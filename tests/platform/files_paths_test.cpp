// Stored DOS paths onto host paths.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/files_fixture.h"

using namespace cvn::platform;

namespace {

class FilesPaths : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        put("WORK/Sub/WELCOME", "hello");
        put("DATA/users.cvn", "u");
        mkdir("Mixed");
        mkdir("MIXED");
        set_env("CVN_DRIVE_C", std::nullopt);
        set_env("CVN_DRIVE_D", std::nullopt);
    }
    // "@" in an expectation stands for the scratch directory.
    std::string expand(std::string s) {
        for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, root_.string());
        return s;
    }
    std::string dos_root() {
        std::string s = root_.string();
        for (char& c : s) if (c == '/') c = '\\';
        return s;
    }
};

struct PathCase {
    const char* dos;
    const char* drive_c;  // CVN_DRIVE_C, nullptr = unset
    const char* host;     // expected; "@" = scratch directory
};

TEST_F(FilesPaths, TableOfCases) {
    const PathCase cases[] = {
        // exact spelling, either separator, mixed
        {"WORK\\Sub\\WELCOME", nullptr, "WORK/Sub/WELCOME"},
        {"WORK/Sub/WELCOME", nullptr, "WORK/Sub/WELCOME"},
        // existing components found ignoring case
        {"work\\sub\\welcome", nullptr, "WORK/Sub/WELCOME"},
        {"work/SUB\\Welcome", nullptr, "WORK/Sub/WELCOME"},
        {"data\\USERS.CVN", nullptr, "DATA/users.cvn"},
        // new components keep the given spelling, below the matched ones
        {"work\\sub\\NewFile.Txt", nullptr, "WORK/Sub/NewFile.Txt"},
        {"work\\NewDir\\File.x", nullptr, "WORK/NewDir/File.x"},
        {"Fresh\\deeper\\name", nullptr, "Fresh/deeper/name"},
        // empty components, ".", "..", trailing separators
        {"work\\\\sub\\\\", nullptr, "WORK/Sub"},
        {".\\work\\.\\sub\\", nullptr, "WORK/Sub"},
        {"work\\sub\\..\\..\\data", nullptr, "DATA"},
        {"work\\..\\..\\x", nullptr, "../x"},
        {"", nullptr, "."},
        {".", nullptr, "."},
        // an exact match wins; otherwise the lowest spelling in byte order
        {"Mixed", nullptr, "Mixed"},
        {"MIXED", nullptr, "MIXED"},
        {"mixed", nullptr, "MIXED"},
        // a drive letter maps through CVN_DRIVE_X ...
        {"C:\\work\\sub\\welcome", "@", "@/WORK/Sub/WELCOME"},
        {"c:work/sub", "@", "@/WORK/Sub"},
        {"C:", "@", "@"},
        {"C:\\", "@", "@"},
        {"C:\\..\\..\\data", "@", "@/DATA"},  // never above the drive's root
        {"C:\\new\\FILE.TXT", "@/", "@/new/FILE.TXT"},
        // ... and is dropped when that is unset
        {"C:work\\sub", nullptr, "WORK/Sub"},
        {"C:", nullptr, "."},
        {"D:\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc", "@", "/etc"},
    };
    for (const PathCase& c : cases) {
        if (c.drive_c) set_env("CVN_DRIVE_C", expand(c.drive_c));
        else set_env("CVN_DRIVE_C", std::nullopt);
        const std::string host = host_path(c.dos);
        EXPECT_EQ(host, expand(c.host)) << "path \"" << c.dos << "\" drive C "
                                        << (c.drive_c ? c.drive_c : "(unset)");
        // Callers hand resolved paths back in; they must stay put.
        EXPECT_EQ(host_path(host), host) << c.dos;
    }
}

TEST_F(FilesPaths, AbsolutePathsAndEmptyDriveVariable) {
    // The scratch directory named with backslashes, found ignoring case.
    EXPECT_EQ(host_path(dos_root() + "\\work\\sub\\WELCOME"), root_.string() + "/WORK/Sub/WELCOME");
    // An empty CVN_DRIVE_D counts as unset: the drive is dropped.
    set_env("CVN_DRIVE_D", "");
    EXPECT_EQ(host_path("D:" + dos_root() + "\\data"), root_.string() + "/DATA");
    EXPECT_EQ(host_path("D:data"), "DATA");
}

TEST_F(FilesPaths, FileInPlaceOfDirectoryKeepsRestAsGiven) {
    EXPECT_EQ(host_path("data\\users.cvn\\x"), "DATA/users.cvn/x");
    File f = open_file("data\\users.cvn\\x", OpenMode::read);
    EXPECT_FALSE(f);
    EXPECT_EQ(f.error(), dos_error::path_not_found);
}

TEST_F(FilesPaths, UnlistableDirectoryStillResolvesExactNames) {
    // A directory that may be entered but not listed (a drop box): names
    // spelt exactly still resolve, others keep their spelling. Root lists
    // any directory, so the check runs as an unprivileged child.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root_ / "WORK").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root_ / "WORK/Sub").c_str(), 0111), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        if (host_path("WORK\\Sub\\WELCOME") != "WORK/Sub/WELCOME") ::_exit(11);
        if (host_path("WORK\\Sub\\welcome") != "WORK/Sub/welcome") ::_exit(12);
        if (host_path("work\\sub\\WELCOME") != "WORK/Sub/WELCOME") ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod((root_ / "WORK/Sub").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesPaths, NewFileCreatedWithGivenNameAndFoundLaterIgnoringCase) {
    ASSERT_EQ(write_file_text("work\\sub\\Notes.Txt", "x"), 0);
    EXPECT_EQ(slurp("WORK/Sub/Notes.Txt"), "x");
    EXPECT_TRUE(file_exists("WORK\\SUB\\NOTES.TXT"));
    EXPECT_EQ(file_size("work\\sub\\notes.txt"), 1);
}

}  // namespace
