// The user file: lookup, insertion, the alias scan, the write-back at logoff,
// and the opens shared with other nodes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "global/dates.h"
#include "global/log.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/log.h"
#include "host/session/serial.h"
#include "host/users/userfile.h"
#include "tests/host/host_fixture.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/signals.h"

namespace cvn::test {
namespace {

using host::FIND_USER;
using host::INSERT_USER;
using host::NAME_IN_USE;
using host::SAVE_USER;

constexpr std::size_t REC = USERRECORD::SIZE;

// A record whose CALLING_FROM tells copies of equal names apart.
USERRECORD user(const std::string& name, const std::string& tag = "") {
    USERRECORD u;
    u.NAME = name;
    u.CALLING_FROM = tag.empty() ? "FROM " + name : tag;
    u.PASSWORD = "PW";
    u.ACCESSLEVEL = 20;
    u.TIME_ALLOWED = 60;
    return u;
}

std::vector<std::uint8_t> encode_all(const std::vector<USERRECORD>& users) {
    std::vector<std::uint8_t> b;
    for (const auto& u : users) {
        const auto r = u.bytes();
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

class UsersFixture : public HostFixture {
protected:
    UsersFixture() { h.session.mode = LOCAL; }

    std::string user_file() const { return board("USERFILE.CVN"); }

    void write_users(const std::vector<USERRECORD>& users) {
        ASSERT_EQ(platform::write_file_bytes(user_file(), encode_all(users)), 0);
    }
    void write_names(const std::vector<std::string>& names) {
        std::vector<USERRECORD> users;
        for (const auto& n : names) users.push_back(user(n));
        write_users(users);
    }
    std::vector<USERRECORD> read_users() const {
        std::vector<std::uint8_t> b;
        EXPECT_EQ(platform::read_file_bytes(user_file(), b), 0);
        std::vector<USERRECORD> out;
        for (std::size_t off = 0; off + REC <= b.size(); off += REC)
            out.push_back(USERRECORD::from_bytes(std::span<const std::uint8_t>(b).subspan(off, REC)));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& u : read_users()) out.push_back(u.NAME);
        return out;
    }

    // A caller on the modem line, so the test reads what the caller got.
    void remote_caller() {
        line.set_carrier(true);
        ASSERT_EQ(host::COM_INSTALL(h, 1), 0);
        h.session.mode = REMOTE;
    }
    std::string sent() {
        host::SERIAL_POLL(h);
        return line.take_output();
    }

    // The texts of the node's log lines (after the date and time).
    std::vector<std::string> log_texts() const {
        std::vector<std::uint8_t> b;
        std::vector<std::string> out;
        if (platform::read_file_bytes(board("TEMPLOG.1"), b) != 0) return out;
        for (std::size_t off = 0; off + LOGLINE::SIZE <= b.size(); off += LOGLINE::SIZE) {
            const auto l = LOGLINE::from_bytes(std::span<const std::uint8_t>(b).subspan(off, LOGLINE::SIZE));
            out.push_back(l.LINE.size() > 15 ? l.LINE.substr(15) : l.LINE);
        }
        return out;
    }
    bool logged(const std::string& text) const {
        const auto lines = log_texts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    void network(unsigned delay) {
        SETBIT(h.config.FLAGS, UNDER_NETWORK, true);
        h.config.NETWORK_DELAY = static_cast<std::uint16_t>(delay);
    }
};

// ------------------------------------------------------------ insertion

// The insertion as the board's documentation gives it, one record at a
// time over a list: the file and the number of dots INSERT_USER must match.
struct Shifted {
    std::vector<std::pair<std::string, std::string>> file;  // NAME, CALLING_FROM
    int dots = 0;
};
Shifted one_by_one(std::vector<std::pair<std::string, std::string>> f, const std::pair<std::string, std::string>& nw) {
    Shifted r;
    auto put = [&](long at, const std::pair<std::string, std::string>& v) {
        if (at >= static_cast<long>(f.size())) f.resize(static_cast<std::size_t>(at) + 1);
        f[static_cast<std::size_t>(at)] = v;
    };
    if (f.empty()) {
        put(0, nw);
        r.file = f;
        return r;
    }
    long n = static_cast<long>(f.size());
    auto rec = f[static_cast<std::size_t>(n - 1)];
    long pos = n;
    if (!(rec.first < nw.first)) {
        do {
            put(pos, rec);
            n = n - 1;
            if (n / 10 == 0) ++r.dots;
            rec = f[static_cast<std::size_t>(n)];
            pos = n + 1;
        } while (!(rec.first < nw.first || n < 1));
        if (n < 1 && f[0].first > nw.first) {
            put(1, f[0]);
            pos = 0;
        }
    }
    put(pos, nw);
    r.file = f;
    return r;
}

struct InsertCase {
    const char* what;
    std::vector<std::string> names;
    std::string new_name;
    std::vector<std::string> expect;
    int dots;
};

class InsertTable : public UsersFixture, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertTable, LandsInItsPlaceWithTheDots) {
    const InsertCase& c = GetParam();
    write_names(c.names);
    remote_caller();
    sent();
    EXPECT_TRUE(INSERT_USER(h, user(c.new_name)));
    EXPECT_EQ(names(), c.expect);
    EXPECT_EQ(sent(), std::string(static_cast<std::size_t>(c.dots), '.'));
    EXPECT_FALSE(h.users.file.is_open());
}

std::vector<std::string> letters(char from, char to) {
    std::vector<std::string> v;
    for (char c = from; c <= to; ++c) v.emplace_back(1, c);
    return v;
}
std::vector<std::string> with(std::vector<std::string> v, const std::string& add) {
    v.push_back(add);
    std::sort(v.begin(), v.end());
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Users, InsertTable,
    ::testing::Values(
        InsertCase{"empty file", {}, "JOHN", {"JOHN"}, 0},
        InsertCase{"front of three", {"B", "D", "F"}, "A", {"A", "B", "D", "F"}, 3},
        InsertCase{"back of three", {"B", "D", "F"}, "G", {"B", "D", "F", "G"}, 0},
        InsertCase{"middle", {"B", "D", "F"}, "E", {"B", "D", "E", "F"}, 2},
        InsertCase{"before the only one", {"M"}, "A", {"A", "M"}, 1},
        InsertCase{"after the only one", {"M"}, "Z", {"M", "Z"}, 0},
        InsertCase{"prefix sorts first", {"JOHN SMITH"}, "JOHN", {"JOHN", "JOHN SMITH"}, 1},
        InsertCase{"front of twenty", letters('B', 'U'), "A", with(letters('B', 'U'), "A"), 10},
        InsertCase{"past the dot zone", letters('A', 'T'), "PP", with(letters('A', 'T'), "PP"), 0},
        InsertCase{"edge of the dot zone", letters('A', 'T'), "JJ", with(letters('A', 'T'), "JJ"), 1},
        InsertCase{"code page order", {"ZED", "\x8E" "BEL"}, "\x80" "MILE", {"ZED", "\x80" "MILE", "\x8E" "BEL"}, 2}),
    [](const ::testing::TestParamInfo<InsertCase>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Random files with repeated names and prefixes: the file, byte for byte in
// the names and tags, and the dots are those of the one-by-one shift. Every
// fourth file is out of order (as a sysop's edit of a name can leave it):
// the new record still goes where the shift from the end puts it, and no
// record is lost.
TEST_F(UsersFixture, InsertionMatchesTheOneByOneShift) {
    std::mt19937 rng(6);
    const std::vector<std::string> pool = {"A", "AB", "ABC", "B", "BA", "C", "CC", "D", "E", "EE", "F"};
    remote_caller();
    for (int round = 0; round < 240; ++round) {
        h.os.map_files = round % 2 == 0;
        const std::size_t count = rng() % 25;
        std::vector<std::pair<std::string, std::string>> ref;
        for (std::size_t i = 0; i < count; ++i) ref.emplace_back(pool[rng() % pool.size()], "");
        if (round % 4 == 3)
            std::shuffle(ref.begin(), ref.end(), rng);
        else
            std::sort(ref.begin(), ref.end());
        std::vector<USERRECORD> users;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            ref[i].second = "T" + std::to_string(i);
            users.push_back(user(ref[i].first, ref[i].second));
        }
        write_users(users);
        const std::pair<std::string, std::string> nw{pool[rng() % pool.size()], "NEW"};
        const bool there = std::any_of(ref.begin(), ref.end(), [&](const auto& r) { return r.first == nw.first; });
        const Shifted want = there ? Shifted{ref, 0} : one_by_one(ref, nw);
        sent();
        // A name already in the file is never added twice.
        ASSERT_EQ(INSERT_USER(h, user(nw.first, nw.second)), !there) << "round " << round;
        ASSERT_EQ(h.users.name_taken, there);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& u : read_users()) got.emplace_back(u.NAME, u.CALLING_FROM);
        ASSERT_EQ(got, want.file) << "round " << round;
        ASSERT_EQ(sent(), std::string(static_cast<std::size_t>(want.dots), '.')) << "round " << round;
    }
}

// A node that dies in the middle of a registration (stopped after k record
// writes, or after the new file was moved into place) leaves the user file
// as it was or with the new record, every record exactly once, in order.
TEST_F(UsersFixture, NodeKilledMidInsertionLeavesTheFileBeforeOrAfter) {
    std::vector<std::string> originals;
    for (int i = 0; i < 50; ++i) originals.push_back("N" + std::to_string(10 + i));
    for (const std::string newcomer : {"AAA", "N345", "ZZZ"}) {
        auto after = originals;
        after.insert(std::upper_bound(after.begin(), after.end(), newcomer), newcomer);
        for (const int k : {1, 2, 25, 50, 51, 52, -1, -26, -51, -52}) {
            SCOPED_TRACE(newcomer + " k = " + std::to_string(k));
            // Negative: the same without the mapping. 51 writes make the new
            // file; the 52nd stop comes after the move.
            h.os.map_files = k > 0;
            write_names(originals);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int writes = 0;
                h.os.after_user_write = [&] {
                    if (++writes == std::abs(k)) ::_exit(0);
                };
                INSERT_USER(h, user(newcomer));
                ::_exit(3);  // more writes than expected: not stopped
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(platform::file_size(user_file()) % static_cast<std::int64_t>(REC), 0);
            EXPECT_EQ(names(), std::abs(k) < 52 ? originals : after);
        }
    }
    // The next insertion clears what a stopped one left behind.
    h.os.after_user_write = nullptr;
    ASSERT_TRUE(INSERT_USER(h, user("MMM")));
    EXPECT_EQ(names().size(), 52u);
}

// A part record at the end (a write cut short elsewhere) is not a user: the
// count ignores it and the next insertion makes the file whole again.
TEST_F(UsersFixture, PartRecordAtTheEndIsWrittenOver) {
    auto bytes = encode_all({user("ANN"), user("BOB")});
    bytes.resize(bytes.size() + 400, 'x');
    ASSERT_EQ(platform::write_file_bytes(user_file(), bytes), 0);

    USERRECORD key;
    key.NAME = "BOB";
    EXPECT_TRUE(FIND_USER(h, false, key));
    EXPECT_EQ(h.users.user_count, 2);

    ASSERT_TRUE(INSERT_USER(h, user("CAT")));
    EXPECT_EQ(platform::file_size(user_file()), static_cast<std::int64_t>(3 * REC));
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN", "BOB", "CAT"}));
    EXPECT_TRUE(logged("Userfile ends in a part record of 400 bytes; written over"));
}

// ------------------------------------------------------------ lookup

TEST_F(UsersFixture, FindsEveryUserAndNobodyElse) {
    std::vector<std::string> all;
    for (int i = 0; i < 300; ++i) all.push_back("USER " + std::to_string(100000 + i * 7));
    write_names(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        USERRECORD key;
        key.NAME = all[i];
        long number = -1;
        bool found = false;
        ASSERT_TRUE(FIND_USER(h, false, key, number, found)) << all[i];
        EXPECT_TRUE(found);
        EXPECT_EQ(number, static_cast<long>(i));
        EXPECT_EQ(key.CALLING_FROM, "FROM " + all[i]);
        EXPECT_EQ(h.users.user_number, static_cast<long>(i));
    }
    for (const std::string missing : {"USER 100001", "A", "ZZZ", "USER 1000", ""}) {
        USERRECORD key = user(missing, "UNTOUCHED");
        EXPECT_FALSE(FIND_USER(h, false, key)) << missing;
        EXPECT_FALSE(h.users.found);
        EXPECT_EQ(key.CALLING_FROM, "UNTOUCHED");
    }
    EXPECT_FALSE(h.users.file.is_open());
}

// Only the first 20 characters of a stored name take part, so a name longer
// than that is never found by itself; names of 20 are.
TEST_F(UsersFixture, NameOverTwentyCharactersNeverFound) {
    const std::string twenty = "ABCDEFGHIJ KLMNOPQRS";          // 20
    const std::string longer = "BARTHOLOMEW VANDERSLOOT";       // 23
    const std::string thirty = "ZACHARY QUINTUS MONTGOMERY-LEE";  // 30
    ASSERT_EQ(twenty.size(), 20u);
    write_names({"AARON", twenty, longer, thirty});
    for (const auto& [name, expect] :
         std::vector<std::pair<std::string, bool>>{{twenty, true}, {longer, false}, {thirty, false}, {"AARON", true}}) {
        USERRECORD key;
        key.NAME = name;
        EXPECT_EQ(FIND_USER(h, false, key), expect) << name;
    }
    // What the lookup sees of the long name is its first 20 characters.
    USERRECORD key;
    key.NAME = longer.substr(0, 20);
    ASSERT_TRUE(FIND_USER(h, false, key));
    EXPECT_EQ(key.NAME, longer);
}

TEST_F(UsersFixture, EmptyAndMissingFiles) {
    USERRECORD key = user("ANYONE");
    EXPECT_FALSE(platform::file_exists(user_file()));
    EXPECT_FALSE(FIND_USER(h, false, key));
    EXPECT_TRUE(platform::file_exists(user_file()));
    EXPECT_EQ(platform::file_size(user_file()), 0);
    key.NAME = "";
    EXPECT_FALSE(FIND_USER(h, false, key));  // an empty key finds nobody either
    EXPECT_FALSE(NAME_IN_USE(h, "ANYONE"));
    EXPECT_FALSE(NAME_IN_USE(h, ""));
}

// keep_open holds the file exclusive until the caller's write.
TEST_F(UsersFixture, KeepOpenHoldsTheFileForTheWrite) {
    write_names({"ANN", "BOB", "CAT"});
    USERRECORD key;
    key.NAME = "BOB";
    long number = -1;
    bool found = false;
    ASSERT_TRUE(FIND_USER(h, true, key, number, found));
    EXPECT_EQ(platform::open_file(user_file(), platform::OpenMode::read).error(), platform::dos_error::access_denied);
    key.PHONE_NUMBER = "555-1234";
    EXPECT_TRUE(host::write_user_at(h, number, key));
    EXPECT_FALSE(h.users.file.is_open());
    EXPECT_EQ(read_users()[1].PHONE_NUMBER, "555-1234");
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN", "BOB", "CAT"}));
}

// ------------------------------------------------------------ alias scan

TEST_F(UsersFixture, NameOrAliasInUse) {
    auto ann = user("ANN LEE");
    ann.ALIAS = "Sparrow";
    auto bob = user("BOB RAY");
    bob.ALIAS = "HAWK";
    write_users({ann, bob});
    EXPECT_TRUE(NAME_IN_USE(h, "bob ray"));
    EXPECT_TRUE(NAME_IN_USE(h, "  ann lee "));
    EXPECT_TRUE(NAME_IN_USE(h, "SPARROW"));
    EXPECT_TRUE(NAME_IN_USE(h, "hawk"));
    EXPECT_FALSE(NAME_IN_USE(h, "EAGLE"));
    EXPECT_FALSE(NAME_IN_USE(h, "ANN"));
}

// ------------------------------------------------------------ opening

// Another node holds the file: retried once a second, given up after
// NETWORK_DELAY seconds with the message to the caller and the log.
TEST_F(UsersFixture, LockedFileRetriedThenGivenUp) {
    write_names({"ANN"});
    network(3);
    remote_caller();
    sent();
    platform::File other = platform::open_file(user_file(), platform::OpenMode::read_write);
    ASSERT_TRUE(other.is_open());
    const double before = clock.monotonic();
    USERRECORD key;
    key.NAME = "ANN";
    EXPECT_FALSE(FIND_USER(h, false, key));
    EXPECT_NEAR(clock.monotonic() - before, 3.0, 0.5);
    EXPECT_NE(sent().find("Userfile is unavailable. Open Failed"), std::string::npos);
    EXPECT_TRUE(logged("Userfile is unavailable. Open Failed"));
}

// The other node lets go within the delay: the waiting node has the file
// at that moment, not at its next whole second of retrying.
TEST_F(UsersFixture, LockedFileRetriedUntilReleased) {
    write_names({"ANN"});
    network(15);
    platform::File other = platform::open_file(user_file(), platform::OpenMode::read_write);
    clock.after(4.5, [&] { other.close(); });
    const double before = clock.monotonic();
    EXPECT_TRUE(INSERT_USER(h, user("BOB")));
    EXPECT_NEAR(clock.monotonic() - before, 4.5, 0.01);
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN", "BOB"}));
}

// NETWORK_DELAY 0 never times out; readers do not wait for readers.
TEST_F(UsersFixture, NoDelayWaitsAsLongAsItTakesReadersShare) {
    write_names({"ANN"});
    network(0);
    platform::File reader = platform::open_file(user_file(), platform::OpenMode::read);
    ASSERT_TRUE(reader.is_open());
    USERRECORD key;
    key.NAME = "ANN";
    const double before = clock.monotonic();
    EXPECT_TRUE(FIND_USER(h, false, key));  // shared beside the reader
    EXPECT_EQ(clock.monotonic(), before);
    clock.after(100, [&] { reader.close(); });
    EXPECT_TRUE(INSERT_USER(h, user("BOB")));  // exclusive: waits for the reader
    EXPECT_GE(clock.monotonic() - before, 100);
}

// Without a network a refused open is not retried: the disk error is fatal.
TEST_F(UsersFixture, RefusedOpenWithoutNetworkEndsWith99) {
    write_names({"ANN"});
    remote_caller();
    sent();
    platform::File other = platform::open_file(user_file(), platform::OpenMode::read_write);
    USERRECORD key;
    key.NAME = "ANN";
    EXPECT_EQ(host::run_until_halt(h, [&] { FIND_USER(h, false, key); }), 99);
    EXPECT_NE(sent().find("Fatal Disk Error! System terminating."), std::string::npos);
    other.close();
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN"}));
}

TEST_F(UsersFixture, MissingWorkDirectoryEndsWith99) {
    h.config.WORK_DIRECTORY = dir + "/NOT-THERE";
    USERRECORD key;
    key.NAME = "ANN";
    EXPECT_EQ(host::run_until_halt(h, [&] { INSERT_USER(h, key); }), 99);
}

// ------------------------------------------------------------ write-back

class UsersSave : public UsersFixture {
protected:
    UsersSave() {
        // Logged on at 09:40 today, 25 minutes on line, in conference 3.
        h.session.logon_time = h.os.clock->now();
        h.session.logon_time.hour = 9;
        h.session.logon_time.minute = 40;
        h.session.seconds_on = 25 * 60 + 59;
        h.session.conference = 3;
    }
    std::int32_t packed(int y, int mo, int d, int hr, int mi) {
        return pack_date_time(DateTimeFields{y, mo, d, hr, mi, 0});
    }
    double caller_number() { return host::READ_CALLER_NUMBER(h); }
};

TEST_F(UsersSave, MergesTheCallersChangesWithTheFileCopy) {
    // The file copy, as another node or the sysop's editor left it.
    USERRECORD file = user("JOHN SMITH");
    file.CALLING_FROM = "EDITED TOWN";
    file.PHONE_NUMBER = "555-0000";
    file.POST_LINES = 99;
    file.K_DOWNLOAD_LIMIT = 777;
    file.FIRST_CALL = packed(2020, 1, 2, 3, 4);
    file.MAINT_DATE = packed(2025, 5, 6, 7, 8);
    file.TIME_ON = 10;
    file.TIMESON = 41;
    file.LAST_ON = packed(2026, 3, 10, 8, 0);  // earlier today
    file.ACCESSLEVEL = 5;
    write_users({user("ANN"), file, user("ZOE")});

    // The caller's copy in memory.
    USERRECORD& mine = h.session.user;
    mine = file;
    mine.CALLING_FROM = "MY TOWN";
    mine.PHONE_NUMBER = "555-9999";
    mine.POST_LINES = 1;
    mine.K_DOWNLOAD_LIMIT = 1;
    mine.FIRST_CALL = 1;
    mine.MAINT_DATE = 1;
    mine.TIME_ON = 500;
    mine.TIMESON = 500;
    mine.ALIAS = "JS";
    mine.PASSWORD = "NEWPASS";
    mine.ACCESSLEVEL = 30;
    mine.SCRL_LINES = 40;
    mine.UPLOADS = 2;
    mine.DOWNLOADS = 3;
    mine.K_UPLOADS = 4;
    mine.K_DOWNLOADS = 5;
    mine.K_DOWNLOADS_TODAY = 6;
    mine.TIME_ALLOWED = 90;
    mine.LASTFILE = 7;
    mine.TERMINATOR = "/S";
    mine.TRANSFER_TYPE = "Z";
    mine.COLOR[2] = 14;
    mine.LAST_READ[3] = 1234;
    SETBIT(mine.FLAGS, U_XPERT_MODE, true);
    PUT_SET255(mine.ZIP, 9, false);
    SET_CONF_ACCESS(mine.M_ACCESS, 3, 2);

    const double calls = caller_number();
    EXPECT_TRUE(SAVE_USER(h));
    const USERRECORD got = read_users()[1];
    // Kept from the file.
    EXPECT_EQ(got.NAME, "JOHN SMITH");
    EXPECT_EQ(got.CALLING_FROM, "EDITED TOWN");
    EXPECT_EQ(got.PHONE_NUMBER, "555-0000");
    EXPECT_EQ(got.POST_LINES, 99);
    EXPECT_EQ(got.K_DOWNLOAD_LIMIT, 777);
    EXPECT_EQ(got.FIRST_CALL, file.FIRST_CALL);
    EXPECT_EQ(got.MAINT_DATE, file.MAINT_DATE);
    // Counted.
    EXPECT_EQ(got.TIME_ON, 10 + 25);
    EXPECT_EQ(got.TIMESON, 42);
    EXPECT_EQ(got.LAST_ON, packed(2026, 3, 10, 9, 40));
    EXPECT_EQ(got.LASTBOARD, 3);
    // The caller's.
    EXPECT_EQ(got.ALIAS, "JS");
    EXPECT_EQ(got.PASSWORD, "NEWPASS");
    EXPECT_EQ(got.ACCESSLEVEL, 30);
    EXPECT_EQ(got.SCRL_LINES, 40);
    EXPECT_EQ(got.UPLOADS, 2);
    EXPECT_EQ(got.DOWNLOADS, 3);
    EXPECT_EQ(got.K_UPLOADS, 4);
    EXPECT_EQ(got.K_DOWNLOADS, 5);
    EXPECT_EQ(got.K_DOWNLOADS_TODAY, 6);
    EXPECT_EQ(got.TIME_ALLOWED, 90);
    EXPECT_EQ(got.LASTFILE, 7);
    EXPECT_EQ(got.TERMINATOR, "/S");
    EXPECT_EQ(got.TRANSFER_TYPE, "Z");
    EXPECT_EQ(got.COLOR[2], 14);
    EXPECT_EQ(got.LAST_READ[3], 1234);
    EXPECT_TRUE(GETBIT(got.FLAGS, U_XPERT_MODE));
    EXPECT_FALSE(IN_SET255(got.ZIP, 9));
    EXPECT_EQ(GET_CONF_ACCESS(got.M_ACCESS, 3), 2);
    // The neighbours are untouched, the call counted, the last caller set.
    EXPECT_EQ(names(), (std::vector<std::string>{"ANN", "JOHN SMITH", "ZOE"}));
    EXPECT_EQ(caller_number(), calls + 1);
    EXPECT_EQ(h.log.last_user.NAME, "JOHN SMITH");
    EXPECT_EQ(h.log.last_user.DATETIME, packed(2026, 3, 10, 9, 40));
}

TEST_F(UsersSave, FirstCallOfTheDayCountsOnlyThisCall) {
    USERRECORD file = user("JOHN SMITH");
    file.TIME_ON = 50;
    file.LAST_ON = packed(2026, 3, 9, 23, 0);  // yesterday
    write_users({file});
    h.session.user = file;
    EXPECT_TRUE(SAVE_USER(h));
    EXPECT_EQ(read_users()[0].TIME_ON, 25);
}

TEST_F(UsersSave, UserVaporizedWhileOnline) {
    write_names({"ANN", "ZOE"});
    remote_caller();
    sent();
    h.session.user = user("JOHN SMITH");
    const auto before = read_users();
    const double calls = caller_number();
    EXPECT_FALSE(SAVE_USER(h));
    EXPECT_TRUE(logged("JOHN SMITH vaporized from the userfile while online."));
    EXPECT_NE(sent().find("Name not in userfile!"), std::string::npos);
    EXPECT_EQ(encode_all(read_users()), encode_all(before));
    EXPECT_EQ(caller_number(), calls + 1);
}

TEST_F(UsersSave, SysopIsNotTheLastCaller) {
    write_names({"SYSOP"});
    h.session.user = user("SYSOP");
    host::READ_LAST_USER(h);
    EXPECT_TRUE(SAVE_USER(h));
    EXPECT_FALSE(platform::file_exists(board("LASTUSER.1")));
    EXPECT_EQ(read_users()[0].TIMESON, 1);
}

// Node 2 registers a caller at the front of the file while node 1's caller
// is on: node 1's write-back finds its record where it moved to.
TEST_F(UsersSave, TwoNodesInsertAndSaveWithoutLosingEither) {
    write_names({"BOB", "JOHN SMITH", "ZOE"});
    USERRECORD key;
    key.NAME = "JOHN SMITH";
    ASSERT_TRUE(FIND_USER(h, false, key));
    h.session.user = key;
    h.session.user.PASSWORD = "CHANGED";
    EXPECT_EQ(h.users.user_number, 1);

    platform::FakeClock clock2(default_start());
    platform::Screen screen2;
    platform::FakeKeyboard keyboard2;
    host::Host node2;
    node2.os.clock = &clock2;
    node2.os.screen = &screen2;
    node2.os.keyboard = &keyboard2;
    node2.config = h.config;
    node2.core.node = 2;
    node2.session.mode = LOCAL;
    auto newcomer = user("AARON");
    ASSERT_TRUE(INSERT_USER(node2, newcomer));

    EXPECT_TRUE(SAVE_USER(h));
    const auto all = read_users();
    ASSERT_EQ(names(), (std::vector<std::string>{"AARON", "BOB", "JOHN SMITH", "ZOE"}));
    EXPECT_EQ(all[2].PASSWORD, "CHANGED");
    EXPECT_EQ(all[2].TIMESON, 1);
    EXPECT_EQ(all[0].CALLING_FROM, "FROM AARON");
}

// A node process built like the real one, for tests that fork nodes.
std::unique_ptr<host::Host> node_process_host(const host::Host& like, int node, platform::FakeClock& c,
                                              platform::Screen& s, platform::FakeKeyboard& k) {
    auto n = std::make_unique<host::Host>();
    n->os.clock = &c;
    n->os.screen = &s;
    n->os.keyboard = &k;
    n->config = like.config;
    n->core.node = node;
    n->session.mode = LOCAL;
    n->session.logon_time = default_start();
    return n;
}

// Twenty times, two nodes register the same new name at the same moment:
// one record each time, the other node told the name is taken, the file
// sorted and whole.
TEST_F(UsersFixture, TwoNodesRegisteringOneNameEndWithOneRecord) {
    std::vector<std::string> base;
    for (int i = 0; i < 30; ++i) base.push_back("USER " + std::to_string(100 + i * 3));
    network(0);
    for (int round = 0; round < 20; ++round) {
        const std::string name = "USER " + std::to_string(100 + round * 4) + " NEW";
        write_names(base);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> kids;
        for (int node = 2; node <= 3; ++node) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                platform::FakeClock c(default_start());
                platform::Screen s;
                platform::FakeKeyboard k;
                auto n = node_process_host(h, node, c, s, k);
                char b = 0;
                if (::read(go[0], &b, 1) != 1) ::_exit(1);
                const bool ok = INSERT_USER(*n, user(name));
                ::_exit(ok ? 0 : n->users.name_taken ? 10 : 1);
            }
            kids.push_back(pid);
        }
        ::close(go[0]);
        ASSERT_EQ(::write(go[1], "gg", 2), 2);  // both start together
        ::close(go[1]);
        std::vector<int> codes;
        for (const pid_t pid : kids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            codes.push_back(WEXITSTATUS(status));
        }
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<int>{0, 10})) << "round " << round;
        const auto got = names();
        EXPECT_EQ(std::count(got.begin(), got.end(), name), 1) << "round " << round;
        EXPECT_EQ(got.size(), base.size() + 1);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        EXPECT_EQ(platform::file_size(user_file()) % static_cast<std::int64_t>(REC), 0);
    }
}

