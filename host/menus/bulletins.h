// Bulletin menus of display files: the menu block (~BL), the command block
// (~BC), the selections (~BO) and the menu loop (~BM).
#pragma once

#include <string>

namespace cvn::host {

struct Host;
struct DisplayFile;

inline constexpr int BULLETIN_BLOCK_LIMIT = 32;

// True when the command took the rest of the line.
bool BULLETIN_COMMAND(Host& h, DisplayFile& d, const std::string& token, const std::string& rest);

}  // namespace cvn::host
