// Listing lines laid out as the host writes them.
#pragma once

#include <string>

namespace cvn::test {

// Name padded to 13, size right-aligned in 8, two blanks, date, two blanks,
// the first description line from column 34.
inline std::string entry(const std::string& name, const std::string& size, const std::string& date,
                         const std::string& desc) {
    std::string s = name;
    s.resize(13, ' ');
    s += std::string(size.size() < 8 ? 8 - size.size() : 0, ' ') + size;
    s += "  " + date + "  " + desc;
    return s;
}

// A continuation line: 31 blanks, "| " and the text from column 34.
inline std::string more(const std::string& text) { return std::string(31, ' ') + "| " + text; }

}  // namespace cvn::test
