// File areas, protocols, and the file commands that look at files: the
// area choice, the listing search, the new-files scan, the directory
// listing, typing a file and the file-name test.
#include "tests/host/files/files_fixture.h"

#include "global/dates.h"
#include "host/core/errors.h"

namespace cvn::test {
namespace {

using namespace host;

class FileAreas : public FilesFixture {};

TEST_F(FileAreas, CountIsWholeRecordsAndAnEmptyDirectoryIsNoArea) {
    AREA_RECORD_TYPE unusable = area(2, "Nothing");
    unusable.FILE_DIRECTORY = "";
    write_areas({area(1, "Utilities"), unusable, area(3, "Games")}, 100);
    join();
    EXPECT_EQ(h.files.areas, 3);
    EXPECT_EQ(h.session.file_area, 1);
    EXPECT_EQ(h.files.area.NAME, "Utilities");
    AREA_RECORD_TYPE probe;
    EXPECT_FALSE(READ_FILE_AREA(h, 2, probe));
    EXPECT_TRUE(READ_FILE_AREA(h, 3, probe));
    EXPECT_EQ(probe.NAME, "Games");
    EXPECT_EQ(h.session.file_area, 1) << "a scratch read leaves the current area";
    EXPECT_FALSE(READ_FILE_AREA(h, 4, probe));
}

TEST_F(FileAreas, EnteringAConferenceKeepsThePreviousAreaWhenAreaOneIsUnusable) {
    AREA_RECORD_TYPE first = area(1, "Gone");
    first.FILE_DIRECTORY = "";
    write_areas({first, area(2, "Games")});
    h.session.file_area = 2;
    join();
    EXPECT_EQ(h.session.file_area, 2);
    h.session.file_area = 7;
    join();
    EXPECT_EQ(h.session.file_area, 0);
    EXPECT_EQ(command('L', ""), "No file commands available for this conference\r\n");
}

TEST_F(FileAreas, MissingAreaFileMeansNoAreasAndSaysSo) {
    std::filesystem::remove(menu_dir(1) + "/FILEAREA.CVN");
    host::SELECT_CONFERENCE(h, 1);
    const std::string out = sent();
    EXPECT_NE(out.find("FILEAREA.CVN not found!"), std::string::npos) << out;
    EXPECT_EQ(h.files.areas, 0);
    EXPECT_EQ(h.session.file_area, 0);
    EXPECT_TRUE(logged("FILEAREA.CVN not found!"));
}

TEST_F(FileAreas, ListingPaths) {
    struct Case {
        std::string dir, list, want;
    } cases[] = {
        {"C:\\CVN\\PUBLIC", "FILES", "C:\\CVN\\PUBLIC\\FILES"},
        {"C:\\CVN\\PUBLIC", "D:\\LISTS\\ALL.TXT", "D:\\LISTS\\ALL.TXT"},
        {"C:\\CVN\\PUBLIC", "X:ALL.TXT", "X:ALL.TXT"},
    };
    for (const auto& c : cases) {
        AREA_RECORD_TYPE a = AREA_RECORD_TYPE::blank();
        a.FILE_DIRECTORY = c.dir;
        a.FILE_LIST_FILENAME = c.list;
        a.UPLOAD_DIRECTORY = "C:\\UP";
        EXPECT_EQ(listing_path(a), c.want) << c.list;
        EXPECT_EQ(private_listing_path(a), "C:\\UP\\" + c.list.substr(c.list.find_last_of(":\\") + 1)) << c.list;
    }
    // An editor's record never given a master list holds 32 blanks there.
    const AREA_RECORD_TYPE fresh = AREA_RECORD_TYPE::blank();
    EXPECT_EQ(fresh.MASTER_LIST, std::string(32, ' '));
}

TEST_F(FileAreas, DirectSelectionByNumber) {
    two_areas();
    std::string fara = "FARA2";
    RUN_BUILTIN(h, fara);
    EXPECT_EQ(h.session.file_area, 2);
    EXPECT_EQ(sent(), "");
    for (const std::string bad : {"FARA3", "FARA0", "FARAX"}) {
        std::string c = bad;
        RUN_BUILTIN(h, c);
        EXPECT_EQ(sent(), "Invalid File Area: " + bad.substr(4) + "\r\n");
        EXPECT_EQ(h.session.file_area, 2);
    }
}

TEST_F(FileAreas, ChoiceListsRefusesAndStoresTheChoice) {
    two_areas();
    const std::string out = command('A', "?\r9\rX\r2\r");
    EXPECT_NE(out.find("File Area 1-2 (?=List) [1]: "), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n  1  Utilities\r\n  2  Games\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid File Area\r\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "File Area 1-2"), 4u) << out;
    EXPECT_EQ(h.session.file_area, 2);
    EXPECT_EQ(h.session.user.LASTFILE, 2);
    EXPECT_EQ(h.files.area.NAME, "Games");
}

class Protocols : public FilesFixture {};

TEST_F(Protocols, SameCodeInBothDirectionsAndTheList) {
    write_protocols({protocol("Z", TX, 10, "sz @", "Zmodem send"), protocol("X", TX, 1, "sx $F", "Xmodem"),
                     protocol("Z", RX, 10, "rz", "Zmodem receive"), protocol("Z", TX, 1, "never", "Shadowed")});
    ASSERT_TRUE(FIND_PROTOCOL(h, "Z", TX));
    EXPECT_EQ(h.files.protocol.ID, "Zmodem send");
    ASSERT_TRUE(FIND_PROTOCOL(h, "Z", RX));
    EXPECT_EQ(h.files.protocol.ID, "Zmodem receive");
    EXPECT_FALSE(FIND_PROTOCOL(h, "z", TX)) << "codes compare exactly";
    sent();
    LIST_PROTOCOLS(h, TX);
    EXPECT_EQ(sent(), "\r\nZ: Zmodem send\r\nX: Xmodem\r\nZ: Shadowed\r\n\r\n");
}

TEST_F(Protocols, MissingFileIsASystemError) {
    EXPECT_EQ(host_error_text(27), "Reading the command file");
    EXPECT_FALSE(FIND_PROTOCOL(h, "Z", TX));
    EXPECT_EQ(sent(), "System Error: Reading the command file\r\n");
    EXPECT_TRUE(logged("FILECOMM.CVN not found!"));
}

class Listings : public FilesFixture {
protected:
    Listings() {
        two_areas();
        write_text(area_dir(1) + "/FILES", entry("PKZIP.EXE", 1234, "03/07/91", "The archiver") +
                                               more("makes ZIP files") + entry("LIST.COM", 999, "03/08/91", "A viewer"));
        write_text(area_dir(2) + "/FILES", entry("CHESS.ZIP", 40000, "04/01/91", "Chess game") + more("needs EGA") +
                                               "\r\n" + entry("GO.ARC", 12000, "04/02/91", "Go game, a ZIP inside") +
                                               "\r\n");
    }
};

TEST_F(Listings, SearchPrintsLinesOrWholeEntries) {
    const std::string out = command('F', "zip\r");
    EXPECT_EQ(out.substr(0, 2), "\r\n");
    EXPECT_NE(out.find("String to find: ZIP\r\n"), std::string::npos) << out;
    // No blank lines in area 1: only the first matching line of the block.
    EXPECT_NE(out.find("Searching Utilities area\r\n" + entry("PKZIP.EXE", 1234, "03/07/91", "The archiver") + "\r\n"),
              std::string::npos)
        << out;
    // Blank-line entries in area 2: each entry whole.
    EXPECT_NE(out.find("Searching Games area\r\n\r\n" + entry("CHESS.ZIP", 40000, "04/01/91", "Chess game") +
                       more("needs EGA") + "\r\nGO.ARC "),
              std::string::npos)
        << out;
    const std::string viewer = command('F', "makes\r");
    EXPECT_NE(viewer.find("Searching Utilities area\r\n                               | makes ZIP files\r\n\r\n"),
              std::string::npos)
        << viewer;
}

TEST_F(Listings, StopMarkEndsTheSearchBelowItsLevel) {
    write_text(area_dir(1) + "/FILES", "~sh50\r\n" + entry("OPEN.ZIP", 1, "03/07/91", "shown"));
    struct Case {
        int level;
        bool found;
    } cases[] = {{49, false}, {50, true}, {255, true}};
    for (const auto& c : cases) {
        h.session.access_level = static_cast<std::uint8_t>(c.level);
        const std::string out = command('F', "SHOWN\r");
        EXPECT_EQ(out.find("OPEN.ZIP") != std::string::npos, c.found) << c.level << out;
        EXPECT_NE(out.find("Searching Games area"), std::string::npos) << "the next area is still searched";
    }
}

TEST_F(Listings, SearchCopesWithLongLinesAndJunk) {
    std::string junk(500, 'A');
    junk += "NEEDLE";
    junk += std::string(3000, '\x01');  // no line end at all
    write_text(area_dir(1) + "/FILES", junk);
    const std::string out = command('F', "needle\r");
    EXPECT_NE(out.find("NEEDLE"), std::string::npos);
    EXPECT_NE(out.find("Searching Games area"), std::string::npos);
}

TEST_F(Listings, SearchFoldsOnlyLettersAToZ) {
    // Long enough for the eight-byte fold and its tail; the neighbours of
    // the letters are not letters, and the PC's upper half passes unchanged.
    write_text(area_dir(1) + "/FILES", entry("ODD.ZIP", 1, "01/01/91", "brackets `at` {curly} [sq] \x84\x94 end"));
    struct Case {
        std::string text;
        bool found;
    } cases[] = {{"`AT`", true}, {"{CURLY}", true}, {"[SQ]", true}, {"@AT@", false}, {"[CURLY]", false},
                 {"ODD.ZIP", true}, {"BRACKETS `AT` {CURLY} [SQ]", true}};
    for (const auto& c : cases) {
        const std::string out = command('F', c.text + "\r");
        EXPECT_EQ(out.find("01/01/91  brackets `at` {curly} [sq] \x84\x94 end") != std::string::npos, c.found) << c.text;
    }
}

TEST_F(Listings, NewFilesByDate) {
    DateTimeFields last;
    last.year = 1991;
    last.month = 4;
    last.day = 1;
    last.hour = 12;
    h.session.user.LAST_ON = pack_date_time(last);
    // The threshold is the time of the last call: a same-day entry is older.
    std::string out = command('N', "\r");
    EXPECT_NE(out.find("List files uploaded after [04/01/91]: "), std::string::npos) << out;
    EXPECT_EQ(out.find("CHESS.ZIP"), std::string::npos) << out;
    EXPECT_NE(out.find("GO.ARC"), std::string::npos) << out;
    // The date typed is taken at midnight: the same day counts.
    out = command('N', "04-01-91\r");
    EXPECT_NE(out.find(entry("CHESS.ZIP", 40000, "04/01/91", "Chess game") + more("needs EGA")), std::string::npos)
        << out;
    out = command('N', "03/01/91\r");
    for (const char* name : {"PKZIP.EXE", "| makes ZIP files", "LIST.COM", "CHESS.ZIP", "GO.ARC"})
        EXPECT_NE(out.find(name), std::string::npos) << name;
}

TEST_F(Listings, NewFilesRefusesMalformedDates) {
    for (const std::string bad : {"1-5-91", "13/45/99", "AB/CD/EF", "01.05.91"}) {
        const std::string out = command('N', bad + "\r01/01/99\r");
        EXPECT_NE(out.find("Invalid date format."), std::string::npos) << bad << out;
        EXPECT_EQ(out.find("Searching"), out.rfind("Searching Utilities")) << bad;
    }
    std::uint32_t packed = 0;
    EXPECT_TRUE(parse_listing_date("01/05/91", packed));
    EXPECT_TRUE(parse_listing_date("01\\05\\91", packed));
    EXPECT_EQ(unpack_date_time(static_cast<std::int32_t>(packed)).year, 1991);
    EXPECT_TRUE(parse_listing_date("01-05-05", packed));
    EXPECT_EQ(unpack_date_time(static_cast<std::int32_t>(packed)).year, 2005);
}

TEST_F(Listings, NewFilesStripsColourForTheTestOnly) {
    write_text(area_dir(1) + "/FILES", "\x1b[1;33m" + entry("HUE.ZIP", 12, "05/05/91", "coloured").insert(7, "\x1b[0m"));
    const std::string out = command('N', "05/01/91\r");
    EXPECT_NE(out.find("\x1b[1;33mHUE.ZIP"), std::string::npos) << out;
}

TEST_F(Listings, ListShowsTheAreaListing) {
    const std::string out = command('L', "");
    EXPECT_NE(out.find(entry("PKZIP.EXE", 1234, "03/07/91", "The archiver")), std::string::npos) << out;
}

class FileNames : public FilesFixture {};

TEST_F(FileNames, ValidFileName) {
    struct Case {
        std::string name;
        int level;
        bool ok;
    } cases[] = {
        {"GAME.ZIP", 20, true},   {"*.ZIP", 20, false},   {"*.ZIP", 100, true},    {"C:\\X.ZIP", 20, false},
        {"C:\\X.ZIP", 100, true}, {"A B.ZIP", 100, false}, {"CON", 100, false},    {"CON.ZIP", 100, false},
        {"NUL.TXT", 20, false},   {"LPT1", 20, false},    {"COM3.ZIP", 20, false}, {"CONSOLE.ZIP", 20, true},
        {"A@B", 20, false},       {"A#B", 20, false},     {"A$B", 20, false},
    };
    for (const auto& c : cases) {
        h.session.access_level = static_cast<std::uint8_t>(c.level);
        EXPECT_EQ(VALID_FILE_NAME(h, c.name), c.ok) << c.name << " at " << c.level;
        EXPECT_EQ(sent(), c.ok ? "" : "Invalid File Name\r\n") << c.name;
    }
}

TEST_F(FileNames, RawDirectoryListing) {
    two_areas();
    file(area_dir(1) + "/GAME.ZIP", 1234);
    file(area_dir(1) + "/README", 10);
    platform::set_file_time(area_dir(1) + "/GAME.ZIP", static_cast<std::uint32_t>(pack_date_time({1991, 3, 7, 14, 5, 0})));
    std::string out = command('R', "*.zip\r");
    EXPECT_NE(out.find("Invalid File Name"), std::string::npos) << out;
    h.session.access_level = 100;
    out = command('R', "*.zip\r");
    EXPECT_NE(out.find("GAME      ZIP     1234  03/07/91  2:05pm\r\n        1 File(s) "), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes free\r\n"), std::string::npos);
    out = command('R', "\r");
    EXPECT_NE(out.find("README"), std::string::npos) << out;
    EXPECT_NE(out.find("        2 File(s) "), std::string::npos) << out;
    out = command('R', "NOPE.*\r");
    EXPECT_NE(out.find("No files found\r\n"), std::string::npos) << out;
}

TEST_F(FileNames, TypeAFile) {
    two_areas();
    write_text(area_dir(1) + "/NOTE.TXT", "hello ~UNW\r\n");
    std::string out = command('T', "note.txt\r");
    EXPECT_NE(out.find("hello ~UNW"), std::string::npos) << "typed files are not interpreted: " << out;
    out = command('T', "gone.txt\r");
    EXPECT_NE(out.find(area_dir(1) + "\\GONE.TXT does not exist."), std::string::npos) << out;
}

}  // namespace
}  // namespace cvn::test
