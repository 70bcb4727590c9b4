// What entry.cpp and line_editor.cpp share besides the public operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvn::host {

struct Host;

// The time warnings are off while a message is written (or a block of
// messages killed) and come back as they were.
class TimeChecksOff {
public:
    explicit TimeChecksOff(Host& h);
    ~TimeChecksOff();
    TimeChecksOff(const TimeChecksOff&) = delete;
    TimeChecksOff& operator=(const TimeChecksOff&) = delete;

private:
    Host& h_;
    bool was_;
};

std::string entry_colour(Host& h, int category);
// A one-line answer of at most max characters (blanks belong to it).
std::string entry_whole_line(Host& h, int max);
// The name (upper-cased) is in the user file.
bool user_on_system(Host& h, std::string_view name);
// The base SAVE_MESSAGE writes to: -1 for network mail, else -2 (the
// current conference, 0 in comment mode).
int entry_target(const Host& h);
// The conference the message is written in: -1 for network mail.
int entry_conference(const Host& h);
// TEXT_ENTRY with the banner announcing `shown` lines (an insertion
// announces the lines it has room for, not the last line number it may reach).
int text_entry(Host& h, int start, int max_lines, int shown);
// "March 10, 2026  10:05am" and "03/10/26  10:05am".
std::string long_date_time(std::int32_t packed);
std::string short_date_time(std::int32_t packed);

}  // namespace cvn::host
