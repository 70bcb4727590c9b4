/*
 * Makes a colour copy of each listing named in a parameter file. run takes the first five
 * parameter lines as colours, in the order header, name, size, date, description, and turns each
 * into an escape sequence before it reads a listing. Each later line names a listing, which is
 * read whole, passed through colour_listing and written under the same name with the extension .C.
 * A listing that can't be read is passed over, while a bad colour line or a failed write ends the
 * run with 99.
 */
#include "utilities/listhue/listhue.h"

#include <array>
#include <cstdio>

#include "global/text.h"
#include "platform/files.h"
#include "utilities/listhue/listing.h"

namespace cvn::listhue {

namespace {

struct Named {
    const char* name;
    const char* code;
};

// In the order they are tried: every bright name before the plain ones.
constexpr std::array<Named, 20> COLOURS{{
    {"REDH", "1;40;31"},     {"GREENH", "1;40;32"}, {"YELLOWH", "1;40;33"}, {"BLUEH", "1;40;34"},
    {"MAGENTAH", "1;40;35"}, {"CYANH", "1;40;36"},  {"WHITEH", "1;40;37"},  {"GREYH", "1;40;37"},
    {"GRAYH", "1;40;37"},    {"RED", "40;31"},      {"GREEN", "40;32"},     {"YELLOW", "40;33"},
    {"BLUE", "40;34"},       {"MAGENTA", "40;35"},  {"CYAN", "40;36"},      {"WHITE", "40;37"},
    {"GREY", "0;37"},        {"GRAY", "0;37"},      {"NONE", ""},           {"IGNORE", ""},
}};

// Inserts before 1-based column `col`; a line too short takes it at its end.
void insert_at(std::string& line, std::size_t col, const std::string& seq) {
    if (seq.empty()) return;
    // col has to be 1 or more, as 0 would wrap round to a huge offset.
    const std::size_t at = col - 1;
    // std::string::insert throws for a position beyond the end, so a short line has to be appended
    // to instead.
    if (at >= line.size())
        line += seq;
    else
        line.insert(at, seq);
}

}  // namespace

std::optional<std::string> colour_code(std::string_view param_line) {
    const std::string text = upper(param_line);
    // The first prefix that fits wins and the rest of the line is ignored, so "red on black" gives
    // 40;31. An empty line fits no name.
    for (const auto& c : COLOURS)
        if (std::string_view(text).starts_with(c.name)) return std::string(c.code);
    return std::nullopt;
}

std::string colour_sequence(std::string_view code) {
    // Without this, NONE would give a bare ESC [ m, which resets the terminal's colours instead of
    // leaving them alone.
    if (code.empty()) return {};
    std::string s = "\x1b[";
    s += code;
    s += 'm';
    return s;
}

std::vector<std::string> colour_listing(const std::vector<std::string>& lines, const Colours& c) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (listing::is_entry_line(line)) {
            // Right to left, so each column is where it was in the line read.
            insert_at(line, 33, c.description);
            insert_at(line, 23, c.date);
            insert_at(line, 13, c.size);
            insert_at(line, 1, c.name);
        } else if (i == 0) {
            // Only a first line that is no entry gets the header colour. No reset is added, so the
            // colour runs on until the next sequence.
            line.insert(0, c.header);
        }
        out.push_back(std::move(line));
    }
    return out;
}

int run(int argc, char** argv) {
    namespace fs = cvn::platform;
    using listing::print_line;

    listing::print_banner("List-Hue File Area Maintenance Utility");
    const std::string param = argc > 1 ? argv[1] : "LISTHUE.DAT";

    std::vector<std::string> params;
    if (listing::read_lines(param, params) != 0) {
        print_line("Can't find input file: " + param);
        return 99;
    }

    std::array<std::string, 5> seq;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        // Fewer than five lines end the run before a listing has been read.
        if (i >= params.size()) {
            print_line("Unable to read parameters from " + param);
            return 99;
        }
        const auto code = colour_code(params[i]);
        if (!code) {
            print_line("I don't know what color " + upper(params[i]));
            return 99;
        }
        seq[i] = colour_sequence(*code);
    }
    const Colours colours{seq[0], seq[1], seq[2], seq[3], seq[4]};

    for (std::size_t p = seq.size(); p < params.size(); ++p) {
        const std::string name = listing::listing_name(params[p]);
        // A blank line, or one that starts with a space, gives an empty name.
        if (name.empty()) continue;
        std::vector<std::string> lines;
        if (listing::read_lines(name, lines) != 0) {
            print_line("Couldn't find " + name);
            continue;
        }
        // C:\NEW\FILES.LST becomes C:\NEW\FILES.C, so the copy lands beside its listing.
        const std::string out_name = listing::replace_extension(name, ".C");
        if (listing::same_file(name, out_name)) {
            // FILES.C would be emptied by creating its own colour copy.
            print_line("Skipping " + name + ": it is its own colour copy");
            continue;
        }
        print_line("Coloring: " + out_name);
        const std::string text = listing::join_lines(colour_listing(lines, colours));
        // Copies finished before a failed write stay on disk.
        if (fs::write_file_text(out_name, text) != 0) {
            print_line("Disk error writing " + out_name);
            return 99;
        }
    }
    return 0;
}

}  // namespace cvn::listhue
