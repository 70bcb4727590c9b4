// Conference definitions (CONFRNCE.CVN) and the two files of a message base:
// 128-byte blocks (.MSG) and 6-byte index entries (.IDX).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "global/bytes.h"

namespace cvn {

struct CONFERENCE_TYPE : Record<CONFERENCE_TYPE, 166> {
    std::string NAME;               // 30
    std::string FILE_NAME;          // 8: base name of .IDX/.MSG
    std::string MESSAGE_DIRECTORY;  // 40
    std::string MENU_DIRECTORY;     // 40
    std::string FILE_DIRECTORY;     // 40
    uint8_t DEFAULT_ACCESS = 0;     // 0..3
    uint8_t VALIDATED_ACCESS = 0;   // 0..3
    uint8_t FLAGS = 0;              // bit 1 ECHO_MESS, bit 2 ALLOW_ALIAS

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.str(0, 30, r.NAME);
        io.str(31, 8, r.FILE_NAME);
        io.str(40, 40, r.MESSAGE_DIRECTORY);
        io.str(81, 40, r.MENU_DIRECTORY);
        io.str(122, 40, r.FILE_DIRECTORY);
        io.u8(163, r.DEFAULT_ACCESS);
        io.u8(164, r.VALIDATED_ACCESS);
        io.u8(165, r.FLAGS);
    }
};

// A .MSG block seen as a message header. Block 0 (the control block) shares
// the SEQ_NO position; text blocks are plain bytes and are best taken from
// `raw`.
struct MESSAGE_RECORD_TYPE : Record<MESSAGE_RECORD_TYPE, 128> {
    char HEADER_FLAG = 0;  // HEAD_FLAG marks a header block
    std::string WHOFROM;   // 20
    std::string WHOTO;     // 20
    std::string SUBJECT;   // 30
    int32_t REPLY_TO = 0;  // SEQ_NO answered, 0 = none
    int32_t DATETIME = 0;  // packed date-time of posting
    uint16_t LENGTH = 0;   // text blocks after the header
    int32_t SEQ_NO = 0;
    uint8_t FLAGS = 0;  // M_* masks
    uint8_t BOARDNO = 0;
    std::string REAL_NAME;  // 30
    std::array<uint8_t, 7> FILLER{};

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.ch(0, r.HEADER_FLAG);
        io.str(1, 20, r.WHOFROM);
        io.str(22, 20, r.WHOTO);
        io.str(43, 30, r.SUBJECT);
        io.i32(74, r.REPLY_TO);
        io.i32(78, r.DATETIME);
        io.u16(82, r.LENGTH);
        io.i32(84, r.SEQ_NO);
        io.u8(88, r.FLAGS);
        io.u8(89, r.BOARDNO);
        io.str(90, 30, r.REAL_NAME);
        io.bytes(121, r.FILLER);
    }

    // Block 0 of a new base: 128 blanks except the highest sequence number.
    static MESSAGE_RECORD_TYPE control_block(int32_t highest_seq_no) {
        MESSAGE_RECORD_TYPE b = filled(0x20);
        b.SEQ_NO = highest_seq_no;
        return b;
    }
};

// Masks of MESSAGE_RECORD_TYPE.FLAGS.
inline constexpr uint8_t M_KILLED = 0x01;
inline constexpr uint8_t M_LOCKED = 0x02;
inline constexpr uint8_t M_RECEIVED = 0x04;
inline constexpr uint8_t M_ACK = 0x08;
inline constexpr uint8_t M_ALIAS = 0x10;
inline constexpr uint8_t M_EDITED = 0x20;

struct INDEX_RECORD_TYPE : Record<INDEX_RECORD_TYPE, 6> {
    int32_t SEQ_NO = 0;
    uint16_t HEADER_LOC = 0;  // block number of the header in .MSG

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.i32(0, r.SEQ_NO);
        io.u16(4, r.HEADER_LOC);
    }
};

// Longest stored line, most lines a message holds, and the block size of
// .MSG.
inline constexpr std::size_t MESSAGE_LINE_CAP = 72;
inline constexpr int MESSAGE_MAX_LINES = 99;
inline constexpr std::size_t MESSAGE_BLOCK = 128;

// The text stream of a message: each line (cut to 72 characters) and a
// carriage return, zero-filled to whole blocks.
std::vector<std::uint8_t> message_text_blocks(const std::vector<std::string>& lines);

// A message as it is stored: its header block followed by its text blocks,
// and the index entry that finds it at block `header_loc`.
struct MessageImage {
    std::vector<std::uint8_t> blocks;
    INDEX_RECORD_TYPE entry;
};

// The image of a message whose header is `header` (HEADER_FLAG and LENGTH
// are set here; SEQ_NO is taken as given) and whose text is `lines`.
MessageImage message_image(const MESSAGE_RECORD_TYPE& header, const std::vector<std::string>& lines,
                           std::uint16_t header_loc);

// A whole base in memory, built the way the host appends to one.
struct MessageBaseImage {
    std::vector<std::uint8_t> msg;  // control block, then every message
    std::vector<std::uint8_t> idx;
    // Appends a message after what is there; returns its block number.
    std::uint16_t append(const MESSAGE_RECORD_TYPE& header, const std::vector<std::string>& lines);
};
// A base holding only its control block, with `highest_seq_no` in it.
MessageBaseImage empty_message_base(std::int32_t highest_seq_no);

}  // namespace cvn
