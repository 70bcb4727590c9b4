// What the three listing utilities share: the parameter file, the listing
// line rules, the backup and colour-copy names, and moving a listing aside
// so that it can be rewritten without ever losing the original.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvn::listing {

// The longest listing name a parameter line can give.
inline constexpr std::size_t MAX_NAME = 64;

// A parameter line names a listing by the text up to its first space, cut
// to MAX_NAME characters and upper-cased.
std::string listing_name(std::string_view param_line);

// An entry line has a "." within its first 9 characters (an 8.3 name).
bool is_entry_line(std::string_view line);

// The stored name with the extension of its own last component replaced by
// `ext` (".BAK", ".C"); a dot in a directory name is left alone, so
// C:\CVN.DIR\FILES gives C:\CVN.DIR\FILES.BAK.
std::string replace_extension(std::string_view dos_name, std::string_view ext);

// The directory part of a stored name including its last separator or
// drive colon ("" for a bare name): where the listing's files are.
std::string directory_part(std::string_view dos_name);

// True when the two stored names denote the same file: the same text
// ignoring case, or the same file on disk.
bool same_file(std::string_view a, std::string_view b);

// Reads a text file as lines (CR LF or LF; a Ctrl-Z ends the text).
// Returns 0 or the DOS error of the read.
int read_lines(std::string_view dos_name, std::vector<std::string>& lines);

// Every line followed by CR LF, the last one included.
std::string join_lines(const std::vector<std::string>& lines);

// Writes the banner line of a listing utility: title, " - " and "1.0".
void print_banner(std::string_view title);
void print_line(std::string_view text);

// Moving a listing aside before it is rewritten.
struct Rewrite {
    std::string listing;       // stored name from the parameter file
    std::string backup;        // its ".BAK" name
    std::string listing_host;  // the listing's own spelling on disk
};

enum class BackupResult {
    moved,      // the listing now lies under the backup name
    missing,    // no such listing: nothing touched, not even an old backup
    own_name,   // the listing's name already is its backup name
    failed,     // the old backup or the rename was refused
};

// Deletes an old backup and renames the listing to the backup name.
BackupResult move_to_backup(Rewrite& r);

// The listing a parameter line names, moved to its backup for rewriting.
// False, with what the utilities print about it, when the line names no
// listing or the listing is its own backup, missing or cannot be moved.
bool take_aside(std::string_view param_line, Rewrite& r);

// After a failed rewrite: removes whatever was written under the listing's
// name and puts the backup back there, so that a second run cannot delete
// the only good copy as an "old backup".
void restore_backup(const Rewrite& r);

}  // namespace cvn::listing
