/*
 * Sorts the entries of each listing named in a parameter file. Each listing is moved to its
 * backup, read from there, sorted in memory by sort_listing and written back under its own name. A
 * listing that can't be moved aside is passed over, but a read or write error after the move
 * restores the backup and ends the whole run with 255.
 */
#include "utilities/listord/listord.h"

#include <algorithm>
#include <cstdio>

#include "global/text.h"
#include "platform/files.h"
#include "utilities/listhue/listing.h"

namespace cvn::listord {

namespace fs = cvn::platform;

// Twelve characters hold a full 8.3 name: eight, the dot and three.
std::string entry_key(std::string_view line) {
    return upper(trim(line.substr(0, 12)));
}

namespace {

// A half-open range of line indexes, so sorting moves these small records and leaves the lines in
// place.
struct Entry {
    std::string key;
    std::size_t first;  // its entry line
    std::size_t last;   // one past its last continuation line
};

}  // namespace

std::vector<std::string> sort_listing(std::vector<std::string> lines) {
    std::vector<Entry> entries;
    // If no entry is found this stays at the end, and every line is copied out as header.
    std::size_t header_end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!listing::is_entry_line(lines[i])) continue;
        if (entries.empty())
            header_end = i;
        else
            entries.back().last = i;
        // The end is provisional until the next entry closes it. With a header at 0, B.ZIP at 1,
        // its continuation at 2 and A.ZIP at 3, the ranges are 1-3 and 3-4, and the output order
        // is 0, 3, 1, 2.
        entries.push_back({entry_key(lines[i]), i, lines.size()});
    }
    // Plain byte comparison of the keys, as the bubble sort compared them;
    // stable, so that two entries of one name keep their listing order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });

    std::vector<std::string> out;
    out.reserve(lines.size());
    // The header and the entry ranges don't overlap, so each line is moved from just once.
    for (std::size_t i = 0; i < header_end; ++i) out.push_back(std::move(lines[i]));
    for (const Entry& e : entries)
        for (std::size_t i = e.first; i < e.last; ++i) out.push_back(std::move(lines[i]));
    return out;
}

int run(int argc, char** argv) {
    using listing::print_line;

    listing::print_banner("List-Ord File Area Maintenance Utility");
    const std::string param = argc > 1 ? argv[1] : "LISTORD.DAT";

    std::vector<std::string> params;
    if (listing::read_lines(param, params) != 0) {
        print_line("Can't find input file: \"" + param + "\"");
        return 255;
    }

    for (const std::string& pline : params) {
        listing::Rewrite rw;
        if (!listing::take_aside(pline, rw)) continue;

        // The backup is read once and sorted in memory.
        std::vector<std::string> lines;
        if (listing::read_lines(rw.backup, lines) != 0) {
            print_line("I/O error reading the input file");
            listing::restore_backup(rw);
            return 255;
        }
        print_line("Sorting: " + rw.listing);
        const std::string text = listing::join_lines(sort_listing(std::move(lines)));

        fs::File out = fs::open_file(rw.listing_host, fs::OpenMode::create);
        if (!out) {
            print_line("Disk error writing " + rw.backup);
            listing::restore_backup(rw);
            return 255;
        }
        const bool written = out.write(text);
        // close comes first in the test so that it runs even after a failed write; the file is
        // then closed before restore_backup deletes it.
        if (out.close() != 0 || !written) {
            print_line("I/O error writing the output file");
            listing::restore_backup(rw);
            return 255;
        }
    }
    return 0;
}

}  // namespace cvn::listord
