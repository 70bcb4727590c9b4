// Stored DOS paths onto host paths.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace cvn::platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out = dir;
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `dir` equal to `name` ignoring ASCII case. Several can match
// on a case-sensitive disk; taking the lowest in byte order keeps the choice
// the same whatever order the directory lists them in.
bool find_ignoring_case(const std::string& dir, std::string_view name, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (!detail::equal_ignoring_case(entry, name)) continue;
        if (!any || entry < std::string_view(found)) {
            found.assign(entry);
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

// Resolves components [0, n) below `root`. Returns the host path; `present`
// tells whether it exists. Stats the whole path first, so an exact existing
// path costs one stat and no directory scan.
std::string resolve(const std::string& root, const std::vector<std::string_view>& parts,
                    std::size_t n, bool& present) {
    if (n == 0) {
        present = exists(root);
        return root;
    }
    std::string direct = root;
    for (std::size_t i = 0; i < n; ++i) direct = join(direct, parts[i]);
    if (exists(direct)) {
        present = true;
        return direct;
    }
    bool parent_present = false;
    std::string parent = resolve(root, parts, n - 1, parent_present);
    std::string_view name = parts[n - 1];
    present = false;
    if (parent_present && name != ".." && is_dir(parent)) {
        std::string found;
        if (find_ignoring_case(parent, name, found)) {
            present = true;
            return join(parent, found);
        }
    }
    return join(parent, name);
}

}  // namespace

namespace detail {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

}  // namespace detail

std::string host_path(std::string_view dos) {
    std::string root;       // "" = current directory
    bool clamp_root = false;  // ".." may not climb above root
    if (dos.size() >= 2 && dos[1] == ':' && std::isalpha(static_cast<unsigned char>(dos[0]))) {
        char var[] = "CVN_DRIVE_X";
        var[10] = detail::ascii_upper(dos[0]);
        const char* mapped = std::getenv(var);
        dos.remove_prefix(2);
        if (mapped && *mapped) {
            // Both "C:\X" and "C:X" are taken from the mapped directory:
            // there is no per-drive current directory on this platform.
            root = mapped;
            clamp_root = true;
            while (!dos.empty() && is_separator(dos.front())) dos.remove_prefix(1);
        }
    }
    if (!clamp_root && !dos.empty() && is_separator(dos.front())) {
        root = "/";
        clamp_root = true;
    }

    // Lexical "." and "..", as DOS did them (there are no links on DOS).
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < dos.size()) {
        while (i < dos.size() && is_separator(dos[i])) ++i;
        std::size_t start = i;
        while (i < dos.size() && !is_separator(dos[i])) ++i;
        std::string_view part = dos.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!clamp_root) {
                parts.push_back(part);  // above the current directory
            }
            continue;
        }
        parts.push_back(part);
    }

    bool present = false;
    std::string out = resolve(root, parts, parts.size(), present);
    if (out.empty()) out = ".";
    return out;
}

}  // namespace cvn::platform
