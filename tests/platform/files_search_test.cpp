// Directory search, time stamps, directories, disk space, environment.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_fixture.h"

using namespace cvn::platform;

namespace {

// Drives the platform file layer with DOS-style paths and wildcards and compares its answers with
// what sits in a scratch directory. Name matching is checked alone from a table; the fixtures then
// build small trees on which searches, stamps and directory calls run through relative paths.
// Stamps are also set and read with the host's own calls, so they are not checked only against the
// code under test. The time zone belongs to the whole process, so the stamp fixture puts it back
// after each test.
TEST(FilesWildcards, DosMatchingTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Name and extension are matched apart, split at the last dot: "*.TAR" fails on OLD.TAR.ZIP
    // because the extension is ZIP. A pattern without a dot asks for an empty extension, so "*"
    // takes FOO and not FOO.TXT. A "?" may also stand for no character at the end of its part,
    // which is why "A?.TXT" takes A.TXT.
    const Case cases[] = {
        {"*.*", "FOO.TXT", true},      {"*.*", "FOO", true},           {"*.*", "a.b.c", true},
        {"*", "FOO", true},            {"*", "FOO.TXT", false},        {"*.", "FOO", true},
        {"*.", "FOO.TXT", false},      {"*.TXT", "foo.txt", true},     {"*.txt", "FOO.TX", false},
        {"*.TX?", "FOO.TX", true},     {"*.TX?", "FOO.TXT", true},     {"*.TX?", "FOO.TXTS", false},
        {"A?.TXT", "A.TXT", true},     {"A?.TXT", "AB.TXT", true},     {"A?.TXT", "ABC.TXT", false},
        {"????????.???", "GAME", true}, {"GAME*.*", "GAMES.ZIP", true}, {"GAME*.*", "GAM.ZIP", false},
        {"G*X.ZIP", "GAME.ZIP", true},  // what follows "*" in its part is ignored
        {"FOO", "foo", true},          {"FOO", "FOO.BAR", false},      {"FOO.*", "FOO", true},
        {"FOO.", "FOO", true},         {"?.?", "A.B", true},           {"?.?", "AB.B", false},
        {"*.ZIP", "OLD.TAR.ZIP", true}, {"*.TAR", "OLD.TAR.ZIP", false}, {"B?T?.*", "BETA.TXT", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
    EXPECT_TRUE(has_wildcards("A*.ZIP"));
    EXPECT_TRUE(has_wildcards("A?"));
    EXPECT_FALSE(has_wildcards("C:\\CVN\\A.ZIP"));
}

class FilesSearch : public ScratchDir {
protected:
    // The tree mixes letter case, a dot file, an empty file and directories with and without an
    // extension, so that attributes and patterns pick different sets. Counts in later tests depend
    // on it: four plain files, one hidden file and two directories.
    void SetUp() override {
        ScratchDir::SetUp();
        put("FILES/ALPHA.TXT", "12345");
        put("FILES/beta.txt", "1");
        put("FILES/Gamma.Zip", "");
        put("FILES/NOEXT", "xy");
        put("FILES/.hidden", "h");
        mkdir("FILES/SubDir");
        mkdir("FILES/Sub.D");
    }
    // Returns the found names in the order the search gives them, so the lists below also fix the
    // sort order. The return code is checked with EXPECT, so a wrong code is reported and the
    // names are still compared.
    std::vector<std::string> names(const std::string& pattern_path, std::uint8_t attributes, int expect_rc = 0) {
        std::vector<DirEntry> found;
        EXPECT_EQ(find_files(pattern_path, attributes, found), expect_rc) << pattern_path;
        std::vector<std::string> out;
        for (const DirEntry& e : found) out.push_back(e.name);
        return out;
    }
    using V = std::vector<std::string>;
};

TEST_F(FilesSearch, AttributesAndPatterns) {
    EXPECT_EQ(names("files\\*.txt", attr::archive), (V{"ALPHA.TXT", "beta.txt"}));
    EXPECT_EQ(names("FILES/*.*", 0), (V{"ALPHA.TXT", "beta.txt", "Gamma.Zip", "NOEXT"}));
    // The order ignores case, since beta.txt stands before Gamma.Zip and NOEXT, and Sub.D precedes
    // SubDir because a dot sorts before a letter.
    EXPECT_EQ(names("FILES\\*.*", attr::directory),
              (V{"ALPHA.TXT", "beta.txt", "Gamma.Zip", "NOEXT", "Sub.D", "SubDir"}));
    EXPECT_EQ(names("FILES\\*", attr::directory), (V{"NOEXT", "SubDir"}));
    EXPECT_EQ(names("FILES\\*.*", attr::hidden), (V{".hidden", "ALPHA.TXT", "beta.txt", "Gamma.Zip", "NOEXT"}));
    EXPECT_EQ(names("files\\gamma.zip", attr::archive), (V{"Gamma.Zip"}));  // plain name, any case
    EXPECT_EQ(names("files\\subdir", attr::archive, dos_error::no_more_files), V{});
    EXPECT_EQ(names("files\\subdir", attr::directory), (V{"SubDir"}));
    EXPECT_EQ(names("files\\*.arc", attr::archive, dos_error::no_more_files), V{});
    EXPECT_EQ(names("nowhere\\*.*", attr::archive, dos_error::path_not_found), V{});

    // The existence test of display files and uploads takes wildcards too.
    EXPECT_TRUE(file_exists("files\\*.zip"));
    EXPECT_TRUE(file_exists("files\\alpha.txt"));
    EXPECT_FALSE(file_exists("files\\*.arc"));
    EXPECT_FALSE(file_exists("files\\subdir"));
    EXPECT_FALSE(file_exists("files\\sub*"));
    EXPECT_EQ(file_size("files\\alpha.txt"), 5);
    EXPECT_EQ(file_size("files\\subdir"), 0);
    EXPECT_EQ(file_size("files\\none"), -1);
}

TEST_F(FilesSearch, EntriesCarrySizeTimeAndAttributes) {
    ASSERT_EQ(set_file_time("FILES\\ALPHA.TXT", 0x586F6DAFu), 0);
    DirSearch s;
    ASSERT_EQ(s.first("FILES\\*.*", attr::directory), 0);
    EXPECT_EQ(s.entry().name, "ALPHA.TXT");
    EXPECT_EQ(s.entry().size, 5u);
    EXPECT_EQ(s.entry().attr, attr::archive);
    EXPECT_EQ(s.entry().time, 0x586F6DAFu);
    // first() has already loaded an entry, so the count starts at 1 and five more steps make 6.
    // Entries for "." and ".." would make it larger.
    int dirs = 0, count = 1;
    while (s.next() == 0) {
        ++count;
        if (s.entry().attr & attr::directory) {
            ++dirs;
            EXPECT_EQ(s.entry().size, 0u);
        }
    }
    EXPECT_EQ(count, 6);
    EXPECT_EQ(dirs, 2);
    EXPECT_EQ(s.next(), dos_error::no_more_files);  // stays at the end
}

TEST_F(FilesSearch, SocketsAreNotFilesAndDeletingWhileSteppingIsSafe) {
    // The modem bank's COM ports live in the work directory as sockets.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "FILES/MODEM.1");
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The bound socket does have a directory entry named MODEM.1, yet the search must pass over it
    // even with attr::any.
    EXPECT_EQ(names("FILES\\MODEM.*", attr::any, dos_error::no_more_files), V{});

    // Emptying a directory as the scratch-directory cleanup does.
    DirSearch s;
    int deleted = 0;
    // The current entry is deleted before next() is called, so the step must not depend on that
    // entry still existing. Only the four plain files go; .hidden, the socket and the directories
    // are not returned for this mask.
    for (int rc = s.first("FILES\\*.*", attr::archive); rc == 0; rc = s.next()) {
        EXPECT_EQ(delete_file("FILES\\" + s.entry().name), 0) << s.entry().name;
        ++deleted;
    }
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(names("FILES\\*.*", attr::archive, dos_error::no_more_files), V{});
    ::close(fd);
}

class FilesStamps : public ScratchDir {
protected:
    // An unset TZ is kept as nullopt, apart from an empty one, and the text is copied because
    // setenv may invalidate the pointer getenv gave.
    void SetUp() override {
        ScratchDir::SetUp();
        const char* tz = std::getenv("TZ");
        old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    void TearDown() override {
        if (old_tz_) ::setenv("TZ", old_tz_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        ScratchDir::TearDown();
    }
    void use_tz(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    std::optional<std::string> old_tz_;
};

// 2024-03-15 13:45:31 UTC.
constexpr std::time_t kMoment = 1710510331;

TEST_F(FilesStamps, PackedInLocalTime) {
    use_tz("UTC0");
    // The high half is the date: 44 years after 1980, month 3, day 15. The low half holds hour 13,
    // minute 45 and the value 15, which stands for second 30.
    EXPECT_EQ(pack_time(kMoment), 0x586F6DAFu);  // 13:45:30, seconds halved
    use_tz("EST5");
    EXPECT_EQ(pack_time(kMoment), 0x586F45AFu);  // 08:45:30 local
    // Second 31 was stored as 15 and comes back as 30, so the round trip loses one second.
    EXPECT_EQ(unpack_time(0x586F45AFu), kMoment - 1);
    use_tz("UTC0");
    EXPECT_EQ(pack_time(0), 0x00210000u);  // 1970 is before the stamp's range
    EXPECT_EQ(pack_time(7258118400), 0xFF9FBF7Du);  // 2200: the last stamp, 2107-12-31 23:59:58
}

TEST_F(FilesStamps, FileTimeReadAndSet) {
    use_tz("UTC0");
    put("STAMP.DAT", "s");
    struct timespec times[2] = {{0, UTIME_OMIT}, {kMoment, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "STAMP.DAT", times, 0), 0);
    EXPECT_EQ(file_time("stamp.dat"), 0x586F6DAFu);
    File f = open_file("stamp.dat", OpenMode::read);
    EXPECT_EQ(f.time(), 0x586F6DAFu);
    f.close();

    // 1999-12-31 23:59:58
    const std::uint32_t packed = (19u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    ASSERT_EQ(set_file_time("STAMP.DAT", packed), 0);
    struct stat st;
    ASSERT_EQ(::stat("STAMP.DAT", &st), 0);
    // Two seconds before the year 2000 begins in UTC, at 946684800; the year field 19 counts from
    // 1980 and the field 29 gives second 58.
    EXPECT_EQ(st.st_mtime, 946684798);
    EXPECT_EQ(file_time("STAMP.DAT"), packed);
    EXPECT_EQ(file_time("NONE.DAT"), 0u);
    EXPECT_EQ(set_file_time("NONE.DAT", packed), dos_error::file_not_found);
}

class FilesDirs : public ScratchDir {};

TEST_F(FilesDirs, MakeChangeRemove) {
    mkdir("WORK/Sub");
    // Parts that exist are found under any case and only New and Deeper are made, spelled as
    // given; the trailing backslash adds no further part.
    EXPECT_EQ(make_directories("work\\sub\\New\\Deeper\\"), 0);
    EXPECT_TRUE(directory_exists("WORK/Sub/New/Deeper"));
    EXPECT_EQ(host_path("work\\sub\\new\\deeper"), "WORK/Sub/New/Deeper");
    EXPECT_EQ(make_directories("WORK"), 0);  // already there

    EXPECT_EQ(make_directory("Single"), 0);
    EXPECT_EQ(make_directory("single"), dos_error::access_denied);  // exists under another case
    EXPECT_EQ(make_directory("no\\parent"), dos_error::path_not_found);
    put("PLAIN", "p");
    EXPECT_NE(make_directories("plain\\below"), 0);

    EXPECT_EQ(change_directory("nowhere"), dos_error::path_not_found);
    ASSERT_EQ(change_directory("work\\sub"), 0);
    EXPECT_EQ(current_directory(), (root_ / "WORK/Sub").string());
    EXPECT_TRUE(directory_exists("New"));
    ASSERT_EQ(change_directory(".."), 0);
    EXPECT_EQ(current_directory(), (root_ / "WORK").string());

    EXPECT_EQ(remove_directory("sub"), dos_error::access_denied);  // not empty
    EXPECT_EQ(remove_directory("sub\\new\\deeper"), 0);
    EXPECT_FALSE(directory_exists("sub\\new\\deeper"));
    EXPECT_EQ(remove_directory("sub\\new\\deeper"), dos_error::path_not_found);
}

TEST_F(FilesDirs, FreeSpaceAndEnvironment) {
    EXPECT_GT(free_disk_space("."), 0);
    EXPECT_GT(free_disk_space(root_.string()), 0);
    // A directory about to be made reports the space of the disk it will be on.
    EXPECT_GT(free_disk_space("nowhere\\at\\all"), 0);
    put("PLAIN", "p");
    // PLAIN is a file, so no directory could be made below it and the answer is -1; a path that is
    // merely missing still gives the space.
    EXPECT_EQ(free_disk_space("plain\\below"), -1);

    set_env("CVN_FS_TEST_VALUE", "C:\\CVN");
    EXPECT_EQ(get_env("CVN_FS_TEST_VALUE"), std::optional<std::string>("C:\\CVN"));
    set_env("CVN_FS_TEST_VALUE", std::nullopt);
    EXPECT_EQ(get_env("CVN_FS_TEST_VALUE"), std::nullopt);
}

}  // namespace
