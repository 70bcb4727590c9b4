// listhue, listvfy and listord run as programs on listings in a scratch
// directory.
#include <gtest/gtest.h>

#include "global/dates.h"
#include "platform/files.h"
#include "utilities/listing_fixtures.h"
#include "utilities/utility_run.h"

namespace cvn::test {
namespace {

// Runs listhue, listvfy and listord on small listings and compares exit codes, printed text and
// the files left behind. A test fills a ScratchDir with listings and a parameter file naming them,
// starts the program there through run_utility, then reads the directory back. Expected listings
// are built with the same entry, more and crlf helpers as the input, so a shift of one column
// shows up as a difference. The banners below open the expected output of their program. Some runs
// also get a drive mapping or a file size limit.
const std::string HUE_BANNER = "List-Hue File Area Maintenance Utility - 1.0\n";
const std::string VFY_BANNER = "List-Vfy File Area Maintenance Utility - 1.0\n";
const std::string ORD_BANNER = "List-Ord File Area Maintenance Utility - 1.0\n";

// Builds an ANSI colour sequence: esc("40;33") is ESC, then [40;33m, which selects yellow on
// black.
std::string esc(const std::string& code) { return "\x1b[" + code + "m"; }

// ------------------------------------------------------------------ listhue

TEST(ListhueProgram, WritesTheColourCopyBesideTheListingAndLeavesTheListing) {
    // The last entry is added outside crlf so that the listing ends without a line end.
    ScratchDir d;
    const std::string listing = crlf({"Files of the public area", entry("A.ZIP", "1234", "03/07/91", "An archive"),
                                      more("second line")}) +
                                entry("B.ZIP", "99", "04/01/91", "last line, no line end");
    d.write("CVN.DIR/FILES", listing);
    // Five colour lines come first, then the listings. The name is in lower case, has a backslash
    // and is followed by another word, yet it must lead to CVN.DIR/FILES.
    d.write("LISTHUE.DAT", crlf({"cyanh", "yellow", "none", "greenh", "white", "cvn.dir\\files  public"}));

    // Without an argument the program reads LISTHUE.DAT; the second run below names the same file
    // and must give the same result.
    const RunResult r = run_utility("listhue", {}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, HUE_BANNER + "Coloring: CVN.DIR\\FILES.C\n");
    EXPECT_EQ(d.read("CVN.DIR/FILES"), listing);

    const std::string a = entry("A.ZIP", "1234", "03/07/91", "An archive");
    const std::string b = entry("B.ZIP", "99", "04/01/91", "last line, no line end");
    // Cuts an entry where the colours change. Name and size fill 21 columns, so the first piece of
    // 22 takes one blank with them, the next 10 hold the date between two blanks, and the rest
    // starts at the blank before the description. The third colour line is "none", so the size
    // gets no sequence and stays in the yellow of the name.
    auto coloured = [](const std::string& e) {
        return esc("40;33") + e.substr(0, 22) + esc("1;40;32") + e.substr(22, 10) + esc("40;37") + e.substr(32);
    };
    // The header colour is written once, at the top. The continuation line has no sequence of its
    // own and so keeps the description's colour, and the last entry gains the line end it lacked.
    const std::string want =
        crlf({esc("1;40;36") + "Files of the public area", coloured(a), more("second line"), coloured(b)});
    EXPECT_EQ(d.read("CVN.DIR/FILES.C"), want);

    // A second run overwrites the colour copy rather than colouring it again.
    d.write("CVN.DIR/FILES.C", "stale");
    EXPECT_EQ(run_utility("listhue", {"LISTHUE.DAT"}, d.path()).exit_code, 0);
    EXPECT_EQ(d.read("CVN.DIR/FILES.C"), want);
    EXPECT_EQ(d.names("CVN.DIR"), (std::vector<std::string>{"FILES", "FILES.C"}));
}

TEST(ListhueProgram, ParameterErrorsEndWithCode99) {
    // The cases fail while the colours are being read. Four lines are one too few, and an empty
    // line among the five counts as a colour with an empty name and is not skipped.
    struct Case {
        const char* what;
        std::vector<std::string> params;
        std::string message;
    } cases[] = {
        {"unknown colour", {"red", "ltgreen", "red", "red", "red", "FILES"}, "I don't know what color LTGREEN\n"},
        {"four colours only", {"red", "red", "red", "red"}, "Unable to read parameters from P.DAT\n"},
        {"empty colour line", {"red", "", "red", "red", "red"}, "I don't know what color \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        d.write("FILES", crlf({"x"}));
        d.write("P.DAT", crlf(c.params));
        const RunResult r = run_utility("listhue", {"P.DAT"}, d.path());
        EXPECT_EQ(r.exit_code, 99);
        EXPECT_EQ(r.out, HUE_BANNER + c.message);
        // A bad parameter file must stop the program before it creates a colour copy.
        EXPECT_FALSE(d.exists("FILES.C"));
    }
    ScratchDir d;
    const RunResult r = run_utility("listhue", {"NOSUCH.DAT"}, d.path());
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, HUE_BANNER + "Can't find input file: NOSUCH.DAT\n");
}

TEST(ListhueProgram, MissingListingIsReportedAndTheRestAreColoured) {
    ScratchDir d;
    d.write("B.TXT", crlf({entry("X.ZIP", "1", "01/01/91", "x")}));
    d.write("FILES.C", crlf({entry("Y.ZIP", "1", "01/01/91", "y")}));
    // Behind the colours an empty line is passed over in silence. NOPE does not exist, files.c
    // would be read and written under one name, and b.txt is the only one left to colour.
    d.write("LISTHUE.DAT", crlf({"red", "red", "red", "red", "red", "", "NOPE", "files.c", "b.txt"}));
    const RunResult r = run_utility("listhue", {}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    // The messages come in the order of the parameter file, and neither problem changes the exit
    // code. B.TXT becomes B.C: the extension is replaced, not added to.
    EXPECT_EQ(r.out, HUE_BANNER + "Couldn't find NOPE\n" + "Skipping FILES.C: it is its own colour copy\n" +
                         "Coloring: B.C\n");
    EXPECT_TRUE(d.exists("B.C"));
    // A listing named like its own colour copy is never emptied.
    EXPECT_EQ(d.read("FILES.C"), crlf({entry("Y.ZIP", "1", "01/01/91", "y")}));
}

// ------------------------------------------------------------------ listvfy

void stamp(const ScratchDir& d, const std::string& rel, int y, int m, int day) {
    // Noon leaves twelve hours on either side before the date would change.
    const auto packed = static_cast<uint32_t>(pack_date_time({y, m, day, 12, 0, 0}));
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(platform::set_file_time((d / rel).string(), packed), 0);
}

TEST(ListvfyProgram, SizesAndDatesFollowTheDiskAndMissingFilesGoOffline) {
    ScratchDir d;
    const std::vector<std::string> original{
        "Header line",
        entry("A.ZIP", "1", "01/01/90", "An archive"),
        more("continuation stays"),
        entry("GONE.ARC", "777", "02/02/90", "Deleted meanwhile"),
        "~SH50 a stop mark passes unchanged",
    };
    d.write("AREA.1/FILES", crlf(original));
    // The listing says A.ZIP and the disk a.zip, so the lookup has to ignore case. The time stamp
    // is set after the write, since writing the file would renew it.
    d.write("AREA.1/a.zip", std::string(4321, 'a'));
    stamp(d, "AREA.1/a.zip", 1991, 3, 7);
    d.write("LISTVFY.DAT", crlf({"area.1\\files"}));

    RunResult r = run_utility("listvfy", {}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, VFY_BANNER + "Checking : AREA.1\\FILES\n");
    // OFFLINE with its leading blank fills the 8 columns of the size, and the 10 blanks stand for
    // the gap and the date. With the last two blanks that is 13 + 8 + 10 + 2 = 33, so the
    // description still starts at column 34.
    const std::string first = crlf({
        "Header line",
        entry("A.ZIP", "4321", "03/07/91", "An archive"),
        more("continuation stays"),
        "GONE.ARC     " + std::string(" OFFLINE") + std::string(10, ' ') + "  Deleted meanwhile",
        "~SH50 a stop mark passes unchanged",
    });
    EXPECT_EQ(d.read("AREA.1/FILES"), first);
    EXPECT_EQ(d.read("AREA.1/FILES.BAK"), crlf(original));

    // The file comes back: the next run restores its size and date, and the
    // first run's output becomes the backup.
    d.write("AREA.1/GONE.ARC", std::string(10, 'g'));
    // The year 2001 must appear as 01 in the listing.
    stamp(d, "AREA.1/GONE.ARC", 2001, 12, 31);
    r = run_utility("listvfy", {"LISTVFY.DAT"}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(d.read("AREA.1/FILES.BAK"), first);
    EXPECT_EQ(d.read("AREA.1/FILES"), crlf({
                                          "Header line",
                                          entry("A.ZIP", "4321", "03/07/91", "An archive"),
                                          more("continuation stays"),
                                          entry("GONE.ARC", "10", "12/31/01", "Deleted meanwhile"),
                                          "~SH50 a stop mark passes unchanged",
                                      }));
    // The full list of names shows that no work file stays behind and that a.zip keeps its lower
    // case name on disk.
    EXPECT_EQ(d.names("AREA.1"), (std::vector<std::string>{"FILES", "FILES.BAK", "GONE.ARC", "a.zip"}));
}

TEST(ListvfyProgram, EntryNamesWithAPathAreNotLookedUpOutsideTheListingsDirectory) {
    ScratchDir d;
    d.write("SECRET.TXT", "outside");
    // From AREA this name leads to a file that does exist, one level up. If the path were
    // followed, the entry would get that file's size of 7, so OFFLINE proves that it was not.
    d.write("AREA/FILES", crlf({entry("..\\SECRET.TXT", "1", "01/01/90", "x")}));
    d.write("P", crlf({"AREA\\FILES"}));
    EXPECT_EQ(run_utility("listvfy", {"P"}, d.path()).exit_code, 0);
    EXPECT_NE(d.read("AREA/FILES")->find("OFFLINE"), std::string::npos);
}

TEST(ListvfyProgram, MissingListingKeepsItsOldBackupAndMissingParametersEnd99) {
    ScratchDir d;
    d.write("FILES.BAK", "an old backup");
    // The first listing is gone but its backup is there, so the backup must not be touched before
    // the listing has been found. The second name would be its own backup and has to be skipped.
    d.write("LISTVFY.DAT", crlf({"FILES", "FILES.BAK"}));
    RunResult r = run_utility("listvfy", {}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, VFY_BANNER + "Couldn't locate FILES\n" + "Skipping FILES.BAK: it is its own backup\n");
    EXPECT_EQ(d.read("FILES.BAK"), "an old backup");

    r = run_utility("listvfy", {"NONE.DAT"}, d.path());
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, VFY_BANNER + "Can't find input file: NONE.DAT\n");
}

TEST(ListvfyProgram, BinaryJunkAsParameterFileIsReadAsNamesThatDoNotExist) {
    ScratchDir d;
    std::string junk;
    // 131 is odd, so 256 steps pass through every byte value once and the 4096 bytes hold each one
    // 16 times, NUL, CR and LF among them.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
    d.write("JUNK.DAT", junk);
    d.write("FILES", crlf({entry("A.ZIP", "1", "01/01/90", "kept")}));
    const RunResult r = run_utility("listvfy", {"JUNK.DAT"}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    // rfind with position 0 can match at the start only. What follows the banner depends on how
    // the junk falls into lines, so it is not compared in full.
    EXPECT_EQ(r.out.rfind(VFY_BANNER, 0), 0u);
    EXPECT_EQ(r.out.find("Checking"), std::string::npos);
    EXPECT_EQ(d.read("FILES"), crlf({entry("A.ZIP", "1", "01/01/90", "kept")}));
    EXPECT_EQ(d.names(), (std::vector<std::string>{"FILES", "JUNK.DAT"}));
}

TEST(ListvfyProgram, WriteFailurePutsTheOriginalListingBack) {
    ScratchDir d;
    std::vector<std::string> lines;
    // Each line has 34 characters and CR LF, so the listing is 200 * 36 = 7200 bytes, more than
    // the limit below lets the program write.
    for (int i = 0; i < 200; ++i) lines.push_back(entry("F" + std::to_string(i) + ".ZIP", "1", "01/01/90", "d"));
    const std::string original = crlf(lines);
    d.write("FILES", original);
    d.write("FILES.BAK", "old");
    d.write("P", crlf({"FILES"}));
    // Room for the parameter file only, not for the rewritten listing.
    const RunResult r = run_utility("listvfy", {"P"}, d.path(), file_limit(1000));
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, VFY_BANNER + "Checking : FILES\n" + "Disk error writing FILES.BAK\n");
    EXPECT_EQ(d.read("FILES"), original);
    // Putting the listing back leaves no backup at all; the "old" one from before the run is not
    // kept.
    EXPECT_FALSE(d.exists("FILES.BAK"));
}

// ------------------------------------------------------------------ listord

TEST(ListordProgram, SortsEntriesBehindTheHeaderAndKeepsTheBackup) {
    ScratchDir d;
    // The lines before the first entry are the header and stay on top in their order. Each
    // continuation line has to move with the entry above it.
    const std::vector<std::string> original{
        "Header 1", "Header 2", "Header 3",
        entry("B.ZIP", "1", "01/01/91", "bee"), more("b more"),
        entry("A.ZIP", "2", "01/01/91", "ay"), more("a more"),
        entry("C.ZIP", "3", "01/01/91", "see"), more("c more"),
    };
    d.write("CVN.DIR/FILES", crlf(original));
    d.write("LISTORD.DAT", crlf({"cvn.dir\\files"}));
    const RunResult r = run_utility("listord", {}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, ORD_BANNER + "Sorting: CVN.DIR\\FILES\n");
    EXPECT_EQ(d.read("CVN.DIR/FILES"), crlf({
                                           "Header 1", "Header 2", "Header 3",
                                           entry("A.ZIP", "2", "01/01/91", "ay"), more("a more"),
                                           entry("B.ZIP", "1", "01/01/91", "bee"), more("b more"),
                                           entry("C.ZIP", "3", "01/01/91", "see"), more("c more"),
                                       }));
    EXPECT_EQ(d.read("CVN.DIR/FILES.BAK"), crlf(original));
    // Neither the listing's directory nor the one the program ran in may keep a work file.
    EXPECT_EQ(d.names("CVN.DIR"), (std::vector<std::string>{"FILES", "FILES.BAK"}));
    EXPECT_EQ(d.names(), (std::vector<std::string>{"CVN.DIR", "LISTORD.DAT"}));
}

TEST(ListordProgram, DrivePathsInTheParameterFileGoThroughTheDriveMapping) {
    ScratchDir board, here;
    const std::vector<std::string> original{entry("Z.ZIP", "1", "01/01/91", "z"), entry("Y.ZIP", "1", "01/01/91", "y")};
    board.write("Cvn.Dir/Files", crlf(original));
    here.write("LISTORD.DAT", crlf({"C:\\CVN.DIR\\FILES"}));
    // The program runs in one directory while drive C: is mapped to the other. The upper case path
    // must find Cvn.Dir/Files there, and the message repeats the path as it was given.
    const RunResult r =
        run_utility("listord", {}, here.path(), env_var("CVN_DRIVE_C", board.path().string()));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, ORD_BANNER + "Sorting: C:\\CVN.DIR\\FILES\n");
    EXPECT_EQ(board.read("Cvn.Dir/Files"), crlf({original[1], original[0]}));
    EXPECT_EQ(board.read("Cvn.Dir/FILES.BAK"), crlf(original));
    // The backup belongs beside the listing, so nothing may appear in the current directory.
    EXPECT_EQ(here.names(), (std::vector<std::string>{"LISTORD.DAT"}));
}

TEST(ListordProgram, LargeListingLongLinesAndJunkAreKeptWhole) {
    ScratchDir d;
    // Control bytes, a NUL, a lone CR and bytes above 127 inside a line.
    std::string junk = "junk ";
    // The NUL is added as a single character because a string literal would end at it. The lone CR
    // below must not be taken for a line end.
    junk += '\0';
    junk += "\x01\x7f\xff\r in it";
    std::vector<std::string> lines{"Header"};
    std::vector<std::string> sorted{"Header"};
    // The body sees 1999 down to 0, so the input is in exactly reverse order. Starting the names
    // at 100000 gives each six digits, which makes text order and number order the same.
    for (int i = 2000; i-- > 0;) {
        const std::string name = "N" + std::to_string(100000 + i) + ".Z";
        // With 300 characters of description a line is 333 long. Together with the junk lines the
        // listing comes to 772,000 bytes.
        lines.push_back(entry(name, "1", "01/01/91", std::string(300, 'x')));
        lines.push_back(more(junk));
    }
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "N" + std::to_string(100000 + i) + ".Z";
        sorted.push_back(entry(name, "1", "01/01/91", std::string(300, 'x')));
        sorted.push_back(more(junk));
    }
    d.write("BIG.LST", crlf(lines));
    d.write("P", crlf({"BIG.LST"}));
    const RunResult r = run_utility("listord", {"P"}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(d.read("BIG.LST"), crlf(sorted));
    // The backup's extension replaces the listing's own: BIG.LST gives BIG.BAK.
    EXPECT_EQ(d.read("BIG.BAK"), crlf(lines));
}

TEST(ListordProgram, ErrorsAndTheOriginalIsNeverLost) {
    ScratchDir d;
    RunResult r = run_utility("listord", {"NOSUCH.DAT"}, d.path());
    // listord ends with 255 where the other two programs end with 99, and it puts the file name in
    // quotes.
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, ORD_BANNER + "Can't find input file: \"NOSUCH.DAT\"\n");

    std::vector<std::string> lines;
    // The entries run from F299 down to F0, so a run that sorts must change the file. At 36 bytes
    // a line they take 10,800 bytes, again more than the limit.
    for (int i = 300; i-- > 0;) lines.push_back(entry("F" + std::to_string(i) + ".ZIP", "1", "01/01/90", "d"));
    const std::string original = crlf(lines);
    d.write("FILES", original);
    d.write("P", crlf({"MISSING", "FILES"}));
    r = run_utility("listord", {"P"}, d.path(), file_limit(1000));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, ORD_BANNER + "Couldn't locate MISSING\n" + "Sorting: FILES\n" +
                         "I/O error writing the output file\n");
    EXPECT_EQ(d.read("FILES"), original);
    // Run again with room enough: the listing is sorted, nothing was lost.
    r = run_utility("listord", {"P"}, d.path());
    // MISSING is still in the parameter file, so a listing that cannot be found does not by itself
    // make the program fail.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(d.read("FILES.BAK"), original);
    // The expected order is that of the text, not of the numbers: F10.ZIP comes before F2.ZIP.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(d.read("FILES"), crlf(lines));
}

}  // namespace
}  // namespace cvn::test
