// The next event of the week from EVENTS.CVN, and the minutes left to it.
#include "tests/host/core/core_support.h"

#include "host/core/events.h"
#include "host/core/startup.h"

namespace cvn::test {
namespace {

class Events : public CoreFixture {
protected:
    void load(const std::string& file, const platform::LocalTime& now) {
        clock.set_now(now);
        write_text("EVENTS.CVN", file);
        host::LOAD_EVENTS(h);
    }
    const NEXT_EVENT_STATE& next() const { return h.events.next; }
};

// 2026-03-10 is a Tuesday, 2026-03-14 a Saturday.
TEST_F(Events, EveryDayEventReadOnTuesdayMorningIsWednesdayAndForced) {
    load("03:00 A 10 F\r\n", at(2026, 3, 10, 4, 0));
    ASSERT_TRUE(h.events.scheduled);
    EXPECT_EQ(next().TIME, 4500);
    EXPECT_TRUE(next().FORCED);
    EXPECT_EQ(next().LEVEL, 10);
    EXPECT_FALSE(next().WRAPPED);
    EXPECT_EQ(host::MINUTES_TO_EVENT(h), 4500 - (2 * 1440 + 240));
    EXPECT_TRUE(host::forced_event(h));
}

TEST_F(Events, SundayEventReadLateSaturdayWrapsAndCountsDownAfterMidnight) {
    load("01:00 SU 5\r\n", at(2026, 3, 14, 23, 0));
    ASSERT_TRUE(h.events.scheduled);
    EXPECT_EQ(next().TIME, 10140);
    EXPECT_TRUE(next().WRAPPED);
    EXPECT_FALSE(next().FORCED);
    EXPECT_EQ(host::MINUTES_TO_EVENT(h), 120);  // still Saturday

    clock.set_now(at(2026, 3, 15, 0, 10));  // the week has turned
    EXPECT_EQ(host::MINUTES_TO_EVENT(h), 50);
    EXPECT_EQ(next().TIME, 60);
    EXPECT_FALSE(next().WRAPPED);
    clock.set_now(at(2026, 3, 15, 1, 5));
    EXPECT_EQ(host::MINUTES_TO_EVENT(h), -5);  // passed: negative, not a week away
}

TEST_F(Events, FirstLineWinsATie) {
    load("05:00 WE 3\r\n05:00 MO,WE,FR 4 F\r\n", at(2026, 3, 10, 4, 0));
    EXPECT_EQ(next().LEVEL, 3);
    EXPECT_FALSE(next().FORCED);
}

TEST_F(Events, EarliestOccurrenceWinsOverFileOrder) {
    load("23:00 SA 7\r\n0630 TH 8\r\n12:00 TU 9\r\n", at(2026, 3, 10, 4, 0));
    EXPECT_EQ(next().LEVEL, 9);
    EXPECT_EQ(next().TIME, 2 * 1440 + 720);
}

TEST_F(Events, EventAtTheCurrentMinuteIsNotChosen) {
    load("04:00 TU 6\r\n04:30 SA 8\r\n", at(2026, 3, 10, 4, 0));
    ASSERT_TRUE(h.events.scheduled);
    EXPECT_EQ(next().LEVEL, 8);
    EXPECT_EQ(next().TIME, 6 * 1440 + 270);

    load("04:00 TU 6\r\n", at(2026, 3, 10, 4, 0));
    EXPECT_FALSE(h.events.scheduled);
    EXPECT_EQ(host::MINUTES_TO_EVENT(h), 0);
}

TEST_F(Events, LinesWithoutDayCodesScheduleNothing) {
    load("; nightly maintenance\r\nBACKUP EVERY NIGHT\r\n12:00\r\n03:00 XX 4\r\n", at(2026, 3, 10, 4, 0));
    EXPECT_FALSE(h.events.scheduled);
    EXPECT_EQ(host::MINUTES_TO_EVENT(h), 0);
}

TEST_F(Events, MissingFileSchedulesNothing) {
    clock.set_now(at(2026, 3, 10, 4, 0));
    host::LOAD_EVENTS(h);
    EXPECT_FALSE(h.events.scheduled);
    EXPECT_EQ(next().TIME, NEXT_EVENT_STATE::NO_EVENT);
}

TEST_F(Events, JunkIsSkippedAndReadingGoesOn) {
    std::string junk = "\x01\x02\xff\xfe garbage\r\n";
    junk += std::string(5000, 'Z') + "\r\n";
    junk += "ab:cd A 5\r\n";        // unreadable time: no occurrence
    junk += "99:99 A 5\r\n";        // no time of day
    junk += "03:00 A 300 F\r\n";    // no errorlevel a batch file can test
    junk += std::string("\0\0\0", 3) + "\r\n";
    junk += "  06:15   we  12  \r\n"; // lower case, extra blanks: still read
    load(junk, at(2026, 3, 10, 4, 0));
    ASSERT_TRUE(h.events.scheduled);
    // 03:00 A gives Wednesday 03:00 (4500), ahead of Wednesday 06:15.
    EXPECT_EQ(next().TIME, 4500);
    EXPECT_EQ(next().LEVEL, 0);
    EXPECT_TRUE(next().FORCED);
}

TEST_F(Events, BlanksInsideTheTimeAndFourDigitTimes) {
    load("0300 FR 2\r\n", at(2026, 3, 10, 4, 0));
    EXPECT_EQ(next().TIME, 5 * 1440 + 180);
    EXPECT_EQ(next().LEVEL, 2);
    load("21:45 SU,SA 11\r\n", at(2026, 3, 10, 4, 0));
    EXPECT_EQ(next().TIME, 6 * 1440 + 21 * 60 + 45);
}

TEST_F(Events, RunEventLogsAndEndsWithItsLevel) {
    as_node_1();
    load("04:01 TU 42\r\n", at(2026, 3, 10, 4, 0));
    const int level = host::run_until_halt(h, [&] { host::RUN_EVENT(h); });
    EXPECT_EQ(level, 42);
    EXPECT_TRUE(h.core.orderly_end);
    EXPECT_TRUE(logged("EVENT: 42"));
}

TEST_F(Events, AnEventOfLevelZeroDoesNotStopTheNodeScript) {
    // 0 is the sysop's stop to the node script; the event ends with 1, start again.
    as_node_1();
    load("04:01 TU 0\r\n", at(2026, 3, 10, 4, 0));
    EXPECT_EQ(host::run_until_halt(h, [&] { host::RUN_EVENT(h); }), 1);
    EXPECT_TRUE(logged("EVENT: 0"));
}

}  // namespace
}  // namespace cvn::test
