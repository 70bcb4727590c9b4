// FILEAREA.CVN of the current conference and FILECOMM.CVN of the system.
#include <array>
#include <vector>

#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/files/files.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

constexpr int ERROR_READING_COMMAND_FILE = 27;

bool has_path(std::string_view name) { return name.find_first_of(":\\") != std::string_view::npos; }

}  // namespace

std::string area_file_path(const Host& h) {
    return trim(h.conferences.current.FILE_DIRECTORY) + "\\" + std::string(AREA_FILENAME);
}

bool READ_FILE_AREA(Host& h, int n, AREA_RECORD_TYPE& rec) {
    const bool into_current = &rec == &h.files.area;
    rec = AREA_RECORD_TYPE::blank();
    rec.NAME.clear();
    const std::string path = area_file_path(h);
    platform::File f = platform::open_file(path, platform::OpenMode::read);
    if (!f) {
        h.files.areas = 0;
        SHOW_ERROR(h, true, path + " not found!");
        return false;
    }
    const std::int64_t size = f.size();
    h.files.areas = size < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(size / AREA_RECORD_TYPE::SIZE, 255));
    bool ok = false;
    if (n >= 1 && n <= h.files.areas) {
        std::array<std::uint8_t, AREA_RECORD_TYPE::SIZE> buf{};
        if (f.read_exact_at(static_cast<std::uint64_t>(n - 1) * AREA_RECORD_TYPE::SIZE, buf.data(), buf.size()))
            ok = rec.decode(buf) && !trim(rec.FILE_DIRECTORY).empty();
    }
    f.close();
    if (ok && into_current) h.session.file_area = static_cast<std::uint8_t>(n);
    return ok;
}

std::string listing_path(const AREA_RECORD_TYPE& a) {
    const std::string name = trim(a.FILE_LIST_FILENAME);
    if (name.empty()) return "";
    if (has_path(name)) return name;
    return trim(a.FILE_DIRECTORY) + "\\" + name;
}

std::string private_listing_path(const AREA_RECORD_TYPE& a) {
    std::string name = trim(a.FILE_LIST_FILENAME);
    const auto sep = name.find_last_of(":\\");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    return trim(a.UPLOAD_DIRECTORY) + "\\" + name;
}

void check_file_area(Host& h) {
    SessionState& s = h.session;
    const int previous = s.file_area;
    int chosen = 1;
    AREA_RECORD_TYPE first;
    if (!READ_FILE_AREA(h, 1, first)) {
        if (h.files.areas == 0) {
            s.file_area = 0;
            return;
        }
        chosen = previous >= 1 && previous <= h.files.areas ? previous : 0;
    }
    if (chosen == 0 || !READ_FILE_AREA(h, chosen, h.files.area)) s.file_area = 0;
}

void select_area_number(Host& h, std::string_view text) {
    const ValResult v = text_to_int(text);
    // The count is taken afresh: another node's sysop may have added areas.
    AREA_RECORD_TYPE probe;
    READ_FILE_AREA(h, 0, probe);
    if (!v.ok() || v.value < 1 || v.value > h.files.areas) {
        OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Invalid File Area: " + std::string(text));
        return;
    }
    READ_FILE_AREA(h, static_cast<int>(v.value), h.files.area);
}

// ------------------------------------------------------------ protocols

std::string protocol_file_path(const Host& h) { return work_file(h, "FILECOMM.CVN"); }

namespace {

// Every record of FILECOMM.CVN; false (reported) when it cannot be read.
bool read_protocols(Host& h, std::vector<COMMAND_RECORD_TYPE>& out) {
    out.clear();
    std::vector<std::uint8_t> bytes;
    if (platform::read_file_bytes(protocol_file_path(h), bytes) != 0) {
        SYSTEM_ERROR(h, ERROR_READING_COMMAND_FILE);
        LOG_LINE(h, NOHEAD, PRIVATE, "FILECOMM.CVN not found!");
        return false;
    }
    for (std::size_t off = 0; off + COMMAND_RECORD_TYPE::SIZE <= bytes.size(); off += COMMAND_RECORD_TYPE::SIZE)
        out.push_back(COMMAND_RECORD_TYPE::from_bytes(Bytes(bytes.data() + off, COMMAND_RECORD_TYPE::SIZE)));
    return true;
}

}  // namespace

void LIST_PROTOCOLS(Host& h, MODE_TYPE mode) {
    std::vector<COMMAND_RECORD_TYPE> all;
    OUT_LINE(h, "");
    if (read_protocols(h, all))
        for (const auto& p : all) {
            if (!ONLINE(h)) break;
            if (p.MODE == mode) OUT_LINE(h, (CATEGORY_COLOUR(h, 3) + p.CODE + ": " + CATEGORY_COLOUR(h, 4) + p.ID));
        }
    OUT_LINE(h, "");
}

bool FIND_PROTOCOL(Host& h, std::string_view code, MODE_TYPE mode) {
    std::vector<COMMAND_RECORD_TYPE> all;
    if (!read_protocols(h, all)) return false;
    for (const auto& p : all) {
        if (!ONLINE(h)) return false;
        if (p.MODE == mode && p.CODE == code) {
            h.files.protocol = p;
            return true;
        }
    }
    return false;
}

}  // namespace cvn::host
