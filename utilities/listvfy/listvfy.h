// The listing checker: brings each entry's size and date columns into line
// with the file on disk and marks entries whose file is gone as OFFLINE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace cvn::listvfy {

// The name an entry line lists: the text before its first space.
std::string_view entry_file_name(std::string_view line);

// The entry line rebuilt for the file found, or for no file at all.
std::string rebuild_entry(std::string_view line, const std::optional<platform::DirEntry>& file);

// Looks the entry's file up in the listing's directory (any attributes).
// A name that carries a path of its own is not a file of that directory.
std::optional<platform::DirEntry> find_entry_file(std::string_view listing_dir, std::string_view name);

int run(int argc, char** argv);

}  // namespace cvn::listvfy
