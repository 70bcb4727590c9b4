// What a protocol program leaves in its transfer log, and the listing lines
// callers' uploads end up in, as arbitrary bytes: the column reader must
// take any line, give no negative count and no path with a blank in it,
// and the stop-mark and date readers must take any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/files/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (at <= all.size()) {
        const auto end = all.find('\n', at);
        const std::string_view line = all.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        const cvn::host::TransferLogLine l = cvn::host::parse_transfer_log_line(line);
        if (l.count < 0 || l.cps < 0 || l.path.find(' ') != std::string::npos || l.path.size() > line.size() ||
            l.count_text.size() > 6 || l.cps_text.size() > 4)
            std::abort();
        cvn::host::stop_mark(line, static_cast<int>(size % 256));
        std::uint32_t packed = 0;
        cvn::host::parse_listing_date(line, packed);
        cvn::host::entry_date(line);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return 0;
}
