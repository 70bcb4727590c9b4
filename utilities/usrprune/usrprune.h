// The user-file packer: rewrites the user file without killed users and,
// optionally, without users idle too long, keeping the previous file as
// Userfile.old. It streams the file record by record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "global/user.h"

namespace cvn::usrprune {

struct Settings {
    int OUTDATE_DAYS = 32767;
    int HIGH_ACC = 32767;
    int LOW_ACC = 0;
};

enum class Options { ok, help, not_a_number, bad_option };

// "-d n" "-h n" "-l n" pairs. On bad_option `bad` holds the option.
Options parse_options(int argc, char** argv, Settings& s, std::string& bad);

// The day number of a date as the packer counts it: no leap days, 16 bits.
uint16_t day_number(int year, int month, int day);
uint16_t day_number(int32_t packed);

enum class Verdict { write, killed, outdated_written, outdated_dropped };
Verdict judge(const USERRECORD& u, const Settings& s, uint16_t today);

// The counters are wider than the 16 bits they once were, so that a large
// user file is not reported with wrapped totals.
struct Counters {
    uint64_t read = 0, written = 0, killed = 0, outdated = 0;
};

// The packer's screen. On a terminal it is drawn as a screen: cleared, the
// labels at column 20 of rows 10-13 and the counters after them, refreshed
// per record. Anywhere else (a batch log, a test) it is plain lines: the
// counters are written once, as lines laid out like the screen rows.
class Screen {
public:
    Screen(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    void clear();
    void line(const std::string& text);
    void labels();
    void counters(const Counters& c, bool final);
    // Where messages after the counters go on a terminal.
    void below_counters();

private:
    void at(int col, int row);
    std::FILE* out_;
    bool terminal_;
};

// The program; `today` is the system date.
int run(int argc, char** argv, int year, int month, int day, Screen& screen);

}  // namespace cvn::usrprune
