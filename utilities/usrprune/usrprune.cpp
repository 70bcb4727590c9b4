/*
 * Packs the user file by dropping killed users and those inactive too long. run checks the
 * arguments and the file size, renames the file to its backup, then reads that in chunks, has
 * judge decide on each record and writes the kept ones to a new file under the old name. Once the
 * rename is done, failures go through put_back, which tries to undo it. Screen shows the counters,
 * redrawn in place on a terminal and otherwise printed once at the end. The exit code is 0 on
 * success, 1 for arguments and 255 for file trouble.
 */
#include "utilities/usrprune/usrprune.h"

#include <cctype>
#include <vector>

#include "global/dates.h"
#include "global/text.h"
#include "platform/files.h"

namespace cvn::usrprune {

namespace fs = cvn::platform;

namespace {

constexpr const char* OLD_NAME = "Userfile.CVN";
constexpr const char* BACKUP_NAME = "Userfile.old";
// Chunks are whole multiples of the record size, so no record is split between two full reads.
constexpr std::size_t RECORDS_PER_CHUNK = 64;

// The values are read as the runtime's Val reads an integer.
bool parse_integer(const char* text, int& value) {
    if (text == nullptr) return false;
    const ValResult v = text_to_int(text);
    // Only the signed 16-bit range is accepted: 32767 passes and 32768 is refused. On failure
    // value is left as it was.
    if (!v.ok() || v.value < -32768 || v.value > 32767) return false;
    value = v.value;
    return true;
}

// The order must match VALUE_COLUMNS and the array v in Screen::counters, since one index serves
// all three.
const char* const LABELS[4] = {"Total Users Read: ", "Total Users Written: ", "Total Users Killed: ",
                               "Total Users Outdated: "};
// Columns count from 1, with one blank after the label. The first label starts at 20 and is 18
// characters long, so its value goes at 39.
constexpr int VALUE_COLUMNS[4] = {39, 42, 41, 43};

void help(Screen& s) {
    s.line("Syntax is:  USRPRUNE [-d n1] [-h n2] [-l n3]");
    s.line("Where:");
    s.line(" n1 - Maximum days of inactivity.");
    s.line(" n2 - Don't pack users above this access level.");
    s.line(" n3 - Don't pack users below this access level.");
}

}  // namespace

// Arguments are taken in pairs of option and number, and a repeated option overrides the earlier
// one. Settings may already be partly changed when an error is returned.
Options parse_options(int argc, char** argv, Settings& s, std::string& bad) {
    if (argc < 2) return Options::help;
    for (int i = 1; i < argc; i += 2) {
        const std::string opt = argv[i];
        int value = 0;
        // The number is checked before the letter, so "-x abc" is reported as a bad number, and so
        // is a last option without a value.
        if (!parse_integer(i + 1 < argc ? argv[i + 1] : nullptr, value)) return Options::not_a_number;
        // Only the character after the first counts: "-d", "/d" and "xd" alike.
        const char letter = opt.size() >= 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(opt[1]))) : '\0';
        switch (letter) {
            case 'D': s.OUTDATE_DAYS = value; break;
            case 'H': s.HIGH_ACC = value; break;
            case 'L': s.LOW_ACC = value; break;
            default: bad = opt; return Options::bad_option;
        }
    }
    return Options::ok;
}

uint16_t day_number(int year, int month, int day) {
    // The result is cut to 16 bits, so compare it only with other values from this function.
    return static_cast<uint16_t>(JUDATE(year, month, day));
}

uint16_t day_number(int32_t packed) {
    const DateTimeFields t = unpack_date_time(packed);
    return day_number(t.year, t.month, t.day);
}

// Killed users are dropped whatever their access level or last call; the level limits protect only
// outdated users.
Verdict judge(const USERRECORD& u, const Settings& s, uint16_t today) {
    if (user_killed(u)) return Verdict::killed;
    // With today at 40000 and 90 days, the limit is 39910: a last call on 39909 is outdated, one
    // on 39910 is not. If the days exceed today's number, nobody is outdated.
    const bool outdated = s.OUTDATE_DAYS <= today && day_number(u.LAST_ON) < today - s.OUTDATE_DAYS;
    if (!outdated) return Verdict::write;
    // Both limits are exclusive: with 10 and 50, levels 11 to 49 are dropped while 10 and 50
    // themselves are kept.
    if (s.LOW_ACC < u.ACCESSLEVEL && u.ACCESSLEVEL < s.HIGH_ACC) return Verdict::outdated_dropped;
    return Verdict::outdated_written;
}

// The escape sequence wants the row first, the reverse of the parameter order, and both count from
// 1.
void Screen::at(int col, int row) { std::fprintf(out_, "\x1b[%d;%dH", row, col); }

void Screen::clear() {
    if (terminal_) std::fputs("\x1b[2J\x1b[H", out_);
}

void Screen::line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
}

void Screen::labels() {
    if (!terminal_) return;
    for (int i = 0; i < 4; ++i) {
        at(20, 10 + i);
        std::fputs(LABELS[i], out_);
    }
}

void Screen::counters(const Counters& c, bool final) {
    const uint64_t v[4] = {c.read, c.written, c.killed, c.outdated};
    if (terminal_) {
        for (int i = 0; i < 4; ++i) {
            at(VALUE_COLUMNS[i], 10 + i);
            // The counters only grow during a run, so a new number covers the old one and nothing
            // has to be erased.
            std::fprintf(out_, "%llu", static_cast<unsigned long long>(v[i]));
        }
        if (final) below_counters();
        return;
    }
    // Redirected output would otherwise get a block of four lines for each record.
    if (!final) return;
    for (int i = 0; i < 4; ++i) {
        std::string row(19, ' ');
        row += LABELS[i];
        // Pads the label so that the value starts in the same column as on a terminal: 19 + 18
        // characters become 38, and the number follows at 39.
        row.resize(static_cast<std::size_t>(VALUE_COLUMNS[i] - 1), ' ');
        row += std::to_string(v[i]);
        line(row);
    }
}

