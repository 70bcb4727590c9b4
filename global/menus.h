// One menu of a conference's MENUS.CVN (menu n is record n - 1).
#pragma once

#include <string>

#include "global/bytes.h"

namespace cvn {

using MENU_SECURITY_TYPE = OneBased<uint8_t, 64>;   // level needed per entry
using MENU_SEL_CHAR_TYPE = OneBased<char, 64>;      // key per entry; 255 ends the list
using MENU_CFILE_TYPE = OneBased<std::string, 64>;  // 8: command code or command file
using MENU_PROMPT_TYPE = OneBased<std::string, 64>; // 20: text in the generated menu
using MENU_CLINE_TYPE = std::string;                // 64: the menu's command-line prompt

inline constexpr char MENU_END = static_cast<char>(255);

struct MENU_RECORD_TYPE : Record<MENU_RECORD_TYPE, 2113> {
    MENU_SECURITY_TYPE MSEC;
    MENU_SEL_CHAR_TYPE MSEL;
    MENU_CFILE_TYPE MFILE;
    MENU_PROMPT_TYPE MPROMPT;
    MENU_CLINE_TYPE CLINE;

    static constexpr size_t MSEC_AT = 0;
    static constexpr size_t MSEL_AT = 64;
    static constexpr size_t MFILE_AT = 128;   // 64 strings of 9 bytes
    static constexpr size_t MPROMPT_AT = 704; // 64 strings of 21 bytes
    static constexpr size_t CLINE_AT = 2048;

    template <class Io, class R>
    static void map(Io& io, R& r) {
        for (size_t i = 1; i <= 64; ++i) {
            io.u8(MSEC_AT + (i - 1), r.MSEC[i]);
            io.ch(MSEL_AT + (i - 1), r.MSEL[i]);
            io.str(MFILE_AT + (i - 1) * 9, 8, r.MFILE[i]);
            io.str(MPROMPT_AT + (i - 1) * 21, 20, r.MPROMPT[i]);
        }
        io.str(CLINE_AT, 64, r.CLINE);
    }
};

}  // namespace cvn
