// The command set of display files: conditions, jumps, the random
// paragraph, the caller's time and level, logging and the small output
// commands. SHOW_FILE's own flow commands (~H ~X ~L ~S ~F ~*) and the
// built-in menu commands stay in display.cpp; questionnaires and bulletin
// menus have their own files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvn::host {

struct Host;
struct DisplayFile;

// One command of a line: token upper case without the command character,
// rest the text after it from its delimiter on. True when the command took
// the rest of the line (the line then ends).
bool DISPLAY_COMMAND(Host& h, DisplayFile& d, const std::string& token, std::string& rest);

// token: "I", a variable letter, extra characters, and the operator last
// ("<" or "L", "=" or "E", ">" or "G"); value: the comparison text.
bool CONDITION(Host& h, std::string_view token, std::string_view value);

// ~J: display continues after the next line holding ":" + label, searched
// from the current line, then from the top; when there is none, at the end.
void JUMP_TO_LABEL(Host& h, DisplayFile& d, std::string_view label);

// ~W: one paragraph of the file, from a random place on.
void RANDOM_PARAGRAPH(Host& h, std::string_view file_name);

// A number below bound (bound > 0) from DisplayState::random, else from
// the generator seeded from the clock.
std::uint64_t display_random(Host& h, std::uint64_t bound);

// The local console's beep.
void local_beep(Host& h);

// The text for the caller: colour removed for a caller without colour.
std::string for_caller(const Host& h, std::string_view text);

}  // namespace cvn::host
