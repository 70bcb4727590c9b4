// Display files: finding the colour or graphics variant, showing it line
// by line through the macro expander, with paging and ^C abort.
//
// A line that still holds the command character after expansion is
// interpreted: its text is written and each command token taken out of it.
// A built-in menu command (~READ, ~MENU2) runs as the menus run it; SHOW_FILE
// runs its own flow commands (~H ~X ~L ~SF ~SN ~FO ~FF ~*); the rest of the
// command set is in interpreter.h, questionnaire.h and bulletins.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/menus/menus_state.h"

namespace cvn::host {

struct Host;

inline constexpr std::string_view PAUSE_LINE = "< ^S to pause ^C to abort >";
inline constexpr int MAX_DISPLAY_DEPTH = 3;

inline constexpr int MAX_BULLETIN_LINES = 31;
inline constexpr std::size_t BULLETIN_LINE_CAPACITY = 80;
inline constexpr std::size_t BULLETIN_LIST_CAPACITY = 96;

void SHOW_FILE(Host& h, bool variants, bool pause_header, bool interpret, std::string_view file_name);
bool FILE_EXISTS_ANY(Host& h, std::string_view name);
void INTERPRET_LINE(Host& h, std::string_view line, DisplayFile& file);

}  // namespace cvn::host
