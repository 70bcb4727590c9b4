// Upload descriptions ($ULFILE$.TMP in the scratch directory) and moving
// the uploaded files into their area with a listing entry each.
#include <vector>

#include "global/bitmap.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/files/files.h"
#include "host/menus/display.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

const std::string CONTINUATION(31, ' ');


std::string today(const Host& h) {
    const platform::LocalTime t = h.os.clock->now();
    return zero_pad(t.month, 2) + "/" + zero_pad(t.day, 2) + "/" + zero_pad(t.year % 100, 2);
}

}  // namespace

std::string scratch_directory(const Host& h) {
    std::string d = trim(h.config.SCRATCH_DIRECTORY);
    while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    return d;
}

bool copy_in_blocks(const std::string& from, const std::string& to) {
    platform::File in = platform::open_file(from, platform::OpenMode::read);
    if (!in) return false;
    bool ok = true;
    {
        platform::File out = platform::open_file(to, platform::OpenMode::create);
        if (!out) return false;
        std::vector<std::uint8_t> block(4096);
        for (;;) {
            const std::size_t n = in.read(block.data(), block.size());
            if (n == 0) {
                ok = in.error() == 0;
                break;
            }
            if (!out.write(block.data(), n)) {
                ok = false;
                break;
            }
        }
        if (out.close() != 0) ok = false;
    }
    if (!ok) platform::delete_file(to);
    return ok;
}

std::string description_file_path(const Host& h) { return scratch_directory(h) + std::string(TEMP_DIRECTORY_FILENAME); }

void ENTER_DESCRIPTION(Host& h, const std::string& name) {
    end_abortable_output(h);
    OUT_LINE(h, "");
    const std::string path = description_file_path(h);
    if (platform::append_file_text(path, "") != 0) return;
    OUT_LINE(h, (CATEGORY_COLOUR(h, 3) + "Enter a description of " + CATEGORY_COLOUR(h, 4) + name));
    OUT_LINE(h, CATEGORY_COLOUR(h, 1) + "Blank Line to exit.");
    OUT_LINE(h, CATEGORY_COLOUR(h, 2) + "|" + std::string(45, '-') + "|");
    std::string text;
    bool first = true;
    for (;;) {
        OUT_TEXT(h, CATEGORY_COLOUR(h, 3) + ":" + CATEGORY_COLOUR(h, 6));
        const std::string typed = trim(INPUT_LINE(h, 45, h.core.input_chars, LCASE, ECHO_ON, true));
        const bool present = ONLINE(h);
        const std::string safe = listing_text(h, typed);
        if (first) {
            if (typed.empty() && present) {
                OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "An entry is required.");
                continue;
            }
            text += pad_right(name, 33) + safe + "\r\n";
            first = false;
            if (!present) break;
            continue;
        }
        if (typed.empty() || !present) break;
        text += CONTINUATION + "| " + safe + "\r\n";
    }
    if (byte_flag(h.files.area.FLAGS, USER_NAME_ON_DIR))
        text += CONTINUATION + "| Uploaded By: " + listing_text(h, h.logon.whole_name.substr(0, 20)) + "\r\n";
    platform::append_file_text(path, text);
    ++h.files.batch_count;
}

void DESCRIBE_REMAINING(Host& h) {
    const std::string path = description_file_path(h);
    platform::delete_file(path);
    std::vector<platform::DirEntry> found;
    platform::find_files(scratch_directory(h) + "\\*.*", platform::attr::archive, found);
    const std::string own = upper(std::string(TEMP_DIRECTORY_FILENAME.substr(1)));
    for (const auto& e : found) {
        if (!ONLINE(h)) break;
        if (upper(e.name) == own) continue;
        ENTER_DESCRIPTION(h, e.name);
    }
}

std::string unique_name_attempt(const std::string& path, int k) {
    const auto sep = path.find_last_of("\\/:");
    const auto dot = path.find('.', sep == std::string::npos ? 0 : sep + 1);
    const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string(".") : trim(path.substr(dot));
    while (ext.size() < 4) ext += '0';
    const std::string n = int_to_text(k);
    if (k <= 9) return stem + ext.substr(0, 3) + n;
    if (k <= 99) return stem + ext.substr(0, 2) + n;
    return stem + "." + n;
}

void PROCESS_UPLOADS(Host& h) {
    AREA_RECORD_TYPE& a = h.files.area;
    a.MASTER_LIST = upper(trim(a.MASTER_LIST));
    const std::string path = description_file_path(h);
    if (!platform::file_exists(path)) return;
    std::vector<std::string> lines;
    if (platform::read_text_lines(path, lines) != 0) return;

    std::string listing;  // of the entry being processed; empty: none
    const std::string& master = a.MASTER_LIST;
    bool master_open = false;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string line = lines[i++];
        if (line.empty() || line[0] == ' ') {
            if (!listing.empty()) platform::append_file_text(listing, line + "\r\n");
            if (master_open) platform::append_file_text(master, line + "\r\n");
            continue;
        }
        listing.clear();
        master_open = !master.empty() && platform::append_file_text(master, "") == 0;

        // The name is all before the description's column: names from the
        // line need not be 8.3. Only the name itself counts, never a path.
        std::string name = trim(line.substr(0, std::min<std::size_t>(line.size(), 33)));
        const auto sep = name.find_last_of("\\/:");
        if (sep != std::string::npos) name = name.substr(sep + 1);
        const std::string description = line.size() > 33 ? line.substr(33) : std::string();
        const bool priv = byte_flag(a.FLAGS, PRIVATE_UPLOADS) || (!description.empty() && description[0] == '/');
        const std::string dir = trim(priv ? a.UPLOAD_DIRECTORY : a.FILE_DIRECTORY);
        const std::string list = priv ? private_listing_path(a) : listing_path(a);
        if (list.empty() || platform::append_file_text(list, "") != 0) break;

        std::string destination = dir + "\\" + name;
        for (int k = 1; k <= 1000 && platform::file_exists(destination); ++k)
            destination = unique_name_attempt(destination, k);

        const std::string source = scratch_directory(h) + "\\" + name;
        bool stored = name != "." && name != ".." && !name.empty() && platform::file_exists(source);
        std::int64_t size = stored ? platform::file_size(source) : 0;
        if (stored && size != 0) {
            const std::string processor = work_file(h, UPLOAD_PROCESSOR_NAME.substr(1));
            if (platform::file_exists(processor)) {
                h.files.current_upload = source;
                SHOW_FILE(h, false, false, true, processor);
                size = platform::file_size(source);
                stored = size >= 0;
            }
        }
        if (stored) stored = copy_in_blocks(source, destination);
        if (!stored) {
            // Never arrived, or could not be stored whole: the entry and its
            // continuation lines are left out.
            while (i < lines.size() && !lines[i].empty() && lines[i][0] == ' ') ++i;
            h.files.current_upload.clear();
            continue;
        }
        platform::delete_file(source);
        listing = list;
        const std::string stored_name = destination.substr(destination.find_last_of("\\/") + 1);
        const std::string size_text = pad_left(int_to_text(size), 8);
        if (master_open)
            platform::append_file_text(master, destination + "\r\n" + std::string(13, ' ') + size_text + "  " + today(h) + "\r\n");
        platform::append_file_text(listing, pad_right(stored_name, 13) + size_text + "  " + today(h) + "  " + description + "\r\n");
        OUT_LINE(h, "");
        h.files.current_upload.clear();
    }
}

}  // namespace cvn::host
