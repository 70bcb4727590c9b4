#include <gtest/gtest.h>

#include "global/records.h"
#include "record_testing.h"

namespace cvn {
namespace {

using test::str_bytes;

// SIZE is the encoded length and has to agree with the offset tables below: the last field's
// offset plus its width. For the handover record that is EVENT.FORCED at 1350 plus one byte, which
// gives 1351.
TEST(GlobalRecords, OtherSizes) {
    EXPECT_EQ(HANDOVER_RECORD::SIZE, 1351u);
    // One byte longer than NEXT_EVENT_REC, because this state has a WRAPPED byte between LEVEL and
    // FORCED. The two images are therefore not interchangeable.
    EXPECT_EQ(NEXT_EVENT_STATE::SIZE, 5u);
    EXPECT_EQ(MENU_RECORD_TYPE::SIZE, 2113u);
    EXPECT_EQ(CONFERENCE_TYPE::SIZE, 166u);
    EXPECT_EQ(MESSAGE_RECORD_TYPE::SIZE, 128u);
    EXPECT_EQ(INDEX_RECORD_TYPE::SIZE, 6u);
    EXPECT_EQ(AREA_RECORD_TYPE::SIZE, 189u);
    EXPECT_EQ(COMMAND_RECORD_TYPE::SIZE, 137u);
    EXPECT_EQ(DATE_TYPE::SIZE, 8u);
    EXPECT_EQ(TIME_TYPE::SIZE, 8u);
    EXPECT_EQ(NODE_REC_TYPE::SIZE, 36u);
    EXPECT_EQ(NEXT_EVENT_REC::SIZE, 4u);
}

// USER fills bytes 0 to 1299, so any change to the size of USERRECORD shifts all the fields from
// BAUDRATE on. Two-byte numbers are stored low byte first: 1430 is 0x0596 and comes out as 0x96,
// 0x05. In WELCOME_FLAG member n is bit n % 8 of byte n / 8, so member 255 is bit 7 of byte 31, at
// 1309 + 31 = 1340.
TEST(GlobalRecords, HandoverFieldOffsets) {
    test::expect_field_layout<HANDOVER_RECORD>({
        {"USER.NAME", [](HANDOVER_RECORD& h) { h.USER.NAME = "ANN"; }, 0, str_bytes("ANN")},
        {"USER.LASTFILE", [](HANDOVER_RECORD& h) { h.USER.LASTFILE = 9; }, 1299, {9}},
        {"BAUDRATE", [](HANDOVER_RECORD& h) { h.BAUDRATE = 8; }, 1300, {8}},
        {"COMM_PORT", [](HANDOVER_RECORD& h) { h.COMM_PORT = 2; }, 1301, {2}},
        {"MODEM_SPEED", [](HANDOVER_RECORD& h) { h.MODEM_SPEED = 64; }, 1302, {64}},
        {"MENU_NUMBER", [](HANDOVER_RECORD& h) { h.MENU_NUMBER = 5; }, 1303, {5}},
        {"TIME_LOGGED", [](HANDOVER_RECORD& h) { h.TIME_LOGGED = 0x0102; }, 1304, {2, 1}},
        {"EXITTIME", [](HANDOVER_RECORD& h) { h.EXITTIME = 1430; }, 1306, {0x96, 0x05}},
        {"STAT_FLAGS", [](HANDOVER_RECORD& h) { set_byte_bit(h.STAT_FLAGS, STAT_LOCAL, true); }, 1308, {0x10}},
        {"WELCOME_FLAG", [](HANDOVER_RECORD& h) { PUT_SET255(h.WELCOME_FLAG, 0, true); }, 1309, {1}},
        {"WELCOME_FLAG[255]", [](HANDOVER_RECORD& h) { PUT_SET255(h.WELCOME_FLAG, 255, true); }, 1340, {0x80}},
        {"RESERVED", [](HANDOVER_RECORD& h) { h.RESERVED = 0x5A; }, 1341, {0x5A}},
        {"TIME_LEFT", [](HANDOVER_RECORD& h) { h.TIME_LEFT = 45; }, 1342, {45, 0}},
        {"TEXT_MODE", [](HANDOVER_RECORD& h) { h.TEXT_MODE = 3; }, 1344, {3, 0}},
        {"EVENT.TIME", [](HANDOVER_RECORD& h) { h.EVENT.TIME = 0x0A0B; }, 1346, {0x0B, 0x0A}},
        {"EVENT.LEVEL", [](HANDOVER_RECORD& h) { h.EVENT.LEVEL = 50; }, 1348, {50}},
        {"EVENT.WRAPPED", [](HANDOVER_RECORD& h) { h.EVENT.WRAPPED = true; }, 1349, {1}},
        {"EVENT.FORCED", [](HANDOVER_RECORD& h) { h.EVENT.FORCED = true; }, 1350, {1}},
    });
    // The table measures against a new record and so can't show what the default bytes are. The
    // default event time is the largest signed 16-bit number, not 0, so a zero-filled image
    // doesn't equal a new record.
    EXPECT_EQ(get_i16(HANDOVER_RECORD{}.bytes(), 1346), 32767) << "a new state has no event";
}

// The arrays count from 1 and each is stored whole before the next one starts. Testing the first
// and last element fixes the stride: MFILE takes 9 bytes an element, so element 64 is at 128 + 63
// * 9 = 695, and MPROMPT takes 21, so its element 64 is at 704 + 63 * 21 = 2027.
TEST(GlobalRecords, MenuFieldOffsets) {
    test::expect_field_layout<MENU_RECORD_TYPE>({
        {"MSEC[1]", [](MENU_RECORD_TYPE& m) { m.MSEC[1] = 10; }, 0, {10}},
        {"MSEC[64]", [](MENU_RECORD_TYPE& m) { m.MSEC[64] = 20; }, 63, {20}},
        {"MSEL[1]", [](MENU_RECORD_TYPE& m) { m.MSEL[1] = 'R'; }, 64, {'R'}},
        {"MSEL[64]", [](MENU_RECORD_TYPE& m) { m.MSEL[64] = MENU_END; }, 127, {255}},
        {"MFILE[1]", [](MENU_RECORD_TYPE& m) { m.MFILE[1] = "READ"; }, 128, str_bytes("READ")},
        {"MFILE[2]", [](MENU_RECORD_TYPE& m) { m.MFILE[2] = "GOODBYE"; }, 137, str_bytes("GOODBYE")},
        {"MFILE[64]", [](MENU_RECORD_TYPE& m) { m.MFILE[64] = "X"; }, 695, str_bytes("X")},
        {"MPROMPT[1]", [](MENU_RECORD_TYPE& m) { m.MPROMPT[1] = "Read messages"; }, 704,
         str_bytes("Read messages")},
        {"MPROMPT[64]", [](MENU_RECORD_TYPE& m) { m.MPROMPT[64] = "Y"; }, 2027, str_bytes("Y")},
        {"CLINE", [](MENU_RECORD_TYPE& m) { m.CLINE = "Command: "; }, 2048, str_bytes("Command: ")},
    });
}

// Strings are stored as a length byte followed by room for the full capacity, whatever the text's
// length. The three directories are 41 bytes apart (40, 81, 122), which leaves 40 characters for
// each.
TEST(GlobalRecords, ConferenceAndMessageFieldOffsets) {
    test::expect_field_layout<CONFERENCE_TYPE>({
        {"NAME", [](CONFERENCE_TYPE& c) { c.NAME = "General"; }, 0, str_bytes("General")},
        {"FILE_NAME", [](CONFERENCE_TYPE& c) { c.FILE_NAME = "GENERAL"; }, 31, str_bytes("GENERAL")},
        {"MESSAGE_DIRECTORY", [](CONFERENCE_TYPE& c) { c.MESSAGE_DIRECTORY = "M"; }, 40, str_bytes("M")},
        {"MENU_DIRECTORY", [](CONFERENCE_TYPE& c) { c.MENU_DIRECTORY = "N"; }, 81, str_bytes("N")},
        {"FILE_DIRECTORY", [](CONFERENCE_TYPE& c) { c.FILE_DIRECTORY = "F"; }, 122, str_bytes("F")},
        {"DEFAULT_ACCESS", [](CONFERENCE_TYPE& c) { c.DEFAULT_ACCESS = 2; }, 163, {2}},
        {"VALIDATED_ACCESS", [](CONFERENCE_TYPE& c) { c.VALIDATED_ACCESS = 3; }, 164, {3}},
        {"FLAGS", [](CONFERENCE_TYPE& c) { c.FLAGS = 0x03; }, 165, {0x03}},
    });
    // SEQ_NO is given 65535 to show that it is four bytes wide and that the upper two stay 0, with
    // no sign spread into them. FILLER covers the last seven bytes, 121 to 127, and completes the
    // 128.
    test::expect_field_layout<MESSAGE_RECORD_TYPE>({
        {"HEADER_FLAG", [](MESSAGE_RECORD_TYPE& m) { m.HEADER_FLAG = HEAD_FLAG; }, 0, {255}},
        {"WHOFROM", [](MESSAGE_RECORD_TYPE& m) { m.WHOFROM = "Ann"; }, 1, str_bytes("Ann")},
        {"WHOTO", [](MESSAGE_RECORD_TYPE& m) { m.WHOTO = "All"; }, 22, str_bytes("All")},
        {"SUBJECT", [](MESSAGE_RECORD_TYPE& m) { m.SUBJECT = "Hi"; }, 43, str_bytes("Hi")},
        {"REPLY_TO", [](MESSAGE_RECORD_TYPE& m) { m.REPLY_TO = 0x01020304; }, 74, {4, 3, 2, 1}},
        {"DATETIME", [](MESSAGE_RECORD_TYPE& m) { m.DATETIME = 0x05060708; }, 78, {8, 7, 6, 5}},
        {"LENGTH", [](MESSAGE_RECORD_TYPE& m) { m.LENGTH = 57; }, 82, {57, 0}},
        {"SEQ_NO", [](MESSAGE_RECORD_TYPE& m) { m.SEQ_NO = 65535; }, 84, {0xFF, 0xFF, 0, 0}},
        {"FLAGS", [](MESSAGE_RECORD_TYPE& m) { m.FLAGS = M_ALIAS | M_EDITED; }, 88, {0x30}},
        {"BOARDNO", [](MESSAGE_RECORD_TYPE& m) { m.BOARDNO = 12; }, 89, {12}},
        {"REAL_NAME", [](MESSAGE_RECORD_TYPE& m) { m.REAL_NAME = "ANN X"; }, 90, str_bytes("ANN X")},
        {"FILLER", [](MESSAGE_RECORD_TYPE& m) { m.FILLER.fill(0xAB); }, 121,
         {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},
    });
    // HEADER_LOC is two bytes and unsigned here, so 0xFFFE has to survive, while SEQ_NO keeps the
    // four-byte width it has in the message record.
    test::expect_field_layout<INDEX_RECORD_TYPE>({
        {"SEQ_NO", [](INDEX_RECORD_TYPE& x) { x.SEQ_NO = 0x00010203; }, 0, {3, 2, 1, 0}},
        {"HEADER_LOC", [](INDEX_RECORD_TYPE& x) { x.HEADER_LOC = 0xFFFE; }, 4, {0xFE, 0xFF}},
    });
}

// A control block has a blank even at byte 0, where a message header holds HEAD_FLAG (255), so the
// first byte tells the two apart.
TEST(GlobalRecords, ControlBlockIsBlanksAndSequenceNumber) {
    const auto b = MESSAGE_RECORD_TYPE::control_block(0x0102).bytes();
    for (size_t i = 0; i < 128; ++i) {
        // Bytes 84 to 87 are SEQ_NO, the one field that isn't blank; it is checked as a number
        // after the loop.
        if (i >= 84 && i < 88) continue;
        ASSERT_EQ(b[i], 0x20) << "byte " << i;
    }
    EXPECT_EQ(get_i32(b, 84), 0x0102);
}

// The stored form of a message, read back by byte position: header block
// first (flag, LENGTH, SEQ_NO), its text from the next block, the entry
// pointing at the header; a second message follows the first one's text.
TEST(GlobalRecords, MessageImageLaysOutHeaderTextAndEntry) {
    MESSAGE_RECORD_TYPE m;
    m.SUBJECT = "Hi";
    m.SEQ_NO = 7;
    m.LENGTH = 99;  // replaced by the real block count
    const std::vector<std::string> lines = {"ab", std::string(80, 'x'), "c\rd"};
    const MessageImage image = message_image(m, lines, 5);
    ASSERT_EQ(image.blocks.size(), 2u * 128u);
    EXPECT_EQ(image.blocks[0], 0xFF);
    EXPECT_EQ(get_u16(image.blocks, 82), 1);
    EXPECT_EQ(get_i32(image.blocks, 84), 7);
    const std::string text(image.blocks.begin() + 128, image.blocks.begin() + 128 + 2 + 1 + 72 + 1 + 2 + 1);
    EXPECT_EQ(text, "ab\r" + std::string(72, 'x') + "\rcd\r");
    EXPECT_EQ(image.blocks[128 + text.size()], 0);
    EXPECT_EQ(image.entry.SEQ_NO, 7);
    EXPECT_EQ(image.entry.HEADER_LOC, 5);

    // No text: the header alone, LENGTH 0.
    EXPECT_EQ(message_image(m, {}, 1).blocks.size(), 128u);
    EXPECT_EQ(get_u16(message_image(m, {}, 1).blocks, 82), 0);

    MessageBaseImage base = empty_message_base(8);
    EXPECT_EQ(base.append(m, lines), 1);
    m.SEQ_NO = 8;
    EXPECT_EQ(base.append(m, {"one"}), 3);
    ASSERT_EQ(base.msg.size(), 5u * 128u);
    EXPECT_EQ(get_i32(base.msg, 84), 8);
    EXPECT_EQ(base.msg[3 * 128], 0xFF);
    EXPECT_EQ(base.msg[4 * 128], 'o');
    ASSERT_EQ(base.idx.size(), 12u);
    EXPECT_EQ(get_i32(base.idx, 6), 8);
    EXPECT_EQ(get_u16(base.idx, 10), 3);
}

// UPLOAD_TIME_CREDIT is a six-byte real with the exponent in its first byte, so 1.0 shows up as
// 0x81 followed by zeros. It fills 182 to 187, directly before FLAGS.
TEST(GlobalRecords, AreaAndProtocolFieldOffsets) {
    test::expect_field_layout<AREA_RECORD_TYPE>({
        {"NAME", [](AREA_RECORD_TYPE& a) { a.NAME = "Utilities"; }, 0, str_bytes("Utilities")},
        {"FILE_DIRECTORY", [](AREA_RECORD_TYPE& a) { a.FILE_DIRECTORY = "C:\\F"; }, 36, str_bytes("C:\\F")},
        {"UPLOAD_DIRECTORY", [](AREA_RECORD_TYPE& a) { a.UPLOAD_DIRECTORY = "U"; }, 68, str_bytes("U")},
        {"FILE_LIST_FILENAME", [](AREA_RECORD_TYPE& a) { a.FILE_LIST_FILENAME = "FILES"; }, 100,
         str_bytes("FILES")},
        {"MASTER_LIST", [](AREA_RECORD_TYPE& a) { a.MASTER_LIST = "M"; }, 141, str_bytes("M")},
        {"UPLOAD_TIME_CREDIT", [](AREA_RECORD_TYPE& a) { a.UPLOAD_TIME_CREDIT = 1.0; }, 182,
         {0x81, 0, 0, 0, 0, 0}},
        {"FLAGS", [](AREA_RECORD_TYPE& a) { a.FLAGS = 0x06; }, 188, {0x06}},
    });
    test::expect_field_layout<COMMAND_RECORD_TYPE>({
        {"CODE", [](COMMAND_RECORD_TYPE& c) { c.CODE = "Z"; }, 0, str_bytes("Z")},
        {"MODE", [](COMMAND_RECORD_TYPE& c) { c.MODE = RX; }, 11, {1}},
        {"FILES", [](COMMAND_RECORD_TYPE& c) { c.FILES = 99; }, 12, {99}},
        {"BLOCKSIZE", [](COMMAND_RECORD_TYPE& c) { c.BLOCKSIZE = 1024; }, 13, {0, 4}},
        {"ID", [](COMMAND_RECORD_TYPE& c) { c.ID = "Zmodem"; }, 15, str_bytes("Zmodem")},
        {"COMMAND", [](COMMAND_RECORD_TYPE& c) { c.COMMAND = "sz @"; }, 56, str_bytes("sz @")},
    });
}

// In a blank area the length bytes are blanks too, and 0x20 reads as length 32. MASTER_LIST has
// room for that and yields 32 blanks, but FILE_DIRECTORY holds only 31 characters, so its text is
// cut and clamped is set. The cut affects the value read, not the stored byte: byte 36 must still
// be 32 after encoding.
TEST(GlobalRecords, BlankAreaReadsAsEditorCreatedIt) {
    AREA_RECORD_TYPE a = AREA_RECORD_TYPE::blank();
    EXPECT_EQ(a.MASTER_LIST, std::string(32, ' '));
    EXPECT_EQ(a.FILE_DIRECTORY, std::string(31, ' ')) << "length byte 32 is cut to the capacity";
    EXPECT_TRUE(a.clamped);
    a.NAME = "Games";
    const auto out = a.bytes();
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[6], 0x20) << "bytes after the name stay blank";
    EXPECT_EQ(out[36], 32) << "a field the editor never set goes back as it was";
    EXPECT_EQ(out[141], 32);
    // Six blanks decode to some real number, yet they must not be encoded afresh from it, since
    // the field was not assigned.
    for (size_t i = 182; i < 189; ++i) EXPECT_EQ(out[i], 0x20) << "unchanged real and flags keep their bytes";
}

// Each number in the date and time records takes two bytes, even a month or an hour; 1992 is
// 0x07C8 and is stored as 0xC8, 0x07.
TEST(GlobalRecords, SmallRecordFieldOffsets) {
    test::expect_field_layout<DATE_TYPE>({
        {"MONTH", [](DATE_TYPE& d) { d.MONTH = 12; }, 0, {12, 0}},
        {"DAY", [](DATE_TYPE& d) { d.DAY = 31; }, 2, {31, 0}},
        {"YEAR", [](DATE_TYPE& d) { d.YEAR = 1992; }, 4, {0xC8, 0x07}},
        {"WEEK_DAY", [](DATE_TYPE& d) { d.WEEK_DAY = 6; }, 6, {6, 0}},
    });
    test::expect_field_layout<TIME_TYPE>({
        {"HOUR", [](TIME_TYPE& t) { t.HOUR = 23; }, 0, {23, 0}},
        {"MIN", [](TIME_TYPE& t) { t.MIN = 59; }, 2, {59, 0}},
        {"SEC", [](TIME_TYPE& t) { t.SEC = 58; }, 4, {58, 0}},
        {"HUND_SEC", [](TIME_TYPE& t) { t.HUND_SEC = 99; }, 6, {99, 0}},
    });
    test::expect_field_layout<NODE_REC_TYPE>({
        {"STATUS", [](NODE_REC_TYPE& n) { n.STATUS = "ON"; }, 0, str_bytes("ON")},
        {"REQUEST_FROM", [](NODE_REC_TYPE& n) { n.REQUEST_FROM = 4; }, 4, {4}},
        {"NAME", [](NODE_REC_TYPE& n) { n.NAME = "BOB"; }, 5, str_bytes("BOB")},
    });
    // A time of -1 shows that TIME is signed and that both its bytes are written.
    test::expect_field_layout<NEXT_EVENT_REC>({
        {"TIME", [](NEXT_EVENT_REC& e) { e.TIME = -1; }, 0, {0xFF, 0xFF}},
        {"LEVEL", [](NEXT_EVENT_REC& e) { e.LEVEL = 40; }, 2, {40}},
        {"FORCED", [](NEXT_EVENT_REC& e) { e.FORCED = true; }, 3, {1}},
    });
}

// Each call tries 20 seeds. Random images hold length bytes above the capacity and flag bytes
// other than 0 and 1, so an encoder that rebuilt the image from the field values alone would fail
// here.
TEST(GlobalRecords, OtherRecordsRoundTripKeepEveryByte) {
    test::expect_round_trip_keeps_bytes<HANDOVER_RECORD>();
    test::expect_round_trip_keeps_bytes<NEXT_EVENT_STATE>();
    test::expect_round_trip_keeps_bytes<MENU_RECORD_TYPE>();
    test::expect_round_trip_keeps_bytes<CONFERENCE_TYPE>();
    test::expect_round_trip_keeps_bytes<MESSAGE_RECORD_TYPE>();
    test::expect_round_trip_keeps_bytes<INDEX_RECORD_TYPE>();
    test::expect_round_trip_keeps_bytes<AREA_RECORD_TYPE>();
    test::expect_round_trip_keeps_bytes<COMMAND_RECORD_TYPE>();
    test::expect_round_trip_keeps_bytes<DATE_TYPE>();
    test::expect_round_trip_keeps_bytes<TIME_TYPE>();
    test::expect_round_trip_keeps_bytes<NODE_REC_TYPE>();
    test::expect_round_trip_keeps_bytes<NEXT_EVENT_REC>();
    test::expect_round_trip_keeps_bytes<MAINT_REC>();
}

// Several byte patterns read as 0.0, so writing the value back would lose the stored one. The
// bytes may be replaced only once the value differs from what was read.
TEST(GlobalRecords, AreaRealKeepsOddZeroAndChangesWhenSet) {
    auto in = test::random_image<AREA_RECORD_TYPE>(5);
    in[182] = 0;  // exponent 0 with a non-zero mantissa: reads as 0
    in[183] = 0x77;
    AREA_RECORD_TYPE a;
    ASSERT_TRUE(a.decode(in));
    EXPECT_EQ(a.UPLOAD_TIME_CREDIT, 0.0);
    EXPECT_EQ(a.bytes()[183], 0x77);
    // All six bytes are now rewritten, including the random ones at 184 to 186, while FLAGS right
    // behind them keeps its byte.
    a.UPLOAD_TIME_CREDIT = 1.5;
    const auto out = a.bytes();
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 182, out.begin() + 188),
              (std::vector<uint8_t>{0x81, 0, 0, 0, 0, 0x40}));
    EXPECT_EQ(out[188], in[188]);
}

// The user record is decoded by itself inside a new handover record, so its original bytes have to
// travel with h.USER and not with the outer record. The random image makes this visible, as its
// string tails and odd lengths can't be rebuilt from the fields.
TEST(GlobalRecords, HandoverCarriesTheUserRecordWhole) {
    const auto image = test::random_image<USERRECORD>(7);
    HANDOVER_RECORD h;
    ASSERT_TRUE(h.USER.decode(image));
    h.BAUDRATE = 8;
    const auto out = h.bytes();
    // The range is the 1300 bytes of the user image; BAUDRATE, set just before, lies directly
    // behind it.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
    HANDOVER_RECORD back;
    ASSERT_TRUE(back.decode(out));
    EXPECT_EQ(back.USER.NAME, h.USER.NAME);
    EXPECT_EQ(back.USER.LAST_READ, h.USER.LAST_READ);
    EXPECT_EQ(back.USER.bytes(), h.USER.bytes());
}

}  // namespace
}  // namespace cvn
