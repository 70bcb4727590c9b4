// The listing rules the three listing utilities share, and each utility's
// line transformation, in-process.
#include <gtest/gtest.h>

#include "utilities/listhue/listhue.h"
#include "utilities/listhue/listing.h"
#include "utilities/listord/listord.h"
#include "utilities/listvfy/listvfy.h"
#include "utilities/listing_fixtures.h"

namespace cvn::test {
namespace {

// The old extension starts at the first dot after the last backslash, slash or colon. So "A.B.C"
// becomes "A.BAK" and not "A.B.BAK", while the dot in "CVN.DIR" belongs to a directory and is left
// alone. For "D:." the name part is just the dot; cutting there leaves "D:", and ".C" is added to
// it.
TEST(ListingNames, BackupAndColourNamesReplaceOnlyTheOwnExtension) {
    struct Case {
        const char* name;
        const char* ext;
        const char* want;
    } cases[] = {
        {"FILES", ".BAK", "FILES.BAK"},
        {"FILES.TXT", ".BAK", "FILES.BAK"},
        {"FILES.TXT", ".C", "FILES.C"},
        {"A.B.C", ".BAK", "A.BAK"},
        {"C:\\CVN.DIR\\FILES", ".BAK", "C:\\CVN.DIR\\FILES.BAK"},
        {"C:\\CVN.DIR\\FILES", ".C", "C:\\CVN.DIR\\FILES.C"},
        {"C:\\CVN.DIR\\FILES.LST", ".BAK", "C:\\CVN.DIR\\FILES.BAK"},
        {"CVN.DIR/FILES", ".BAK", "CVN.DIR/FILES.BAK"},
        {"D:FILES.TXT", ".BAK", "D:FILES.BAK"},
        {"D:.", ".C", "D:.C"},
    };
    for (const auto& c : cases) {
        // The rows share one expectation, so the trace is what tells which name failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listing::replace_extension(c.name, c.ext), c.want);
    }
}

// Since the text ends at the first space, a line that begins with one gives an empty name, the
// same result as an empty line.
TEST(ListingNames, ParameterLineGivesTextBeforeTheFirstSpaceUpperCasedAndCut) {
    EXPECT_EQ(listing::listing_name("c:\\cvn\\files  the public area"), "C:\\CVN\\FILES");
    EXPECT_EQ(listing::listing_name(""), "");
    EXPECT_EQ(listing::listing_name("   leading"), "");
    // 100 characters go in and 64 come out, so the upper-casing and the length limit are checked
    // together.
    const std::string longer(100, 'x');
    EXPECT_EQ(listing::listing_name(longer), std::string(64, 'X'));
    // Bytes outside ASCII letters pass unchanged.
    EXPECT_EQ(listing::listing_name("\x81\xff\x01z"), "\x81\xff\x01Z");
}

TEST(ListingLines, EntryLineHasADotWithinItsFirstNineCharacters) {
    // Eight characters stand before this dot, which makes it the ninth character and the last
    // position that counts. In "ABCDEFGHI.ZIP" below it is the tenth, and the line is no longer an
    // entry.
    EXPECT_TRUE(listing::is_entry_line("ABCDEFGH.ZIP"));
    EXPECT_TRUE(listing::is_entry_line(".PROFILE"));
    EXPECT_FALSE(listing::is_entry_line("ABCDEFGHI.ZIP"));
    // A continuation line may mention a file name; its dot comes too late in the line to turn it
    // into an entry.
    EXPECT_FALSE(listing::is_entry_line(more("see README.TXT")));
    EXPECT_FALSE(listing::is_entry_line(""));
}

// A row matches when the line begins with a colour name, in either case. "greenhouse" begins with
// both "green" and "greenh" and must give the bright code, so the bright names have to be tried
// before the plain ones.
TEST(Listhue, ColourNamesFollowTheTableAndTheBrightNamesFirst) {
    struct Case {
        const char* line;
        std::optional<std::string> code;
    } cases[] = {
        {"redh", "1;40;31"},      {"REDH", "1;40;31"},        {"red", "40;31"},
        {"greenh", "1;40;32"},    {"green", "40;32"},         {"yellowh", "1;40;33"},
        {"yellow", "40;33"},      {"blueh", "1;40;34"},       {"blue", "40;34"},
        {"magentah", "1;40;35"},  {"magenta", "40;35"},       {"cyanh", "1;40;36"},
        {"cyan", "40;36"},        {"whiteh", "1;40;37"},      {"white", "40;37"},
        {"greyh", "1;40;37"},     {"grayh", "1;40;37"},       {"grey", "0;37"},
        {"gray", "0;37"},         {"none", ""},               {"ignore", ""},
        // A name must begin the line: a colour inside other text is refused.
        {"ltgreen", std::nullopt}, {"bright red", std::nullopt}, {"", std::nullopt},
        {" green", std::nullopt},  {"purple", std::nullopt},
        // Text after the name does not matter; the longest bright name wins.
        {"GREEN  file names", "40;32"}, {"greenhouse", "1;40;32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The comparison is between optionals, so an empty code ("none", "ignore") and no code at
        // all (an unknown name) stay two different answers.
        EXPECT_EQ(listhue::colour_code(c.line), c.code);
    }
    EXPECT_EQ(listhue::colour_sequence("1;40;32"), "\x1b[1;40;32m");
    // An empty code must not be wrapped: ESC [ m with no number is itself a command that resets
    // the terminal's attributes.
    EXPECT_EQ(listhue::colour_sequence(""), "");
}

TEST(Listhue, ColoursGoInFrontOfTheColumnsOfTheLineAsRead) {
    // The markers are given in the order header, name, size, date, text. Readable tags instead of
    // escape sequences show exactly where each one lands.
    const listhue::Colours c{"<H>", "<N>", "<S>", "<D>", "<T>"};
    const std::string e = entry("A.ZIP", "1234", "03/07/91", "An archive");
    const std::vector<std::string> in{"Header", "Second header", e, more("more"), entry("B.ZIP", "1", "03/07/91", "b")};
    const auto out = listhue::colour_listing(in, c);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[0], "<H>Header");
    // The header colour is put in front of the first line alone; later header lines and
    // continuation lines pass through unchanged.
    EXPECT_EQ(out[1], "Second header");
    // The cuts lie at 0, 12, 22 and 32 of the line as it was read. Colours already inserted must
    // not shift them, or the later ones would land inside the wrong column.
    EXPECT_EQ(out[2], "<N>" + e.substr(0, 12) + "<S>" + e.substr(12, 10) + "<D>" + e.substr(22, 10) + "<T>" +
                          e.substr(32));
    EXPECT_EQ(out[3], more("more"));
    EXPECT_EQ(out[4].substr(0, 3), "<N>");

    // A first line that is an entry gets no header colour; a short entry line
    // takes the colours that fall beyond its end at its end.
    const auto short_out = listhue::colour_listing({"A.ZIP"}, c);
    // The line has 5 characters, so the positions 12, 22 and 32 all lie beyond its end. The
    // reversed order <T><D><S> is what inserting from the last column back to the first gives,
    // each colour going to the end of the line as it then stands.
    EXPECT_EQ(short_out[0], "<N>A.ZIP<T><D><S>");

    // NONE inserts nothing at all for its column.
    const listhue::Colours none{"", "<N>", "", "<D>", ""};
    // With size and text colours empty, name and size stay one uncut piece of 22 characters, and
    // the text simply follows the date.
    EXPECT_EQ(listhue::colour_listing({"Head", e}, none)[1],
              "<N>" + e.substr(0, 22) + "<D>" + e.substr(22));
    EXPECT_EQ(listhue::colour_listing({"Head", e}, none)[0], "Head");
}

// The name and the description come from the listing line; size and date come from the directory
// entry. The old values "1" and "01/01/90" differ from the file's, so a value left standing would
// show.
TEST(Listvfy, EntryIsRebuiltFromTheFileOrMarkedOffline) {
    const std::string e = entry("A.ZIP", "1", "01/01/90", "An archive");
    platform::DirEntry f;
    f.name = "A.ZIP";
    f.size = 123456;
    // The date sits in the upper 16 bits: years since 1980 from bit 25, month from bit 21, day
    // from bit 16. Here 1980 + 11 is 1991; the time of day in the lower half is 0.
    f.time = static_cast<uint32_t>((11u << 25) | (3u << 21) | (7u << 16));  // 1991-03-07
    EXPECT_EQ(listvfy::rebuild_entry(e, f), entry("A.ZIP", "123456", "03/07/91", "An archive"));

    const std::string off = listvfy::rebuild_entry(e, std::nullopt);
    // The widths add up to the normal layout: 13 for the name, 8 for " OFFLINE", 10 blanks where
    // the date was and 2 before the text, so the description still starts at 33.
    EXPECT_EQ(off, std::string("A.ZIP") + std::string(8, ' ') + " OFFLINE" + std::string(10, ' ') + "  An archive");
    EXPECT_EQ(off.substr(33), "An archive");
    // When the file comes back, the next check restores size and date.
    EXPECT_EQ(listvfy::rebuild_entry(off, f), entry("A.ZIP", "123456", "03/07/91", "An archive"));

    // A line shorter than the columns keeps its name padded to 13 columns.
    EXPECT_EQ(listvfy::rebuild_entry("A.ZIP", f), entry("A.ZIP", "123456", "03/07/91", ""));
    // With no description the line ends after the blank date, at 13 + 8 + 10 = 31 characters.
    EXPECT_EQ(listvfy::rebuild_entry("A.ZIP", std::nullopt), "A.ZIP        " + std::string(" OFFLINE") + std::string(10, ' '));
    // A size wider than the column is written whole.
    f.size = 1234567890;
    // Ten digits need more room than the 8 that " OFFLINE" fills. No digit is lost; what follows
    // the size moves to the right, still behind two blanks.
    EXPECT_EQ(listvfy::rebuild_entry(e, f).substr(13, 12), "1234567890  ");

    EXPECT_EQ(listvfy::entry_file_name(e), "A.ZIP");
    // Without a blank the whole line is the file name.
    EXPECT_EQ(listvfy::entry_file_name("NOSPACE.TXT"), "NOSPACE.TXT");
}

// An entry and the continuation lines below it move as one block, and the lines before the first
// entry keep their place at the top.
TEST(Listord, EntriesSortWithTheirContinuationLinesBehindTheHeader) {
    const std::vector<std::string> in{
        "Header 1", "Header 2", "Header 3",
        entry("B.ZIP", "1", "01/01/91", "bee"), more("b2"),
        entry("A.ZIP", "1", "01/01/91", "ay"), more("a2"),
        entry("C.ZIP", "1", "01/01/91", "see"), more("c2"),
    };
    const std::vector<std::string> want{
        "Header 1", "Header 2", "Header 3",
        entry("A.ZIP", "1", "01/01/91", "ay"), more("a2"),
        entry("B.ZIP", "1", "01/01/91", "bee"), more("b2"),
        entry("C.ZIP", "1", "01/01/91", "see"), more("c2"),
    };
    EXPECT_EQ(listord::sort_listing(in), want);
}

// The sort has to be stable: the three B.ZIP entries compare equal without regard to case and must
// keep their order, each with its own continuation lines.
TEST(Listord, SameNamesAllStayInListingOrderAndKeysIgnoreCase) {
    const std::vector<std::string> in{
        entry("b.zip", "1", "01/01/91", "first b"), more("first b more"),
        entry("A.ZIP", "1", "01/01/91", "a"),
        entry("B.ZIP", "2", "01/01/91", "second b"), more("second b more"),
        entry("b.zip", "3", "01/01/91", "third b"),
    };
    const std::vector<std::string> want{
        in[2], in[0], in[1], in[3], in[4], in[5],
    };
    EXPECT_EQ(listord::sort_listing(in), want);
    EXPECT_EQ(listord::entry_key("  a.zip      ignored"), "A.ZIP");
    // The key is at most 12 characters long, the length of an 8.3 name, so the X is cut off.
    EXPECT_EQ(listord::entry_key("LONGNAME.ZIPX and more"), "LONGNAME.ZIP");
}

TEST(Listord, ListingWithoutEntriesOrWithManyEntriesKeepsEveryLine) {
    const std::vector<std::string> text{"just", "text", ""};
    EXPECT_EQ(listord::sort_listing(text), text);

    // Far more than the 500 names the old table held.
    std::vector<std::string> in{"Header"};
    // The body sees i from 1499 down to 0, so the names arrive in exactly the reverse of the
    // wanted order.
    for (int i = 1500; i-- > 0;) {
        char name[16];
        // The zero padding makes the order of the names the same as the order of the numbers.
        std::snprintf(name, sizeof name, "F%05d.ZIP", i);
        in.push_back(entry(name, "1", "01/01/91", "d"));
        in.push_back(more(name));
    }
    const auto out = listord::sort_listing(in);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[0], "Header");
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.ZIP", i);
        ASSERT_EQ(out[1 + 2 * i], entry(name, "1", "01/01/91", "d"));
        ASSERT_EQ(out[2 + 2 * i], more(name));
    }
}

}  // namespace
}  // namespace cvn::test