// The counters stand in rows 10 to 13, so messages have to start below them or they would
// overwrite the figures.
void Screen::below_counters() {
    if (terminal_) {
        at(1, 15);
        std::fflush(out_);
    }
}

int run(int argc, char** argv, int year, int month, int day, Screen& screen) {
    screen.clear();
    screen.line("             Corvane Professional User Maintenance Utility - 1.3");
    screen.line("");

    Settings settings;
    std::string bad;
    switch (parse_options(argc, argv, settings, bad)) {
        case Options::ok: break;
        case Options::not_a_number: screen.line("Invalid Numeric Value Entered"); help(screen); return 1;
        case Options::bad_option: screen.line("Invalid parameter: " + bad); help(screen); return 1;
        case Options::help: help(screen); return 1;
    }

    screen.labels();
    const uint16_t today = day_number(year, month, day);

    auto rename_failed = [&] {
        screen.below_counters();
        screen.line("");
        screen.line(std::string("Error renaming userfile from ") + OLD_NAME + " to " + BACKUP_NAME);
        screen.line(std::string("Check location of ") + OLD_NAME);
        return 255;
    };

    // Nothing is touched, not even the old backup, unless there is a user
    // file of whole records to pack.
    const std::int64_t size = fs::file_size(OLD_NAME);
    if (size < 0) return rename_failed();
    // A trailing part of a record could be neither judged nor copied, so the file is refused
    // before it is renamed.
    if (size % static_cast<std::int64_t>(USERRECORD::SIZE) != 0) {
        screen.below_counters();
        screen.line("");
        screen.line(std::string(OLD_NAME) + " holds " + std::to_string(size) +
                    " bytes, not a whole number of " + std::to_string(USERRECORD::SIZE) +
                    "-byte user records; it was left unchanged.");
        return 255;
    }
    // The new file keeps the user file's spelling on this disk.
    const std::string user_host = fs::host_path(OLD_NAME);
    // The old backup goes first so that its name is free for the rename; having none is fine.
    const int del = fs::delete_file(BACKUP_NAME);
    if (del != 0 && del != fs::dos_error::file_not_found) return rename_failed();
    if (fs::rename_file(user_host, BACKUP_NAME) != 0) return rename_failed();

    // Callers close both files first. The partly written new file is deleted so that the backup
    // can take its name again, and if that rename fails the user is told where the original lies.
    auto put_back = [&](const std::string& what) {
        screen.below_counters();
        screen.line("");
        screen.line(what);
        fs::delete_file(user_host);
        if (fs::rename_file(BACKUP_NAME, user_host) == 0)
            screen.line(std::string("The user file was put back unchanged."));
        else
            screen.line(std::string("The original user file is ") + BACKUP_NAME + ".");
        return 255;
    };

    fs::File in = fs::open_file(BACKUP_NAME, fs::OpenMode::read);
    if (!in) return put_back(std::string("Error reading ") + BACKUP_NAME);
    fs::File out = fs::open_file(user_host, fs::OpenMode::create);
    if (!out) {
        in.close();
        return put_back("Disk error writing userfile.cvn");
    }

    Counters c;
    std::vector<uint8_t> chunk(RECORDS_PER_CHUNK * USERRECORD::SIZE);
    std::vector<uint8_t> kept;
    kept.reserve(chunk.size());
    for (;;) {
        const std::size_t got = in.read(chunk.data(), chunk.size());
        // A read that ends inside a record counts as an error, since decoding needs all of its
        // bytes.
        if (in.error() != 0 || got % USERRECORD::SIZE != 0) {
            out.close();
            in.close();
            screen.counters(c, true);
            return put_back(std::string("Error reading ") + BACKUP_NAME);
        }
        // An empty user file passes the size check, ends here at once and gives an empty new file.
        if (got == 0) break;
        // The buffer is reused, and its reserved space is enough for a chunk in which every record
        // is kept.
        kept.clear();
        for (std::size_t off = 0; off < got; off += USERRECORD::SIZE) {
            const Bytes rec(chunk.data() + off, USERRECORD::SIZE);
            USERRECORD u;
            u.decode(rec);
            ++c.read;
            // Outdated users kept for their level count as both outdated and written. With 10
            // read, 1 killed and 3 outdated, 1 of them kept, 7 are written, so the last three
            // counters add up to 11.
            switch (judge(u, settings, today)) {
                case Verdict::killed: ++c.killed; break;
                case Verdict::outdated_dropped: ++c.outdated; break;
                case Verdict::outdated_written: ++c.outdated; [[fallthrough]];
                case Verdict::write:
                    ++c.written;
                    // The bytes read are copied as they are instead of encoding u again, so a kept
                    // record stays identical.
                    kept.insert(kept.end(), rec.begin(), rec.end());
                    break;
            }
            screen.counters(c, false);
        }
        if (!kept.empty() && !out.write(kept.data(), kept.size())) {
            out.close();
            in.close();
            screen.counters(c, true);
            return put_back("Disk error writing userfile.cvn");
        }
    }
    in.close();
    const bool synced = out.flush();
    // close stands first so that it runs even when the flush failed. Both must succeed before the
    // new file is accepted.
    if (out.close() != 0 || !synced) {
        screen.counters(c, true);
        return put_back("Disk error writing userfile.cvn");
    }
    screen.counters(c, true);
    return 0;
}

}  // namespace cvn::usrprune