// A node killed outright (SIGKILL) at fifty moments spread over an insertion
// into a 400-user file: every time the file is the old one or the new one,
// each record exactly once and sorted.
TEST_F(UsersFixture, NodeKilledAtAnyMomentOfAnInsertionLeavesEveryRecordOnce) {
    std::vector<std::string> before;
    for (int i = 0; i < 400; ++i) before.push_back("CALLER " + std::to_string(1000 + i * 2));
    const std::string newcomer = "CALLER 1201";
    auto after = before;
    after.insert(std::upper_bound(after.begin(), after.end(), newcomer), newcomer);
    // 401 writes make the new file; the 402nd stop comes after it replaced the old.
    std::vector<int> moments;
    for (int k = 1; k <= 401; k += 8) moments.push_back(k);
    moments.push_back(402);
    int kills = 0;
    for (const int k : moments) {
        SCOPED_TRACE("killed at write " + std::to_string(k));
        h.os.map_files = (k / 8) % 2 == 0;
        write_names(before);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int writes = 0;
            h.os.after_user_write = [&] {
                if (++writes == k) ::raise(SIGKILL);
            };
            INSERT_USER(h, user(newcomer));
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++kills;
        EXPECT_EQ(names(), k <= 401 ? before : after);
    }
    EXPECT_GE(kills, 50);
}

