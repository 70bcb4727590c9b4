// FILESEC in the work directory: access levels and passwords on downloads.
#include <vector>

#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/files/files.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

constexpr int ERROR_READING_FILESEC = 30;

struct SecurityLine {
    std::string spec;
    std::string password;
    int level = 255;
};

SecurityLine parse_security_line(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (fields.size() < 3) {
        const auto comma = line.find(',', from);
        fields.push_back(trim(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    fields.resize(3);
    SecurityLine s;
    s.spec = upper(fields[0]).substr(0, 12);
    if (!s.spec.empty() && s.spec.find('.') == std::string::npos) s.spec += ".*";
    s.password = upper(fields[1]).substr(0, 12);
    const std::string level = fields[2].substr(0, 3);
    const ValResult v = text_to_int(level);
    s.level = !level.empty() && v.ok() && v.value >= 0 ? static_cast<int>(v.value) : 255;
    return s;
}

}  // namespace

bool MATCH_FILESPEC(std::string_view spec, std::string_view name) {
    if (spec == "*.*") return true;
    const std::string s = upper(spec), n = upper(name);
    const std::size_t sl = s.size(), nl = n.size();
    std::size_t i = 1, j = 1;  // counted from 1, as the rule is written
    for (;;) {
        if (i > sl) return j >= nl || n[j - 1] == ' ';
        if (j <= nl && (n[j - 1] == s[i - 1] || s[i - 1] == '?')) {
            ++i, ++j;
        } else if (j <= nl && s[i - 1] == '*') {
            while (n[j - 1] != ' ' && n[j - 1] != '.' && j < nl) ++j;
            ++i;
        } else {
            return false;
        }
    }
}

bool FILE_SECURITY_OK(Host& h, std::string_view name, int level) {
    const std::string path = work_file(h, "FILESEC");
    if (!platform::file_exists(path)) return true;
    std::vector<std::string> lines;
    if (platform::read_text_lines(path, lines) != 0) {
        SYSTEM_ERROR(h, ERROR_READING_FILESEC);
        return true;
    }
    bool allowed = true;
    for (const std::string& raw : lines) {
        if (!allowed || !ONLINE(h)) break;
        const SecurityLine l = parse_security_line(raw);
        if (l.spec.empty() || !MATCH_FILESPEC(l.spec, name)) continue;
        if (level < l.level) {
            allowed = false;
            const std::string text = "Insufficient access to download " + std::string(name);
            OUT_LINE(h, CATEGORY_COLOUR(h, 5) + text);
            LOG_LINE(h, NOHEAD, PRIVATE, text);
        } else if (!l.password.empty()) {
            OUT_TEXT(h, (CATEGORY_COLOUR(h, 4) + std::string(name) + " : " + CATEGORY_COLOUR(h, 3) + "Password: " + CATEGORY_COLOUR(h, 6)));
            const std::string answer = upper(trim(INPUT_LINE(h, 8, h.core.input_chars, UCASE, NOECHO, false)));
            if (answer != l.password) {
                allowed = false;
                OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Password not matched.  File will not be sent.");
            }
        }
    }
    return allowed;
}

}  // namespace cvn::host
