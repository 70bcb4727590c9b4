// The log packer: keeps the last N calls of LOGFILE.CVN.
#pragma once

#include <cstdint>
#include <optional>

namespace cvn::logtrim {

// The count argument: a decimal number taken modulo 256; nothing when the
// text is not a number.
std::optional<int> parse_count(const char* text);

// The first record to keep, counting the filler record 0: the N-th header
// from the end (for N = 0 the last record). Nothing when there is nothing
// to remove. `header(i)` tells whether record i is a header; it returns
// nothing when record i cannot be read, which is passed on as an error.
struct Scan {
    bool error = false;
    std::optional<std::uint64_t> keep_from;
};
template <class HeaderAt>
Scan scan_back(std::uint64_t records, int n, HeaderAt header) {
    Scan s;
    // The filler and at most one call: nothing to remove.
    if (records < static_cast<std::uint64_t>(n) || records <= 2) return s;
    std::uint64_t index = records - 1;
    int count = 0;
    do {
        const std::optional<bool> h = header(index);
        if (!h) {
            s.error = true;
            return s;
        }
        --index;
        if (*h) ++count;
    } while (count != n && index != 0);
    if (index != 0) s.keep_from = index + 1;
    return s;
}

int run(int argc, char** argv);

}  // namespace cvn::logtrim