// The same, with the kill sent from outside while the node runs on: the
// node only reports each write it made, the killer waits for a chosen one
// and sends SIGKILL while the node goes on, so the kill lands wherever the
// node has got to by then (within a write, between the copy and the rename,
// after the end).
TEST_F(UsersFixture, NodeKilledFromOutsideDuringAnInsertionLeavesEveryRecordOnce) {
    std::vector<std::string> before;
    for (int i = 0; i < 400; ++i) before.push_back("CALLER " + std::to_string(1000 + i * 2));
    const std::string newcomer = "CALLER 1201";
    auto after = before;
    after.insert(std::upper_bound(after.begin(), after.end(), newcomer), newcomer);
    std::mt19937 rng(20270102);
    std::uniform_int_distribution<int> pick(0, 402);
    int killed = 0, finished = 0;
    for (int round = 0; round < 60; ++round) {
        const int wait_for = pick(rng);
        SCOPED_TRACE("killed after write " + std::to_string(wait_for));
        h.os.map_files = round % 2 == 0;
        write_names(before);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(progress[0]);
            h.os.after_user_write = [&] { (void)!::write(progress[1], "w", 1); };
            INSERT_USER(h, user(newcomer));
            ::_exit(3);
        }
        ::close(progress[1]);
        char c;
        for (int seen = 0; seen < wait_for && ::read(progress[0], &c, 1) == 1;) ++seen;
        ::kill(pid, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) ++killed;
        else ++finished;
        const auto now = names();
        EXPECT_TRUE(now == before || now == after) << now.size() << " names";
    }
    // A kill that came only after the insertion ended proves nothing.
    EXPECT_GE(killed, 50) << finished << " finished before the kill";
}

