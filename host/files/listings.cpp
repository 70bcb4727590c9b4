// The file commands that look at files: the area choice, the listing, the
// search, the new-files scan, the directory listing and typing a file.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "global/bitmap.h"
#include "global/dates.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/events.h"
#include "host/core/host.h"
#include "host/files/files.h"
#include "host/menus/display.h"
#include "host/menus/prompts.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

constexpr int PROMPT_FILE_AREA = 32;
constexpr int PROMPT_STRING_TO_FIND = 42;
constexpr int PROMPT_UPLOADED_AFTER = 43;
constexpr int PROMPT_SEARCHING = 44;

std::string ask(Host& h, std::string_view label, int max) {
    OUT_TEXT(h, (CATEGORY_COLOUR(h, 3) + std::string(label) + CATEGORY_COLOUR(h, 6)));
    return trim(INPUT_LINE(h, max, h.core.input_chars, UCASE, ECHO_ON, false));
}

bool has_path(std::string_view name) { return name.find_first_of(":\\") != std::string_view::npos; }

std::string in_area(const Host& h, const std::string& name) {
    if (has_path(name)) return name;
    return trim(h.files.area.FILE_DIRECTORY) + "\\" + name;
}

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int number_or_zero(std::string_view s) {
    const std::string t = trim(s);
    if (!digits(t)) return 0;
    return static_cast<int>(text_to_int(t).value);
}

int full_year(int yy) { return yy < 90 ? 2000 + yy : 1900 + yy; }

std::uint32_t packed_day(int year, int month, int day) {
    DateTimeFields f;
    f.year = year;
    f.month = month;
    f.day = day;
    return static_cast<std::uint32_t>(pack_date_time(f));
}

// Areas 1..count that a list or a search visits: read into a scratch record,
// the current area left alone.
template <class Visit>
void each_listed_area(Host& h, bool stop_on_abort, Visit visit) {
    AREA_RECORD_TYPE probe;
    READ_FILE_AREA(h, 0, probe);  // the count, afresh
    const int count = h.files.areas;
    for (int i = 1; i <= count && ONLINE(h); ++i) {
        if (stop_on_abort && h.out.abort) break;
        AREA_RECORD_TYPE a;
        if (!READ_FILE_AREA(h, i, a)) continue;
        const std::string path = listing_path(a);
        if (trim(a.NAME).empty() || path.empty()) continue;
        PromptParams p;
        p[0] = a.NAME;
        OUT_LINE(h, prompt(h, PROMPT_SEARCHING, p));
        if (DISPLAY_FILE_EXISTS(h, path)) visit(path);
        OUT_LINE(h, "");
    }
}

// `in` with ASCII a-z upper-cased, eight bytes at a time (bytes from 128 up
// are left alone).
void fold_ascii(const std::string& in, std::string& out) {
    out.resize(in.size());
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::size_t j = 0;
    for (; j + 8 <= in.size(); j += 8) {
        std::uint64_t x;
        std::memcpy(&x, in.data() + j, 8);
        const std::uint64_t low7 = x & ~highs;
        const std::uint64_t above_z = low7 + (0x7F - 'z') * ones;  // high bit: byte > 'z'
        const std::uint64_t from_a = low7 + (0x80 - 'a') * ones;   // high bit: byte >= 'a'
        const std::uint64_t lower = from_a & ~above_z & ~x & highs;
        x ^= lower >> 2;  // 0x80 >> 2 is the case bit
        std::memcpy(out.data() + j, &x, 8);
    }
    for (; j < in.size(); ++j) {
        const auto c = static_cast<unsigned char>(in[j]);
        out[j] = static_cast<char>(c - (static_cast<unsigned>(c - 'a') < 26u ? 32 : 0));
    }
}

// Lines of a file read in blocks: a listing may hold many thousand entries
// and is never held whole. A view stays valid until the next call.
class LineReader {
public:
    explicit LineReader(platform::File f) : f_(std::move(f)) {}
    bool next(std::string_view& line) {
        for (;;) {
            const auto end = buf_.find('\n', pos_);
            if (end != std::string::npos) {
                line = cut(end, end + 1);
                return true;
            }
            if (eof_) {
                if (pos_ >= buf_.size()) return false;
                line = cut(buf_.size(), buf_.size());
                return true;
            }
            buf_.erase(0, pos_);
            pos_ = 0;
            const std::size_t had = buf_.size();
            buf_.resize(had + 65536);
            const std::size_t got = f_.read(buf_.data() + had, 65536);
            buf_.resize(had + got);
            const auto z = buf_.find('\x1a', had);  // a DOS editor's end of text
            if (z != std::string::npos) buf_.resize(z), eof_ = true;
            if (got == 0) eof_ = true;
        }
    }

private:
    std::string_view cut(std::size_t end, std::size_t next) {
        std::size_t len = end - pos_;
        if (len > 0 && buf_[pos_ + len - 1] == '\r') --len;
        const std::string_view v(buf_.data() + pos_, len);
        pos_ = next;
        return v;
    }
    platform::File f_;
    std::string buf_;
    std::size_t pos_ = 0;
    bool eof_ = false;
};

