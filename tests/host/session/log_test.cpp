// The activity log through the temporary log into LOGFILE.CVN, its text and
// printer copies, the log viewer, caller.num and LASTUSER.<node>.
#include <gtest/gtest.h>

#include "global/log.h"
#include "tests/host/session/output_fixture.h"
#include "platform/files.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

class LogTest : public IoFixture {
protected:
    std::vector<LOGLINE> records(const std::string& path) {
        std::vector<std::uint8_t> bytes;
        std::vector<LOGLINE> out;
        if (platform::read_file_bytes(path, bytes) != 0) return out;
        for (size_t off = 0; off + LOGLINE::SIZE <= bytes.size(); off += LOGLINE::SIZE) {
            LOGLINE l;
            l.decode(Bytes(bytes.data() + off, LOGLINE::SIZE));
            out.push_back(l);
        }
        return out;
    }
    std::vector<LOGLINE> shared_log() { return records(log_file_path(h)); }
    std::vector<LOGLINE> temp_log() { return records(temp_log_path(h)); }
    std::vector<std::string> texts(const std::vector<LOGLINE>& recs, size_t from = 0) {
        std::vector<std::string> out;
        for (size_t i = from; i < recs.size(); ++i) out.push_back(recs[i].LINE);
        return out;
    }
    // Lines the caller was sent, split at CR LF.
    std::vector<std::string> sent_lines() {
        std::vector<std::string> out;
        const std::string all = sent();
        size_t start = 0;
        for (size_t p = all.find("\r\n"); p != std::string::npos; p = all.find("\r\n", start)) {
            out.push_back(all.substr(start, p - start));
            start = p + 2;
        }
        return out;
    }
    double elapsed() const { return clock.monotonic() - start_; }
    double start_ = clock.monotonic();
};

TEST_F(LogTest, LinesCarryDateTimeFlagsAndTrimmedText) {
    LOG_LINE(h, HEAD, PUBLIC, "Connected at 2400 Baud");
    clock.sleep(65);
    LOG_LINE(h, NOHEAD, PRIVATE, "   padded   ");
    LOG_LINE(h, NOHEAD, PUBLIC, std::string(100, 'x'));
    const auto recs = temp_log();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].LINE, "03/10/26 10:00 Connected at 2400 Baud");
    EXPECT_EQ(recs[1].LINE, "03/10/26 10:01 padded");
    EXPECT_EQ(recs[2].LINE.size(), 80u);
    EXPECT_EQ(recs[0].raw[0], 1);
    EXPECT_EQ(recs[0].raw[1], 0);
    EXPECT_EQ(recs[1].raw[0], 0);
    EXPECT_EQ(recs[1].raw[1], 1);
    // Behind the text the record is blank, as the log packer expects.
    EXPECT_EQ(recs[0].raw[82], ' ');
}

TEST_F(LogTest, FirstFlushCreatesTheLogWithItsFiller) {
    LOG_LINE(h, HEAD, PUBLIC, "Connected at 2400 Baud");
    LOG_LINE(h, NOHEAD, PUBLIC, "OFF LINE");
    FLUSH_LOG(h);
    EXPECT_NE(screen_text().find("Creating a new Log file"), std::string::npos);
    auto recs = shared_log();
    ASSERT_EQ(recs.size(), 3u);
    for (auto b : recs[0].raw) EXPECT_EQ(b, 0x20);
    EXPECT_EQ(texts(recs, 1), (std::vector<std::string>{"03/10/26 10:00 Connected at 2400 Baud",
                                                         "03/10/26 10:00 OFF LINE"}));
    EXPECT_FALSE(platform::file_exists(temp_log_path(h)));

    screen.clr_scr();
    LOG_LINE(h, HEAD, PRIVATE, "Node 1 Active  ");
    FLUSH_LOG(h);
    EXPECT_EQ(screen_text().find("Creating"), std::string::npos);
    recs = shared_log();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[3].LINE, "03/10/26 10:00 Node 1 Active");
    EXPECT_TRUE(recs[3].PRIVATE);
}

TEST_F(LogTest, TextCopyIsCreatedAndAppended) {
    env["CVNLOG"] = board("cvnlog.txt");
    LOG_LINE(h, HEAD, PUBLIC, "first");
    FLUSH_LOG(h);
    EXPECT_EQ(read_file(board("cvnlog.txt")), "03/10/26 10:00 first\r\n");
    LOG_LINE(h, NOHEAD, PRIVATE, "second");
    FLUSH_LOG(h);
    EXPECT_EQ(read_file(board("cvnlog.txt")), "03/10/26 10:00 first\r\n03/10/26 10:00 second\r\n");
    // A copy that cannot be written does not stop the flush.
    env["CVNLOG"] = board("no-dir/cvnlog.txt");
    LOG_LINE(h, NOHEAD, PUBLIC, "third");
    FLUSH_LOG(h);
    EXPECT_EQ(shared_log().size(), 4u);
}

