// Transfers through a played protocol program: the dialogue, the command
// line the program gets, the transfer log and the statistics, file
// security, and the uploads' descriptions, storing and listing.
#include "tests/host/files/files_fixture.h"

#include <sys/stat.h>

#include <unistd.h>

#include "global/dates.h"
#include "host/core/events.h"

namespace cvn::test {
namespace {

using namespace host;
using Call = platform::FakeProcessRunner::Call;

std::string env_of(const Call& c, const std::string& name) {
    for (const auto& [k, v] : c.options.environment)
        if (k == name) return v;
    return "";
}

platform::RunResult ran() {
    platform::RunResult r;
    r.started = true;
    r.exit_code = 0;
    return r;
}

class Transfers : public FilesFixture {
protected:
    Transfers() {
        write_protocols({protocol("Z", TX, 10, "sz -p $P -s $S @"), protocol("Z", RX, 10, "rz -b"),
                         protocol("X", TX, 1, "sx $F", "Xmodem")});
        two_areas();
        file(area_dir(1) + "/GAME.ZIP", 12000);
    }

    // The program sends every listed file and logs it.
    void sends_all(int cps = 200) {
        runner.action = [this, cps](const Call& c, platform::ComPort*) {
            std::vector<std::string> list;
            platform::read_text_lines(transfer_list_path(h), list);
            std::string log;
            for (const auto& p : list) log += log_line('Z', static_cast<long>(platform::file_size(p)), cps, platform::host_path(p));
            platform::append_file_text(env_of(c, "DSZLOG"), log);
            return ran();
        };
    }

    // The program receives the files given as name -> content.
    void receives(std::vector<std::pair<std::string, std::string>> files, double minutes = 0) {
        runner.action = [this, files, minutes](const Call& c, platform::ComPort*) {
            std::string log;
            for (const auto& [name, content] : files) {
                write_text(c.options.directory + "/" + name, content);
                log += log_line('R', static_cast<long>(content.size()), 100, name);
            }
            platform::append_file_text(env_of(c, "DSZLOG"), log);
            if (minutes > 0) {
                platform::LocalTime t = clock.now();
                t.minute += static_cast<int>(minutes);
                clock.set_now(t);
            }
            return ran();
        };
    }

