// The listing sorter: entries in file-name order, each with its
// continuation lines, the header lines first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvn::listord {

// The sort key of an entry line: its first 12 characters, trimmed of blanks
// and upper-cased.
std::string entry_key(std::string_view line);

// The listing's lines in sorted order. Every entry is kept, however many
// there are; entries with the same key keep their order in the listing.
std::vector<std::string> sort_listing(std::vector<std::string> lines);

int run(int argc, char** argv);

}  // namespace cvn::listord
