// The activity log, caller.num and LASTUSER.<node>.
#include "host/session/log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "global/constants.h"
#include "global/log.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "host/session/serial.h"

namespace cvn::host {

namespace {

// Keeps the log in two stages: each new line becomes one fixed-size record in the node's temporary
// file, and a flush appends those records to the shared log, deleting the temporary file after
// both files have closed without error. Flushing and showing both reach the shared log through
// OPEN_LOG, which reports its own failure into the temporary file and so never calls itself.
// SHOW_LOG reads by record index and prints the newest group first, a group being a header record
// and what follows it. The caller count and the last user are separate small files, read and
// rewritten whole.
constexpr std::size_t REC = LOGLINE::SIZE;

// Trailing separators are stripped first, so the join has exactly one backslash whether or not the
// setting ends in one: "C:\" becomes "C:" and then "C:\caller.num".
std::string in_work(const Host& h, std::string_view name) {
    std::string p = h.config.WORK_DIRECTORY;
    while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    p += '\\';
    p += name;
    return p;
}

// The printer copy: the DOS printer names go to CVN_PRINTER when it is set
// and nowhere otherwise; any other name is a file or device appended to.
void print_line(Host& h, std::string_view text) {
    // The upper-case copy serves only the comparison with the printer names; a file name is used
    // in the case it was configured in.
    std::string device = upper(trim(h.config.PRINT_DEVICE));
    if (device.empty()) return;
    std::string target = trim(h.config.PRINT_DEVICE);
    if (device == "PRN" || device == "LPT1" || device == "LPT2" || device == "LPT3") {
        const auto printer = h.os.env ? h.os.env("CVN_PRINTER") : std::nullopt;
        if (!printer || printer->empty()) return;
        target = *printer;
    }
    std::string line(text);
    line += "\r\n";
    (void)platform::append_file_text(target, line);
}

// A codes worth retrying are the ones another node's lock can cause.
bool worth_retrying(const Host& h, int code) {
    // Off a network no other node can hold the file, so the first failure is final.
    if (!GETBIT(h.config.FLAGS, UNDER_NETWORK)) return false;
    switch (code) {
        // DOS codes that waiting does not cure, such as 2 (file not found) and 3 (path not found).
        // Code 2 has to be here, or OPEN_LOG would keep retrying a missing log instead of creating
        // it. Access denied (5) and sharing violation (32) fall to the default and are retried.
        case 0: case 2: case 3: case 4: case 6: case 12: case 15: case 16: case 17: return false;
        default: return true;
    }
}


// Log records read in blocks, so walking back through a long log does not
// cost one read per record.
class RecordReader {
public:
    explicit RecordReader(platform::File& f) : f_(f) {
        const std::int64_t size = f_.size();
        // Integer division leaves out a partial record at the end. The count is taken once, so
        // records added while the reader exists are not seen.
        count_ = size > 0 ? static_cast<std::size_t>(size) / REC : 0;
    }
    std::size_t count() const { return count_; }
    bool get(std::size_t i, LOGLINE& out) {
        if (i >= count_) return false;
        if (i < first_ || i >= first_ + held_) {
            // The block is centred on the record asked for, because SHOW_LOG walks back to a
            // header and then forward again. With i = 1000 the block starts at 872 and reaches
            // 1127, or the end of the log if that comes first.
            first_ = i >= BLOCK / 2 ? i - BLOCK / 2 : 0;
            held_ = std::min(BLOCK, count_ - first_);
            buf_.resize(held_ * REC);
            if (!f_.read_exact_at(first_ * REC, buf_.data(), buf_.size())) {
                // An empty window makes the next call read again instead of decoding what a failed
                // read left in the buffer.
                held_ = 0;
                return false;
            }
        }
        out.decode(Bytes(buf_.data() + (i - first_) * REC, REC));
        return true;
    }

private:
    static constexpr std::size_t BLOCK = 256;
    platform::File& f_;
    std::size_t count_ = 0;
    std::size_t first_ = 0, held_ = 0;
    std::vector<std::uint8_t> buf_;
};

}  // namespace

std::string log_file_path(const Host& h) { return in_work(h, LOGFILENAME); }
std::string temp_log_path(const Host& h) { return in_work(h, "TEMPLOG." + int_to_text(h.core.node)); }
std::string caller_num_path(const Host& h) { return in_work(h, "caller.num"); }
std::string last_user_path(const Host& h) { return in_work(h, "LASTUSER." + int_to_text(h.core.node)); }

std::string log_stamp(const platform::LocalTime& t) {
    return zero_pad(t.month, 2) + "/" + zero_pad(t.day, 2) + "/" + zero_pad(t.year % 100, 2) + " " +
           zero_pad(t.hour, 2) + ":" + zero_pad(t.minute, 2) + " ";
}

void LOG_LINE(Host& h, bool header, bool priv, std::string_view text) {
    // The printer gets the bare text, without stamp or length cap, and gets it even when the file
    // write below fails.
    if (GETBIT(h.config.FLAGS, DISPATCH_LOG)) print_line(h, text);
    const platform::LocalTime now = h.os.clock != nullptr ? h.os.clock->now() : platform::LocalTime{};
    std::string line = log_stamp(now) + trim(text);
    // The cap includes the 15 characters of the stamp, so the text has that much less room.
    if (line.size() > STRING80_CAP) line.resize(STRING80_CAP);
    const LOGLINE rec = LOGLINE::entry(header, priv, line);
    const auto bytes = rec.bytes();

    const std::string path = temp_log_path(h);
    platform::File f = platform::open_file(path, platform::OpenMode::append);
    // Only a missing file is created; after another error the records waiting in it must not be
    // lost to a fresh file.
    if (!f && f.error() == platform::dos_error::file_not_found)
        f = platform::open_file(path, platform::OpenMode::create);
    // A partial record at the end (a crash in mid-write) is written over, as
    // a file of records positions by whole records.
    bool ok = f.is_open();
    if (ok) {
        const std::int64_t size = f.size();
        ok = size >= 0 && f.write_at(static_cast<std::uint64_t>(size) / REC * REC, bytes.data(), REC);
    }
    if (f.close() != 0) ok = false;
    // Reported on the output only: logging this failure would come straight back here.
    if (!ok) OUT_LINE(h, std::string(1, BEL) + "Log is unavailable");
}

bool OPEN_LOG(Host& h, bool read_write, platform::File& log) {
    const std::string path = log_file_path(h);
    const std::uint16_t start = h.session.seconds_on;
    const unsigned delay = h.config.NETWORK_DELAY;
    bool deadline = false;
    const platform::OpenMode mode = read_write ? platform::OpenMode::read_write : platform::OpenMode::read;
    for (;;) {
        log = platform::open_file(path, mode);
        if (log) return true;
        const int code = log.error();
        if (!worth_retrying(h, code)) break;
        if (pause_for_file(h, log, path, mode, 1.0)) return true;
        TIME_CHECK(h, 1);
        if (delay != 0 && static_cast<std::uint16_t>(h.session.seconds_on - start) >= delay) {
            deadline = true;
            break;
        }
    }
    // Only a log that is not there is made anew: the shared log is never
    // emptied because an open failed for some other reason.
    if (!deadline && !platform::file_exists(path)) {
        local_text(h, "Creating a new Log file\r\n");
        log = platform::open_file(path, platform::OpenMode::create);
        if (log) {
            const auto filler = LOGLINE::blank().bytes();
            if (log.write(filler.data(), filler.size())) return true;
            log.close();
        }
    }
    log.close();
    const std::string msg = std::string(LOGFILENAME) + " is not available or not found.";
    OUT_LINE(h, msg);
    LOG_LINE(h, NOHEAD, PRIVATE, msg);
    return false;
}

void FLUSH_LOG(Host& h) {
    std::string copy_path;
    if (h.os.env) {
        if (auto v = h.os.env("CVNLOG")) copy_path = trim(*v);
    }
    platform::File log;
    if (!OPEN_LOG(h, true, log)) return;

    const std::string temp_path = temp_log_path(h);
    platform::File temp = platform::open_file(temp_path, platform::OpenMode::read_write);
    if (!temp && temp.error() == platform::dos_error::file_not_found)
        temp = platform::open_file(temp_path, platform::OpenMode::create);
    if (!temp) {
        SYSTEM_ERROR(h, 24);
        log.close();
        return;
    }

    std::vector<std::uint8_t> lines;
    const std::int64_t temp_size = temp.size();
    if (temp_size > 0) {
        // Whole records only, so a torn tail cannot shift the records appended to the shared log
        // after it.
        lines.resize(static_cast<std::size_t>(temp_size) / REC * REC);
        if (!temp.read_exact_at(0, lines.data(), lines.size())) lines.clear();
    }

    bool moved = true;
    if (!lines.empty()) {
        const std::int64_t size = log.size();
        const std::uint64_t end = size > 0 ? static_cast<std::uint64_t>(size) / REC * REC : 0;
        if (size < 0 || !log.write_at(end, lines.data(), lines.size())) {
            // Our own half-written lines are taken back; the temporary log
            // keeps them for the next flush.
            if (size >= 0) log.truncate(static_cast<std::uint64_t>(size));
            moved = false;
        }
    }
    if (log.close() != 0) moved = false;
    const int temp_close = temp.close();
    if (!moved || temp_close != 0) {
        SYSTEM_ERROR(h, 24);
        return;
    }
    // Deleted only after the shared log has closed without error; until then this file is the one
    // sure copy of the lines.
    platform::delete_file(temp_path);

    // The optional plain-text copy takes the same lines, private ones included. Its failure is
    // ignored, since the log itself is already complete.
    if (!copy_path.empty() && !lines.empty()) {
        std::string text;
        for (std::size_t off = 0; off < lines.size(); off += REC) {
            LOGLINE rec;
            rec.decode(Bytes(lines.data() + off, REC));
            text += rec.LINE;
            text += "\r\n";
        }
        (void)platform::append_file_text(copy_path, text);
    }
}

void SHOW_LOG(Host& h) {
    h.in.stacked.clear();
    platform::File log;
    if (!OPEN_LOG(h, false, log)) return;
    OUT_LINE(h, PAUSE_LINE);
    begin_abortable_output(h);

    RecordReader reader(log);
    const std::size_t count = reader.count();
    const bool sysop = h.session.access_level >= h.config.SECURITY[11];
    auto visible = [&](const LOGLINE& r) { return !r.PRIVATE || sysop; };

    // Index of the group start shown last; it begins one past the end so that the first search
    // starts at the newest record.
    std::size_t pos = count;
    bool blank_written = false;
    LOGLINE rec;
    while (count > 1 && pos != 0 && !h.out.abort && ONLINE(h)) {
        std::size_t i = pos - 1;
        // Walks back to a header, or to record 1 if there is none. With 6 records and headers at 1
        // and 4, the first pass shows 4 and 5, the second 1 to 3, and the third reaches 0 and
        // stops.
        while (i > 1) {
            if (!reader.get(i, rec)) break;
            if (rec.HEADER) break;
            --i;
        }
        pos = i;
        if (!reader.get(pos, rec)) break;
        // One blank line separates groups. The flag stays set across a group with nothing visible,
        // so hidden groups leave no run of blank lines.
        if (visible(rec) && !blank_written) {
            OUT_LINE(h, "");
            blank_written = true;
        }
        if (pos == 0) break;
        OUT_TEXT(h, CATEGORY_COLOUR(h, 3));
        if (visible(rec)) {
            OUT_LINE(h, rec.LINE);
            blank_written = false;
        }
        for (std::size_t j = pos + 1; j < count && !h.out.abort; ++j) {
            if (!reader.get(j, rec) || rec.HEADER) break;
            OUT_TEXT(h, CATEGORY_COLOUR(h, 5));
            if (visible(rec)) {
                OUT_LINE(h, rec.LINE);
                blank_written = false;
            }
            // Done for hidden records too, so time limits keep being applied through a long
            // private stretch.
            TIME_CHECK(h, 1);
        }
    }
    log.close();
    end_abortable_output(h);
}

std::string caller_number_text(double n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%17.10E", n);
    return buf;
}

double parse_caller_number(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return 0;
    // Only the characters of a decimal real: no "inf", "nan" or hex forms.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' ||
              c == 'e' || c == 'E'))
            return 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The whole text must be used up and the value finite: "1-2" passes the character test but
    // stops at the minus, and "1E999" overflows, so both give 0.
    if (end == nullptr || *end != '\0' || !std::isfinite(v)) return 0;
    return v;
}

