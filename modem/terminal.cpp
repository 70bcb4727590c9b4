#include "modem/terminal.h"

#include <algorithm>
#include <cctype>

namespace cvn::modem {

namespace {

// A client's names and values are kept to this length; nothing we look at
// is longer.
constexpr std::size_t FIELD_LIMIT = 64;

// TTYPE and NEW-ENVIRON subcommands (RFC 1091, RFC 1572).
constexpr std::uint8_t IS = 0;
constexpr std::uint8_t SEND = 1;
constexpr std::uint8_t INFO = 2;
constexpr std::uint8_t VAR = 0;
constexpr std::uint8_t VALUE = 1;
constexpr std::uint8_t ESC = 2;
constexpr std::uint8_t USERVAR = 3;

const char* const LOCALE_VARS[] = {"LANG", "LC_ALL", "LC_CTYPE"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Terminal programs of the BBS world: they draw the PC's own characters.
bool bbs_terminal(const std::string& term) {
    return term == "ansi" || starts_with(term, "ansi-bbs") || starts_with(term, "pcansi") ||
           starts_with(term, "syncterm") || term == "ansi.sys";
}

// Terminal programs that have no other character set than UTF-8.
bool utf8_only_terminal(const std::string& term) {
    static const char* const names[] = {"xterm-kitty", "kitty", "alacritty", "foot", "wezterm",
                                        "xterm-ghostty", "ghostty", "contour"};
    for (const char* n : names) {
        const std::string_view name(n);
        if (term == name || (starts_with(term, name) && term[name.size()] == '-')) return true;
    }
    return false;
}

// "en_US.UTF-8", "C.utf8", "UTF-8" (as some systems set LC_CTYPE), with or
// without a "@modifier".
bool names_utf8(const std::string& locale) {
    std::string set = locale.substr(0, locale.find('@'));
    if (auto dot = set.find('.'); dot != std::string::npos) set = set.substr(dot + 1);
    std::string plain;
    for (char ch : lower(set))
        if (ch != '-' && ch != '_') plain += ch;
    return plain == "utf8";
}

std::string cut(std::string_view s) { return std::string(s.substr(0, FIELD_LIMIT)); }

}  // namespace

bool Terminal::set_env(std::string_view name, std::string_view value) {
    if (name == "LANG") lang = cut(value);
    else if (name == "LC_ALL") lc_all = cut(value);
    else if (name == "LC_CTYPE") lc_ctype = cut(value);
    else return false;
    return true;
}

const std::string& Terminal::locale() const {
    if (!lc_all.empty()) return lc_all;
    if (!lc_ctype.empty()) return lc_ctype;
    return lang;
}

Charset charset_for(const Terminal& t) {
    const std::string term = lower(t.term);
    if (bbs_terminal(term)) return Charset::cp437;
    if (const std::string& loc = t.locale(); !loc.empty())
        return names_utf8(loc) ? Charset::utf8 : Charset::cp437;
    return utf8_only_terminal(term) ? Charset::utf8 : Charset::cp437;
}

std::vector<std::uint8_t> ttype_send() { return {SEND}; }

std::vector<std::uint8_t> environ_send() {
    std::vector<std::uint8_t> p{SEND};
    for (const char* name : LOCALE_VARS) {
        p.push_back(USERVAR);
        for (const char* c = name; *c; ++c) p.push_back(static_cast<std::uint8_t>(*c));
    }
    return p;
}

bool parse_ttype(const std::uint8_t* data, std::size_t size, std::string& name) {
    if (size < 1 || data[0] != IS) return false;
    name.clear();
    for (std::size_t i = 1; i < size && name.size() < FIELD_LIMIT; ++i) {
        const auto ch = static_cast<char>(data[i]);
        if (data[i] < 0x20 || data[i] >= 0x7F) continue;  // a name is printable ASCII
        name += ch;
    }
    return true;
}

bool parse_environ(const std::uint8_t* data, std::size_t size, Terminal& t) {
    // Some clients' telnet library leaves out the IS and starts with the
    // first USERVAR; that cannot be a request, so it is read as an answer.
    // (The same library sends an answer with no variables as nothing at all.)
    if (size == 0) return true;
    if (data[0] != IS && data[0] != INFO && data[0] != USERVAR) return false;
    // Walk the list: (VAR|USERVAR) name [VALUE value] ..., ESC quoting the
    // next byte inside a name or value.
    std::size_t i = data[0] == USERVAR ? 0 : 1;
    while (i < size) {
        if (data[i] != VAR && data[i] != USERVAR) {
            ++i;  // stray byte: skip it and look for the next variable
            continue;
        }
        ++i;
        std::string fields[2];
        bool has_value = false;
        int which = 0;
        while (i < size && data[i] != VAR && data[i] != USERVAR) {
            std::uint8_t b = data[i++];
            if (b == VALUE && which == 0) {
                which = 1;
                has_value = true;
                continue;
            }
            if (b == ESC) {
                if (i >= size) break;
                b = data[i++];
            } else if (b == VALUE) {
                continue;  // a second VALUE in one variable: malformed, ignored
            }
            if (fields[which].size() < FIELD_LIMIT) fields[which] += static_cast<char>(b);
        }
        // A variable sent without a value is undefined on the client.
        if (has_value) t.set_env(fields[0], fields[1]);
    }
    return true;
}

}  // namespace cvn::modem