TEST_F(LogTest, DamagedTailIsOverwrittenOnRecordBoundaries) {
    LOG_LINE(h, HEAD, PUBLIC, "one");
    FLUSH_LOG(h);
    ASSERT_EQ(platform::append_file_text(log_file_path(h), "half a record"), 0);
    LOG_LINE(h, HEAD, PUBLIC, "two");
    FLUSH_LOG(h);
    const auto size = platform::file_size(log_file_path(h));
    EXPECT_EQ(size % LOGLINE::SIZE, 0);
    EXPECT_EQ(texts(shared_log(), 1), (std::vector<std::string>{"03/10/26 10:00 one", "03/10/26 10:00 two"}));
}

TEST_F(LogTest, LockedLogIsRetriedUntilTheNetworkDelayThenKeptForLater) {
    remote_caller();
    LOG_LINE(h, HEAD, PUBLIC, "earlier");
    FLUSH_LOG(h);
    const auto before = platform::file_size(log_file_path(h));
    SETBIT(h.config.FLAGS, UNDER_NETWORK, true);
    h.config.NETWORK_DELAY = 15;
    h.config.INACTIVITY_TIME = 1000;

    platform::File other = platform::open_file(log_file_path(h), platform::OpenMode::read_write);
    ASSERT_TRUE(other.is_open());
    LOG_LINE(h, HEAD, PUBLIC, "Connected at 2400 Baud");
    FLUSH_LOG(h);
    EXPECT_GE(elapsed(), 15 - 0.01);
    EXPECT_LT(elapsed(), 17);
    EXPECT_EQ(sent_lines(), (std::vector<std::string>{"LOGFILE.CVN is not available or not found."}));
    EXPECT_EQ(platform::file_size(log_file_path(h)), before);
    EXPECT_EQ(texts(temp_log()), (std::vector<std::string>{
                                     "03/10/26 10:00 Connected at 2400 Baud",
                                     "03/10/26 10:00 LOGFILE.CVN is not available or not found."}));

    // Released after five seconds: the next flush waits for it and moves both lines.
    clock.after(5, [&] { other.close(); });
    const double t0 = elapsed();
    FLUSH_LOG(h);
    EXPECT_NEAR(elapsed() - t0, 5, 1.01);
    EXPECT_EQ(shared_log().size(), 4u);
    EXPECT_FALSE(platform::file_exists(temp_log_path(h)));
}

TEST_F(LogTest, LockedLogWithoutNetworkFailsAtOnceAndIsNotRecreated) {
    remote_caller();
    LOG_LINE(h, HEAD, PUBLIC, "earlier");
    FLUSH_LOG(h);
    const auto before = platform::file_size(log_file_path(h));
    platform::File other = platform::open_file(log_file_path(h), platform::OpenMode::read);
    ASSERT_TRUE(other.is_open());
    LOG_LINE(h, HEAD, PUBLIC, "later");
    FLUSH_LOG(h);
    EXPECT_LT(elapsed(), 0.5);
    EXPECT_EQ(sent_lines(), (std::vector<std::string>{"LOGFILE.CVN is not available or not found."}));
    other.close();
    EXPECT_EQ(platform::file_size(log_file_path(h)), before);
    EXPECT_EQ(temp_log().size(), 2u);
}

TEST_F(LogTest, TemporaryLogUnavailable) {
    remote_caller();
    h.config.WORK_DIRECTORY = dir + "/missing";
    LOG_LINE(h, NOHEAD, PRIVATE, "lost");
    EXPECT_EQ(sent(), "\x07Log is unavailable\r\n");
}

TEST_F(LogTest, PrinterCopy) {
    SETBIT(h.config.FLAGS, DISPATCH_LOG, true);
    h.config.PRINT_DEVICE = "LPT1";
    LOG_LINE(h, NOHEAD, PUBLIC, "no printer set");  // ignored
    env["CVN_PRINTER"] = board("printer.out");
    LOG_LINE(h, NOHEAD, PUBLIC, "  printed  ");
    h.config.PRINT_DEVICE = "prn";
    LOG_LINE(h, HEAD, PRIVATE, "again");
    SETBIT(h.config.FLAGS, DISPATCH_LOG, false);
    LOG_LINE(h, NOHEAD, PUBLIC, "not printed");
    EXPECT_EQ(read_file(board("printer.out")), "  printed  \r\nagain\r\n");
    EXPECT_EQ(temp_log().size(), 4u);
}

class ShowLogTest : public LogTest {
protected:
    void SetUp() override {
        remote_caller();
        LOG_LINE(h, HEAD, PUBLIC, "Connected at 2400 Baud");
        LOG_LINE(h, NOHEAD, PUBLIC, "OFF LINE - TIME ON: 3:05");
        LOG_LINE(h, HEAD, PUBLIC, "Connected at 9600 Baud");
        LOG_LINE(h, NOHEAD, PRIVATE, "CHAT INITIATED");
        LOG_LINE(h, NOHEAD, PUBLIC, "OFF LINE - TIME ON: 1:00");
        FLUSH_LOG(h);
        sent();
    }
};