double READ_CALLER_NUMBER(Host& h) {
    std::vector<std::string> lines;
    if (platform::read_text_lines(caller_num_path(h), lines) != 0 || lines.empty()) return 0;
    return parse_caller_number(lines.front());
}

void COUNT_CALL(Host& h) {
    // A missing or unreadable count reads as 0, so this call becomes number 1. The 11 digits
    // written keep whole counts exact up to 99,999,999,999.
    const double n = READ_CALLER_NUMBER(h) + 1;
    (void)platform::write_file_text(caller_num_path(h), caller_number_text(n) + "\r\n");
}

void READ_LAST_USER(Host& h) {
    std::vector<std::uint8_t> bytes;
    LAST_USER_RECORD r;
    if (platform::read_file_bytes(last_user_path(h), bytes) == 0 && r.decode(bytes)) {
        h.log.last_user = r;
        return;
    }
    h.log.last_user = LAST_USER_RECORD{};
    h.log.last_user.NAME = "NONE";
    h.log.last_user.DATETIME = 0;
}

void WRITE_LAST_USER(Host& h, std::string_view name, std::int32_t datetime) {
    // The sysop's own logons, compared without regard to case, leave both the file and the record
    // in memory as they were.
    if (upper(name) == upper(h.config.SYSOP_NAME)) return;
    h.log.last_user.NAME = std::string(name);
    h.log.last_user.DATETIME = datetime;
    const auto bytes = h.log.last_user.bytes();
    (void)platform::write_file_bytes(last_user_path(h), bytes);
}

}  // namespace cvn::host
