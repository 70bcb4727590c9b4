// The listing colouriser: a colour copy of each listing with ANSI colour
// sequences in front of the name, size, date and description columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::listhue {

// The colour code of a parameter line ("1;40;32"), "" for NONE/IGNORE, or
// nothing when the line names no colour. The line is upper-cased and must
// begin with a colour name; the bright "H" names are tried first, so GREENH
// is bright green, GREEN plain green and LTGREEN no colour at all.
std::optional<std::string> colour_code(std::string_view param_line);

// ESC "[" code "m", or nothing for an empty code.
std::string colour_sequence(std::string_view code);

struct Colours {
    std::string header, name, size, date, description;  // whole sequences
};

// The coloured copy of a listing's lines.
std::vector<std::string> colour_listing(const std::vector<std::string>& lines, const Colours& c);

// The program: arguments as given to main, texts to standard output.
int run(int argc, char** argv);

}  // namespace cvn::listhue