// A node under a file size limit (ulimit -f, a quota) registering a caller:
// the write fails with an error the caller is shown, the node lives on, and
// the user file keeps every old user, whole records only.
TEST_F(UsersFixture, RegistrationPastTheFileSizeLimitIsAnErrorAndKeepsTheFile) {
    std::vector<std::string> before;
    for (int i = 0; i < 10; ++i) before.push_back("USER " + std::to_string(10 + i));
    write_names(before);
    remote_caller();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::StopSignals stop(platform::stop_on_term);
        const rlimit limit{static_cast<rlim_t>(10 * REC + 500), static_cast<rlim_t>(10 * REC + 500)};
        if (!stop.ok() || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        if (INSERT_USER(h, user("USER 155"))) ::_exit(11);
        if (h.users.name_taken) ::_exit(12);
        const std::string said = sent();
        if (said.find("ERROR: I/O ") == std::string::npos) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(platform::file_size(user_file()), static_cast<std::int64_t>(10 * REC));
    EXPECT_FALSE(platform::file_exists(board("USERNEW.1")));
}

// Several node processes registering callers and writing their callers back
// at the same moment, all through the network retry: nothing is lost and
// the file stays sorted.
TEST_F(UsersFixture, NodesInParallelLoseNothing) {
    constexpr int NODES = 4;
    constexpr int EACH = 40;
    std::vector<std::string> regulars;
    for (int n = 0; n < NODES; ++n) regulars.push_back("REGULAR " + std::to_string(n));
    write_names(regulars);
    network(0);

    std::vector<pid_t> kids;
    for (int node = 0; node < NODES; ++node) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::FakeClock c(default_start());
            platform::Screen s;
            platform::FakeKeyboard k;
            auto node_host = std::make_unique<host::Host>();
            host::Host* n = node_host.get();
            n->os.clock = &c;
            n->os.screen = &s;
            n->os.keyboard = &k;
            n->config = h.config;
            n->core.node = node + 2;
            n->session.mode = LOCAL;
            n->session.logon_time = default_start();
            int bad = 0;
            for (int i = 0; i < EACH; ++i) {
                // Names spread over the whole file, front ones included.
                const std::string name = std::string(1, static_cast<char>('A' + (i * 7 + node) % 26)) + " NODE " +
                                         std::to_string(node) + " NO " + std::to_string(i);
                if (!INSERT_USER(*n, user(name))) ++bad;
                USERRECORD key;
                key.NAME = regulars[static_cast<std::size_t>(node)];
                if (!FIND_USER(*n, false, key)) ++bad;
                n->session.user = key;
                n->session.user.UPLOADS = static_cast<std::uint16_t>(i + 1);
                if (!SAVE_USER(*n)) ++bad;
            }
            ::_exit(bad == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (const pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto all = read_users();
    const auto got = names();
    EXPECT_EQ(got.size(), static_cast<std::size_t>(NODES + NODES * EACH));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
    for (const auto& u : all) {
        if (u.NAME.rfind("REGULAR", 0) != 0) continue;
        EXPECT_EQ(u.TIMESON, EACH) << u.NAME;
        EXPECT_EQ(u.UPLOADS, EACH) << u.NAME;
    }
}

}  // namespace
}  // namespace cvn::test
