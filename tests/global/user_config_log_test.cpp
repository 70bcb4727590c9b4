/*
 * Checks the byte layout of the user, configuration, log and last-user records, and the rules
 * their decode and encode follow. A record remembers the bytes it was read from, so encoding
 * replaces only what belongs to a changed field; string tails, odd length bytes and odd flag bytes
 * otherwise return as found. The layout tables come first, then the tests for cut strings, short
 * buffers, blank log lines and flags. Each test builds its own records, so their order doesn't
 * matter.
 */
#include <gtest/gtest.h>

#include "global/config.h"
#include "global/log.h"
#include "global/user.h"
#include "record_testing.h"

namespace cvn {
namespace {

using test::FieldCase;
using test::str_bytes;

// The handover record embeds USERRECORD and the configuration holds five MAINT_REC entries, so a
// change to either size also moves fields in the record around it.
TEST(GlobalRecords, SizesMatchTheFiles) {
    EXPECT_EQ(USERRECORD::SIZE, 1300u);
    EXPECT_EQ(CONFIG_RECORD::SIZE, 410u);
    EXPECT_EQ(MAINT_REC::SIZE, 4u);
    EXPECT_EQ(LOGLINE::SIZE, 83u);
    EXPECT_EQ(LAST_USER_RECORD::SIZE, 35u);
}

// The numbers are chosen to show width and sign: 0xBEEF needs an unsigned two-byte TIME_ON, and -2
// a signed four-byte LAST_ON. LAST_READ counts from 1 in steps of four bytes, so element 255 is at
// 176 + 254 * 4 = 1192. ZIP[255] lands in the last byte of its 32-byte set, and conference 1 takes
// the low two bits of M_ACCESS.
TEST(GlobalRecords, UserFieldOffsets) {
    test::expect_field_layout<USERRECORD>({
        {"NAME", [](USERRECORD& u) { u.NAME = "JOHN SMITH"; }, 0, str_bytes("JOHN SMITH")},
        {"ALIAS", [](USERRECORD& u) { u.ALIAS = "JS"; }, 31, str_bytes("JS")},
        {"CALLING_FROM", [](USERRECORD& u) { u.CALLING_FROM = "X"; }, 62, str_bytes("X")},
        {"PASSWORD", [](USERRECORD& u) { u.PASSWORD = "SECRET"; }, 93, str_bytes("SECRET")},
        {"PHONE_NUMBER", [](USERRECORD& u) { u.PHONE_NUMBER = "555"; }, 102, str_bytes("555")},
        {"ACCESSLEVEL", [](USERRECORD& u) { u.ACCESSLEVEL = 0xA5; }, 123, {0xA5}},
        {"SCRL_LINES", [](USERRECORD& u) { u.SCRL_LINES = 23; }, 124, {23}},
        {"POST_LINES", [](USERRECORD& u) { u.POST_LINES = 99; }, 125, {99}},
        {"LASTBOARD", [](USERRECORD& u) { u.LASTBOARD = 7; }, 126, {7}},
        {"TERMINATOR", [](USERRECORD& u) { u.TERMINATOR = "/S"; }, 127, str_bytes("/S")},
        {"FLAGS", [](USERRECORD& u) { SETBIT(u.FLAGS, U_ALIAS, true); }, 133, {0x01}},
        {"TRANSFER_TYPE", [](USERRECORD& u) { u.TRANSFER_TYPE = "Z"; }, 137, str_bytes("Z")},
        {"TIME_ALLOWED", [](USERRECORD& u) { u.TIME_ALLOWED = 0x1234; }, 146, {0x34, 0x12}},
        {"TIME_ON", [](USERRECORD& u) { u.TIME_ON = 0xBEEF; }, 148, {0xEF, 0xBE}},
        {"TIMESON", [](USERRECORD& u) { u.TIMESON = 2; }, 150, {2, 0}},
        {"K_DOWNLOADS_TODAY", [](USERRECORD& u) { u.K_DOWNLOADS_TODAY = 0x0102; }, 162, {2, 1}},
        {"FIRST_CALL", [](USERRECORD& u) { u.FIRST_CALL = 0x11223344; }, 164, {0x44, 0x33, 0x22, 0x11}},
        {"LAST_ON", [](USERRECORD& u) { u.LAST_ON = -2; }, 168, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"MAINT_DATE", [](USERRECORD& u) { u.MAINT_DATE = 5; }, 172, {5, 0, 0, 0}},
        {"LAST_READ[1]", [](USERRECORD& u) { u.LAST_READ[1] = 0x0A0B; }, 176, {0x0B, 0x0A, 0, 0}},
        {"LAST_READ[255]", [](USERRECORD& u) { u.LAST_READ[255] = 9; }, 1192, {9, 0, 0, 0}},
        {"M_ACCESS", [](USERRECORD& u) { SET_CONF_ACCESS(u.M_ACCESS, 1, 3); }, 1196, {0x03}},
        {"ZIP", [](USERRECORD& u) { PUT_SET255(u.ZIP, 255, true); }, 1291, {0x80}},
        {"COLOR[1]", [](USERRECORD& u) { u.COLOR[1] = 14; }, 1292, {14}},
        {"COLOR[7]", [](USERRECORD& u) { u.COLOR[7] = 3; }, 1298, {3}},
        {"LASTFILE", [](USERRECORD& u) { u.LASTFILE = 0x42; }, 1299, {0x42}},
    });
}

// MAINT entries are four bytes each, with the time first, then the error level and the forced
// flag; entry 5 is therefore at 352 + 4 * 4 = 368. SECURITY follows at 372 with 11 one-byte
// levels, and USER_AREA[5] is the last byte of the 410.
TEST(GlobalRecords, ConfigFieldOffsets) {
    test::expect_field_layout<CONFIG_RECORD>({
        {"FLAGS", [](CONFIG_RECORD& c) { SETBIT(c.FLAGS, SYSTEM_ALIAS, true); }, 2, {0x04}},
        {"COMM_PORT", [](CONFIG_RECORD& c) { c.COMM_PORT = 2; }, 5, {2}},
        {"BAUD_RATE", [](CONFIG_RECORD& c) { c.BAUD_RATE = 64; }, 6, {64}},
        {"NETWORK_DELAY", [](CONFIG_RECORD& c) { c.NETWORK_DELAY = 30; }, 10, {30}},
        {"INACTIVITY_TIME", [](CONFIG_RECORD& c) { c.INACTIVITY_TIME = 180; }, 11, {180, 0}},
        {"SYSOP_UNAVAIL", [](CONFIG_RECORD& c) { c.SYSOP_UNAVAIL = 1439; }, 21, {0x9F, 0x05}},
        {"SYSOP_NAME", [](CONFIG_RECORD& c) { c.SYSOP_NAME = "SYSOP"; }, 23, str_bytes("SYSOP")},
        {"SYSOP_SYN", [](CONFIG_RECORD& c) { c.SYSOP_SYN = "S"; }, 54, str_bytes("S")},
        {"MODEM_INIT_STRING", [](CONFIG_RECORD& c) { c.MODEM_INIT_STRING = "ATZ"; }, 85, str_bytes("ATZ")},
        {"MODEM_OFF_HOOK_STRING", [](CONFIG_RECORD& c) { c.MODEM_OFF_HOOK_STRING = "ATH1"; }, 126,
         str_bytes("ATH1")},
        {"MODEM_FORCE_ONLINE", [](CONFIG_RECORD& c) { c.MODEM_FORCE_ONLINE = "ATA"; }, 167, str_bytes("ATA")},
        {"MODEM_RESET_STRING", [](CONFIG_RECORD& c) { c.MODEM_RESET_STRING = "AT"; }, 208, str_bytes("AT")},
        {"SYSTEM_NAME", [](CONFIG_RECORD& c) { c.SYSTEM_NAME = "BOARD"; }, 249, str_bytes("BOARD")},
        {"WORK_DIRECTORY", [](CONFIG_RECORD& c) { c.WORK_DIRECTORY = "C:\\CVN"; }, 290, str_bytes("C:\\CVN")},
        {"SCRATCH_DIRECTORY", [](CONFIG_RECORD& c) { c.SCRATCH_DIRECTORY = "T"; }, 321, str_bytes("T")},
        {"MAINT[1]", [](CONFIG_RECORD& c) { c.MAINT[1].TIME = 0x0102; c.MAINT[1].FORCED = true; }, 352,
         {2, 1, 0, 1}},
        {"MAINT[5]", [](CONFIG_RECORD& c) { c.MAINT[5].ERROR_LEVEL = 77; }, 368, {0, 0, 77, 0}},
        {"SECURITY[1]", [](CONFIG_RECORD& c) { c.SECURITY[1] = 10; }, 372, {10}},
        {"SECURITY[11]", [](CONFIG_RECORD& c) { c.SECURITY[11] = 255; }, 382, {255}},
        {"DEFAULT_EXT", [](CONFIG_RECORD& c) { c.DEFAULT_EXT = "ZIP"; }, 383, str_bytes("ZIP")},
        {"INPUT_BUF", [](CONFIG_RECORD& c) { c.INPUT_BUF = 2048; }, 387, {0x00, 0x08}},
        {"OUTPUT_BUF", [](CONFIG_RECORD& c) { c.OUTPUT_BUF = 0x0304; }, 389, {4, 3}},
        {"DISABLE_UPLOAD_TIME", [](CONFIG_RECORD& c) { c.DISABLE_UPLOAD_TIME = 15; }, 391, {15, 0}},
        {"PRINT_DEVICE", [](CONFIG_RECORD& c) { c.PRINT_DEVICE = "LPT1"; }, 393, str_bytes("LPT1")},
        {"COMMAND_CHAR", [](CONFIG_RECORD& c) { c.COMMAND_CHAR = '~'; }, 398, {'~'}},
        {"DISK_THRESHOLD", [](CONFIG_RECORD& c) { c.DISK_THRESHOLD = 0x0506; }, 399, {6, 5}},
        {"RESERVED[1]", [](CONFIG_RECORD& c) { c.RESERVED[1] = 0x11; }, 401, {0x11}},
        {"USER_AREA[5]", [](CONFIG_RECORD& c) { c.USER_AREA[5] = 0x22; }, 409, {0x22}},
    });
}

// LINE takes a length byte and 80 characters, from byte 2 to the end of the 83-byte record.
TEST(GlobalRecords, LogAndLastUserFieldOffsets) {
    test::expect_field_layout<LOGLINE>({
        {"HEADER", [](LOGLINE& l) { l.HEADER = true; }, 0, {1}},
        {"PRIVATE", [](LOGLINE& l) { l.PRIVATE = true; }, 1, {1}},
        {"LINE", [](LOGLINE& l) { l.LINE = "01/02/92 13:45 OFF LINE"; }, 2,
         str_bytes("01/02/92 13:45 OFF LINE")},
    });
    test::expect_field_layout<LAST_USER_RECORD>({
        {"NAME", [](LAST_USER_RECORD& l) { l.NAME = "NONE"; }, 0, str_bytes("NONE")},
        {"DATETIME", [](LAST_USER_RECORD& l) { l.DATETIME = 0x01020304; }, 31, {4, 3, 2, 1}},
    });
}

TEST(GlobalRecords, RoundTripKeepsEveryByte) {
    test::expect_round_trip_keeps_bytes<USERRECORD>();
    test::expect_round_trip_keeps_bytes<CONFIG_RECORD>();
    test::expect_round_trip_keeps_bytes<LOGLINE>();
    test::expect_round_trip_keeps_bytes<LAST_USER_RECORD>();
}

// Assigning two characters to PASSWORD may touch only its length byte and those two characters.
// Bytes 96 to 101, the rest of the old password field, must keep what was read.
TEST(GlobalRecords, ChangedFieldLeavesNeighboursAndStringTails) {
    auto in = test::random_image<USERRECORD>(99);
    USERRECORD u;
    ASSERT_TRUE(u.decode(in));
    u.PASSWORD = "AB";  // shorter than whatever was there
    u.TIME_ON = 0x0BAD;
    const auto out = u.bytes();
    for (size_t i = 0; i < USERRECORD::SIZE; ++i) {
        // 93 to 95 are the length and text of the new PASSWORD, 148 and 149 are TIME_ON; these are
        // checked one by one below.
        if (i == 93 || i == 94 || i == 95 || i == 148 || i == 149) continue;
        ASSERT_EQ(out[i], in[i]) << "byte " << i;
    }
    EXPECT_EQ(out[93], 2);
    EXPECT_EQ(out[94], 'A');
    EXPECT_EQ(out[95], 'B');
    EXPECT_EQ(out[148], 0xAD);
    EXPECT_EQ(out[149], 0x0B);
}

// The member can hold more text than its field, and the cut to 8 characters happens on encoding.
// The length byte must be cut as well, or a reader would run on into PHONE_NUMBER, which starts at
// 102.
TEST(GlobalRecords, StringCutToCapacityOnEncode) {
    USERRECORD u;
    u.PASSWORD = "ABCDEFGHIJKL";
    const auto out = u.bytes();
    EXPECT_EQ(out[93], 8);
    EXPECT_EQ(std::string(out.begin() + 94, out.begin() + 102), "ABCDEFGH");
    EXPECT_EQ(out[102], 0) << "spilled into PHONE_NUMBER";
}

TEST(GlobalRecords, OverlongLengthByteIsClampedOnReading) {
    std::vector<uint8_t> in(USERRECORD::SIZE, 'x');
    in[93] = 200;  // PASSWORD claims 200 of its 8 characters
    for (size_t i = 0; i < 8; ++i) in[94 + i] = static_cast<uint8_t>('1' + i);
    // The filler 'x' would read as length 120 in the other strings. Their length bytes are set to
    // 0 so that PASSWORD alone can set clamped.
    for (size_t off : {0, 31, 62, 102, 127, 137}) in[off] = 0;
    USERRECORD u;
    ASSERT_TRUE(u.decode(in));
    EXPECT_TRUE(u.clamped);
    EXPECT_EQ(u.PASSWORD, "12345678");
    EXPECT_EQ(u.PHONE_NUMBER, "");
    EXPECT_EQ(u.bytes()[93], 200) << "an unchanged field goes back as it was found";
    u.PASSWORD = "1234567";
    const auto out = u.bytes();
    EXPECT_EQ(out[93], 7);
    EXPECT_EQ(out[102], 0) << "PHONE_NUMBER untouched";
    // With a length that just fits, the same image must not report a clamp, which shows that the
    // flag came from byte 93.
    in[93] = 8;
    EXPECT_FALSE(USERRECORD::from_bytes(in).clamped);
}

// Both directions refuse a buffer that is one byte short and do so before changing anything:
// decode leaves the fields alone and encode leaves the buffer alone. The text "kept" also helps in
// the second half, since a partial write would put its length, 4, into the zeroed buffer.
TEST(GlobalRecords, ShortInputIsRefused) {
    std::vector<uint8_t> in(LOGLINE::SIZE - 1, 0x20);
    LOGLINE l;
    l.LINE = "kept";
    EXPECT_FALSE(l.decode(in));
    EXPECT_EQ(l.LINE, "kept");
    std::vector<uint8_t> out(LOGLINE::SIZE - 1, 0);
    EXPECT_FALSE(l.encode(out));
    EXPECT_EQ(out, std::vector<uint8_t>(LOGLINE::SIZE - 1, 0));
}

TEST(GlobalRecords, StringTailBytesAreIgnoredOnReading) {
    // Same text, different garbage after the length: the fields compare equal.
    std::vector<uint8_t> a(LAST_USER_RECORD::SIZE, 0), b(LAST_USER_RECORD::SIZE, 0);
    for (auto* v : {&a, &b}) {
        (*v)[0] = 4;
        std::copy_n("NONE", 4, v->begin() + 1);
    }
    // The NAME field ends at byte 30, so the garbage stops before DATETIME at 31.
    for (size_t i = 5; i < 31; ++i) b[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(LAST_USER_RECORD::from_bytes(a).NAME, LAST_USER_RECORD::from_bytes(b).NAME);
    EXPECT_EQ(LAST_USER_RECORD::from_bytes(b).NAME, "NONE");
}

// A blank log line is blanks throughout, flags and length byte included. An entry starts from such
// a line, which is why the bytes behind its text are 0x20 and not 0, but its flags are written as
// real 0 or 1. The 16-character text has its length at byte 2 and its characters at 3 to 18.
TEST(GlobalRecords, LogFillerAndLogEntries) {
    std::array<uint8_t, LOGLINE::SIZE> blanks;
    blanks.fill(0x20);
    EXPECT_EQ(LOGLINE::blank().bytes(), blanks);
    struct Case { bool header, is_private; uint8_t b0, b1; };
    for (const Case& c : {Case{true, false, 1, 0}, Case{false, true, 0, 1}, Case{true, true, 1, 1}}) {
        const auto out = LOGLINE::entry(c.header, c.is_private, "12/31/99 23:59 X").bytes();
        EXPECT_EQ(out[0], c.b0);
        EXPECT_EQ(out[1], c.b1);
        EXPECT_EQ(out[2], 16);
        EXPECT_EQ(std::string(out.begin() + 3, out.begin() + 19), "12/31/99 23:59 X");
        for (size_t i = 19; i < LOGLINE::SIZE; ++i) ASSERT_EQ(out[i], 0x20) << "byte " << i;
    }
    // The line holds 80 characters, so a text of 100 is cut and the last one kept falls on byte
    // 82, the end of the record.
    const auto cut = LOGLINE::entry(false, false, std::string(100, 'y')).bytes();
    EXPECT_EQ(cut[2], 80);
    EXPECT_EQ(cut[82], 'y');
}

// Any byte other than 0 reads as true, here a blank. It is kept as long as the flag stays true, so
// that reading and writing a blank line doesn't alter it; clearing the flag writes 0.
TEST(GlobalRecords, TrueFlagKeepsItsStoredByteUntilCleared) {
    LOGLINE l = LOGLINE::blank();  // flags read as true from the blanks
    EXPECT_TRUE(l.HEADER);
    EXPECT_EQ(l.bytes()[0], 0x20);
    l.HEADER = false;
    EXPECT_EQ(l.bytes()[0], 0);
}

TEST(GlobalRecords, BooleanWrittenAsOneWhenItChanges) {
    LOGLINE l;
    l.PRIVATE = true;
    EXPECT_EQ(l.bytes()[1], 1);
}

// With one bit set, all nine shortcuts are called, and only the one paired with that bit may
// return true. This catches a shortcut that reads a neighbour's bit as well as one that misses its
// own.
TEST(GlobalRecords, UserFlagShortcutsReadTheirBits) {
    const std::vector<std::pair<int, bool (*)(const USERRECORD&)>> flags = {
        {U_KILLED, user_killed},       {U_GRAPHICS, user_graphics},   {U_COLOR, user_color},
        {U_FSEDIT, user_fsedit},       {U_HOT_KEYS, user_hot_keys},   {U_MESS_BEEP, user_mess_beep},
        {U_XPERT_MODE, user_xpert_mode}, {U_MAIL_CHECK, user_mail_check}, {U_ALIAS, user_alias},
    };
    for (auto [bit, test_fn] : flags) {
        USERRECORD u;
        SETBIT(u.FLAGS, bit, true);
        for (auto [other, other_fn] : flags) EXPECT_EQ(other_fn(u), other == bit) << bit << " vs " << other;
    }
}

// SECURITY runs from 1 to 11, and index 0 is out of range just like 12. Without the stop a wrong
// index could reach memory outside the array. EXPECT_DEATH runs its statement in a child process,
// so the test itself goes on after each stop.
TEST(GlobalRecordsDeathTest, OneBasedIndexOutsideTheArrayStops) {
    CONFIG_RECORD c;
    c.SECURITY[11] = 1;
    EXPECT_DEATH(c.SECURITY[0] = 1, "");
    EXPECT_DEATH(c.SECURITY[12] = 1, "");
}

}  // namespace
}  // namespace cvn
