// The user file: open with the network retry, lookup by binary search,
// insertion from the end, the alias scan and the write-back at logoff.
#include "host/users/userfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "global/constants.h"
#include "global/dates.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/session/serial.h"

namespace cvn::host {

namespace {

constexpr std::size_t REC = USERRECORD::SIZE;
constexpr std::size_t NAME_BYTES = 31;  // length byte + 30 characters
constexpr std::size_t NAME_CAP = 30;
constexpr std::size_t KEY_CAP = 20;     // a lookup sees only this much of a name

// A codes worth retrying are the ones another node's lock can cause.
bool worth_retrying(const Host& h, int code) {
    if (!GETBIT(h.config.FLAGS, UNDER_NETWORK)) return false;
    switch (code) {
        case 0: case 2: case 3: case 4: case 6: case 12: case 15: case 16: case 17: return false;
        default: return true;
    }
}

// The NAME field of a record as stored (length byte held to the capacity).
std::string_view stored_name(const std::uint8_t* rec) {
    const std::size_t len = std::min<std::size_t>(rec[0], NAME_CAP);
    return {reinterpret_cast<const char*>(rec + 1), len};
}

// Ordinal byte order, shorter first on a common prefix (char_traits<char>
// compares as unsigned char).
int compare_names(std::string_view a, std::string_view b) { return a.compare(b); }

[[noreturn]] void fatal_disk_error(Host& h, int code) {
    const std::string text = "Fatal Disk Error! System terminating.";
    OUT_LINE(h, text);
    LOG_LINE(h, NOHEAD, PRIVATE, text + " " + ERROR_TEXT(code, "-Open/User"));
    HALT_WITH(h, 99);
}

// A missing user file is made empty without ever emptying one that another
// node created in the meantime: an empty file is made under a node-private
// name and moved into place, and a move onto an existing name is refused.
int create_empty_user_file(Host& h, const std::string& path) {
    const std::string temp = node_file(h, "USERFILE");
    platform::File f = platform::open_file(temp, platform::OpenMode::create);
    if (!f) return f.error();
    int rc = f.close();
    if (rc == 0) rc = platform::rename_file(temp, path);
    platform::delete_file(temp);
    if (rc != 0 && platform::file_exists(path)) rc = 0;  // another node was first
    return rc;
}

bool read_name_at(Host& h, long n, std::string& name) {
    std::array<std::uint8_t, NAME_BYTES> b{};
    ++h.users.record_reads;
    if (!h.users.file.read_exact_at(static_cast<std::uint64_t>(n) * REC, b.data(), b.size())) return false;
    name.assign(stored_name(b.data()));
    return true;
}

bool read_record_at(Host& h, long n, USERRECORD& rec) {
    std::array<std::uint8_t, REC> b{};
    ++h.users.record_reads;
    if (!h.users.file.read_exact_at(static_cast<std::uint64_t>(n) * REC, b.data(), b.size())) return false;
    rec.decode(Bytes(b.data(), b.size()));
    return true;
}

bool write_raw_at(Host& h, long n, const std::uint8_t* bytes) {
    ++h.users.record_writes;
    const bool ok = h.users.file.write_at(static_cast<std::uint64_t>(n) * REC, bytes, REC);
    if (h.os.after_user_write) h.os.after_user_write();
    return ok;
}

bool write_record_at(Host& h, long n, const USERRECORD& rec) {
    const auto bytes = rec.bytes();
    return write_raw_at(h, n, bytes.data());
}

// One pass over the records before an insertion: whether some record's NAME
// or ALIAS is the new name (trimmed, any case), and where the one-by-one
// shift from the end puts the new record - after the topmost record below
// the top one whose NAME is below `key`, at 0 when record 0 is above it, at
// the end when the top record is - with the dots that shift wrote.
struct Placement {
    bool taken = false;
    long place = 0;
    long dots = 0;
};

bool place_record(Host& h, const std::uint8_t* mapped, long count, std::string_view key, Placement& p) {
    const std::string wanted = upper(trim(key));
    constexpr long BLOCK = 64;
    std::vector<std::uint8_t> buf(mapped != nullptr ? 0 : static_cast<std::size_t>(BLOCK) * REC);
    long below = -1;  // the last record under the top one whose NAME is below key
    std::string name0, top;
    for (long first = 0; first < count; first += BLOCK) {
        const long k = std::min(BLOCK, count - first);
        const std::uint8_t* block = mapped != nullptr ? mapped + static_cast<std::size_t>(first) * REC : buf.data();
        if (mapped == nullptr &&
            !h.users.file.read_exact_at(static_cast<std::uint64_t>(first) * REC, buf.data(), static_cast<std::size_t>(k) * REC))
            return false;
        for (long i = 0; i < k; ++i) {
            const long n = first + i;
            const std::uint8_t* r = block + static_cast<std::size_t>(i) * REC;
            ++h.users.record_reads;
            const std::string_view name = stored_name(r);
            if (upper(trim(name)) == wanted || upper(trim(stored_name(r + NAME_BYTES))) == wanted) p.taken = true;
            if (n == 0) name0 = name;
            if (n == count - 1) top = name;
            else if (n > 0 && compare_names(name, key) < 0) below = n;
        }
    }
    p.dots = 0;
    if (count == 0) {
        p.place = 0;
    } else if (compare_names(top, key) < 0) {
        p.place = count;
    } else {
        const long n = std::max(below, 0L);
        p.dots = std::max(0L, std::min(count - 1, 9L) - n + 1);
        p.place = n == 0 && compare_names(name0, key) > 0 ? 0 : n + 1;
    }
    return true;
}

}  // namespace

std::string user_file_path(const Host& h) {
    if (!h.core.user_file_name.empty()) return h.core.user_file_name;
    std::string p = h.config.WORK_DIRECTORY;
    while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    return p + std::string(USER_FILENAME);
}

bool OPEN_USER_FILE(Host& h, bool exclusive) {
    auto& u = h.users;
    u.file.close();
    u.last_open_ok = false;
    const std::string path = user_file_path(h);
    const std::uint16_t start = h.session.seconds_on;
    const unsigned delay = h.config.NETWORK_DELAY;
    unsigned pauses = 0;
    bool created = false;
    const platform::OpenMode mode = exclusive ? platform::OpenMode::read_write : platform::OpenMode::read;
    bool opened_in_pause = false;
    for (;;) {
        if (!opened_in_pause) u.file = platform::open_file(path, mode);
        opened_in_pause = false;
        // An insertion on another node replaces the file: one opened just
        // before that and locked just after is the old one. Open it again.
        if (u.file && !u.file.still_named()) {
            u.file.close();
            continue;
        }
        if (u.file) break;
        const int code = u.file.error();
        if (code == platform::dos_error::file_not_found && !created) {
            created = true;
            const int rc = create_empty_user_file(h, path);
            if (rc != 0) fatal_disk_error(h, rc);
            continue;
        }
        if (!worth_retrying(h, code)) fatal_disk_error(h, code);
        // The pause ends the moment the node holding the file lets it go.
        if (pause_for_file(h, u.file, path, mode, 1.0)) {
            opened_in_pause = true;
            continue;
        }
        TIME_CHECK(h, 1);
        ++pauses;
        // The seconds online are the measure; the pauses count too, so a
        // call whose seconds are not being counted (chat) still times out.
        const unsigned waited =
            std::max<unsigned>(static_cast<std::uint16_t>(h.session.seconds_on - start), pauses);
        if (delay != 0 && waited >= delay) {
            const std::string text = "Userfile is unavailable. Open Failed";
            OUT_LINE(h, text);
            LOG_LINE(h, NOHEAD, PRIVATE, text);
            return false;
        }
    }
    u.exclusive = exclusive;
    u.last_open_ok = true;
    const std::int64_t size = u.file.size();
    if (size < 0) {
        const int code = u.file.error();
        u.file.close();
        fatal_disk_error(h, code);
    }
    u.user_count = static_cast<long>(static_cast<std::uint64_t>(size) / REC);
    return true;
}

void close_user_file(Host& h) { (void)h.users.file.close(); }

bool FIND_USER(Host& h, bool keep_open, USERRECORD& rec, long& number, bool& found) {
    auto& u = h.users;
    found = false;
    close_user_file(h);
    if (!OPEN_USER_FILE(h, keep_open)) {
        u.found = false;
        return false;
    }
    const std::string key = rec.NAME;
    const long count = u.user_count;
    long lo = 0, hi = count;
    long probe_at = -1;
    std::string probe;
    bool read_failed = false;
    do {
        const long mid = (lo + hi) / 2;
        if (mid < count) {
            if (!read_name_at(h, mid, probe)) {
                REPORT_ERROR(h, u.file.error(), "- Read/Userfile");
                read_failed = true;
                break;
            }
            if (probe.size() > KEY_CAP) probe.resize(KEY_CAP);
            probe_at = mid;
        }
        if (compare_names(probe, key) > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    } while (probe != key && lo <= hi);

    // Only a probe that was read can match: an empty key in an empty file
    // finds nobody.
    if (!read_failed && probe_at >= 0 && probe == key) {
        USERRECORD whole;
        if (read_record_at(h, probe_at, whole)) {
            rec = whole;
            number = probe_at;
            found = true;
        } else {
            REPORT_ERROR(h, u.file.error(), " - Read/Userfile");
        }
    }
    if (found && keep_open)
        u.file.seek(static_cast<std::uint64_t>(number + 1) * REC);
    else
        close_user_file(h);
    u.found = found;
    if (found) u.user_number = number;
    return found;
}

bool FIND_USER(Host& h, bool keep_open, USERRECORD& rec) {
    long number = h.users.user_number;
    bool found = false;
    return FIND_USER(h, keep_open, rec, number, found);
}

bool write_user_at(Host& h, long number, const USERRECORD& rec) {
    auto& u = h.users;
    if (!u.file || !u.exclusive || number < 0 || number >= u.user_count) {
        SYSTEM_ERROR(h, 5);
        close_user_file(h);
        return false;
    }
    const bool ok = write_record_at(h, number, rec);
    if (!ok) SYSTEM_ERROR(h, 6);
    const int rc = u.file.close();
    return ok && rc == 0;
}

bool patch_user_at(Host& h, long number, const USERRECORD& before, const USERRECORD& after) {
    auto& u = h.users;
    if (!u.file || !u.exclusive || number < 0 || number >= u.user_count) {
        SYSTEM_ERROR(h, 5);
        close_user_file(h);
        return false;
    }
    std::array<std::uint8_t, REC> raw{};
    ++u.record_reads;
    bool ok = u.file.read_exact_at(static_cast<std::uint64_t>(number) * REC, raw.data(), raw.size());
    if (ok) {
        const auto old_bytes = before.bytes();
        const auto new_bytes = after.bytes();
        for (std::size_t i = 0; i < REC; ++i)
            if (old_bytes[i] != new_bytes[i]) raw[i] = new_bytes[i];
        ok = write_raw_at(h, number, raw.data());
    }
    if (!ok) REPORT_ERROR(h, u.file.error(), "-Write/User");
    const int rc = u.file.close();
    return ok && rc == 0;
}

bool INSERT_USER(Host& h, const USERRECORD& rec) {
    auto& u = h.users;
    u.name_taken = false;
    close_user_file(h);
    if (!OPEN_USER_FILE(h, true)) return false;
    const long count = u.user_count;
    const std::int64_t size = u.file.size();
    if (size > 0 && static_cast<std::uint64_t>(size) % REC != 0)
        LOG_LINE(h, NOHEAD, PRIVATE,
                 "Userfile ends in a part record of " + int_to_text(static_cast<std::uint64_t>(size) % REC) +
                     " bytes; written over");
    const std::string key = rec.NAME;
    const std::string temp = node_file(h, "USERNEW");
    platform::File out;
    auto fail = [&](int code, std::string_view label) {
        if (code != 0) REPORT_ERROR(h, code, label);
        out.close();
        platform::delete_file(temp);
        close_user_file(h);
        return false;
    };

    // Unmapped however the insertion ends.
    const platform::FileMapping map =
        h.os.map_files && count > 0 ? u.file.map(static_cast<std::size_t>(count) * REC) : platform::FileMapping();
    const std::uint8_t* mapped = map ? map.data() : nullptr;

    // Looked up again under the exclusive lock: another node may have
    // registered the same name since this caller's look-up, or the name may
    // be someone's alias.
    Placement at;
    if (!place_record(h, mapped, count, key, at)) return fail(u.file.error(), "-Read/User");
    if (at.taken) {
        u.name_taken = true;
        close_user_file(h);
        return false;
    }
    const long place = at.place;

    // The new file is written beside the old one and moved over it while
    // the lock is held: stopped at any instant, a node leaves the old file
    // or the new one, never a record twice or lost. A failed write (disk
    // full, a file size limit) leaves the old file as it was.
    out = platform::open_file(temp, platform::OpenMode::create);
    if (!out) return fail(out.error(), "-Create/User");
    // Records go over in blocks; one at a time only for a test's hook that
    // stops the node between two of them.
    const long BLOCK = h.os.after_user_write ? 1 : 64;
    std::vector<std::uint8_t> buf(mapped != nullptr ? 0 : static_cast<std::size_t>(BLOCK) * REC);
    auto copy = [&](long from, long to) {
        for (long n = from; n < to;) {
            const long k = mapped != nullptr && BLOCK > 1 ? to - n : std::min(BLOCK, to - n);
            const std::size_t bytes = static_cast<std::size_t>(k) * REC;
            const std::uint8_t* src = mapped != nullptr ? mapped + static_cast<std::size_t>(n) * REC : buf.data();
            u.record_reads += static_cast<std::uint64_t>(k);
            if (mapped == nullptr && !u.file.read_exact_at(static_cast<std::uint64_t>(n) * REC, buf.data(), bytes))
                return fail(u.file.error(), "-Read/User");
            u.record_writes += static_cast<std::uint64_t>(k);
            if (!out.write(src, bytes)) return fail(out.error(), "-Write/User");
            if (h.os.after_user_write) h.os.after_user_write();
            n += k;
        }
        return true;
    };
    if (!copy(0, place)) return false;
    const auto bytes = rec.bytes();
    ++u.record_writes;
    if (!out.write(bytes.data(), bytes.size())) return fail(out.error(), "-Write/User");
    if (h.os.after_user_write) h.os.after_user_write();
    if (!copy(place, count)) return false;
    for (long d = 0; d < at.dots; ++d) OUT_TEXT(h, ".");
    if (!out.flush()) return fail(out.error(), "-Write/User");
    if (const int rc = out.close(); rc != 0) return fail(rc, "-Close/User");
    if (const int rc = platform::replace_file(temp, user_file_path(h)); rc != 0) return fail(rc, "-Rename/User");
    if (h.os.after_user_write) h.os.after_user_write();
    close_user_file(h);
    return true;
}

bool NAME_IN_USE(Host& h, std::string_view name) {
    auto& u = h.users;
    close_user_file(h);
    if (!OPEN_USER_FILE(h, false)) return false;
    const std::string key = upper(trim(name));
    const long count = u.user_count;
    constexpr long BLOCK = 64;
    std::vector<std::uint8_t> buf(BLOCK * REC);
    bool match = false;
    for (long first = 0; first < count && !match; first += BLOCK) {
        if (!ONLINE(h)) break;
        const long n = std::min(BLOCK, count - first);
        if (!u.file.read_exact_at(static_cast<std::uint64_t>(first) * REC, buf.data(),
                                  static_cast<std::size_t>(n) * REC))
            break;
        for (long i = 0; i < n && !match; ++i) {
            ++u.record_reads;
            const std::uint8_t* r = buf.data() + static_cast<std::size_t>(i) * REC;
            match = upper(trim(stored_name(r))) == key || upper(trim(stored_name(r + NAME_BYTES))) == key;
        }
    }
    close_user_file(h);
    return match;
}

bool SAVE_USER(Host& h, bool count_call) {
    auto& s = h.session;
    auto& u = h.users;
    const USERRECORD copy = s.user;
    const unsigned minutes = s.seconds_on / 60u;
    bool written = false;

    // The file's copy is read under the exclusive open and the merge is
    // written in the same hold, so nothing another node writes between the
    // read and the write is lost.
    USERRECORD merged = copy;
    long number = -1;
    bool found = false;
    FIND_USER(h, true, merged, number, found);
    if (found) {
        const platform::LocalTime now = h.os.clock->now();
        const DateTimeFields last = unpack_date_time(merged.LAST_ON);
        const bool today = last.year == now.year && last.month == now.month && last.day == now.day;
        if (count_call) {
            merged.TIME_ON = static_cast<std::uint16_t>(today ? merged.TIME_ON + minutes : minutes);
            const platform::LocalTime& t = s.logon_time;
            merged.LAST_ON = pack_date_time(DateTimeFields{t.year, t.month, t.day, t.hour, t.minute, t.second});
            merged.TIMESON = static_cast<std::uint16_t>(merged.TIMESON + 1);
        }
        merged.LASTBOARD = s.conference;
        merged.FLAGS = copy.FLAGS;
        merged.ALIAS = copy.ALIAS;
        merged.M_ACCESS = copy.M_ACCESS;
        merged.ACCESSLEVEL = copy.ACCESSLEVEL;
        merged.PASSWORD = copy.PASSWORD;
        merged.SCRL_LINES = copy.SCRL_LINES;
        merged.UPLOADS = copy.UPLOADS;
        merged.DOWNLOADS = copy.DOWNLOADS;
        merged.ZIP = copy.ZIP;
        merged.TERMINATOR = copy.TERMINATOR;
        merged.TRANSFER_TYPE = copy.TRANSFER_TYPE;
        merged.TIME_ALLOWED = copy.TIME_ALLOWED;
        merged.LASTFILE = copy.LASTFILE;
        merged.K_UPLOADS = copy.K_UPLOADS;
        merged.K_DOWNLOADS = copy.K_DOWNLOADS;
        merged.K_DOWNLOADS_TODAY = copy.K_DOWNLOADS_TODAY;
        merged.COLOR = copy.COLOR;
        merged.LAST_READ = copy.LAST_READ;
        // What the caller typed again at this logon is theirs to keep.
        if (s.contact_entered) {
            merged.CALLING_FROM = copy.CALLING_FROM;
            merged.PHONE_NUMBER = copy.PHONE_NUMBER;
        }
        // NAME, POST_LINES, K_DOWNLOAD_LIMIT, FIRST_CALL and MAINT_DATE (and
        // otherwise CALLING_FROM and PHONE_NUMBER) stay as the file has them.
        written = write_user_at(h, number, merged);
        s.user = merged;
    } else if (u.last_open_ok) {
        LOG_LINE(h, NOHEAD, PRIVATE, trim_right(copy.NAME) + " vaporized from the userfile while online.");
        OUT_LINE(h, "Name not in userfile!");
    }
    if (upper(s.user.NAME) != upper(h.config.SYSOP_NAME)) WRITE_LAST_USER(h, s.user.NAME, s.user.LAST_ON);
    COUNT_CALL(h);
    return written;
}

}  // namespace cvn::host