// Opens a listing, its colour or graphics variant first as SHOW_FILE picks
// it; a failure of the plain name is reported.
bool open_listing(Host& h, const std::string& path, platform::File& f) {
    const USERRECORD& u = h.session.user;
    if (user_color(u)) f = platform::open_file(VARIANT_NAME(path, 'C'), platform::OpenMode::read);
    if (!f && user_graphics(u)) f = platform::open_file(VARIANT_NAME(path, 'G'), platform::OpenMode::read);
    if (!f) f = platform::open_file(path, platform::OpenMode::read);
    if (!f) REPORT_OPEN_FAILURE(h, path, f.error());
    return static_cast<bool>(f);
}

void scan_for_text(Host& h, const std::string& path, std::string_view text) {
    platform::File f;
    if (!open_listing(h, path, f)) return;
    LineReader reader(std::move(f));
    const int level = h.session.access_level;
    std::string block, folded;       // the stored lines, each ended by "\n"
    std::vector<std::size_t> starts;  // where each stored line begins
    auto search_block = [&] {
        fold_ascii(block, folded);
        const auto hit = folded.find(text);
        if (hit == std::string::npos) return;
        std::size_t k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), hit) - starts.begin()) - 1;
        auto line = [&](std::size_t j) {
            const std::size_t end = j + 1 < starts.size() ? starts[j + 1] - 1 : block.size() - 1;
            return std::string_view(block).substr(starts[j], end - starts[j]);
        };
        bool entry = true;
        for (std::size_t j = 1; j < starts.size(); ++j)
            if (block[starts[j]] != ' ') entry = false;
        if (entry) {
            OUT_LINE(h, "");
            for (std::size_t j = 0; j < starts.size() && !output_aborted(h); ++j) OUT_LINE(h, line(j));
        } else {
            OUT_LINE(h, line(k));
        }
    };
    bool in_block = false;
    std::string_view l;
    while (!output_aborted(h) && reader.next(l)) {
        if (in_block) {
            if (starts.size() < 20 && l.find_first_not_of(' ') != std::string_view::npos) {
                starts.push_back(block.size());
                block.append(l).push_back('\n');
                continue;
            }
            search_block();
            in_block = false;
            if (output_aborted(h)) break;
        }
        // Between blocks: blank lines and continuations are passed over.
        if (l.empty() || l[0] == ' ') continue;
        if (stop_mark(l, level)) {
            h.out.abort = true;
            break;
        }
        block.assign(l).push_back('\n');
        starts.assign(1, 0);
        in_block = true;
    }
    if (in_block && !output_aborted(h)) search_block();
}

void scan_for_new(Host& h, const std::string& path, std::uint32_t threshold) {
    std::vector<std::string> lines;
    if (OPEN_DISPLAY_FILE(h, path, lines)) return;
    bool showing = false;
    for (const std::string& line : lines) {
        if (output_aborted(h)) break;
        const std::string bare = STRIP_COLOUR(line);
        const std::size_t dot = bare.find('.');
        if (dot != std::string::npos && dot < 9) showing = entry_date(bare) >= threshold;
        if (showing) OUT_LINE(h, line);
    }
}

std::string two(int n) { return zero_pad(n, 2); }

}  // namespace

// ------------------------------------------------------------ helpers

bool stop_mark(std::string_view line, int level) {
    if (line.find('~') == std::string_view::npos) return false;
    const std::string u = upper(line);
    std::size_t at = 0;
    while ((at = u.find("~SH", at)) != std::string::npos) {
        at += 3;
        std::size_t end = at;
        while (end < u.size() && end - at < 5 && u[end] >= '0' && u[end] <= '9') ++end;
        if (end > at) return level < static_cast<int>(text_to_int(u.substr(at, end - at)).value);
    }
    return false;
}

std::string listing_text(const Host& h, std::string_view typed) {
    std::string out(typed);
    const char cmd = static_cast<char>(std::toupper(static_cast<unsigned char>(h.config.COMMAND_CHAR)));
    for (char& c : out)
        if (c == '~' || (cmd != 0 && std::toupper(static_cast<unsigned char>(c)) == cmd)) c = ' ';
    return out;
}

