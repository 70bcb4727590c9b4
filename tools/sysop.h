// The sysop's account on a board the initialiser wrote: the name becomes the
// configured sysop of every node, and the user file gets the sysop's record
// at the sysop level with full access to every conference.
#pragma once

#include <string>

namespace cvn::tools {

struct SysopResult {
    int code = 0;       // 0 done, 1 a file failed, 2 the name or password is refused
    std::string error;  // what was wrong, and where
};

// `work` is the board's work directory (host path). `name` is "FIRST LAST"
// as the sysop will type it at logon; `password` 1 to 8 characters.
// A name already in the user file is refused, whoever holds it.
SysopResult add_sysop(const std::string& work, const std::string& name, const std::string& password);

}  // namespace cvn::tools
