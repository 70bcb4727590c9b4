// Running the built utilities as programs on fixtures in a scratch
// directory, and reading back what they left there.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace cvn::test {

// Owns one uniquely named directory under the system's temporary path for as long as the object
// lives. Copying is deleted because two owners would each remove the same tree.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the six X characters inside the buffer itself, so the template must be
        // a writable string and path_ is taken from it only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "cvn-util-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

    void write(const std::string& rel, const std::string& bytes) const {
        const auto p = path_ / rel;
        // Creating the parents first lets rel name a file in a subdirectory that does not exist
        // yet.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Returns nullopt when the file cannot be opened, which a test can tell apart from an empty
    // file, returned as an empty string.
    std::optional<std::string> read(const std::string& rel) const {
        std::ifstream f(path_ / rel, std::ios::binary);
        if (!f) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(path_ / rel); }
    // The names in a directory of the scratch tree, sorted.
    std::vector<std::string> names(const std::string& rel = ".") const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_ / rel))
            out.push_back(e.path().filename().string());
        // directory_iterator promises no order, so sorting is what lets a test compare against a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

struct RunResult {
    int exit_code = -1;  // -1 when the program did not end normally
    std::string out;     // standard output and standard error
};

struct RunOptions {
    // Largest file the program may write (RLIMIT_FSIZE): writes beyond it
    // fail as on a full disk.
    std::optional<rlim_t> file_size_limit;
    // Environment variables set for the program ("CVN_DRIVE_C", "/tmp/x").
    std::vector<std::pair<std::string, std::string>> env;
};

inline RunOptions file_limit(rlim_t bytes) {
    RunOptions o;
    o.file_size_limit = bytes;
    return o;
}
inline RunOptions env_var(const std::string& name, const std::string& value) {
    RunOptions o;
    o.env.emplace_back(name, value);
    return o;
}

// Runs build/bin/<program> with `args` in directory `cwd`.
inline RunResult run_utility(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd, const RunOptions& opt = {}) {
    const std::string exe = std::string(CVN_BIN_DIR) + "/" + program;
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        // With standard input on /dev/null, a program that reads it meets end of file instead of
        // waiting on the terminal.
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        // The child leaves through _exit so that it does not flush stdio buffers copied from the
        // parent. Code 126 means the directory could not be entered, 127 that execv failed.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        for (const auto& [name, value] : opt.env) ::setenv(name.c_str(), value.c_str(), 1);
        // SIGXFSZ would end the process by default. An ignored signal stays ignored across execv,
        // so the program sees a failed write instead.
        if (opt.file_size_limit) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{*opt.file_size_limit, *opt.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    RunResult r;
    char buf[4096];
    // Drains the pipe before waitpid: a child blocked on a full pipe would never exit. End of file
    // arrives only because the parent has closed its own write end.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal keeps the initial -1.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

// CR LF after every line.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

}  // namespace cvn::test