bool parse_listing_date(std::string_view text, std::uint32_t& packed) {
    if (text.size() != 8) return false;
    auto sep = [](char c) { return c == '-' || c == '/' || c == '\\'; };
    if (!sep(text[2]) || !sep(text[5])) return false;
    const std::string_view mm = text.substr(0, 2), dd = text.substr(3, 2), yy = text.substr(6, 2);
    if (!digits(mm) || !digits(dd) || !digits(yy)) return false;
    const int month = number_or_zero(mm), day = number_or_zero(dd);
    // A date that is no date (13/45/99) would pack into a different one.
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    packed = packed_day(full_year(number_or_zero(yy)), month, day);
    return true;
}

std::uint32_t entry_date(std::string_view stripped_line) {
    if (stripped_line.size() < 24) return packed_day(1980, 0, 0);
    const std::string_view slice = stripped_line.substr(23, 8);
    auto part = [&](std::size_t at) { return at < slice.size() ? number_or_zero(slice.substr(at, 2)) : 0; };
    return packed_day(full_year(part(6)), part(0), part(3));
}

bool VALID_FILE_NAME(Host& h, std::string_view name) {
    bool ok = name.find(' ') == std::string_view::npos;
    if (h.session.access_level < h.config.SECURITY[10] && name.find_first_of("#$*/:?@\\") != std::string_view::npos)
        ok = false;
    // The device is what the base names, whatever extension follows.
    const std::string base = upper(name.substr(0, name.find('.')));
    static constexpr std::string_view DEVICES[] = {"COM1", "COM2", "COM3", "COM4", "AUX", "NUL", "USR",
                                                   "TRM",  "CON",  "PRN",  "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (auto d : DEVICES)
        if (base == d || upper(name) == d) ok = false;
    if (!ok) OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Invalid File Name");
    return ok;
}

// ------------------------------------------------------------ commands

void SELECT_FILE_AREA(Host& h) {
    SessionState& s = h.session;
    AREA_RECORD_TYPE probe;
    READ_FILE_AREA(h, 0, probe);
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        const int current = s.file_area;
        PromptParams p;
        p[0] = int_to_text(h.files.areas);
        OUT_TEXT(h, prompt(h, PROMPT_FILE_AREA, p));
        const std::string answer = trim(INPUT_LINE(h, 3, h.core.input_chars, UCASE, ECHO_ON, false));
        if (!ONLINE(h)) return;
        if (answer == "?") {
            const std::string dir = trim(h.conferences.current.FILE_DIRECTORY) + std::string(FILE_DIRECTORY_FILENAME);
            if (DISPLAY_FILE_EXISTS(h, dir)) {
                SHOW_FILE(h, true, false, true, dir);
            } else {
                OUT_LINE(h, "");
                const int count = h.files.areas;
                for (int i = 1; i <= count && ONLINE(h); ++i) {
                    AREA_RECORD_TYPE a;
                    if (!READ_FILE_AREA(h, i, a)) continue;
                    std::string row;
                    if (i < 100) row += ' ';
                    if (i < 10) row += ' ';
                    OUT_LINE(h, (std::string(row) + CATEGORY_COLOUR(h, 2) + int_to_text(i) + "  " + a.NAME));
                }
                OUT_LINE(h, "");
            }
            continue;
        }
        const int n = answer.empty() ? current : digits(answer) ? number_or_zero(answer) : -1;
        if (n < 0) continue;
        if (n < 1 || n > h.files.areas) {
            OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Invalid File Area");
            continue;
        }
        if (READ_FILE_AREA(h, n, h.files.area)) break;
    }
    if (!ONLINE(h)) return;
    s.user.LASTFILE = s.file_area;
    OUT_LINE(h, "");
}

void SEARCH_LISTINGS(Host& h, std::string_view text) {
    const std::string wanted(text);
    each_listed_area(h, false, [&](const std::string& path) {
        begin_abortable_output(h);
        scan_for_text(h, path, wanted);
        end_abortable_output(h);
    });
}

void SHOW_NEW_FILES(Host& h) {
    const SessionState& s = h.session;
    const DateTimeFields last = unpack_date_time(s.user.LAST_ON);
    std::uint32_t threshold = 0;
    while (ONLINE(h)) {
        PromptParams p;
        p[0] = two(last.month) + "/" + two(last.day) + "/" + two(last.year % 100);
        OUT_TEXT(h, prompt(h, PROMPT_UPLOADED_AFTER, p));
        const std::string answer = trim(INPUT_LINE(h, 8, h.core.input_chars, UCASE, ECHO_ON, false));
        if (!ONLINE(h)) return;
        if (answer.empty()) {
            threshold = static_cast<std::uint32_t>(s.user.LAST_ON);
            break;
        }
        if (parse_listing_date(answer, threshold)) break;
        OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Invalid date format.");
    }
    begin_abortable_output(h);
    each_listed_area(h, true, [&](const std::string& path) { scan_for_new(h, path, threshold); });
    end_abortable_output(h);
}

