// The node configuration record, the only record of CNFIG<node>.CVN.
#pragma once

#include <string>

#include "global/bitmap.h"
#include "global/bytes.h"

namespace cvn {

struct MAINT_REC : Record<MAINT_REC, 4> {
    // Counted from midnight: 90 stands for 01:30.
    uint16_t TIME = 0;  // minute of day
    uint8_t ERROR_LEVEL = 0;
    bool FORCED = false;

    // One template serves both directions: decode passes a FieldReader with a mutable record,
    // encode a FieldWriter with a const one. The body must therefore do nothing but hand fields to
    // io.
    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.u16(0, r.TIME);
        io.u8(2, r.ERROR_LEVEL);
        io.boolean(3, r.FORCED);
    }
};

// The fields in map fill all 410 bytes without a gap, from FLAGS at 0 to USER_AREA[5] at 409.
// Widening a field or inserting one would move those behind it and make existing files unreadable.
struct CONFIG_RECORD : Record<CONFIG_RECORD, 410> {
    BITMAP FLAGS;
    uint8_t COMM_PORT = 0;
    uint8_t BAUD_RATE = 0;
    uint8_t YELL_LENGTH = 0;
    uint8_t CONNECT_DELAY = 0;
    uint8_t MODEM_RESET_TRIES = 0;
    uint8_t NETWORK_DELAY = 0;
    uint16_t INACTIVITY_TIME = 0;
    uint16_t INACTIVITY_REMIND = 0;
    uint16_t NEW_K_DOWNLOAD = 0;
    uint16_t VALIDATED_K_DOWNLOAD = 0;
    uint16_t SYSOP_AVAIL = 0;
    uint16_t SYSOP_UNAVAIL = 0;
    // The number beside each string is its capacity in characters; encoding cuts a longer value to
    // it without reporting that.
    std::string SYSOP_NAME;             // 30
    std::string SYSOP_SYN;              // 30
    std::string MODEM_INIT_STRING;      // 40
    std::string MODEM_OFF_HOOK_STRING;  // 40
    std::string MODEM_FORCE_ONLINE;     // 40
    std::string MODEM_RESET_STRING;     // 40
    std::string SYSTEM_NAME;            // 40
    std::string WORK_DIRECTORY;         // 30
    std::string SCRATCH_DIRECTORY;      // 30
    // Indexed 1 to 5; index 0 aborts the program.
    OneBased<MAINT_REC, 5> MAINT;
    OneBased<uint8_t, 11> SECURITY;
    std::string DEFAULT_EXT;  // 3
    uint16_t INPUT_BUF = 0;
    uint16_t OUTPUT_BUF = 0;
    uint16_t DISABLE_UPLOAD_TIME = 0;
    std::string PRINT_DEVICE;  // 4
    char COMMAND_CHAR = 0;
    uint16_t DISK_THRESHOLD = 0;
    OneBased<uint8_t, 4> RESERVED;
    OneBased<uint8_t, 5> USER_AREA;

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.bytes(0, r.FLAGS.BITS);
        io.u8(5, r.COMM_PORT);
        io.u8(6, r.BAUD_RATE);
        io.u8(7, r.YELL_LENGTH);
        io.u8(8, r.CONNECT_DELAY);
        io.u8(9, r.MODEM_RESET_TRIES);
        io.u8(10, r.NETWORK_DELAY);
        io.u16(11, r.INACTIVITY_TIME);
        io.u16(13, r.INACTIVITY_REMIND);
        io.u16(15, r.NEW_K_DOWNLOAD);
        io.u16(17, r.VALIDATED_K_DOWNLOAD);
        io.u16(19, r.SYSOP_AVAIL);
        io.u16(21, r.SYSOP_UNAVAIL);
        // A string takes its capacity plus a length byte: 23 + 31 = 54, where the next one starts.
        io.str(23, 30, r.SYSOP_NAME);
        io.str(54, 30, r.SYSOP_SYN);
        io.str(85, 40, r.MODEM_INIT_STRING);
        io.str(126, 40, r.MODEM_OFF_HOOK_STRING);
        io.str(167, 40, r.MODEM_FORCE_ONLINE);
        io.str(208, 40, r.MODEM_RESET_STRING);
        io.str(249, 40, r.SYSTEM_NAME);
        io.str(290, 30, r.WORK_DIRECTORY);
        io.str(321, 30, r.SCRATCH_DIRECTORY);
        // Entry 3 starts at 352 + 2 * 4 = 360, and the fifth ends at 371, right before SECURITY.
        for (size_t i = 1; i <= 5; ++i) io.record(352 + (i - 1) * MAINT_REC::SIZE, r.MAINT[i]);
        for (size_t i = 1; i <= 11; ++i) io.u8(372 + (i - 1), r.SECURITY[i]);
        io.str(383, 3, r.DEFAULT_EXT);
        io.u16(387, r.INPUT_BUF);
        io.u16(389, r.OUTPUT_BUF);
        io.u16(391, r.DISABLE_UPLOAD_TIME);
        io.str(393, 4, r.PRINT_DEVICE);
        io.ch(398, r.COMMAND_CHAR);
        io.u16(399, r.DISK_THRESHOLD);
        // Mapped like ordinary fields, so the values read are written back.
        for (size_t i = 1; i <= 4; ++i) io.u8(401 + (i - 1), r.RESERVED[i]);
        for (size_t i = 1; i <= 5; ++i) io.u8(405 + (i - 1), r.USER_AREA[i]);
    }
};

// Bit numbers of CONFIG_RECORD.FLAGS.
inline constexpr int DEFAULT_AVAIL = 1;
inline constexpr int ALLOW_ALIAS = 2;
inline constexpr int DEFAULT_YELL = 3;
inline constexpr int DEFAULT_SCREEN = 4;
inline constexpr int DAILY_TIME_LIMIT = 5;
inline constexpr int REMOTE_PASSWORD = 6;
inline constexpr int LOCAL_PASSWORD = 7;
inline constexpr int LOCKED_MODEM = 8;
inline constexpr int DOS_RECYCLE = 9;
// Numbers count from 1 as GETBIT expects: 10 is bit 1 of byte 1.
inline constexpr int EXTENDED_CHARS = 10;
inline constexpr int ALLOW_CC = 11;
inline constexpr int UNDER_NETWORK = 12;
inline constexpr int MODEM_OFF_HOOK = 13;
inline constexpr int WINDOWS = 14;
inline constexpr int BLANK_SCREEN = 15;
inline constexpr int DISPATCH_LOG = 16;
inline constexpr int IGNORE_MODEM = 17;
inline constexpr int COMPRESSED = 18;
// Numbers 20 to 40 have no name here, but map copies the five FLAGS bytes whole, so such bits
// survive a decode and encode.
inline constexpr int SYSTEM_ALIAS = 19;

}  // namespace cvn
