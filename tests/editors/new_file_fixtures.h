// The records each editor must write into a file it creates, and append past
// the end of one, set down here field by field from the editors' documented
// tables (independently of the code that makes them), so a test can compare
// what an editor wrote byte for byte.
#pragma once

#include <array>
#include <cstdint>

#include "global/bitmap.h"
#include "global/config.h"
#include "global/constants.h"
#include "global/files.h"
#include "global/menus.h"
#include "global/messages.h"

namespace cvn::editors::testing {

// CNFIG<n>.CVN written by the setup editor when it is missing: every byte
// not listed is 0.
inline CONFIG_RECORD expected_new_config() {
    CONFIG_RECORD c;
    c.COMM_PORT = 1;
    c.BAUD_RATE = 32;
    c.YELL_LENGTH = 10;
    c.CONNECT_DELAY = 1;
    c.MODEM_RESET_TRIES = 10;
    c.INACTIVITY_TIME = 240;
    c.INACTIVITY_REMIND = 20;
    c.NEW_K_DOWNLOAD = 500;
    c.VALIDATED_K_DOWNLOAD = 500;
    c.SYSOP_NAME = "SysOp";
    c.MODEM_INIT_STRING = "ATZ|~~";
    c.MODEM_OFF_HOOK_STRING = "ATM0H1";
    c.MODEM_FORCE_ONLINE = "ATA";
    c.MODEM_RESET_STRING = "ATH0M0S0=1E1X1Q0V1S2=255";
    c.SYSTEM_NAME = "Corvane Professional BBS System";
    c.WORK_DIRECTORY = "C:\\CVN\\WORK";
    c.SCRATCH_DIRECTORY = "C:\\CVN\\SCRATCH";
    const std::uint8_t levels[11] = {1, 30, 30, 5, 60, 50, 1, 20, 30, 10, 30};
    for (std::size_t i = 1; i <= 11; ++i) c.SECURITY[i] = levels[i - 1];
    c.DEFAULT_EXT = "ZIP";
    c.INPUT_BUF = 256;
    c.OUTPUT_BUF = 1;
    c.PRINT_DEVICE = "LPT1";
    c.COMMAND_CHAR = '~';
    c.DISK_THRESHOLD = 10;
    // Flags 5, 7, 13 and 14: bits 4 and 6 of byte 0, bits 4 and 5 of byte 1.
    c.FLAGS.BITS[0] = 0x50;
    c.FLAGS.BITS[1] = 0x30;
    return c;
}

// MENUS.CVN's menu 1 as the menu editor creates it: written through the
// editor's sort, so in key order; the other 49 entries empty.
inline MENU_RECORD_TYPE expected_new_menu() {
    MENU_RECORD_TYPE m;
    const char* rows[15][3] = {
        {"A", "MARA", "Area Change"}, {"B", "BULL", "Bulletins"}, {"C", "COMM", "Comment"},
        {"F", "MENU2", "Files"},      {"G", "GOODBYE", "Goodbye"}, {"H", "HELPMAIN", "Help"},
        {"M", "MAIL", "Mail"},        {"P", "POST", "Post a message"}, {"Q", "QSCA", "Quick Scan"},
        {"R", "READ", "Read messages"}, {"S", "STAT", "Status"}, {"T", "TIME", "Time/Date"},
        {"U", "USER", "Userlog"},     {"Y", "YELL", "Yell"},       {"Z", "ZIPR", "Zip-Read"},
    };
    for (std::size_t i = 1; i <= 64; ++i) m.MSEL[i] = static_cast<char>(255);
    for (std::size_t i = 0; i < 15; ++i) {
        m.MSEC[i + 1] = 1;
        m.MSEL[i + 1] = rows[i][0][0];
        m.MFILE[i + 1] = rows[i][1];
        m.MPROMPT[i + 1] = rows[i][2];
    }
    m.CLINE = "Main [~SUB~]: ";
    return m;
}

// Appended past the end: all spaces, then security 0, selection 255, file
// and prompt one space each, the command line one space.
inline std::array<std::uint8_t, 2113> expected_blank_menu() {
    std::array<std::uint8_t, 2113> b;
    b.fill(' ');
    for (std::size_t i = 0; i < 64; ++i) {
        b[i] = 0;
        b[64 + i] = 255;
        b[128 + i * 9] = 1;
        b[704 + i * 21] = 1;
    }
    b[2048] = 1;
    return b;
}

inline CONFERENCE_TYPE expected_new_conference() {
    CONFERENCE_TYPE c;
    c.NAME = "Mail";
    c.FILE_NAME = "MAIL";
    c.MESSAGE_DIRECTORY = "C:\\CVN\\MESSAGES";
    c.MENU_DIRECTORY = "C:\\CVN\\PUBLIC";
    c.FILE_DIRECTORY = "C:\\CVN\\PUBLIC\\FILES";
    return c;
}

inline std::array<std::uint8_t, 166> expected_blank_conference() {
    std::array<std::uint8_t, 166> b;
    b.fill(' ');
    for (std::size_t off : {0u, 31u, 40u, 81u, 122u}) b[off] = 0;
    b[163] = b[164] = b[165] = 0;
    return b;
}

inline AREA_RECORD_TYPE expected_new_area() {
    AREA_RECORD_TYPE a;
    a.NAME = "Public";
    a.FILE_DIRECTORY = "C:\\CVN\\PUBLIC";
    a.UPLOAD_DIRECTORY = "C:\\CVN\\PUBLIC\\UPLOADS";
    a.FILE_LIST_FILENAME = "FILES";
    a.UPLOAD_TIME_CREDIT = 1.0;
    return a;
}

inline std::array<std::uint8_t, 189> expected_blank_area() {
    std::array<std::uint8_t, 189> b;
    b.fill(' ');
    b[0] = b[36] = b[68] = 0;  // the three names empty; the two lists stay 32 spaces
    const std::uint8_t one[6] = {0x81, 0, 0, 0, 0, 0};  // 1.0 as a 6-byte real
    for (int i = 0; i < 6; ++i) b[182 + static_cast<std::size_t>(i)] = one[i];
    b[188] = 0x02;  // USER_NAME_ON_DIR only
    return b;
}

inline COMMAND_RECORD_TYPE expected_new_protocol() {
    COMMAND_RECORD_TYPE c;
    c.CODE = "Z";
    c.MODE = 0;  // TX
    c.FILES = 99;
    c.BLOCKSIZE = 1024;
    c.ID = "Zmodem Batch";
    c.COMMAND = "C:\\CVN\\EXE\\DSZ.COM -sz *.*";
    return c;
}

inline std::array<std::uint8_t, 137> expected_blank_protocol() {
    std::array<std::uint8_t, 137> b;
    b.fill(' ');
    b[0] = 1;         // CODE " "
    b[11] = 1;        // RX
    b[12] = 0;        // FILES
    b[13] = 128;      // BLOCKSIZE
    b[14] = 0;
    b[15] = b[56] = 0;  // ID, COMMAND empty
    return b;
}

}  // namespace cvn::editors::testing