void DIRECTORY_LISTING(Host& h, std::string_view spec) {
    const std::string path = in_area(h, std::string(spec));
    std::vector<platform::DirEntry> found;
    platform::find_files(path, platform::attr::archive, found);
    begin_abortable_output(h);
    int count = 0;
    for (const auto& e : found) {
        if (output_aborted(h)) break;
        if ((e.attr & platform::attr::directory) != 0) continue;
        const std::string name = upper(e.name);
        const auto dot = name.find('.');
        const std::string base = name.substr(0, dot);
        const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        const DateTimeFields t = unpack_date_time(static_cast<std::int32_t>(e.time));
        const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        OUT_LINE(h, (CATEGORY_COLOUR(h, 7) + pad_right(base, 10) + pad_right(ext, 3) + pad_left(int_to_text(static_cast<long long>(e.size)), 9) + "  " + two(t.month) + "/" + two(t.day) + "/" + two(t.year % 100) + "  " + int_to_text(hour12) + ":" + two(t.minute) + (t.hour < 12 ? "am" : "pm")));
        ++count;
    }
    if (count == 0) {
        OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "No files found");
    } else if (!output_aborted(h)) {
        const auto sep = path.find_last_of("\\/");
        const std::string drive = sep == std::string::npos ? std::string(".") : path.substr(0, sep + 1);
        const std::int64_t free_bytes = h.os.free_space ? h.os.free_space(drive) : platform::free_disk_space(drive);
        OUT_LINE(h, (CATEGORY_COLOUR(h, 3) + pad_left(int_to_text(count), 9) + CATEGORY_COLOUR(h, 4) + " File(s) " + CATEGORY_COLOUR(h, 3) + pad_left(int_to_text(free_bytes < 0 ? 0 : free_bytes), 9) + CATEGORY_COLOUR(h, 4) + " bytes free"));
    }
    end_abortable_output(h);
}

namespace {

void type_command(Host& h) {
    const std::string name = ask(h, "File to type: ", 75);
    if (name.empty() || !VALID_FILE_NAME(h, name)) return;
    const std::string path = in_area(h, name);
    if (!platform::file_exists(path)) {
        OUT_LINE(h, CATEGORY_COLOUR(h, 5) + path + " does not exist.");
        return;
    }
    SHOW_FILE(h, false, false, false, path);
}

bool upload_allowed(Host& h) {
    if (h.config.DISABLE_UPLOAD_TIME != 0 && h.events.scheduled) {
        const int minutes = MINUTES_TO_EVENT(h);
        if (minutes < 0 || minutes <= h.config.DISABLE_UPLOAD_TIME) {
            OUT_LINE(h, "");
            OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Uploads are currently unavilable due to pending event.");
            return false;
        }
    }
    const AREA_RECORD_TYPE& a = h.files.area;
    const std::string target = trim(byte_flag(a.FLAGS, PRIVATE_UPLOADS) ? a.UPLOAD_DIRECTORY : a.FILE_DIRECTORY);
    return !CHECK_DISK_SPACE(h, target + "\\");
}

}  // namespace

void FILE_COMMAND(Host& h, char letter) {
    if (h.session.file_area == 0) {
        OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "No file commands available for this conference");
        return;
    }
    EMPTY_DIRECTORY(h, h.config.SCRATCH_DIRECTORY);
    h.files.batch_bytes = 0;
    h.files.default_code = trim(h.session.user.TRANSFER_TYPE);
    OUT_LINE(h, "");
    switch (letter) {
        case 'A': SELECT_FILE_AREA(h); break;
        case 'D': TRANSFER(h, TX); break;
        case 'F': {
            OUT_TEXT(h, prompt(h, PROMPT_STRING_TO_FIND));
            const std::string text = trim(INPUT_LINE(h, 75, h.core.input_chars, UCASE, ECHO_ON, true));
            if (!text.empty() && ONLINE(h)) SEARCH_LISTINGS(h, text);
            break;
        }
        case 'L': {
            const std::string path = listing_path(h.files.area);
            if (!path.empty()) SHOW_FILE(h, true, true, true, path);
            break;
        }
        case 'N': SHOW_NEW_FILES(h); break;
        case 'R': {
            std::string spec = ask(h, "Filespec: ", 75);
            if (spec.empty()) spec = "*.*";
            if (VALID_FILE_NAME(h, spec)) DIRECTORY_LISTING(h, spec);
            break;
        }
        case 'T': type_command(h); break;
        case 'U':
            if (upload_allowed(h)) TRANSFER(h, RX);
            break;
        default: break;
    }
}

}  // namespace cvn::host
