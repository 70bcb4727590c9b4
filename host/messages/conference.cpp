// CONFRNCE.CVN: one 166-byte record per conference, record 0 the mail
// conference. The host only reads it, opened without retry for one read.
#include "host/messages/conference.h"

#include <array>

#include "global/bitmap.h"
#include "global/constants.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/menus.h"
#include "host/session/log.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

void read_failed(Host& h) {
    static constexpr std::string_view text = "Error reading the conference definition file";
    local_line(h, text);
    LOG_LINE(h, NOHEAD, PRIVATE, std::string(ERROR_ST) + std::string(text));
}

}  // namespace

std::string conference_file_path(const Host& h) { return work_file(h, "CONFRNCE.CVN"); }

bool READ_CONFERENCE(Host& h, int n, CONFERENCE_TYPE& rec) {
    n &= 0xFF;
    platform::File f = platform::open_file(conference_file_path(h), platform::OpenMode::read);
    if (!f) {
        read_failed(h);
        return false;
    }
    const std::int64_t size = f.size();
    if (size < 0) {
        f.close();
        read_failed(h);
        return false;
    }
    const std::int64_t records = size / static_cast<std::int64_t>(CONFERENCE_TYPE::SIZE);
    // An empty file has no conference at all, not 255 of them.
    h.conferences.highest = records <= 0 ? 0 : static_cast<int>(records - 1 > 255 ? 255 : records - 1);
    bool ok = false;
    if (n < records) {
        std::array<std::uint8_t, CONFERENCE_TYPE::SIZE> buf{};
        if (f.read_exact_at(static_cast<std::uint64_t>(n) * CONFERENCE_TYPE::SIZE, buf.data(), buf.size()))
            ok = rec.decode(buf);
    }
    f.close();
    if (!ok) read_failed(h);
    return ok;
}

int highest_conference(Host& h) {
    if (h.conferences.highest < 0) {
        CONFERENCE_TYPE scratch;
        READ_CONFERENCE(h, 0, scratch);
    }
    return h.conferences.highest < 0 ? 0 : h.conferences.highest;
}

namespace {

// The number becomes current; the record only when it could be read.
void load_conference(Host& h, int n) {
    const int record = n < 0 ? 0 : n;
    h.session.conference = static_cast<std::uint8_t>(record & 0xFF);
    CONFERENCE_TYPE rec;
    if (READ_CONFERENCE(h, record, rec)) {
        h.conferences.current = rec;
        h.conferences.loaded = true;
    }
}

}  // namespace

void SELECT_CONFERENCE(Host& h, int n) {
    load_conference(h, n);
    if (n >= 0) SELECT_MENU(h, h.session.menu);
}

void JOIN_CONFERENCE(Host& h, int n) { load_conference(h, n); }

int conference_level(const Host& h, int n) {
    if (n <= 0 || n > 256) return 0;
    return GET_CONF_ACCESS(h.session.user.M_ACCESS, n);
}

bool privileged(const Host& h) {
    const auto level = h.session.access_level;
    return level >= h.config.SECURITY[8] || level >= h.config.SECURITY[11];
}

bool MAY_ENTER(Host& h, int n) { return (n != 0 && conference_level(h, n) != 0) || privileged(h); }

bool IS_CONF_SYSOP(Host& h, int n) { return (n != 0 && conference_level(h, n) == 3) || privileged(h); }

bool may_read(Host& h, int n) { return conference_level(h, n) >= 1 || IS_CONF_SYSOP(h, n); }

bool may_post(Host& h, int n) { return conference_level(h, n) >= 2 || IS_CONF_SYSOP(h, n); }

std::string menu_directory(const Host& h) {
    std::string d = trim(h.conferences.current.MENU_DIRECTORY);
    while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    return d;
}

}  // namespace cvn::host