TEST_F(ShowLogTest, NewestCallFirstWithoutPrivateLinesForCallers) {
    h.session.access_level = 50;
    SHOW_LOG(h);
    EXPECT_EQ(sent_lines(), (std::vector<std::string>{
                                "< ^S to pause ^C to abort >",
                                "",
                                "03/10/26 10:00 Connected at 9600 Baud",
                                "03/10/26 10:00 OFF LINE - TIME ON: 1:00",
                                "",
                                "03/10/26 10:00 Connected at 2400 Baud",
                                "03/10/26 10:00 OFF LINE - TIME ON: 3:05",
                            }));
    EXPECT_FALSE(h.out.abort_allowed);
}

TEST_F(ShowLogTest, SysopSeesPrivateLines) {
    h.session.access_level = h.config.SECURITY[11];
    SHOW_LOG(h);
    const auto got = sent_lines();
    ASSERT_EQ(got.size(), 9u);  // the filler counts as visible: a last blank line
    EXPECT_EQ(got[3], "03/10/26 10:00 CHAT INITIATED");
}

TEST_F(ShowLogTest, EmptyLogShowsOnlyThePauseLine) {
    ASSERT_EQ(platform::delete_file(log_file_path(h)), 0);
    h.session.access_level = 50;
    SHOW_LOG(h);
    EXPECT_EQ(sent_lines(), (std::vector<std::string>{"< ^S to pause ^C to abort >"}));
    EXPECT_EQ(shared_log().size(), 1u);
}

TEST_F(ShowLogTest, ControlCStopsALongListing) {
    for (int i = 0; i < 300; ++i) LOG_LINE(h, (i % 3) == 0, PUBLIC, "call line " + std::to_string(i));
    FLUSH_LOG(h);
    sent();
    h.session.user.SCRL_LINES = 0;
    h.session.access_level = 50;
    bool pressed = false;
    line.on_write = [&](platform::FakeLine& l, std::string_view) {
        if (!pressed && !l.output().empty()) {
            pressed = true;
            l.type("\x03");
        }
    };
    SHOW_LOG(h);
    SERIAL_POLL(h);
    const std::string got = line.output();
    EXPECT_TRUE(pressed);
    EXPECT_NE(got.find("^c\r\n"), std::string::npos);
    EXPECT_NE(got.find("call line 299"), std::string::npos);
    EXPECT_EQ(got.find("call line 0\r"), std::string::npos);  // the oldest call is never reached
    EXPECT_FALSE(h.out.abort);
}

TEST_F(LogTest, CallerNumberInExponentForm) {
    EXPECT_EQ(READ_CALLER_NUMBER(h), 0);
    COUNT_CALL(h);
    EXPECT_EQ(read_file(board("caller.num")), " 1.0000000000E+00\r\n");
    EXPECT_EQ(READ_CALLER_NUMBER(h), 1);
    ASSERT_EQ(platform::write_file_text(board("caller.num"), " 1.2340000000E+03\r\n"), 0);
    COUNT_CALL(h);
    EXPECT_EQ(read_file(board("caller.num")), " 1.2350000000E+03\r\n");
    EXPECT_EQ(caller_number_text(1234).size(), 17u);
}

TEST_F(LogTest, CallerNumberThatIsNotANumberCountsAsZero) {
    const std::pair<std::string, double> cases[] = {
        {" 1.2340000000E+03", 1234}, {"42", 42}, {"  7  ", 7}, {"", 0}, {"abc", 0},
        {"12abc", 0},  {"nan", 0},  {"inf", 0}, {"1e999", 0}, {"0x10", 0}, {"\x01\x02", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_caller_number(text), value) << text;
    ASSERT_EQ(platform::write_file_text(board("caller.num"), "garbage\r\n"), 0);
    COUNT_CALL(h);
    EXPECT_EQ(read_file(board("caller.num")), " 1.0000000000E+00\r\n");
}

TEST_F(LogTest, LastCallerKeepsTheSysopOut) {
    READ_LAST_USER(h);
    EXPECT_EQ(h.log.last_user.NAME, "NONE");
    EXPECT_EQ(h.log.last_user.DATETIME, 0);

    WRITE_LAST_USER(h, "Sysop", 12345);
    EXPECT_FALSE(platform::file_exists(last_user_path(h)));

    WRITE_LAST_USER(h, "JOHN SMITH", 67890);
    EXPECT_EQ(platform::file_size(last_user_path(h)), 35);
    WRITE_LAST_USER(h, "SYSOP", 11111);
    h.log.last_user = LogState::none();
    READ_LAST_USER(h);
    EXPECT_EQ(h.log.last_user.NAME, "JOHN SMITH");
    EXPECT_EQ(h.log.last_user.DATETIME, 67890);
    EXPECT_EQ(last_user_path(h), dir + "\\LASTUSER.1");

    // A short file reads as no last caller.
    ASSERT_EQ(platform::write_file_text(last_user_path(h), "short"), 0);
    READ_LAST_USER(h);
    EXPECT_EQ(h.log.last_user.NAME, "NONE");
}

}  // namespace
}  // namespace cvn::test
