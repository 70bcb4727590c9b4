// File areas (FILEAREA.CVN) and transfer protocols (FILECOMM.CVN).
#pragma once

#include <string>

#include "global/bytes.h"

namespace cvn {

struct AREA_RECORD_TYPE : Record<AREA_RECORD_TYPE, 189> {
    std::string NAME;                 // 35
    std::string FILE_DIRECTORY;       // 31; empty = area not usable
    std::string UPLOAD_DIRECTORY;     // 31
    std::string FILE_LIST_FILENAME;   // 40
    std::string MASTER_LIST;          // 40; blank = none
    double UPLOAD_TIME_CREDIT = 0.0;  // 6-byte real
    uint8_t FLAGS = 0;                // bits from 1, see below

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.str(0, 35, r.NAME);
        io.str(36, 31, r.FILE_DIRECTORY);
        io.str(68, 31, r.UPLOAD_DIRECTORY);
        io.str(100, 40, r.FILE_LIST_FILENAME);
        io.str(141, 40, r.MASTER_LIST);
        io.real6(182, r.UPLOAD_TIME_CREDIT);
        io.u8(188, r.FLAGS);
    }

    // The editor's new record: all blanks before any field is set.
    static AREA_RECORD_TYPE blank() { return filled(0x20); }
};

// Bit numbers (from 1) of AREA_RECORD_TYPE.FLAGS; PRIVATE_UPLOADS (1) is in
// global/constants.h.
inline constexpr int USER_NAME_ON_DIR = 2;
inline constexpr int FREE_DOWNLOADS = 3;

struct COMMAND_RECORD_TYPE : Record<COMMAND_RECORD_TYPE, 137> {
    std::string CODE;  // 10: what the caller types
    uint8_t MODE = 0;  // MODE_TYPE: TX 0, RX 1
    uint8_t FILES = 0; // most names per transfer; 0 = none asked
    uint16_t BLOCKSIZE = 0;
    std::string ID;       // 40
    std::string COMMAND;  // 80

    template <class Io, class R>
    static void map(Io& io, R& r) {
        io.str(0, 10, r.CODE);
        io.u8(11, r.MODE);
        io.u8(12, r.FILES);
        io.u16(13, r.BLOCKSIZE);
        io.str(15, 40, r.ID);
        io.str(56, 80, r.COMMAND);
    }
};

}  // namespace cvn
