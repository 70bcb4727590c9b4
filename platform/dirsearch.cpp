// Find-first/next over host directories with DOS wildcards.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace cvn::platform {

namespace {

// One part (name or extension) of an 8.3 match. DOS expands a pattern part
// to its fixed width: "*" becomes "?" up to the end, and "?" also matches
// the blank padding after a short name. Host names may be longer than 8.3,
// so the same rule is applied without a width.
bool match_part(std::string_view pat, std::string_view name) {
    std::size_t n = 0;
    for (char p : pat) {
        if (p == '*') return true;
        if (p == '?') {
            if (n < name.size()) ++n;
            continue;
        }
        if (n >= name.size() || detail::ascii_upper(p) != detail::ascii_upper(name[n])) return false;
        ++n;
    }
    return n == name.size();
}

void split_ext(std::string_view s, std::string_view& base, std::string_view& ext) {
    std::size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) {
        base = s;
        ext = std::string_view();
    } else {
        base = s.substr(0, dot);
        ext = s.substr(dot + 1);
    }
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = detail::ascii_upper(c);
    return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::string_view pb, pe, nb, ne;
    split_ext(pattern, pb, pe);
    split_ext(name, nb, ne);
    return match_part(pb, nb) && match_part(pe, ne);
}

int DirSearch::first(std::string_view pattern_path, std::uint8_t attributes) {
    entries_.clear();
    index_ = 0;

    // Directory part and pattern: the pattern is what follows the last
    // separator (or the drive's colon).
    std::size_t cut = pattern_path.size();
    while (cut > 0 && !is_separator(pattern_path[cut - 1]) && !(cut == 2 && pattern_path[1] == ':')) --cut;
    std::string_view pattern = pattern_path.substr(cut);
    std::string_view dir_part = pattern_path.substr(0, cut);
    dir_ = host_path(dir_part);
    // "\DIR\" with nothing after the separator searches for "*.*" there
    // only in command shells; a DOS search for an empty name finds nothing.
    struct stat st;
    if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_error::path_not_found;
    if (pattern.empty()) return dos_error::no_more_files;

    DIR* d = ::opendir(dir_.c_str());
    if (!d) return dos_error::path_not_found;
    bool wild = has_wildcards(pattern);
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (wild ? !wildcard_match(pattern, name) : !detail::equal_ignoring_case(pattern, name)) continue;
        std::string full = dir_ == "/" ? "/" + std::string(name) : dir_ + "/" + std::string(name);
        struct stat est;
        if (::stat(full.c_str(), &est) != 0) continue;  // dangling link, or gone meanwhile
        DirEntry entry;
        entry.name.assign(name);
        if (S_ISREG(est.st_mode)) {
            entry.attr = attr::archive;
            entry.size = static_cast<std::uint64_t>(est.st_size);
        } else if (S_ISDIR(est.st_mode)) {
            if (!(attributes & attr::directory)) continue;
            entry.attr = attr::directory;
        } else {
            continue;  // sockets (the modem's COM ports), pipes, devices
        }
        if (name.front() == '.') {
            if (!(attributes & attr::hidden)) continue;
            entry.attr |= attr::hidden;
        }
        if (::access(full.c_str(), W_OK) != 0 && errno == EACCES) entry.attr |= attr::read_only;
        entry.time = pack_time(est.st_mtime);
        entries_.push_back(std::move(entry));
    }
    ::closedir(d);
    if (entries_.empty()) return dos_error::no_more_files;
    std::sort(entries_.begin(), entries_.end(), [](const DirEntry& a, const DirEntry& b) {
        std::string ua = upper(a.name), ub = upper(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    return 0;
}

const DirEntry& DirSearch::entry() const {
    static const DirEntry none;
    return entries_.empty() ? none : entries_[index_];
}

int DirSearch::next() {
    if (index_ + 1 >= entries_.size()) {
        index_ = entries_.empty() ? 0 : entries_.size() - 1;
        return dos_error::no_more_files;
    }
    ++index_;
    return 0;
}

int find_files(std::string_view pattern_path, std::uint8_t attributes, std::vector<DirEntry>& out) {
    out.clear();
    DirSearch s;
    int rc = s.first(pattern_path, attributes);
    if (rc != 0) return rc;
    do out.push_back(s.entry());
    while (s.next() == 0);
    return 0;
}

}  // namespace cvn::platform
