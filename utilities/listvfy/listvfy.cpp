/*
 * Checks each listing named in a parameter file against the files in the listing's own directory.
 * The listing is moved to its backup and read from there; find_entry_file looks up each entry and
 * rebuild_entry lays the line out again from the result, while other lines pass through unchanged.
 * A failed read restores the backup and goes on with the next listing, but a failed write restores
 * it and ends the run with 99.
 */
#include "utilities/listvfy/listvfy.h"

#include <cstdio>
#include <vector>

#include "global/dates.h"
#include "global/text.h"
#include "utilities/listhue/listing.h"

namespace cvn::listvfy {

namespace fs = cvn::platform;

std::string_view entry_file_name(std::string_view line) { return line.substr(0, line.find(' ')); }

// The remainder cuts a full year to its last two digits: 2003 gives 03.
static std::string two_digits(int v) { return zero_pad(v % 100, 2); }

// For a file found, the size fills columns 14-21, the date 24-31, and the old text is kept from
// column 34.
std::string rebuild_entry(std::string_view line, const std::optional<fs::DirEntry>& file) {
    // Columns 1-13 keep the name; a short line is padded so that the date
    // still lands in columns 24-31, where the new-files scan reads it.
    std::string out = pad_right(line.substr(0, 13), 13);
    if (file) {
        const DateTimeFields t = unpack_date_time(static_cast<int32_t>(file->time));
        out += pad_left(std::to_string(file->size), 8);
        out += "  ";
        out += two_digits(t.month) + "/" + two_digits(t.day) + "/" + two_digits(t.year);
        out += "  ";
        if (line.size() > 33) out += line.substr(33);
    } else {
        // OFFLINE takes the size column and ten blanks cover the gap and the date, 13 + 8 + 10 =
        // 31 characters, so the old text resumes at column 32.
        out += pad_left("OFFLINE", 8);
        out += std::string(10, ' ');
        if (line.size() > 31) out += line.substr(31);
    }
    return out;
}

std::optional<fs::DirEntry> find_entry_file(std::string_view listing_dir, std::string_view name) {
    if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos) return std::nullopt;
    std::string pattern_path(listing_dir);
    // The directory is empty or ends in its separator, so the name can simply be joined on.
    pattern_path += name;
    fs::DirSearch search;
    if (search.first(pattern_path, fs::attr::any) != 0) return std::nullopt;
    return search.entry();
}

int run(int argc, char** argv) {
    using listing::print_line;

    listing::print_banner("List-Vfy File Area Maintenance Utility");
    const std::string param = argc > 1 ? argv[1] : "LISTVFY.DAT";

    std::vector<std::string> params;
    if (listing::read_lines(param, params) != 0) {
        print_line("Can't find input file: " + param);
        return 99;
    }

    for (const std::string& pline : params) {
        listing::Rewrite rw;
        if (!listing::take_aside(pline, rw)) continue;

        std::vector<std::string> lines;
        if (listing::read_lines(rw.backup, lines) != 0) {
            print_line("Couldn't find " + rw.listing);
            listing::restore_backup(rw);
            continue;
        }

        print_line("Checking : " + rw.listing);
        const std::string dir = listing::directory_part(rw.listing);
        // The name passed to the lookup is a view into line, which stays valid because line is
        // assigned only after rebuild_entry has returned a new string.
        for (std::string& line : lines)
            if (listing::is_entry_line(line))
                line = rebuild_entry(line, find_entry_file(dir, entry_file_name(line)));

        if (fs::write_file_text(rw.listing_host, listing::join_lines(lines)) != 0) {
            print_line("Disk error writing " + rw.backup);
            listing::restore_backup(rw);
            return 99;
        }
    }
    return 0;
}

}  // namespace cvn::listvfy