    std::string today() const {
        const auto t = clock.now();
        char b[16];
        std::snprintf(b, sizeof b, "%02d/%02d/%02d", t.month, t.day, t.year % 100);
        return b;
    }
};

TEST_F(Transfers, DownloadRunsTheProgramAndCountsWhatTheLogProves) {
    sends_all();
    const std::string out = command('D', "z\rgame\r\r\r");
    ASSERT_EQ(runner.calls.size(), 1u) << out;
    const Call& c = runner.calls[0];
    EXPECT_EQ(c.kind, platform::FakeProcessRunner::Kind::on_port);
    const std::vector<std::string> want = {"sz", "-p", "1", "-s", "2400", "@" + platform::host_path(transfer_list_path(h))};
    EXPECT_EQ(c.argv, want);
    EXPECT_EQ(c.options.directory, platform::host_path(scratch()));
    EXPECT_EQ(env_of(c, "DSZLOG"), platform::host_path(transfer_log()));
    for (const char* text : {"Protocol (?=List) (Enter=None): z\r\n", "Enter List of up to 10 Filenames. .ZIP is assumed.\r\n",
                             "Filename #1: GAME\r\n", "GAME.ZIP 12000 bytes - 58 sec. \r\n", "Filename #2: \r\n",
                             "Ready to send 1 file using Zmodem\r\n", "  Total Bytes: 12000 / 12 Blocks\r\n",
                             "Transfer Time: 0:58 Minutes.\r\n",
                             "Hit ENTER key to start transfer - [A]bort [G]oodbye after transfer: ",
                             "(1 File Transfered 12000 bytes 200 cps 83% efficiency)\r\n"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("Batch transfer was incomplete"), std::string::npos);
    const USERRECORD& u = h.session.user;
    EXPECT_EQ(u.DOWNLOADS, 1);
    EXPECT_EQ(u.K_DOWNLOADS, 11);
    EXPECT_EQ(u.K_DOWNLOADS_TODAY, 11);
    EXPECT_EQ(u.TRANSFER_TYPE, "Z");
    EXPECT_TRUE(logged("File Transfer Started Using: Zmodem"));
    EXPECT_TRUE(logged("TX: " + platform::host_path(area_dir(1) + "/GAME.ZIP") + "  12000 Bytes  200 cps"));
    EXPECT_FALSE(platform::file_exists(transfer_list_path(h)));
    EXPECT_FALSE(platform::file_exists(transfer_log()));
    EXPECT_TRUE(h.session.time_checks);
    EXPECT_TRUE(serial_installed(h)) << "the line is the host's again";
}

TEST_F(Transfers, WhatTheProtocolLeavesOnTheLineIsNotTakenAsKeys) {
    sends_all();
    auto program = runner.action;
    runner.action = [&](const Call& c, platform::ComPort* port) {
        // A receiver that missed the end repeats its header after the
        // program has gone.
        clock.after(1, [this] { line.type("**\x18" "B0800000000022d\r\x8a\x11"); });
        return program(c, port);
    };
    command('D', "Z\rGAME\r\r\r");
    EXPECT_EQ(next_available_key(h), 255);
    EXPECT_TRUE(h.in.stacked.empty());
}

TEST_F(Transfers, WithoutItsLogNothingIsCounted) {
    runner.action = [](const Call&, platform::ComPort*) { return ran(); };
    const std::string out = command('D', "Z\rGAME\r\r\r");
    EXPECT_NE(out.find("Stat file: \"DSZLOG\" not found.\r\nFile transfer stats may be inacurate\r\n"), std::string::npos)
        << out;
    EXPECT_EQ(h.session.user.DOWNLOADS, 0);
    EXPECT_EQ(h.session.user.K_DOWNLOADS, 0);
    EXPECT_TRUE(logged("Stat file: \"DSZLOG\" not found."));
}

TEST_F(Transfers, AProgramThatCannotStartIsReportedAndTheCallGoesOn) {
    runner.action = [](const Call&, platform::ComPort*) {
        platform::RunResult r;
        r.error = 2;
        return r;
    };
    const std::string out = command('D', "Z\rGAME\r\r\r");
    EXPECT_NE(out.find("EXEC: sz"), std::string::npos) << out;
    EXPECT_TRUE(ONLINE(h));
    EXPECT_TRUE(serial_installed(h));
    EXPECT_EQ(h.session.user.DOWNLOADS, 0);
}

TEST_F(Transfers, AProgramThatHangsIsEndedWhenTheCallsTimeRunsOut) {
    double limit = -1;
    long left_then = 0;
    runner.action = [&](const Call& c, platform::ComPort*) {
        limit = c.options.time_limit_seconds;
        left_then = static_cast<long>(h.session.call_limit) - h.session.seconds_on;
        // Hung until the relay gives up on it at the limit.
        clock.wait(std::span<platform::Waitable* const>(), limit);
        platform::RunResult r = ran();
        r.timed_out = true;
        r.exit_code = platform::signal_exit_base + 1;
        return r;
    };
    const std::string out = command('D', "Z\rGAME\r\r\r");
    ASSERT_EQ(runner.calls.size(), 1u) << out;
    EXPECT_GT(left_then, 0);
    EXPECT_DOUBLE_EQ(limit, static_cast<double>(left_then));
    EXPECT_EQ(h.session.user.DOWNLOADS, 0);
    EXPECT_TRUE(serial_installed(h));
    host::TIME_CHECK(h, 0);
    EXPECT_TRUE(h.session.logoff_request);
}

TEST_F(Transfers, AbortAtTheStartPromptRunsNothing) {
    const std::string out = command('D', "Z\rGAME\r\rA\r");
    EXPECT_TRUE(runner.calls.empty()) << out;
    EXPECT_FALSE(platform::file_exists(transfer_list_path(h)));
}

TEST_F(Transfers, TimeEstimates) {
    struct Case {
        unsigned speed;
        long bytes;
        unsigned seconds;
        std::string shown;
    } cases[] = {{2400, 100000, 490, "8:10 min. "}, {2400, 12000, 58, "58 sec. "}, {19200, 0, 0, "00 sec. "}};
    for (const auto& c : cases) {
        h.session.connect_speed = c.speed;
        EXPECT_EQ(TRANSFER_SECONDS(h, c.bytes), c.seconds) << c.bytes;
        platform::write_file_text(transfer_list_path(h), "");
        h.files.batch_bytes = 0;
        bool refused = false;
        ASSERT_TRUE(ALLOCATE_DOWNLOAD(h, area_dir(1) + "\\F.ZIP", c.bytes, refused));
        EXPECT_EQ(sent(), "F.ZIP " + std::to_string(c.bytes) + " bytes - " + c.shown + "\r\n");
    }
    h.session.connect_speed = 0;  // a local logon: no division by zero
    EXPECT_EQ(TRANSFER_SECONDS(h, 19200), 11u);
}

TEST_F(Transfers, DailyLimitTimeAndDuplicates) {
    struct Case {
        int limit, today;
        long batch, size;
        std::uint16_t call_limit;
        std::string refusal;  // empty: allocated
    } cases[] = {
        {100, 90, 0, 20480, 3600, "File not allocated. You are over your 100k download limit\r\n"},
        {100, 90, 0, 10240, 3600, ""},
        {100, 100, 0, 20480, 3600, ""},
        {0, 500, 0, 2000000, 36000, ""},
        {0, 0, 0, 100000, 400, "File not allocated. You don't have enough time left.\r\n"},
    };
    for (const auto& c : cases) {
        h.session.user.K_DOWNLOAD_LIMIT = static_cast<std::uint16_t>(c.limit);
        h.session.user.K_DOWNLOADS_TODAY = static_cast<std::uint16_t>(c.today);
        h.session.call_limit = c.call_limit;
        h.files.batch_bytes = static_cast<std::int32_t>(c.batch);
        h.files.batch_count = 0;
        platform::write_file_text(transfer_list_path(h), "");
        bool refused = false;
        const bool ok = ALLOCATE_DOWNLOAD(h, area_dir(1) + "\\BIG.ZIP", c.size, refused);
        const std::string out = sent();
        EXPECT_EQ(ok, c.refusal.empty()) << c.limit << "/" << c.today << " " << out;
        EXPECT_EQ(refused, !c.refusal.empty());
        if (!c.refusal.empty()) {
            EXPECT_NE(out.find("\r\n\r\n" + c.refusal), std::string::npos) << out;
        }
    }
    h.session.call_limit = 3600;
    h.session.user.K_DOWNLOAD_LIMIT = 0;
    platform::write_file_text(transfer_list_path(h), "");
    bool refused = false;
    EXPECT_TRUE(ALLOCATE_DOWNLOAD(h, area_dir(1) + "\\GAME.ZIP", 100, refused));
    sent();
    EXPECT_FALSE(ALLOCATE_DOWNLOAD(h, area_dir(2) + "\\game.zip", 100, refused));
    EXPECT_EQ(sent(), "GAME.ZIP already allocated\r\n");
}

TEST_F(Transfers, FindDownloadsSearchesTheAreasAndCvnfpathOnly) {
    // An unusable area and an unset CVNFPATH must not turn into the current
    // directory, where the board's own files are.
    AREA_RECORD_TYPE gone = area(3, "Gone");
    gone.FILE_DIRECTORY = "";
    write_areas({area(1, "Utilities"), area(2, "Games"), gone});
    join();
    write_text(board("USERFILE.CVN"), "secret");
    const std::string back = platform::current_directory();
    ASSERT_EQ(platform::change_directory(dir), 0);
    platform::write_file_text(transfer_list_path(h), "");
    bool found = true;
    EXPECT_EQ(FIND_DOWNLOADS(h, "USERFILE.CVN", 10, found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(FIND_DOWNLOADS(h, "*.CVN", 10, found), 0);
    EXPECT_FALSE(found);
    h.session.access_level = 255;
    EXPECT_EQ(FIND_DOWNLOADS(h, dir + "\\USERFILE.CVN", 10, found), 0) << "a path of one's own reaches no file";
    ASSERT_EQ(platform::change_directory(back), 0);

    // Wildcards gather from every area and CVNFPATH; a plain name stops at
    // the first area holding it.
    file(area_dir(2) + "/GAME.ZIP", 10);
    file(area_dir(2) + "/CHESS.ZIP", 10);
    file(dir + "/EXTRA/MORE.ZIP", 10);
    env["CVNFPATH"] = dir + "/EXTRA";
    platform::write_file_text(transfer_list_path(h), "");
    EXPECT_EQ(FIND_DOWNLOADS(h, "GAME.ZIP", 10, found), 1);
    platform::write_file_text(transfer_list_path(h), "");
    EXPECT_EQ(FIND_DOWNLOADS(h, "*.ZIP", 10, found), 3) << "GAME.ZIP of area 2 is already allocated";
    std::vector<std::string> list;
    platform::read_text_lines(transfer_list_path(h), list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], dir + "/EXTRA\\MORE.ZIP");
}

TEST_F(Transfers, FileArgumentKeepsTheCaseOfThePath) {
    file(area_dir(1) + "/Mixed.Zip", 300);
    runner.action = [](const Call&, platform::ComPort*) { return ran(); };
    const std::string out = command('D', "X\rMIXED\r\r");
    ASSERT_EQ(runner.calls.size(), 1u) << out;
    ASSERT_EQ(runner.calls[0].argv.size(), 2u);
    EXPECT_EQ(runner.calls[0].argv[1], platform::host_path(area_dir(1) + "/Mixed.Zip"));
    EXPECT_TRUE(platform::file_exists(runner.calls[0].argv[1]));
    EXPECT_NE(out.find("Enter Single Filename.  .ZIP is assumed."), std::string::npos) << out;
}

TEST_F(Transfers, TransferLogLines) {
    h.session.connect_speed = 19200;
    const std::string a = area_dir(1) + "\\A.ZIP", b = area_dir(1) + "\\B.ZIP", c = area_dir(1) + "\\C.ZIP";
    platform::write_file_text(transfer_list_path(h), a + "\r\n" + b + "\r\n" + c + "\r\n");
    file(scratch() + "/BAD.ZIP", 10);
    platform::write_file_text(transfer_log(), log_line('Z', 3000, 1800, "/x/A.ZIP") + log_line('S', 5000, 1700, "/x/b.zip") +
                                                  log_line('b', 2048, 1750, "C.ZIP") + log_line('Z', 4096, 900, "NEW.ZIP") +
                                                  log_line('E', 100, 10, "BAD.ZIP") + "garbage\r\n" +
                                                  log_line('R', 100, 10, "A.ZIP"));
    h.files.batch_count = 3;
    READ_TRANSFER_LOG(h);
    const std::string out = sent();
    EXPECT_NE(out.find("(4 Files Transfered 14144 bytes 1537 cps 80% efficiency)"), std::string::npos) << out;
    const USERRECORD& u = h.session.user;
    EXPECT_EQ(u.DOWNLOADS, 3);
    EXPECT_EQ(u.K_DOWNLOADS, 2 + 4 + 2);
    EXPECT_EQ(u.UPLOADS, 1);
    EXPECT_EQ(u.K_UPLOADS, 4);
    EXPECT_TRUE(h.files.received);
    EXPECT_TRUE(logged("RX: NEW.ZIP   4096 Bytes  900 cps"));
    EXPECT_TRUE(logged("Fail: BAD.ZIP    100 Bytes   10 cps"));
    EXPECT_FALSE(platform::file_exists(scratch() + "/BAD.ZIP"));
    EXPECT_FALSE(platform::file_exists(transfer_log()));

    // Three sent at 1800, 1700 and 1750 cps on a 19200 line.
    platform::write_file_text(transfer_log(),
                              log_line('Z', 1, 1800, "A.ZIP") + log_line('Z', 1, 1700, "B.ZIP") + log_line('Z', 1, 1750, "C.ZIP"));
    READ_TRANSFER_LOG(h);
    EXPECT_NE(sent().find("(3 Files Transfered 3 bytes 1750 cps 91% efficiency)"), std::string::npos);

    platform::write_file_text(transfer_log(), log_line('Z', 1, 1800, "A.ZIP"));
    READ_TRANSFER_LOG(h);
    const std::string one = sent();
    EXPECT_NE(one.find("(1 File Transfered"), std::string::npos) << one;
    EXPECT_NE(one.find("Batch transfer was incomplete.  You may want to try a different protocol."), std::string::npos);
}

TEST_F(Transfers, GoodbyeAfterTransferHangsUpWhenNoKeyComes) {
    sends_all();
    const std::string out = command('D', "Z\rGAME\r\rG\r");
    // Backspaces reach the caller as BS, blank, BS.
    const std::string bs = "\b \b";
    EXPECT_NE(out.find("\aHit a key to abort automatic logoff:  " + bs + bs + "10" + bs + bs + " 9" + bs + bs + " 8"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(bs + bs + " 1"), std::string::npos);
    EXPECT_FALSE(line.dtr());
}

class Uploads : public Transfers {};

TEST_F(Uploads, DescribedUploadIsStoredListedAndCredited) {
    h.files.area.UPLOAD_TIME_CREDIT = 1.5;
    receives({{"NEW.ZIP", std::string(70, 'u')}}, 10);
    const std::uint16_t limit = h.session.call_limit;
    const std::string out = command('U', "Z\rnew\rA new file ~UNW ~sh5\rsecond line\r\r\r\r");
    for (const char* text : {"Upload area has 48828k bytes free.\r\n", "Please verify all uploaded files\r\n",
                             "Duplicate files may be deleted.\r\n", "Enter a description of NEW.ZIP\r\n",
                             "Blank Line to exit.\r\n", "|---------------------------------------------|\r\n",
                             "Ready to receive 1 File using Zmodem\r\n",
                             "Time increased by 15 minutes.  Thanks for the upload!\r\n"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(read_file(area_dir(1) + "/NEW.ZIP"), std::string(70, 'u'));
    // Caller-typed text keeps its place in the line but loses its command
    // characters: no macro and no stop mark.
    EXPECT_EQ(read_file(area_dir(1) + "/FILES"), entry("NEW.ZIP", 70, today(), "A new file  UNW  sh5") + more("second line"));
    EXPECT_EQ(h.session.user.UPLOADS, 1);
    EXPECT_EQ(h.session.call_limit, limit + 900);
    EXPECT_FALSE(platform::file_exists(scratch() + "/NEW.ZIP"));

    h.session.access_level = 1;
    const std::string listed = command('L', "");
    EXPECT_NE(listed.find("A new file  UNW  sh5"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("John Smith"), std::string::npos) << listed;
    EXPECT_NE(listed.find("second line"), std::string::npos) << listed;
}

TEST_F(Uploads, CreditWithinOneMinuteIsAtLeastOne) {
    receives({{"NEW.ZIP", "x"}});
    const std::uint16_t limit = h.session.call_limit;
    const std::string out = command('U', "Z\rNEW\rquick\r\r\r\r");
    EXPECT_NE(out.find("Time increased by 1 minutes."), std::string::npos) << out;
    EXPECT_EQ(h.session.call_limit, limit + 60);
}

TEST_F(Uploads, TakenNamesAreRenamedAndTheMasterListNamesTheStoredFile) {
    AREA_RECORD_TYPE a = area(1, "Private");
    a.FLAGS = 0x01;
    a.MASTER_LIST = board("MASTER.LST");
    write_areas({a});
    join();
    file(upload_dir(1) + "/FILE.ZIP", 1);
    file(upload_dir(1) + "/FILE.ZI1", 1);
    receives({{"FILE.ZIP", "new"}});
    command('U', "Z\rFILE\rthird one\r\r\r\r");
    EXPECT_EQ(read_file(upload_dir(1) + "/FILE.ZI2"), "new");
    EXPECT_EQ(read_file(upload_dir(1) + "/FILES"), entry("FILE.ZI2", 3, today(), "third one"));
    EXPECT_EQ(read_file(board("MASTER.LST")),
              upload_dir(1) + "\\FILE.ZI2\r\n" + std::string(13, ' ') + "       3  " + today() + "\r\n");

    struct Case {
        std::string path;
        int k;
        std::string want;
    } cases[] = {{"D\\FILE.ZIP", 1, "D\\FILE.ZI1"},  {"D\\FILE.ZI9", 10, "D\\FILE.Z10"}, {"D\\FILE.Z99", 100, "D\\FILE.100"},
                 {"D\\README", 1, "D\\README.001"}, {"D\\A.B", 2, "D\\A.B02"}};
    for (const auto& c : cases) EXPECT_EQ(unique_name_attempt(c.path, c.k), c.want) << c.path;
}

TEST_F(Uploads, SlashMakesAnUploadPrivateAndTheUploaderIsNamed) {
    AREA_RECORD_TYPE a = area(1, "Named");
    a.FLAGS = 0x02;
    write_areas({a});
    join();
    receives({{"SECRET.ZIP", "s"}});
    command('U', "Z\rSECRET\r/for the sysop\r\r\r\r");
    EXPECT_EQ(read_file(upload_dir(1) + "/SECRET.ZIP"), "s");
    EXPECT_EQ(read_file(upload_dir(1) + "/FILES"),
              entry("SECRET.ZIP", 1, today(), "/for the sysop") + more("Uploaded By: John Smith"));
    EXPECT_FALSE(platform::file_exists(area_dir(1) + "/FILES"));
}

TEST_F(Uploads, FilesArrivingUndescribedAreDescribedAfterwards) {
    receives({{"ONE.ZIP", "1"}, {"TWO.ZIP", "22"}});
    auto program = runner.action;
    runner.action = [&](const Call& c, platform::ComPort* port) {
        // What the caller types while the program runs is the program's;
        // the description comes after it.
        clock.after(5, [this] { line.type("second\r\r"); });
        return program(c, port);
    };
    const std::string out = command('U', "Z\rONE\rfirst\r\r\r\r");
    EXPECT_NE(out.find("Enter a description of TWO.ZIP"), std::string::npos) << out;
    EXPECT_EQ(read_file(area_dir(1) + "/FILES"), entry("ONE.ZIP", 1, today(), "first") + entry("TWO.ZIP", 2, today(), "second"));
    EXPECT_EQ(h.session.user.UPLOADS, 2);
}

TEST_F(Uploads, NamesWithPathsNeverLeaveTheArea) {
    receives({{"EVIL.ZIP", "e"}});
    std::string out = command('U', "Z\r..\\EVIL\r..\r\r");
    EXPECT_NE(out.find("Invalid File Name"), std::string::npos) << out;
    EXPECT_TRUE(runner.calls.empty()) << "nothing was accepted, nothing runs";
    h.session.access_level = 100;
    out = command('U', "Z\r..\\..\\EVIL\rescape\r\r\r\r");
    EXPECT_EQ(read_file(area_dir(1) + "/EVIL.ZIP"), "e") << out;
    EXPECT_FALSE(platform::file_exists(dir + "/EVIL.ZIP"));
    out = command('U', "Z\r..ZIP\r\r\r");
    EXPECT_NE(out.find("Invalid File Name"), std::string::npos) << out;
}

TEST_F(Uploads, ExistingNameNeedsTheOverwriteLevel) {
    file(area_dir(1) + "/GAME.ZIP", 5);
    std::string out = command('U', "Z\rGAME\r\r");
    EXPECT_NE(out.find("File already exists! Please use a unique name.\r\n"), std::string::npos) << out;
    h.session.access_level = 100;
    receives({{"GAME.ZIP", "again"}});
    out = command('U', "Z\rGAME\ry\rreplaced\r\r\r\r");
    EXPECT_NE(out.find("File already exists! Do you want to overwrite it? "), std::string::npos) << out;
    EXPECT_EQ(read_file(area_dir(1) + "/GAME.ZIP"), "again");
}

TEST_F(Uploads, AnUploadThatCannotBeStoredLeavesNoHalfFileAndNoEntry) {
    // The destination's name is taken by a directory: the copy cannot be made.
    std::filesystem::create_directories(area_dir(1) + "/NEW.ZIP");
    write_text(area_dir(1) + "/FILES", entry("OLD.ZIP", 1, "01/01/91", "old"));
    receives({{"NEW.ZIP", "data"}});
    command('U', "Z\rNEW\rnew file\rmore\r\r\r\r");
    EXPECT_EQ(read_file(area_dir(1) + "/FILES"), entry("OLD.ZIP", 1, "01/01/91", "old"));
    EXPECT_TRUE(std::filesystem::is_directory(area_dir(1) + "/NEW.ZIP"));
}

TEST_F(Uploads, PendingEventClosesUploads) {
    h.config.DISABLE_UPLOAD_TIME = 30;
    h.events.scheduled = true;
    h.events.next.TIME = static_cast<std::int16_t>(minute_of_week(h) + 10);
    const std::string out = command('U', "");
    EXPECT_NE(out.find("\r\nUploads are currently unavilable due to pending event.\r\n"), std::string::npos) << out;
    EXPECT_TRUE(runner.calls.empty());
}

class Security : public Transfers {};

TEST_F(Security, MatchFilespec) {
    struct Case {
        std::string spec, name;
        bool match;
    } cases[] = {
        {"*.*", "ANY.THING", true}, {"FILE.*", "FILE.ZIP", true}, {"*.ZIP", "FILE.ZIP", true}, {"*.ZIP", "FILE.ARC", false},
        {"FILE.ZI", "FILE.ZIP", true}, {"F?LE.ZIP", "file.zip", true}, {"GAME*.*", "GAMES.ZIP", true},
        {"README.*", "README.TXT", true}, {"README.*", "READ.ME", false}, {"A.ZIP", "B.ZIP", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MATCH_FILESPEC(c.spec, c.name), c.match) << c.spec << " " << c.name;
}

TEST_F(Security, LevelsAndPasswords) {
    write_text(board("FILESEC"), " *.ZIP , , 20\r\nSECRET.TXT,Opensesame\r\nREADME\r\nLONG.TXT,ABCDEFGHIJ,0\r\n");
    struct Case {
        std::string name;
        int level;
        std::string keys;
        bool ok;
    } cases[] = {
        {"GAME.ZIP", 19, "", false}, {"GAME.ZIP", 20, "", true},
        {"SECRET.TXT", 255, "opensesa\r", false},  // the answer is cut to 8
        {"README.TXT", 254, "", false}, {"README.TXT", 255, "", true},
        {"LONG.TXT", 255, "abcdefgh\r", false}, {"OTHER.TXT", 0, "", true},
    };
    for (const auto& c : cases) {
        line.type(c.keys);
        EXPECT_EQ(FILE_SECURITY_OK(h, c.name, c.level), c.ok) << c.name << " " << c.level;
        const std::string out = sent();
        if (!c.ok && c.keys.empty()) {
            EXPECT_NE(out.find("Insufficient access to download " + c.name), std::string::npos) << out;
        }
        if (!c.ok && !c.keys.empty()) {
            EXPECT_NE(out.find("Password not matched.  File will not be sent."), std::string::npos) << out;
        }
    }
    EXPECT_TRUE(logged("Insufficient access to download GAME.ZIP"));
    write_text(board("FILESEC"), "SECRET.TXT,Open,10\r\n");
    line.type("open\r");
    EXPECT_TRUE(FILE_SECURITY_OK(h, "SECRET.TXT", 10));
    EXPECT_NE(sent().find("SECRET.TXT : Password: "), std::string::npos);
}

TEST_F(Security, RefusedFilesAreNotAllocated) {
    write_text(board("FILESEC"), "*.ZIP,,200\r\n");
    const std::string out = command('D', "Z\rGAME\r\r");
    EXPECT_NE(out.find("Insufficient access to download GAME.ZIP"), std::string::npos) << out;
    EXPECT_TRUE(runner.calls.empty());
}

}  // namespace
}  // namespace cvn::test
