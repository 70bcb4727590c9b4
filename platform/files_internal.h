// Helpers shared by the pieces of the file layer; not for other modules.
#pragma once

#include <string>
#include <string_view>

namespace cvn::platform::detail {

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b);

// The DOS error for a failed open or lookup of `host`: ENOENT becomes
// "file not found" when the directory holding it exists, else "path not
// found".
int open_error(int err, const std::string& host);

// Takes the whole-file open-file-description lock of `fd` (exclusive or
// shared) without waiting; false when another handle holds a conflicting
// one or the file system cannot lock.
bool lock_whole(int fd, bool exclusive);

}  // namespace cvn::platform::detail
