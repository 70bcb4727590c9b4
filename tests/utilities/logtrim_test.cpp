// The log packer: the backward scan in-process, and the program on logs made
// with the log record codec.
#include <gtest/gtest.h>

#include "global/log.h"
#include "platform/files.h"
#include "utilities/logtrim/logtrim.h"
#include "utilities/utility_run.h"

namespace cvn::test {
namespace {

// Record 0 is the filler; `headers` marks the records from 1 on.
logtrim::Scan scan(const std::vector<bool>& headers, int n) {
    // The count passed is one more than the flags because of the filler, and record i is looked up
    // at index i - 1. The at() call throws if the scan asks for a record past the end.
    return logtrim::scan_back(headers.size() + 1, n, [&](std::uint64_t i) -> std::optional<bool> {
        EXPECT_GE(i, 1u) << "the filler record is never read";
        return headers.at(i - 1);
    });
}

// The scan runs from record 7 back towards record 1 and counts headers. It gives the record from
// which the log is kept, or nothing when there is nothing to cut away.
TEST(LogtrimRules, ScanFindsTheNthHeaderFromTheEnd) {
    // Three calls: headers at records 1, 4 and 6.
    const std::vector<bool> log{true, false, false, true, false, true, false};
    struct Case {
        int n;
        std::optional<std::uint64_t> keep_from;
    } cases[] = {
        {1, 6},
        {2, 4},
        {3, std::nullopt},  // the third-last header is record 1: nothing to remove
        {4, std::nullopt},
        {0, 7},             // only the last record read stays
        {200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // A log shorter than the count is a normal outcome, so every row expects no error,
        // including those without a position.
        const auto s = scan(log, c.n);
        EXPECT_FALSE(s.error);
        EXPECT_EQ(s.keep_from, c.keep_from);
    }
    // One or two records: the scan is skipped, the log stays.
    EXPECT_EQ(scan({}, 0).keep_from, std::nullopt);
    EXPECT_EQ(scan({true}, 0).keep_from, std::nullopt);
    // Three records, filler included, are enough for a scan: the last header is record 2, and
    // record 1 can go.
    EXPECT_EQ(scan({true, true}, 1).keep_from, 2u);

    // An empty answer from the reader means that the record could not be read. The scan must
    // report that as an error and not mistake it for a line that is no header.
    const auto failed = logtrim::scan_back(10, 2, [](std::uint64_t) -> std::optional<bool> { return std::nullopt; });
    EXPECT_TRUE(failed.error);
}

// The count is kept in 8 bits: 259 - 256 is 3, 256 becomes 0 and -1 wraps to 255. A result of 0 is
// a valid count, so text that is not wholly a number has to give no value instead.
TEST(LogtrimRules, CountIsTakenModulo256) {
    EXPECT_EQ(logtrim::parse_count("3"), 3);
    EXPECT_EQ(logtrim::parse_count("259"), 3);
    EXPECT_EQ(logtrim::parse_count("256"), 0);
    EXPECT_EQ(logtrim::parse_count("-1"), 255);
    // A leading dollar sign marks a hexadecimal number.
    EXPECT_EQ(logtrim::parse_count("$10"), 16);
    EXPECT_EQ(logtrim::parse_count("three"), std::nullopt);
    EXPECT_EQ(logtrim::parse_count("3x"), std::nullopt);
    EXPECT_EQ(logtrim::parse_count(""), std::nullopt);
    // A null pointer is accepted and handled like an empty argument.
    EXPECT_EQ(logtrim::parse_count(nullptr), std::nullopt);
}

// Gives the record exactly as it lies in the file, so logs can be built and compared as plain
// strings.
std::string rec(const LOGLINE& l) {
    const auto b = l.bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
// 83 bytes is the length of one log record. The program tests compare packed logs with this
// constant, which is written out here independently of the codec.
const std::string FILLER(83, ' ');

// A log of `calls` calls, each a header and two lines; record 0 the filler.
std::vector<std::string> make_log(int calls) {
    // Call c starts at record 1 + 3 * (c - 1), and the whole log has 1 + 3 * calls records.
    std::vector<std::string> r{rec(LOGLINE::blank())};
    for (int c = 1; c <= calls; ++c) {
        // The first flag is set on this line alone and makes it the header of the call. The last
        // digit of the minute is c % 10, which lets a test recognise the call: 10:08 belongs to
        // call 8.
        r.push_back(rec(LOGLINE::entry(true, false, "12/20/26 10:0" + std::to_string(c % 10) + " Connected at 2400 Baud")));
        r.push_back(rec(LOGLINE::entry(false, true, "12/20/26 10:05 call " + std::to_string(c) + " private line")));
        r.push_back(rec(LOGLINE::entry(false, false, "12/20/26 10:09 OFF LINE")));
    }
    return r;
}
// Joins the records from index `from` to the end; an index past the end gives an empty string.
std::string join(const std::vector<std::string>& v, std::size_t from = 0) {
    std::string s;
    for (std::size_t i = from; i < v.size(); ++i) s += v[i];
    return s;
}

TEST(LogtrimProgram, KeepsTheLastCallsBehindAFreshFiller) {
    ScratchDir d;
    const auto log = make_log(10);
    // Makes sure that the codec's blank record and the constant agree before the packed log is
    // compared with the constant.
    ASSERT_EQ(log[0], FILLER);
    d.write("LOGFILE.CVN", join(log));
    const RunResult r = run_utility("logtrim", {"3"}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Log Packed.\n");
    // Calls 8, 9 and 10 start at record 1 + 7 * 3 = 22.
    const std::string packed = *d.read("LOGFILE.CVN");
    EXPECT_TRUE(packed == FILLER + join(log, 22));
    // Of records 0 to 30 the last nine, 22 to 30, stay; with the filler that makes 10 records or
    // 830 bytes.
    EXPECT_EQ(packed.size(), 10u * 83);
    // Skipping the 83 bytes of filler gives the first kept record, which has to be the header of
    // call 8.
    EXPECT_EQ(LOGLINE::from_bytes(std::span(reinterpret_cast<const uint8_t*>(packed.data()) + 83, 83)).LINE,
              "12/20/26 10:08 Connected at 2400 Baud");
    // The working copy must be gone when the program ends.
    EXPECT_EQ(d.names(), (std::vector<std::string>{"LOGFILE.CVN"}));
}

// With 4 calls and a count of 4, the fourth-last header is record 1, so nothing lies between it
// and the filler. That is a success with exit code 0, told apart from real packing only by the
// message.
TEST(LogtrimProgram, NothingToRemoveLeavesTheLogAsItIs) {
    struct Case {
        const char* what;
        int calls;
        std::string arg;
    } cases[] = {
        {"more calls asked than there are", 4, "9"},
        {"exactly as many calls", 4, "4"},
        {"more records asked than there are", 2, "200"},
        {"one record only", 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        const std::string log = join(make_log(c.calls));
        d.write("logfile.cvn", log);
        const RunResult r = run_utility("logtrim", {c.arg}, d.path());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "Log is Packed.\n");
        EXPECT_TRUE(d.read("logfile.cvn") == log);
        EXPECT_EQ(d.names(), (std::vector<std::string>{"logfile.cvn"}));
    }
}

// With a count of 0 no header is looked for. Five calls make records 0 to 15, and record 15 alone
// stays behind the filler, although it is not a header.
TEST(LogtrimProgram, CountZeroKeepsOnlyTheLastRecord) {
    ScratchDir d;
    const auto log = make_log(5);
    d.write("logfile.cvn", join(log));
    const RunResult r = run_utility("logtrim", {"0"}, d.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Log Packed.\n");
    // The log keeps its spelling on this disk.
    EXPECT_TRUE(d.read("logfile.cvn") == FILLER + log.back());
    EXPECT_EQ(d.names(), (std::vector<std::string>{"logfile.cvn"}));
}

// The argument is checked before the log is looked for: in the same empty directory a missing or
// unreadable count gives the syntax text, and a good count gives the missing-file message.
TEST(LogtrimProgram, ErrorsEndWith99AndNeverChangeTheLog) {
    const std::string SYNTAX =
        "\nSyntax is:  LOGTRIM 000\n    Where:  000 is the number of log entries to leave active.\n\n";
    ScratchDir d;
    RunResult r = run_utility("logtrim", {}, d.path());
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, SYNTAX);
    r = run_utility("logtrim", {"many"}, d.path());
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, SYNTAX);
    r = run_utility("logtrim", {"3"}, d.path());
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, "Logfile not found!\n");

    // A torn last record.
    const std::string torn = join(make_log(5)) + "partial";
    // 16 records are 1328 bytes and the tail adds 7, so the size of 1335 is no multiple of 83 and
    // the program must stop before packing.
    d.write("LOGFILE.CVN", torn);
    r = run_utility("logtrim", {"1"}, d.path());
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, "LOGFILE.CVN holds " + std::to_string(torn.size()) +
                         " bytes, not a whole number of 83-byte log records; it was left unchanged.\n");
    EXPECT_TRUE(d.read("LOGFILE.CVN") == torn);

    // No room for the packed copy.
    const std::string log = join(make_log(30));
    d.write("LOGFILE.CVN", log);
    // 20 of the 30 calls would stay: 60 records and the filler, 5063 bytes, which is more than the
    // limit of 2000. The write therefore fails part of the way through.
    r = run_utility("logtrim", {"20"}, d.path(), file_limit(2000));
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.out, "Disk error packing userfile\n");
    EXPECT_TRUE(d.read("LOGFILE.CVN") == log);
    // The half-written copy is removed as well, so a failed run leaves no second file behind.
    EXPECT_EQ(d.names(), (std::vector<std::string>{"LOGFILE.CVN"}));
}

TEST(LogtrimProgram, ALogInUseByANodeIsNotTouched) {
    ScratchDir d;
    const std::string log = join(make_log(6));
    d.write("LOGFILE.CVN", log);
    // A node in the middle of a flush holds the log.
    platform::File held = platform::open_file((d / "LOGFILE.CVN").string(), platform::OpenMode::read_write);
    // Without the open handle the program would simply pack the log, and the test would say
    // nothing about sharing.
    ASSERT_TRUE(held);
    const RunResult r = run_utility("logtrim", {"2"}, d.path());
    EXPECT_EQ(r.exit_code, 99);
    // A log that cannot be opened gives the same message and exit code as one that does not exist.
    EXPECT_EQ(r.out, "Logfile not found!\n");
    held.close();
    EXPECT_TRUE(d.read("LOGFILE.CVN") == log);
}

}  // namespace
}  // namespace cvn::test
