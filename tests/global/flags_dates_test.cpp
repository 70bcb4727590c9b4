/*
 * Pins the exact bit layout of the membership maps, conference access levels and packed dates, and
 * the day arithmetic built on those dates. The bitmap tests write through a setter, compare the
 * raw bytes with hand-worked positions, then read back through the getter, so a matching error in
 * both would still show. The date tests pack known fields, unpack them again, and feed both plain
 * dates and packed stamps to the day count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "global/bitmap.h"
#include "global/dates.h"

namespace cvn {
namespace {

// Members count from 1, so member n sits in byte (n - 1) / 8 at bit (n - 1) % 8: member 33 gives
// 32 / 8 = 4, bit 0.
TEST(GlobalBitmap, MemberPositions) {
    struct Case { int member; size_t byte; uint8_t mask; };
    for (const Case& c : std::vector<Case>{{1, 0, 0x01}, {8, 0, 0x80}, {9, 1, 0x01}, {17, 2, 0x01},
                                           {33, 4, 0x01}, {40, 4, 0x80}}) {
        SCOPED_TRACE(c.member);
        BITMAP b;
        SETBIT(b, c.member, true);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(b.BITS[i], i == c.byte ? c.mask : 0);
        EXPECT_TRUE(GETBIT(b, c.member));
        for (int other = 1; other <= 40; ++other) {
            if (other == c.member) continue;
            EXPECT_FALSE(GETBIT(b, other)) << other;
        }
        SETBIT(b, c.member, false);
        EXPECT_EQ(b, BITMAP{});
    }
}

TEST(GlobalBitmap, MembersOutsideTheRangeAreNeverStored) {
    BITMAP b;
    for (int n : {0, -1, 41, 1000}) {
        SETBIT(b, n, true);
        EXPECT_FALSE(GETBIT(b, n));
    }
    EXPECT_EQ(b, BITMAP{});
    // With the whole map set, a false answer can only come from the range check, not from an empty
    // bit.
    b.BITS.fill(0xFF);
    EXPECT_FALSE(GETBIT(b, 0));
    EXPECT_FALSE(GETBIT(b, 41));
}

// Unlike BITMAP, this set counts from 0: 255 / 8 = 31 and 255 % 8 = 7, hence the top bit of the
// last byte.
TEST(GlobalBitmap, Set255Positions) {
    struct Case { int member; size_t byte; uint8_t mask; };
    for (const Case& c : std::vector<Case>{{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01}, {255, 31, 0x80}}) {
        SCOPED_TRACE(c.member);
        BITMAP255 s;
        PUT_SET255(s, c.member, true);
        for (size_t i = 0; i < 32; ++i) EXPECT_EQ(s.BITS[i], i == c.byte ? c.mask : 0);
        EXPECT_TRUE(IN_SET255(s, c.member));
        PUT_SET255(s, c.member, false);
        EXPECT_EQ(s, BITMAP255{});
    }
    BITMAP255 s;
    PUT_SET255(s, 256, true);
    PUT_SET255(s, -1, true);
    EXPECT_EQ(s, BITMAP255{});
}

// Each conference takes two bits, four to a byte, counted from 1. Conference 255 gives 254 / 4 =
// 63 with remainder 2, so its level is shifted by 4.
TEST(GlobalBitmap, ConferenceAccessPositions) {
    struct Case { int conf; size_t byte; int shift; };
    for (const Case& c : std::vector<Case>{{1, 0, 0}, {2, 0, 2}, {4, 0, 6}, {5, 1, 0}, {255, 63, 4}, {256, 63, 6}}) {
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "conf " << c.conf << " level " << level);
            MACTYPE m;
            m.BITS.fill(0);
            SET_CONF_ACCESS(m, c.conf, level);
            for (size_t i = 0; i < 64; ++i)
                EXPECT_EQ(m.BITS[i], i == c.byte ? static_cast<uint8_t>(level << c.shift) : 0);
            EXPECT_EQ(GET_CONF_ACCESS(m, c.conf), level);
        }
    }
}

TEST(GlobalBitmap, ConferenceAccessLeavesNeighboursAlone) {
    MACTYPE m;
    m.BITS.fill(0xFF);  // every conference at SysOp
    SET_CONF_ACCESS(m, 6, 1);
    // Conference 6 owns bits 2 and 3 of byte 1; level 1 leaves only the lower one set.
    EXPECT_EQ(m.BITS[1], 0b11110111);
    EXPECT_EQ(GET_CONF_ACCESS(m, 5), 3);
    EXPECT_EQ(GET_CONF_ACCESS(m, 6), 1);
    EXPECT_EQ(GET_CONF_ACCESS(m, 7), 3);
    // 6 is binary 110, so masking leaves 10, which is level 2; the extra bit must not spill into
    // conference 8.
    SET_CONF_ACCESS(m, 7, 6);  // only the two low bits of the value count
    EXPECT_EQ(GET_CONF_ACCESS(m, 7), 2);
    EXPECT_EQ(GET_CONF_ACCESS(m, 0), 0);
    SET_CONF_ACCESS(m, 0, 0);
    SET_CONF_ACCESS(m, 257, 0);
    EXPECT_EQ(m.BITS[0], 0xFF);
}

TEST(GlobalBitmap, ByteBits) {
    uint8_t b = 0;
    set_byte_bit(b, 0, true);
    set_byte_bit(b, 7, true);
    EXPECT_EQ(b, 0x81);
    EXPECT_TRUE(byte_bit(b, 0));
    EXPECT_FALSE(byte_bit(b, 1));
    EXPECT_TRUE(byte_bit(b, 7));
    set_byte_bit(b, 0, false);
    // Bit 8 lies outside the byte, so the value stays 0x80.
    set_byte_bit(b, 8, true);
    EXPECT_EQ(b, 0x80);
    EXPECT_FALSE(byte_bit(0xFF, 8));
    EXPECT_FALSE(byte_bit(0xFF, -1));
    uint8_t flags = 0;
    set_byte_flag(flags, 1, true);  // numbered from 1: value 1
    set_byte_flag(flags, 3, true);
    EXPECT_EQ(flags, 0x05);
    EXPECT_TRUE(byte_flag(flags, 3));
    EXPECT_FALSE(byte_flag(flags, 2));
    EXPECT_FALSE(byte_flag(0xFF, 0));
}

// From the top: year less 1980 (7 bits), month (4), day (5), hour (5), minute (6) and half the
// seconds (5).
TEST(GlobalDates, PackedLayout) {
    struct Case { DateTimeFields t; uint32_t packed; };
    const std::vector<Case> cases = {
        {{1980, 1, 1, 0, 0, 0}, 0x00210000u},
        {{1992, 3, 1, 13, 45, 30}, (12u << 25) | (3u << 21) | (1u << 16) | (13u << 11) | (45u << 5) | 15u},
        {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7Du},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(static_cast<uint32_t>(pack_date_time(c.t)), c.packed);
        EXPECT_EQ(unpack_date_time(static_cast<int32_t>(c.packed)), c.t);
    }
}

TEST(GlobalDates, OddSecondsAndOutOfRangeYears) {
    // Seconds are stored halved, so 31 becomes 15 and reads back as 30.
    EXPECT_EQ(unpack_date_time(pack_date_time({1999, 6, 15, 10, 20, 31})).second, 30);
    EXPECT_EQ(unpack_date_time(pack_date_time({1970, 6, 15, 10, 20, 0})).year, 1980);
    EXPECT_EQ(unpack_date_time(pack_date_time({2200, 6, 15, 10, 20, 0})).year, 2107);
    // A zero stamp unpacks to month 0 and day 0, which is no calendar date, so callers must be
    // ready for it.
    EXPECT_EQ(unpack_date_time(0), (DateTimeFields{1980, 0, 0, 0, 0, 0}));
}

// Years count 365 days and February 28, so 29 February adds nothing: 1 January 1990 is 9 * 365 + 1
// = 3286.
TEST(GlobalDates, DayNumbers) {
    EXPECT_EQ(JUDATE(1981, 1, 1), 1);
    EXPECT_EQ(JUDATE(1992, 3, 1) - JUDATE(1992, 2, 28), 1);
    EXPECT_EQ(JUDATE(1993, 1, 1) - JUDATE(1992, 12, 31), 1);
    EXPECT_EQ(JUDATE(1992, 12, 31) - JUDATE(1992, 1, 1), 364);
    EXPECT_EQ(JUDATE(1990, 1, 1), 9 * 365 + 1);
    EXPECT_EQ(JUDATE(1992, 13, 1), JUDATE(1992, 12, 1) + 31);  // damaged month
    EXPECT_EQ(JUDATE(1992, 0, 5), JUDATE(1992, 1, 5));
}

TEST(GlobalDates, DayNumbersOfStamps) {
    const int32_t mar1 = pack_date_time({1992, 3, 1, 8, 0, 0});
    const int32_t feb28 = pack_date_time({1992, 2, 28, 23, 59, 0});
    EXPECT_EQ(JUDATE(mar1) - JUDATE(feb28), 1);
    EXPECT_EQ(JUDATE(mar1), JUDATE(1992, 3, 1));
    // The plain day count would give 9 * 365 = 3285 here, but the stamp form answers 0, while the
    // first day of 1990 counts normally.
    EXPECT_EQ(JUDATE(pack_date_time({1989, 12, 31, 0, 0, 0})), 0);
    EXPECT_EQ(JUDATE(int32_t{0}), 0);
    EXPECT_EQ(JUDATE(pack_date_time({1990, 1, 1, 0, 0, 0})), JUDATE(1990, 1, 1));
    // Years from 2044 set the top bit of the longint.
    const int32_t late = pack_date_time({2050, 7, 4, 0, 0, 0});
    // 2050 is stored as 70, which reaches bit 31. A sign-extending shift would read it as 70 - 128
    // = -58, the year 1922.
    EXPECT_LT(late, 0);
    EXPECT_EQ(JUDATE(late), JUDATE(2050, 7, 4));
}

}  // namespace
}  // namespace cvn
