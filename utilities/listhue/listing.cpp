#include "utilities/listhue/listing.h"

#include <cstdio>

#include "global/text.h"
#include "platform/files.h"

namespace cvn::listing {

namespace fs = cvn::platform;

std::string listing_name(std::string_view param_line) {
    // With no space, find returns npos and substr takes the whole line.
    std::string_view name = param_line.substr(0, param_line.find(' '));
    if (name.size() > MAX_NAME) name = name.substr(0, MAX_NAME);
    return upper(name);
}

bool is_entry_line(std::string_view line) {
    // LONGNAME.ZIP still counts, its dot being the ninth character. So does free text with an
    // early dot, such as "Vol. 2".
    return line.substr(0, 9).find('.') != std::string_view::npos;
}

static std::size_t own_name_start(std::string_view dos_name) {
    const auto sep = dos_name.find_last_of("\\/:");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

std::string replace_extension(std::string_view dos_name, std::string_view ext) {
    const std::size_t start = own_name_start(dos_name);
    // The search stops at the first dot of the last component, so A.B.C with .BAK gives A.BAK.
    std::size_t end = dos_name.find('.', start);
    if (end == std::string_view::npos) end = dos_name.size();
    std::string out(dos_name.substr(0, end));
    out += ext;
    return out;
}

std::string directory_part(std::string_view dos_name) {
    return std::string(dos_name.substr(0, own_name_start(dos_name)));
}

bool same_file(std::string_view a, std::string_view b) {
    if (upper(a) == upper(b)) return true;
    return fs::same_file(a, b);
}

int read_lines(std::string_view dos_name, std::vector<std::string>& lines) {
    return fs::read_text_lines(dos_name, lines);
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

void print_line(std::string_view text) {
    // A string_view need not end in a NUL, so the length is passed explicitly.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void print_banner(std::string_view title) {
    std::string line(title);
    line += " - ";
    line += "1.0";
    print_line(line);
}

BackupResult move_to_backup(Rewrite& r) {
    // This has to come before the delete below, which would otherwise remove the listing itself.
    if (same_file(r.listing, r.backup)) return BackupResult::own_name;
    if (!fs::file_exists(r.listing)) return BackupResult::missing;
    // Taken while the listing still has its own name, so that the rewrite and any restore use the
    // same spelling.
    r.listing_host = fs::host_path(r.listing);
    const int del = fs::delete_file(r.backup);
    // Having no old backup is the normal first run and no failure.
    if (del != 0 && del != fs::dos_error::file_not_found && del != fs::dos_error::path_not_found)
        return BackupResult::failed;
    if (fs::rename_file(r.listing_host, r.backup) != 0) return BackupResult::failed;
    return BackupResult::moved;
}

bool take_aside(std::string_view param_line, Rewrite& r) {
    // Clears whatever an earlier listing left in the caller's record.
    r = Rewrite{};
    r.listing = listing_name(param_line);
    if (r.listing.empty()) return false;
    r.backup = replace_extension(r.listing, ".BAK");
    switch (move_to_backup(r)) {
        case BackupResult::moved:
            return true;
        case BackupResult::own_name:
            print_line("Skipping " + r.listing + ": it is its own backup");
            return false;
        case BackupResult::missing:
        case BackupResult::failed:
            break;
    }
    print_line("Couldn't locate " + r.listing);
    return false;
}

void restore_backup(const Rewrite& r) {
    fs::delete_file(r.listing_host);
    fs::rename_file(r.backup, r.listing_host);
}

}  // namespace cvn::listing
