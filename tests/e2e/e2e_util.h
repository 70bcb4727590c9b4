// Whole programs under test: a scratch board, child processes with their
// own environment, a plain TCP caller, and the activity log read back.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "global/config.h"
#include "global/log.h"
#include "platform/files.h"
#include "scratch_config.h"
#include "tests/support/wait.h"

extern char** environ;

namespace cvn::e2e {

// The end of the main menu's prompt on a board cvninit wrote (the
// conference and the time left come before it).
inline constexpr const char* MAIN_PROMPT = " left]: ";

inline std::string bin(const std::string& name) { return std::string(CVN_BIN_DIR) + "/" + name; }

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

using test::eventually;
using test::wall_seconds;

struct Spawn {
    std::vector<std::string> argv;
    std::vector<std::string> env_set;    // NAME=VALUE, added or replacing
    std::vector<std::string> env_unset;  // NAME
    std::string out_file;                // stdout and stderr ("" = /dev/null)
    int stdin_fd = -1;                   // -1 = /dev/null
    int stdout_fd = -1;                  // overrides out_file for stdout
    // The child's current directory ("" = the test's). A host writes files
    // there (the external's batch and data files, door files named without
    // a directory), so a node is started in its board, never where the
    // tests happen to run.
    std::string cwd;
};

inline pid_t spawn(const Spawn& s) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        bool drop = false;
        for (const auto& u : s.env_unset) drop = drop || u == name;
        for (const auto& n : s.env_set) drop = drop || n.substr(0, n.find('=')) == name;
        if (!drop) env.push_back(v);
    }
    env.insert(env.end(), s.env_set.begin(), s.env_set.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = s.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (s.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, s.stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = s.out_file.empty() ? std::string("/dev/null") : s.out_file;
    if (s.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, s.stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (!s.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Exit code once the child has ended (128 + signal when killed), -1 while
// it runs.
inline int reap(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Waits up to `seconds` for the child; kills it when it is still running.
inline int finish(pid_t pid, double seconds) {
    int code = -1;
    eventually([&] { return (code = reap(pid)) >= 0; }, seconds);
    if (code < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return code;
}

// How often `what` occurs in `text` (occurrences may overlap).
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Proportional set size of a process in kB (shared pages divided among
// their users), from /proc/<pid>/smaps_rollup; -1 when unreadable.
inline long pss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (in >> key) {
        if (key == "Pss:") {
            long v = -1;
            in >> v;
            return v;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

// CPU time (user + system) of a running process, in clock ticks.
inline long cpu_ticks(pid_t pid) {
    const std::string s = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto rp = s.rfind(')');
    if (rp == std::string::npos) return -1;
    std::istringstream in(s.substr(rp + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// A caller on a plain TCP socket. It never answers the telnet options
// (the modem bank serves such a client as it is) and keeps the raw bytes.
class Caller {
public:
    // `from`: the local IPv4 address to call from (any of 127.0.0.0/8
    // reaches a loopback listener), or empty for the system's choice.
    explicit Caller(const std::string& addr_port, const std::string& from = "") {
        const auto colon = addr_port.rfind(':');
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(std::stoi(addr_port.substr(colon + 1))));
        inet_pton(AF_INET, addr_port.substr(0, colon).c_str(), &sa.sin_addr);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        const bool bound = from.empty() || (inet_pton(AF_INET, from.c_str(), &local.sin_addr) == 1 &&
                                            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0);
        if (!bound || ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    explicit Caller(int fd) : fd_(fd) {}
    ~Caller() { close(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool closed() const { return eof_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Reads what is there, waiting up to `seconds` for the first bytes.
    void read_for(double seconds) {
        if (fd_ < 0 || eof_) return;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got_.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) eof_ = true;
            break;
        }
    }
    // Reads until `text` has arrived or the connection closed.
    bool read_until(const std::string& text, double seconds) {
        const double until = wall_seconds() + seconds;
        while (got_.find(text) == std::string::npos && !eof_ && wall_seconds() < until) read_for(0.05);
        return got_.find(text) != std::string::npos;
    }
    bool read_until_closed(double seconds) {
        const double until = wall_seconds() + seconds;
        while (!eof_ && wall_seconds() < until) read_for(0.05);
        return eof_;
    }
    void send(const std::string& s) {
        if (fd_ >= 0) [[maybe_unused]] auto n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
    }
    const std::string& got() const { return got_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool eof_ = false;
    std::string got_;
};

// The texts of LOGFILE.CVN in `dir` after its filler record. Read without
// the sharing lock: a watching test must not make a node's flush (which
// needs the log to itself) fail and keep its lines back.
inline std::vector<std::string> log_lines(const std::string& dir) {
    std::vector<std::string> out;
    std::ifstream in(dir + "/LOGFILE.CVN", std::ios::binary);
    if (!in) return out;
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 1; (i + 1) * LOGLINE::SIZE <= b.size(); ++i)
        out.push_back(LOGLINE::from_bytes(std::span<const std::uint8_t>(b).subspan(i * LOGLINE::SIZE, LOGLINE::SIZE)).LINE);
    return out;
}
inline std::string log_text_in(const std::string& dir) {
    std::string s;
    for (const auto& l : log_lines(dir)) s += l + "\n";
    return s;
}

// The COM-port sockets MODEM.1 .. MODEM.n in `dir`.
inline std::vector<std::string> modem_sockets(const std::string& dir, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(dir + "/MODEM." + std::to_string(i));
    return out;
}

// A scratch board directory with node 1's configuration.
class Board {
public:
    Board() {
        char tmpl[] = "/tmp/cvn-e2e-XXXXXX";
        dir = ::mkdtemp(tmpl);
        config = test::scratch_config(dir);
        config.NETWORK_DELAY = 5;
        config.SYSTEM_NAME = "End To End";
    }
    ~Board() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write_config(int node = 1) const {
        const auto b = config.bytes();
        platform::write_file_bytes(path("CNFIG" + std::to_string(node) + ".CVN"), b);
    }
    std::vector<std::string> log() const { return log_lines(dir); }
    int logged(const std::string& text) const {
        int n = 0;
        for (const auto& l : log()) n += l.find(text) != std::string::npos;
        return n;
    }
    std::string log_text() const { return log_text_in(dir); }

    std::string dir;
    CONFIG_RECORD config;
};

// cvmodem on a free loopback port serving the given COM-port sockets, its
// output in `log`.
class ModemBank {
public:
    // `options` go before the sockets (another --listen, --ssh, ...).
    ModemBank(const std::string& log, const std::vector<std::string>& sockets,
              const std::vector<std::string>& options = {})
        : log_(log) {
        Spawn s;
        s.argv = {bin("cvmodem"), "--listen", "127.0.0.1:0"};
        s.argv.insert(s.argv.end(), options.begin(), options.end());
        s.argv.insert(s.argv.end(), sockets.begin(), sockets.end());
        s.out_file = log_;
        pid_ = spawn(s);
        if (pid_ > 0 && eventually([&] { return slurp(log_).find("listening on ") != std::string::npos; }, 10)) {
            const std::string l = slurp(log_);
            const auto p = l.find("listening on ") + 13;
            addr_ = l.substr(p, l.find_first_of(" \n", p) - p);
        }
    }
    // One socket per node in the board's directory.
    ModemBank(const Board& b, int modems) : ModemBank(b.path("cvmodem.log"), modem_sockets(b.dir, modems)) {}
    ~ModemBank() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            finish(pid_, 10);
        }
    }
    ModemBank(const ModemBank&) = delete;
    ModemBank& operator=(const ModemBank&) = delete;

    bool ok() const { return !addr_.empty(); }
    const std::string& addr() const { return addr_; }
    std::string log() const { return slurp(log_); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string log_;
    std::string addr_;
};

// What a new caller is asked on the way to the main menu and what he
// answers (password SECRET, a city and a phone number, the settings as
// offered); an empty answer only waits for the text.
struct RegistrationStep {
    std::string wait_for, answer;
};
inline std::vector<RegistrationStep> registration_steps(const std::string& name) {
    return {
        {"Enter your First and Last Name: ", name + "\r"},
        {"You are: " + name, ""},
        {"?: ", "C\r"},
        {"Enter password for future use: ", "SECRET\r"},
        {"Enter again for verification : ", "SECRET\r"},
        {"Where are you calling from [City State]: ", "Springfield IL\r"},
        {"Phone Number: ", "555-123-4567\r"},
        {"Select (?=List Blank=quit): ", "\r"},
    };
}

// The children of `parent` (by /proc), for stopping a host its node script
// started.
inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t p = 0;
    while (in >> p) out.push_back(p);
    return out;
}

// Rings the bank until the node answers: the bank turns callers away as
// busy until the host has set its modem up, and closes their line. Each try
// ends on the banner or on that close; the bank logs nothing when a modem
// becomes free again after a hang-up, so the tries are only paced. Null when
// nobody answered in `seconds`. `from` as for Caller.
inline std::unique_ptr<Caller> answered_caller(const std::string& addr, double seconds,
                                               const std::string& from = "") {
    std::unique_ptr<Caller> answered;
    eventually(
        [&] {
            auto c = std::make_unique<Caller>(addr, from);
            if (!c->ok() || !c->read_until("Corvane Professional", 10)) return false;
            answered = std::move(c);
            return true;
        },
        seconds, 0.2);
    return answered;
}

// PATH=... with the built programs first, for a node that runs the
// transfer adapter or a door found along PATH.
inline std::string path_with_programs() {
    const char* path = std::getenv("PATH");
    return "PATH=" + std::string(CVN_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin");
}

// cvpro with `args` on the board in `work`, none of the tester's COM-port
// or log settings passed on; `extra_env` (NAME=VALUE) is added.
inline Spawn node_spawn(const std::string& work, const std::vector<std::string>& args, const std::string& out_file,
                        const std::vector<std::string>& extra_env = {}) {
    Spawn s;
    s.argv = {bin("cvpro")};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.env_set = {"CVNPATH=" + work};
    s.env_set.insert(s.env_set.end(), extra_env.begin(), extra_env.end());
    s.env_unset = {"CVNCOM1", "CVNCOM2", "CVNCOM3", "CVNCOM4", "CVNLOG", "DSZLOG"};
    s.out_file = out_file;
    s.cwd = work;
    return s;
}

}  // namespace cvn::e2e
