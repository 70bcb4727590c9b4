#include "utilities/logtrim/logtrim.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "global/log.h"
#include "global/text.h"
#include "platform/files.h"

namespace cvn::logtrim {

namespace fs = cvn::platform;

namespace {

constexpr const char* LOG_NAME = "LOGFILE.CVN";
constexpr std::size_t COPY_RECORDS = 512;

void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

int syntax() {
    say("");
    say("Syntax is:  LOGTRIM 000");
    say("    Where:  000 is the number of log entries to leave active.");
    say("");
    return 99;
}

// The temporary file: the first 7 characters of the log's name and ".$$$".
std::string temp_name() { return std::string(LOG_NAME).substr(0, 7) + ".$$$"; }

}  // namespace

std::optional<int> parse_count(const char* text) {
    if (text == nullptr) return std::nullopt;
    const ValResult v = text_to_int(text);
    if (!v.ok()) return std::nullopt;
    return static_cast<int>(static_cast<uint32_t>(v.value) & 0xFF);
}

int run(int argc, char** argv) {
    const std::optional<int> n = parse_count(argc > 1 ? argv[1] : nullptr);
    if (!n) return syntax();

    // Held exclusively while packing, so a node flushing meanwhile is refused
    // and retries instead of appending to a file about to be replaced.
    fs::File log = fs::open_file(LOG_NAME, fs::OpenMode::read_write);
    if (!log) {
        say("Logfile not found!");
        return 99;
    }
    const std::int64_t size = log.size();
    if (size < 0) {
        say("Disk error packing userfile");
        return 99;
    }
    if (size % static_cast<std::int64_t>(LOGLINE::SIZE) != 0) {
        say(std::string(LOG_NAME) + " holds " + std::to_string(size) + " bytes, not a whole number of " +
            std::to_string(LOGLINE::SIZE) + "-byte log records; it was left unchanged.");
        return 99;
    }
    const std::uint64_t records = static_cast<std::uint64_t>(size) / LOGLINE::SIZE;

    const Scan scan = scan_back(records, *n, [&](std::uint64_t i) -> std::optional<bool> {
        std::array<std::uint8_t, LOGLINE::SIZE> rec;
        if (!log.read_exact_at(i * LOGLINE::SIZE, rec.data(), rec.size())) return std::nullopt;
        return LOGLINE::from_bytes(rec).HEADER;
    });
    if (scan.error) {
        say("Disk error packing userfile");
        return 99;
    }
    if (!scan.keep_from) {
        say("Log is Packed.");
        return 0;
    }

    const std::string temp = temp_name();
    fs::File out = fs::open_file(temp, fs::OpenMode::create);
    if (!out) {
        say("Can't open temporary log file.");
        return 99;
    }
    const std::string temp_host = out.path();
    auto disk_error = [&] {
        out.close();
        fs::delete_file(temp_host);
        say("Disk error packing userfile");
        return 99;
    };

    // Every reader skips record 0, so the kept calls start at record 1
    // behind a fresh filler, as a new log begins.
    const auto filler = LOGLINE::blank().bytes();
    if (!out.write(filler.data(), filler.size())) return disk_error();
    std::vector<std::uint8_t> buf(COPY_RECORDS * LOGLINE::SIZE);
    for (std::uint64_t i = *scan.keep_from; i < records;) {
        const std::uint64_t count = std::min<std::uint64_t>(COPY_RECORDS, records - i);
        const std::size_t bytes = static_cast<std::size_t>(count) * LOGLINE::SIZE;
        if (!log.read_exact_at(i * LOGLINE::SIZE, buf.data(), bytes)) return disk_error();
        if (!out.write(buf.data(), bytes)) return disk_error();
        i += count;
    }
    if (!out.flush()) return disk_error();
    if (out.close() != 0) return disk_error();

    // Renaming over the log replaces it in one step: there is never a moment
    // without a LOGFILE.CVN.
    if (fs::replace_file(temp_host, log.path()) != 0) {
        fs::delete_file(temp_host);
        say("Disk error packing userfile");
        return 99;
    }
    log.close();
    say("Log Packed.");
    return 0;
}

}  // namespace cvn::logtrim
