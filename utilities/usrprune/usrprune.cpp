#include "utilities/usrprune/usrprune.h"

#include <cctype>
#include <vector>

#include "global/dates.h"
#include "global/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace cvn::usrprune {

namespace fs = cvn::platform;

namespace {

constexpr const char* OLD_NAME = "Userfile.CVN";
constexpr const char* BACKUP_NAME = "Userfile.old";
// The packed file is written here and then moved over the user file.
constexpr const char* NEW_NAME = "Userfile.new";
// How long a node may hold the user file before the packer gives up, and how
// often a file replaced under it is opened again.
constexpr double LOCK_WAIT = 30.0;
constexpr int REOPEN_TRIES = 20;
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
    auto left_alone = [&](const std::string& why) {
        screen.below_counters();
        screen.line("");
        screen.line(why);
        return 255;
    };

    // The user file is held, exclusively, from before the backup is made
    // until the packed file has taken its place, so no node registers a
    // caller into a file that is about to be replaced. A node's registration
    // itself replaces the file (its new copy is moved over the old one): a
    // file opened just before that and locked just after is the old one
    // nobody reads any more, and is opened again.
    fs::RealClock clock;
    fs::File held;
    for (int tries = 0;; ++tries) {
        held = fs::open_file(OLD_NAME, fs::OpenMode::read_write, clock, LOCK_WAIT);
        if (!held || held.still_named()) break;
        held.close();
        if (tries == REOPEN_TRIES)
            return left_alone(std::string(OLD_NAME) + " keeps being replaced; it was left unchanged.");
    }
    if (!held) {
        if (held.error() == fs::dos_error::access_denied)
            return left_alone(std::string(OLD_NAME) + " is in use or may not be written; it was left unchanged.");
        return rename_failed();
    }
    // Nothing is touched, not even the old backup, unless there is a user
    // file of whole records to pack.
    const std::int64_t size = held.size();
    if (size < 0) return rename_failed();
    if (size % static_cast<std::int64_t>(USERRECORD::SIZE) != 0)
        return left_alone(std::string(OLD_NAME) + " holds " + std::to_string(size) + " bytes, not a whole number of " +
                          std::to_string(USERRECORD::SIZE) + "-byte user records; it was left unchanged.");
    // The packed file keeps the user file's spelling on this disk.
    const std::string user_host = held.path();
    const int del = fs::delete_file(BACKUP_NAME);
    if (del != 0 && del != fs::dos_error::file_not_found) return rename_failed();

    // The old file is copied to the backup name rather than moved there:
    // moved, there would be a moment with no user file, and a node that
    // looked then would make an empty one.
    fs::File backup = fs::open_file(BACKUP_NAME, fs::OpenMode::create);
    if (!backup) return rename_failed();
    fs::File out = fs::open_file(NEW_NAME, fs::OpenMode::create);
    auto give_up = [&](const std::string& what) {
        screen.below_counters();
        screen.line("");
        screen.line(what);
        out.close();
        backup.close();
        fs::delete_file(NEW_NAME);
        fs::delete_file(BACKUP_NAME);
        screen.line("The user file was left unchanged.");
        return 255;
    };
    if (!out) return give_up("Disk error writing userfile.cvn");

    Counters c;
    std::vector<uint8_t> chunk(RECORDS_PER_CHUNK * USERRECORD::SIZE);
    std::vector<uint8_t> kept;
    kept.reserve(chunk.size());
    for (;;) {
        const std::size_t got = held.read(chunk.data(), chunk.size());
        if (held.error() != 0 || got % USERRECORD::SIZE != 0) {
            screen.counters(c, true);
            return give_up(std::string("Error reading ") + OLD_NAME);
        }
        if (got == 0) break;
        if (!backup.write(chunk.data(), got)) {
            screen.counters(c, true);
            return give_up(std::string("Disk error writing ") + BACKUP_NAME);
        }
        kept.clear();
        for (std::size_t off = 0; off < got; off += USERRECORD::SIZE) {
            const Bytes rec(chunk.data() + off, USERRECORD::SIZE);
            USERRECORD u;
            u.decode(rec);
            ++c.read;
            switch (judge(u, settings, today)) {
                case Verdict::killed: ++c.killed; break;
                case Verdict::outdated_dropped: ++c.outdated; break;
                case Verdict::outdated_written: ++c.outdated; [[fallthrough]];
                case Verdict::write:
                    ++c.written;
                    kept.insert(kept.end(), rec.begin(), rec.end());
                    break;
            }
            screen.counters(c, false);
        }
        if (!kept.empty() && !out.write(kept.data(), kept.size())) {
            screen.counters(c, true);
            return give_up("Disk error writing userfile.cvn");
        }
    }
    const bool backup_synced = backup.flush();
    if (backup.close() != 0 || !backup_synced) {
        screen.counters(c, true);
        return give_up(std::string("Disk error writing ") + BACKUP_NAME);
    }
    const bool synced = out.flush();
    if (out.close() != 0 || !synced) {
        screen.counters(c, true);
        return give_up("Disk error writing userfile.cvn");
    }
    // In one step, while the old file is still held: a node opens either
    // the old file (and, once it may lock it, finds it replaced and opens
    // again) or the packed one.
    if (fs::replace_file(NEW_NAME, user_host) != 0) {
        screen.counters(c, true);
        return give_up("Disk error writing userfile.cvn");
    }
    held.close();
    screen.counters(c, true);
    return 0;
}

}  // namespace cvn::usrprune
