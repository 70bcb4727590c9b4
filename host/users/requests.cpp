// SPECREQ.CVN: up to five lines "ID start end errorlevel". A caller who
// types an ID inside its window ends the host with the errorlevel, so the
// batch file can hand the line to the program that serves it.
#include "host/users/requests.h"

#include <cctype>

#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"

namespace cvn::host {

namespace {

constexpr std::size_t SPECREQ_LINE_CAP = 80;
constexpr std::size_t ID_CAP = 10;

// Only plain decimal digits count: "+5", "$A" or "-1" would make a time or
// errorlevel nobody meant.
bool decimal(std::string_view s, int& value) {
    if (s.empty()) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// Takes the word before the first space off `rest`; false when there is no
// space.
bool take_word(std::string& rest, std::string& word) {
    const std::size_t sp = rest.find(' ');
    if (sp == std::string::npos) return false;
    word = rest.substr(0, sp);
    rest.erase(0, sp + 1);
    return true;
}

}  // namespace

std::string specreq_path(const Host& h) { return work_file(h, "SPECREQ.CVN"); }

std::uint16_t parse_request_time(std::string_view text) {
    std::string t(text);
    if (t.find(':') == std::string::npos) t.insert(t.size() < 2 ? t.size() : 2, 1, ':');
    std::string packed;
    for (char c : t)
        if (c != ' ') packed.push_back(c);
    const std::size_t colon = packed.find(':');
    const std::string hours = packed.substr(0, colon).substr(0, 2);
    const std::string minutes = packed.substr(colon + 1).substr(0, 2);
    int hh = 0, mm = 0;
    if (!decimal(hours, hh) || !decimal(minutes, mm)) return 0;
    return static_cast<std::uint16_t>(hh * 60 + mm);
}

bool parse_specreq_line(std::string_view line, SPECIAL_REQUEST& entry) {
    entry = SPECIAL_REQUEST{};
    std::string s = trim(line.substr(0, SPECREQ_LINE_CAP));
    for (int n = 0; n < 30; ++n) {
        const std::size_t p = s.find("  ");
        if (p == std::string::npos) break;
        s.erase(p, 1);
    }
    std::string word;
    if (!take_word(s, word)) return false;
    entry.ID = word.substr(0, ID_CAP);
    if (!take_word(s, word)) return true;
    entry.START_TIME = parse_request_time(word);
    if (take_word(s, word)) entry.END_TIME = parse_request_time(word);
    std::string rest = trim(s);
    const std::size_t sp = rest.find(' ');
    if (sp != std::string::npos) rest.erase(sp);
    int level = 0;
    // A level the batch file cannot see (above 255) is no level.
    if (decimal(trim(rest.substr(0, 3)), level) && level <= 255)
        entry.ERRORLEVEL = static_cast<std::uint8_t>(level);
    return true;
}

void READ_SPECREQ(Host& h) {
    auto& table = h.logon.specreq.table;
    for (auto& e : table) e = SPECIAL_REQUEST{};
    std::vector<std::string> lines;
    if (open_text_read_quiet(h, specreq_path(h), lines)) return;
    for (std::size_t k = 1; k <= SPECIAL_REQUEST_COUNT && k <= lines.size(); ++k)
        parse_specreq_line(lines[k - 1], table[k]);
}

void LOAD_SPECIAL_REQUESTS(Host& h) { READ_SPECREQ(h); }

bool in_request_window(const SPECIAL_REQUEST& entry, int now) {
    if (entry.END_TIME < entry.START_TIME) return now >= entry.START_TIME || now <= entry.END_TIME;
    return entry.START_TIME <= now && now <= entry.END_TIME;
}

int find_special_request(const Host& h, std::string_view name) {
    const auto& table = h.logon.specreq.table;
    for (int k = 1; k <= SPECIAL_REQUEST_COUNT; ++k) {
        const std::string id = upper(trim(table[static_cast<std::size_t>(k)].ID));
        if (id.empty()) break;
        if (id == name) return k;
    }
    return 0;
}

}  // namespace cvn::host
